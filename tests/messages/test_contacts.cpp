// The contact index of a device cache folder, built from a small address book made with the
// sqlite3 command (and, for the write-ahead-log case, with Python's sqlite3) in the tables and
// columns the phone uses; what the index holds is read back with the sqlite3 command.
#include "IOSContactsMemDb.h"

#include "TestEnv.h"

#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace {
int g_rebuilds = 0;
QtMessageHandler g_previousHandler = nullptr;

void countRebuilds(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == QLatin1String("rebuild IOSContactsMemDb."))
        ++g_rebuilds;
    g_previousHandler(type, context, message);
}

// A country like Germany: mobiles are 1 and nine or ten digits.
_CountryInfo testCountry()
{
    _CountryInfo info;
    info.sn = QStringLiteral("DE");
    info.pnum = QStringLiteral("49");
    info.numc = QStringLiteral("10,11");
    info.r1 = QStringLiteral("^(?:1[5-7]\\d{8,9})$");
    return info;
}

const qint64 kSourceTime = 1600000000;

const char kAddressBook[] =
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT, Organization TEXT);"
    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER,"
    " label INTEGER, value TEXT);"
    "INSERT INTO ABPerson(ROWID, First, Last, Middle) VALUES(1, 'Ann', 'Lee', NULL), (2, '', 'Lee', ' '),"
    " (3, '  Bo ', 'Ng', 'J. ');"
    "INSERT INTO ABMultiValue(record_id, property, value) VALUES(1, 3, '0151 1234 5678'), (1, 3, '+49 151 12345678'),"
    " (1, 4, 'ann@x.org'), (2, 3, '030 1234567'), (3, 3, '0170-1234567');";

const char kImages[] =
    "CREATE TABLE ABThumbnailImage (record_id INTEGER, format INTEGER, data BLOB);"
    "INSERT INTO ABThumbnailImage VALUES(1, 0, X'0102'), (1, 1, X'0304'), (3, 0, X'05');";

QString shell(const QString& path, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void setTimes(const QString& path, qint64 secs)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QDateTime time = QDateTime::fromSecsSinceEpoch(secs);
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileAccessTime));
}

qint64 modified(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

class ContactIndex : public ::testing::Test {
protected:
    QDir dir{testenv::freshDir(QStringLiteral("contacts"))};
    QString bookDir = dir.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/AddressBook"));
    QString source = bookDir + QStringLiteral("/AddressBook.sqlitedb");
    QString images = bookDir + QStringLiteral("/AddressBookImages.sqlitedb");
    QString index = dir.absoluteFilePath(QStringLiteral("ct-phone.db"));

    void SetUp() override
    {
        g_rebuilds = 0;
        g_previousHandler = qInstallMessageHandler(countRebuilds);
    }
    void TearDown() override { qInstallMessageHandler(g_previousHandler); }

    void makeBook(bool withImages = true, const QString& sql = QString::fromLatin1(kAddressBook))
    {
        QDir().mkpath(bookDir);
        QFile::remove(source);
        shell(source, sql);
        if (withImages)
            shell(images, QString::fromLatin1(kImages));
        setTimes(source, kSourceTime);
    }

    // Opens a new index object on the folder, as each reader does.
    int openCounting()
    {
        const int before = g_rebuilds;
        IOSContactsMemDb db(dir, testCountry());
        db.openCheck();
        EXPECT_NE(db.handle, nullptr);
        return g_rebuilds - before;
    }
};
}

TEST(ContactName, FirstMiddleLastTrimmed)
{
    const struct {
        QString first, middle, last, name;
    } cases[] = {
        {"", " ", "Lee", "Lee"},
        {"Ann", "", "Lee", "Ann Lee"},
        {"  Bo ", " J. ", " Ng ", "Bo  J. Ng"}, // blanks inside stay
        {"Ann", "", "", "Ann"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ((_IOSContactPhoneInfo{c.first, c.middle, c.last, {}}.displayName()), c.name) << c.name.toStdString();
}

TEST_F(ContactIndex, StaysClosedWithoutAnAddressBook)
{
    IOSContactsMemDb db(dir, testCountry());
    db.openCheck();
    EXPECT_EQ(db.handle, nullptr);
    EXPECT_TRUE(db.contactInfoByNumber(QStringLiteral("+4915112345678")).displayName().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(index));
    EXPECT_EQ(g_rebuilds, 0);
}

TEST_F(ContactIndex, FirstBuildHoldsFormattedNumbersAndTheSourceTime)
{
    makeBook();
    IOSContactsMemDb db(dir, testCountry());
    db.openCheck();
    ASSERT_NE(db.handle, nullptr);
    EXPECT_EQ(g_rebuilds, 1);
    EXPECT_EQ(sqlite3_db_readonly(db.handle, "main"), 1);

    // (The access time is set too, but the open that follows may already have moved it.)
    EXPECT_EQ(modified(index), kSourceTime);
    // One row per distinct formatted number; e-mail rows (property 4) are not numbers.
    EXPECT_EQ(shell(index, "select person_id || ' ' || number from tel order by 1"),
              "1 +4915112345678\n2 0301234567\n3 +491701234567");
    // The later thumbnail of a person replaces the earlier one.
    EXPECT_EQ(shell(index, "select rowid || ' ' || case when photo is null then '-' else hex(photo) end from person order by rowid"), "1 0304\n2 -\n3 05");

    const _IOSContactPhoneInfo ann = db.contactInfoByNumber(QStringLiteral("+4915112345678"));
    EXPECT_EQ(ann.displayName(), "Ann Lee");
    EXPECT_EQ(ann.photo, QByteArray("\x03\x04", 2));
    EXPECT_EQ(db.contactInfoByNumber(QStringLiteral("0301234567")).displayName(), "Lee");
    EXPECT_EQ(db.contactInfoByNumber(QStringLiteral("+491701234567")).displayName(), "Bo  J. Ng");
    // Plain text equality: the unformatted spelling finds nobody.
    EXPECT_TRUE(db.contactInfoByNumber(QStringLiteral("015112345678")).first.isEmpty());
}

TEST_F(ContactIndex, RebuildsOnlyWhenTheSourceIsNewer)
{
    makeBook();
    EXPECT_EQ(openCounting(), 1);
    EXPECT_EQ(openCounting(), 0); // another object on the same folder

    setTimes(source, kSourceTime - 1000); // an older copy put back
    EXPECT_EQ(openCounting(), 0);

    shell(source, "UPDATE ABPerson SET First = 'Anna' WHERE ROWID = 1;");
    setTimes(source, kSourceTime + 60);
    EXPECT_EQ(openCounting(), 1);
    EXPECT_EQ(modified(index), kSourceTime + 60);
    EXPECT_EQ(shell(index, "select first from person where rowid = 1"), "Anna");
    EXPECT_EQ(openCounting(), 0);
}

TEST_F(ContactIndex, ANewerWriteAheadLogCausesOneRebuild)
{
    makeBook();
    EXPECT_EQ(openCounting(), 1);

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(LARK_MAKE_WAL_BOOK), bookDir,
                  "INSERT INTO ABPerson(ROWID, First, Last) VALUES(4, 'Wal', 'Person');"
                  "INSERT INTO ABMultiValue(record_id, property, value) VALUES(4, 3, '0160 1234567');"});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(source + "-wal"));
    setTimes(source, kSourceTime - 500); // the file itself is older than the index
    setTimes(source + "-wal", kSourceTime + 100);

    IOSContactsMemDb db(dir, testCountry());
    const int before = g_rebuilds;
    EXPECT_EQ(db.contactInfoByNumber(QStringLiteral("+491601234567")).displayName(), "Wal Person");
    EXPECT_EQ(g_rebuilds - before, 1);
    // Reading the source may fold its log into it; the next open must still find the index current.
    EXPECT_EQ(openCounting(), 0);
}

TEST_F(ContactIndex, WithoutImagesEveryPhotoIsEmpty)
{
    makeBook(false);
    IOSContactsMemDb db(dir, testCountry());
    const _IOSContactPhoneInfo ann = db.contactInfoByNumber(QStringLiteral("+4915112345678"));
    EXPECT_EQ(ann.displayName(), "Ann Lee");
    EXPECT_TRUE(ann.photo.isEmpty());
    EXPECT_EQ(shell(index, "select count(*) from person where photo is not null"), "0");
}

TEST_F(ContactIndex, AFailedRebuildLeavesNoIndexBehind)
{
    const struct {
        const char* name;
        QString book;
        QString images;
    } cases[] = {
        {"no number table", "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT);"
                            "INSERT INTO ABPerson VALUES(1, 'Ann', 'Lee', NULL);",
         QString::fromLatin1(kImages)},
        {"no thumbnail table, after the people are in", QString::fromLatin1(kAddressBook), "CREATE TABLE other(x);"},
    };
    for (const auto& c : cases) {
        QFile::remove(images);
        QDir().mkpath(bookDir);
        shell(images, c.images);
        makeBook(false, c.book);
        {
            IOSContactsMemDb db(dir, testCountry());
            EXPECT_THROW(db.openCheck(), std::runtime_error) << c.name;
            EXPECT_EQ(db.handle, nullptr) << c.name;
            EXPECT_FALSE(QFileInfo::exists(index)) << c.name;
            EXPECT_FALSE(QFileInfo::exists(index + "-journal")) << c.name;
            // The same object tries again rather than using a half-built index.
            EXPECT_THROW(db.openCheck(), std::runtime_error) << c.name;
        }
        // Once the source is sound, the next open builds the index.
        QFile::remove(images);
        makeBook(true);
        g_rebuilds = 0;
        EXPECT_EQ(openCounting(), 1) << c.name;
        QFile::remove(index);
    }
}
