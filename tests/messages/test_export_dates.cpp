// The exports' fast date texts against Qt's own local-time formatting of dtFromDate21, which they
// replace: around every offset change of zones with whole-hour and non-hour offsets (St. John's
// is 3:30 behind UTC, Lord Howe moves by 30 minutes), over the whole range a Date21 value wraps
// into, with the zone switched between runs, and from several threads at once.
#include "ExportDateText.h"
#include "MsgDate21.h"

#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {
const QString kCsvFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The Date21 value of a Unix time from 0 to 2^32 - 1 (dtFromDate21 gives it back).
int date21Of(qint64 unixTime)
{
    return int(quint32(unixTime) - quint32(kDate21Epoch));
}

QString referenceShort(int date21)
{
    return QLocale::system().toString(dtFromDate21(date21), QLocale::ShortFormat);
}

QString referenceCsv(int date21)
{
    return dtFromDate21(date21).toString(kCsvFormat);
}

// Counts the values on which either text differs from Qt's (and reports the first few).
int mismatches(const ExportDateText& dates, const std::vector<int>& values, const char* zone)
{
    int count = 0;
    for (const int value : values) {
        const bool same = dates.shortText(value) == referenceShort(value) && dates.csvText(value) == referenceCsv(value);
        if (!same && ++count <= 3)
            ADD_FAILURE() << zone << ", Date21 " << value << ": \"" << dates.shortText(value).toStdString() << "\" / \""
                          << dates.csvText(value).toStdString() << "\", Qt: \"" << referenceShort(value).toStdString()
                          << "\" / \"" << referenceCsv(value).toStdString() << '"';
    }
    return count;
}

// The end of the Unix times that dtFromDate21 gives (0 to 2^32 - 1).
constexpr qint64 kEnd = qint64(1) << 32;

int offsetAt(qint64 unixTime)
{
    return dtFromDate21(date21Of(unixTime)).offsetFromUtc();
}

// The first second of each new UTC offset of the current zone, as Qt's local time has it (its
// zone database stops at 2037; the rules after it come from the zone's rule string): found day
// by day and then to the second. No zone has changed its offset twice within a day.
std::vector<qint64> offsetChanges()
{
    std::vector<qint64> changes;
    for (qint64 day = 0; day + 86400 < kEnd; day += 86400) {
        if (offsetAt(day) == offsetAt(day + 86400))
            continue;
        qint64 before = day;
        qint64 after = day + 86400;
        while (after - before > 1) {
            const qint64 middle = (before + after) / 2;
            (offsetAt(middle) == offsetAt(before) ? before : after) = middle;
        }
        changes.push_back(after);
    }
    return changes;
}

class ExportDates : public ::testing::Test {
protected:
    static void useZone(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    void TearDown() override { useZone("Europe/Berlin"); }
};
}

TEST_F(ExportDates, SameAsQtAroundEveryOffsetChange)
{
    const struct {
        const char* zone;
        int leastChanges; // two a year for every year since the zone has had summer time
    } zones[] = {
        {"Europe/Berlin", 2 * (2106 - 1980)},
        {"America/St_Johns", 2 * (2106 - 1970)},
        {"Australia/Lord_Howe", 2 * (2106 - 1982)},
    };
    for (const auto& z : zones) {
        useZone(z.zone);
        std::vector<int> values;
        int changes = 0;
        for (const qint64 at : offsetChanges()) {
            ++changes;
            for (const int delta : {-3601, -3600, -1801, -1800, -61, -1, 0, 1, 59, 1799, 1800, 3599, 3600}) {
                if (at + delta >= 0 && at + delta < kEnd)
                    values.push_back(date21Of(at + delta));
            }
        }
        EXPECT_GE(changes, z.leastChanges) << z.zone;
        // The ends of the range, the epoch and the wrap: negative values below -978307200 are
        // dates after 2100.
        values.insert(values.end(), {0, 1, -1, INT_MAX, INT_MIN, -int(kDate21Epoch), -int(kDate21Epoch) - 1});
        const ExportDateText dates;
        EXPECT_EQ(mismatches(dates, values, z.zone), 0) << z.zone;
    }
}

TEST_F(ExportDates, SameAsQtAcrossTheWholeRangeAfterEachZoneChange)
{
    // Steps of 3 days 5 h 17 min 13 s meet every hour, minute and second of the day and every
    // day of the month in turn. The kept texts are by local day and time, so switching the
    // zone between runs must change nothing but the offset.
    std::vector<int> values;
    for (qint64 t = 0; t < kEnd; t += ((3 * 24 + 5) * 60 + 17) * 60 + 13)
        values.push_back(date21Of(t));
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "UTC", "America/St_Johns"}) {
        useZone(zone);
        const ExportDateText dates;
        EXPECT_EQ(mismatches(dates, values, zone), 0) << zone;
    }
}

TEST_F(ExportDates, SameAsQtInSeveralThreadsAtOnce)
{
    // Each thread keeps its own texts; an object made in one thread may be used in another.
    const ExportDateText made;
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([&made, &failures, n] {
            const ExportDateText own;
            for (int i = 0; i < 5000; ++i) {
                const int value = 384357909 + (n * 5000 + i) * 4093;
                if (own.shortText(value) != referenceShort(value) || made.shortText(value) != referenceShort(value)
                    || own.csvText(value) != referenceCsv(value))
                    ++failures[std::size_t(n)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(ExportDates, KnownTexts)
{
    // 7 March 2013, 15:05:09 in Berlin (winter time), and the last second of 2012 in UTC.
    const ExportDateText dates;
    EXPECT_EQ(dates.shortText(384357909), "7 Mar 2013 15:05:09");
    EXPECT_EQ(dates.csvText(384357909), "2013-03-07 15:05:09");
    EXPECT_EQ(dates.csvText(378691199), "2013-01-01 00:59:59");
}
