// Phone-number normalisation and the countries database: the rules on small records made here,
// then the shipped data (the resource built from res/countries.sql) on real numbers, and the
// copy of the database into the data folder.
#include "CountryLibDb.h"
#include "_CountryInfo.h"

#include "Sqlite3DB.h"
#include "data_path_util.h"

#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace {
// Fills just the three fields the formatting tests need: the calling code, the comma-separated
// list of valid national lengths and the mobile pattern.
_CountryInfo record(const QString& pnum, const QString& numc, const QString& r1)
{
    _CountryInfo info;
    info.pnum = pnum;
    info.numc = numc;
    info.r1 = r1;
    return info;
}

// A country like the United Kingdom: ten national digits, mobiles begin with 7.
const _CountryInfo kTestCountry = record(QStringLiteral("44"), QStringLiteral("10"), QStringLiteral("^(?:7\\d{9})$"));

QString dataCopyPath()
{
    return g_dataSaveDir().absoluteFilePath(QStringLiteral("countries.db"));
}

// Makes or changes a database without going through the classes under test. A failed ASSERT leaves
// this helper only; the calling test is marked as failed but runs on.
void shell(const QString& path, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    // False after 30 seconds without an end, and also when sqlite3 could not be started.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// The shipped database, freshly copied out of the resource.
class ShippedCountries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An existing copy is used as found, so one left by another test must go before
        // openCheck() makes a new one.
        QFile::remove(dataCopyPath());
        db.openCheck();
    }
    CountryLibDb db{QString()};

    // An unknown code is reported by name, but the number is still formatted with whatever record
    // came back.
    QString format(const QString& sn, const QString& number)
    {
        bool found = false;
        const _CountryInfo info = db.infoByCode(sn, &found);
        EXPECT_TRUE(found) << sn.toStdString();
        return info.formatNumber(number);
    }
};
}

// ---- The rules -------------------------------------------------------------------------------

TEST(FormatNumber, BringsNumbersIntoOneForm)
{
    const _CountryInfo empty;
    // Two cases show the order of the rules. 1234567890 has a valid length but does not begin with
    // 7, so it stays; with 44 in front the same ten digits get a plus, since there the length
    // alone decides. In 4412345678 only eight digits follow the 44, so it is left as it is.
    const struct {
        const char* name;
        const _CountryInfo& country;
        QString number;
        QString formatted;
    } cases[] = {
        {"national mobile number", kTestCountry, "7911 123456", "+447911123456"},
        {"trunk 0, blank and dash", kTestCountry, "0 7911-123456", "+447911123456"},
        {"calling code in front", kTestCountry, "447911123456", "+447911123456"},
        {"calling code, rest of valid length: pattern not tested", kTestCountry, "441234567890", "+441234567890"},
        {"valid length without a pattern match", kTestCountry, "1234567890", "1234567890"},
        {"calling code, rest of invalid length", kTestCountry, "4412345678", "4412345678"},
        {"international 00 prefix is kept as it is", kTestCountry, "00447911123456", "00447911123456"},
        {"trunk 0 before a non-mobile", kTestCountry, "01234567890", "01234567890"},
        {"a plus keeps the cleaned digits", kTestCountry, "+44 (7911) 123-456", "+447911123456"},
        {"an inner plus is kept", kTestCountry, "00+12", "00+12"},
        {"a plus after digits is kept", kTestCountry, "12+34", "12+34"},
        {"e-mail in capitals with blanks", kTestCountry, " Ann.Lee@Example.COM ", " ann.lee@example.com "},
        {"a name is lower-cased, not cleaned", kTestCountry, "Tel: 07911 123456", "tel: 07911 123456"},
        {"non-ASCII digits are dropped", kTestCountry, QStringLiteral("\u0667\u0669"), ""},
        {"empty record cleans", empty, "(030) 1234-567", "0301234567"},
        {"empty record, nothing left", empty, " - ", "+"},
        {"empty record, empty text", empty, "", "+"},
        {"empty record keeps a plus", empty, "+49 30 1234", "+49301234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.country.formatNumber(c.number), c.formatted) << c.name;
}

TEST(FormatNumber, LengthListAcceptsExactlyItsParts)
{
    // A part that is no number counts as length 0. So "9," accepts 9 and 0, and "x,7" accepts 7
    // and 0, while "9,10" refuses 0 because both of its parts are numbers.
    const struct {
        QString numc;
        QList<int> valid;
        QList<int> invalid;
    } cases[] = {
        {"9,10", {9, 10}, {0, 8, 11}},
        {"9,", {0, 9}, {10}},
        {"", {0}, {1, 9}},
        {"x,7", {0, 7}, {1}},
    };
    for (const auto& c : cases) {
        const _CountryInfo info = record("1", c.numc, QString());
        for (int length : c.valid)
            EXPECT_TRUE(info._isLengthValid(length)) << c.numc.toStdString() << " " << length;
        for (int length : c.invalid)
            EXPECT_FALSE(info._isLengthValid(length)) << c.numc.toStdString() << " " << length;
    }
}

TEST(FormatNumber, PatternMatchesOnlyAWholeText)
{
    // A record without a pattern matches nothing, not even the empty text; the pattern "^$" below
    // does match it.
    EXPECT_FALSE(_CountryInfo()._isMatch(QString()));
    const _CountryInfo anchoredEmpty = record("1", "", "^$");
    EXPECT_TRUE(anchoredEmpty._isMatch(QString()));
    EXPECT_FALSE(anchoredEmpty._isMatch("1"));
    EXPECT_TRUE(kTestCountry._isMatch("7911123456"));
    // The last ten digits would match by themselves, so this fails if the start is not anchored.
    // The next line does the same for the end, with one digit too many.
    EXPECT_FALSE(kTestCountry._isMatch("17911123456"));
    EXPECT_FALSE(kTestCountry._isMatch("79111234567"));
}

// ---- The shipped data ------------------------------------------------------------------------

TEST_F(ShippedCountries, HoldsEveryCountryAndTheTellingRows)
{
    // A second connection to the same copy, for queries that the look-up methods do not offer.
    Sqlite3DB file;
    file.openThrow(dataCopyPath(), 1);
    Sqlite3Cursor count = file.queryThrow("select count(*) as n from countries");
    ASSERT_TRUE(count.moveNext());
    EXPECT_EQ(count.getInt("n"), 242);

    // The rows cover a long list of lengths, countries with one, two and seven mobile country
    // codes, and calling codes of one and two digits.
    const struct {
        const char* sn;
        const char* pnum;
        const char* numc;
        const char* mmc;
        const char* n;
    } rows[] = {
        {"DE", "49", "7,8,9,10,11,12", "262", "Germany"},
        {"IT", "39", "9,10", "222", "Italy"},
        {"IN", "91", "10", "404,405", "India"},
        {"US", "1", "10", "310,311,312,313,314,315,316", "United States"},
        {"RU", "7", "10", "250", "Russia"},
    };
    for (const auto& row : rows) {
        bool found = false;
        // The code is passed in lower case but info.sn must come back in capitals, so the look-up
        // has to ignore case.
        const _CountryInfo info = db.infoByCode(QString::fromLatin1(row.sn).toLower(), &found);
        ASSERT_TRUE(found) << row.sn;
        EXPECT_EQ(info.sn, row.sn);
        EXPECT_EQ(info.pnum, row.pnum);
        EXPECT_EQ(info.numc, row.numc);
        EXPECT_EQ(info.mmc, row.mmc);
        EXPECT_EQ(info.n, row.n);
        // The anchors are not in the database: the stored text begins with "(?:", as the query
        // below checks, and the record carries it with ^ and $ added.
        EXPECT_TRUE(info.r1.startsWith("^(?:") && info.r1.endsWith(")$")) << info.r1.toStdString();
        // Looks up each part of the list the other way round. For India both 404 and 405 must lead
        // back to IN, so the two tables have to agree.
        for (const QString& mmc : info.mmc.split(',')) {
            bool byMmc = false;
            EXPECT_EQ(db.infoByMMC(mmc, &byMmc).sn, row.sn) << mmc.toStdString();
            EXPECT_TRUE(byMmc);
        }
    }

    // Every mobile pattern is wrapped as one group, so the anchors bind all its alternatives.
    Sqlite3Cursor bare = file.queryThrow("select sn from countries where r1 <> '' and (substr(r1, 1, 3) <> '(?:' or substr(r1, -1) <> ')')");
    // Without the group, a pattern 1|2 would become ^1|2$ and accept any text that begins with 1
    // or ends with 2. The cursor's text is read only if a row was found, to name the country.
    EXPECT_FALSE(bare.moveNext()) << bare.getText("sn").toStdString();
    // The left join keeps codes whose country is missing and gives them a null c.sn, so any row
    // here is a code that leads nowhere.
    Sqlite3Cursor orphans = file.queryThrow("select m.mmc from mmc_sn as m left join countries as c on m.sn = c.sn where c.sn is null");
    EXPECT_FALSE(orphans.moveNext()) << orphans.getText("mmc").toStdString();
}

TEST_F(ShippedCountries, FormatsRealNumbers)
{
    // For "0170 1234567" the blank and the trunk 0 go, and 1701234567 has ten digits, a valid
    // German length, so +49 is put in front. "1 415 555 2671" has the calling code already: ten
    // digits remain after the 1, so it only gains the plus.
    const struct {
        const char* sn;
        QString number;
        QString formatted;
    } cases[] = {
        {"DE", "0151 12345678", "+4915112345678"},
        {"DE", "0170 1234567", "+491701234567"},
        {"DE", "+49 151 12345678", "+4915112345678"},
        {"DE", "4915112345678", "+4915112345678"},
        // Numbers that only end in a mobile number (the pattern's last alternative,
        // 1(?:6[023]|7\d)\d{7,8}): a Berlin landline and an unknown number stay as they are.
        {"DE", "030 1712345678", "0301712345678"},
        {"DE", "21712345678", "21712345678"},
        {"DE", "max@Example.de", "max@example.de"},
        {"US", "(415) 555-2671", "+14155552671"},
        {"US", "1 415 555 2671", "+14155552671"},
        {"IT", "333 1234567", "+393331234567"},
        {"IT", "0039 333 1234567", "00393331234567"},
        {"IN", "98765 43210", "+919876543210"},
        {"RU", "912 345-67-89", "+79123456789"},
        {"RU", "8 912 345-67-89", "89123456789"}, // the trunk prefix 8 is not recognised
        {"GB", "07400 123456", "+447400123456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(QString::fromLatin1(c.sn), c.number), c.formatted) << c.sn << " " << c.number.toStdString();
}

TEST_F(ShippedCountries, LookUpsThatFindNothingGiveTheEmptyRecord)
{
    // Set to true first, so that false afterwards proves the look-up wrote the flag. The same
    // holds for the second look-up below.
    bool found = true;
    const _CountryInfo none = db.infoByCode("zz", &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(none.sn.isEmpty() && none.pnum.isEmpty() && none.r1.isEmpty());
    found = true;
    EXPECT_TRUE(db.infoByMMC("999", &found).sn.isEmpty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(db.infoByCode("").sn.isEmpty()); // no flag to set
    EXPECT_TRUE(db.defCountryInfo().sn.isEmpty());
    EXPECT_EQ(db.infoByCode("dE").n, "Germany");

    // The constructor takes a mobile country code, not a country code: 262 belongs to DE in the
    // table of rows above.
    CountryLibDb german(QStringLiteral("262"));
    EXPECT_EQ(german.defCountryInfo().sn, "DE");
    EXPECT_EQ(german.infoByCode("zz").sn, "DE"); // the default country stands in
}

TEST_F(ShippedCountries, MatchesTheCommittedDump)
{
    // The resource must be exactly what res/countries.sql makes: the dump is what reviewers read.
    QFile dumpFile(QStringLiteral(LARK_COUNTRIES_DUMP));
    ASSERT_TRUE(dumpFile.open(QIODevice::ReadOnly));
    Sqlite3DB dump;
    // The dump is built in memory, so the test leaves no second database file behind.
    dump.openThrow(QStringLiteral(":memory:"), 6);
    QString error;
    ASSERT_EQ(dump.exec(QString::fromUtf8(dumpFile.readAll()), error), 0) << error.toStdString();

    Sqlite3DB shipped;
    shipped.openThrow(dataCopyPath(), 1);
    // Reads a whole result into a list, so that the same query on two databases can be compared in
    // one step.
    const auto rows = [](Sqlite3DB& db, const char* sql) {
        QList<Sqlite3Row> result;
        Sqlite3Cursor cursor = db.queryThrow(sql);
        while (cursor.moveNext())
            result.append(cursor.getRow());
        return result;
    };
    // Each query is sorted, as rows without an order could come differently from two files with
    // equal content. The last one compares the schema, including the text of the CREATE
    // statements.
    for (const char* sql : {"select * from countries order by sn", "select * from mmc_sn order by mmc",
                            "select type, name, tbl_name, sql from sqlite_master order by name"}) {
        const QList<Sqlite3Row> expected = rows(dump, sql);
        // Two empty results would be equal as well, so an empty table must fail by itself.
        EXPECT_FALSE(expected.isEmpty()) << sql;
        EXPECT_TRUE(rows(shipped, sql) == expected) << sql;
    }
}

// ---- The copy in the data folder -------------------------------------------------------------

TEST(CountriesCopy, IsMadeOnFirstUseAndNeverRefreshed)
{
    QFile::remove(dataCopyPath());
    {
        // The inner block ends the connection before the file is compared, removed and replaced.
        CountryLibDb db{QString()};
        EXPECT_FALSE(QFileInfo::exists(dataCopyPath())); // the constructor opens nothing
        EXPECT_EQ(db.infoByCode("it").n, "Italy");
    }
    QFile copy(dataCopyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile resource(QStringLiteral(":res/countries.db"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == resource.readAll());
    // Files in a Qt resource are read-only, and a copy that took over their permissions would fail
    // here.
    EXPECT_TRUE(QFileInfo(dataCopyPath()).permissions() & QFileDevice::WriteOwner);
    // Closed before the file at this path is removed and another one is written in its place.
    copy.close();

    // An outdated copy is used as found.
    QFile::remove(dataCopyPath());
    // The same tables as in the shipped data, but with one country, a name found nowhere else and
    // a pattern without group or anchors, so each later check can tell which file was read.
    shell(dataCopyPath(),
          "CREATE TABLE countries(sn CHAR(2) PRIMARY KEY, ln TEXT, pnum TEXT, mmc TEXT, numc TEXT, u2 TEXT, r1 TEXT,"
          " r2 TEXT, r3 TEXT, r4 TEXT, mnc_rx TEXT, n TEXT);"
          "CREATE TABLE mmc_sn(mmc CHAR(3) PRIMARY KEY, sn CHAR(2));"
          "INSERT INTO countries(sn, pnum, numc, r1, n) VALUES('DE', '49', '10', '1\\d{9}', 'Old Germany');");
    {
        CountryLibDb db{QString()};
        const _CountryInfo de = db.infoByCode("DE");
        EXPECT_EQ(de.n, "Old Germany");
        // The anchors are added on reading, whatever the age of the file: 1\d{9} comes back as
        // ^1\d{9}$.
        EXPECT_EQ(de.r1, "^1\\d{9}$");
        // The resource does have Italy, so an empty record shows that nothing was merged from it
        // into the old copy.
        EXPECT_TRUE(db.infoByCode("IT").sn.isEmpty());
    }

    // Deleted, it comes back from the resource on the next open.
    QFile::remove(dataCopyPath());
    // A new object is needed, as the one above was tied to the file just removed.
    CountryLibDb db{QString()};
    EXPECT_EQ(db.infoByCode("DE").n, "Germany");
}
