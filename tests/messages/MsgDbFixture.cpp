/*
 * Creates database files by feeding SQL text to the sqlite3 command and queries them the same way,
 * independently of the program's own database code. The folder builder first makes the
 * directories, since sqlite3 creates a missing file but not the path to it. Failures are recorded
 * with EXPECT, so a helper carries on and returns what it has, which may be empty.
 */
#include "MsgDbFixture.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

QString msgfixture::fixtureSql(const QString& name)
{
    QFile file(QStringLiteral(LARK_MSG_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

QString msgfixture::sqlite(const QString& path, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    process.write(sql.toUtf8());
    // Tells sqlite3 that its input has ended; otherwise it would wait for more SQL until the 30
    // seconds below run out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString msgfixture::smsDbPath(const QDir& folder)
{
    return folder.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

QDir msgfixture::phoneFolder(const QString& name, const QString& sql)
{
    const QDir folder(testenv::freshDir(name));
    const QString path = smsDbPath(folder);
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite(path, sql);
    return folder;
}

void msgfixture::addAddressBook(const QDir& folder)
{
    const QString book = folder.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/AddressBook"));
    QDir().mkpath(book);
    sqlite(book + QStringLiteral("/AddressBook.sqlitedb"),
           "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT);"
           "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,"
           " identifier INTEGER, label INTEGER, value TEXT);"
           "INSERT INTO ABPerson VALUES (1, 'Ann', 'Lee', NULL);"
           "INSERT INTO ABMultiValue (record_id, property, value) VALUES (1, 3, '0151 12345678'),"
           " (1, 3, '0170 1234567');");
    sqlite(book + QStringLiteral("/AddressBookImages.sqlitedb"),
           "CREATE TABLE ABThumbnailImage (record_id INTEGER, format INTEGER, data BLOB);"
           "INSERT INTO ABThumbnailImage VALUES (1, 0, X'0304');");
}

_CountryInfo msgfixture::germany()
{
    _CountryInfo info;
    info.sn = QStringLiteral("DE");
    info.pnum = QStringLiteral("49");
    info.numc = QStringLiteral("10,11");
    // Matches the national number without its leading 0: a 1, a digit from 5 to 7, then 8 or 9
    // more, so 10 or 11 digits in all. 1701234567 fits with 10.
    info.r1 = QStringLiteral("^(?:1[5-7]\\d{8,9})$");
    return info;
}

QByteArray msgfixture::fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, so this check keeps two failed reads from
    // passing as equal contents.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}
