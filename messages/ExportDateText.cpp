#include "ExportDateText.h"

#include "MsgDate21.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTime>

#include <ctime>

namespace {
// The locale's date texts by day and time texts by second of the day. The HTML export makes a
// writer per chat, and a chat's messages seldom share a day, but all chats together do: so the
// texts outlive the writers, one set per thread (an export runs in a thread of its own).
struct ShortPieces {
    QString madeWith; // the short date-time format they were made with
    QHash<int, QString> dates; // by year * 10000 + month * 100 + day
    QHash<int, QString> times; // by second of the day
};

ShortPieces& shortPieces()
{
    thread_local ShortPieces pieces;
    return pieces;
}

bool holdsAnyOf(const QString& format, QLatin1StringView letters)
{
    for (const QChar letter : letters) {
        if (format.contains(letter))
            return true;
    }
    return false;
}

// Two digits of a value from 0 to 99.
void putTwo(char16_t* at, int value)
{
    at[0] = char16_t(u'0' + value / 10);
    at[1] = char16_t(u'0' + value % 10);
}
}

ExportDateText::ExportDateText()
{
    // Qt reads TZ again before every local time; this object does it once.
    tzset();

    const QLocale system = QLocale::system();
    const QString format = system.dateTimeFormat(QLocale::ShortFormat);
    const QString dateFormat = system.dateFormat(QLocale::ShortFormat);
    const QString timeFormat = system.timeFormat(QLocale::ShortFormat);
    // A quote starts literal text that could run across the space; a time field in the date
    // format (or a date field in the time format) is formatted only when both are there; "t"
    // names the zone, which a QTime alone does not have.
    splitShort = format == dateFormat + QLatin1Char(' ') + timeFormat && !format.contains(QLatin1Char('\''))
        && !holdsAnyOf(dateFormat, QLatin1StringView("hHmsaApPzt")) && !holdsAnyOf(timeFormat, QLatin1StringView("yMdt"));
    if (!splitShort)
        return;

    ShortPieces& pieces = shortPieces();
    if (pieces.madeWith == format)
        return;
    // A new format: check once that the pieces give the whole text for it.
    const QDateTime probe(QDate(2001, 12, 31), QTime(23, 59, 58));
    const QString whole = system.toString(probe, QLocale::ShortFormat);
    splitShort = whole
        == system.toString(probe.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + system.toString(probe.time(), QLocale::ShortFormat);
    pieces = ShortPieces();
    if (splitShort)
        pieces.madeWith = format;
}

bool ExportDateText::localTime(int date21, Local& local)
{
    // dtFromDate21's sum, so a value that wraps gives the same instant.
    const time_t unixTime = time_t(quint32(date21) + quint32(kDate21Epoch));
    tm fields;
    if (!localtime_r(&unixTime, &fields) || fields.tm_sec > 59)
        return false;
    local.year = fields.tm_year + 1900;
    local.month = fields.tm_mon + 1;
    local.day = fields.tm_mday;
    local.second = (fields.tm_hour * 60 + fields.tm_min) * 60 + fields.tm_sec;
    return true;
}

QString ExportDateText::shortText(int date21) const
{
    Local local;
    if (!splitShort || !localTime(date21, local))
        return QLocale::system().toString(dtFromDate21(date21), QLocale::ShortFormat);

    ShortPieces& pieces = shortPieces();
    const int day = (local.year * 100 + local.month) * 100 + local.day;
    auto date = pieces.dates.find(day);
    if (date == pieces.dates.end())
        date = pieces.dates.insert(
            day, QLocale::system().toString(QDate(local.year, local.month, local.day), QLocale::ShortFormat));
    auto time = pieces.times.find(local.second);
    if (time == pieces.times.end())
        time = pieces.times.insert(
            local.second, QLocale::system().toString(QTime::fromMSecsSinceStartOfDay(local.second * 1000), QLocale::ShortFormat));
    return *date + QLatin1Char(' ') + *time;
}

QString ExportDateText::csvText(int date21) const
{
    Local local;
    if (!localTime(date21, local))
        return dtFromDate21(date21).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A Date21 value lies between 1969 and 2106 in every zone: the year has four digits.
    char16_t text[] = u"yyyy-MM-dd hh:mm:ss";
    putTwo(text, local.year / 100);
    putTwo(text + 2, local.year % 100);
    putTwo(text + 5, local.month);
    putTwo(text + 8, local.day);
    putTwo(text + 11, local.second / 3600);
    putTwo(text + 14, local.second / 60 % 60);
    putTwo(text + 17, local.second % 60);
    return QString(reinterpret_cast<const QChar*>(text), 19);
}
