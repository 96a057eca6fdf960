/*
 * Builds and queries a small SQLite index that maps phone numbers to contacts. A lookup first goes
 * through openCheck(), which compares file times, has rebuild() make the index again when the
 * address book is newer, and then opens it. fillIndex() copies people, numbers and thumbnails in
 * one transaction, and rebuild() wraps it to drop a half-made file or to stamp a finished one. The
 * inherited handle is the shared state: while it is set, the index counts as open and no file
 * times are compared.
 */
#include "IOSContactsMemDb.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <stdexcept>

namespace {
// UNIQUE(person_id, number) is the key on which the replace in fillIndex() finds duplicates. The
// separate index serves lookups by number alone, which that key cannot do well because person_id
// comes first in it.
const char kSchema[] =
    "CREATE TABLE person(  rowid INTEGER PRIMARY KEY,  first TEXT,  last TEXT,  middle TEXT,  photo BLOB);"
    "CREATE TABLE tel(  person_id INTEGER,  number TEXT,  UNIQUE(person_id, number));"
    "CREATE INDEX index_tel_number on tel(number);";

// Whole seconds since 1970 of the file's modification time; 0 when it cannot be read.
qint64 modifiedTime(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    return info.lastModified().toSecsSinceEpoch();
}

// The source's time: its "-wal" when there is one (SQLite writes there first), else its own.
qint64 sourceTime(const QString& source)
{
    const QString wal = source + QStringLiteral("-wal");
    return QFileInfo::exists(wal) ? modifiedTime(wal) : modifiedTime(source);
}

void removeIndexFiles(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}
}

IOSContactsMemDb::IOSContactsMemDb(const QDir& dir, const _CountryInfo& country)
    : dir(dir)
    , country(country)
{
}

QString IOSContactsMemDb::indexPath() const
{
    return dir.absoluteFilePath(QStringLiteral("ct-phone.db"));
}

QString IOSContactsMemDb::sourcePath() const
{
    return dir.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/AddressBook/AddressBook.sqlitedb"));
}

QString IOSContactsMemDb::imagesPath() const
{
    return dir.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/AddressBook/AddressBookImages.sqlitedb"));
}

void IOSContactsMemDb::openCheck()
{
    if (handle)
        return;
    const QString source = sourcePath();
    if (!QFileInfo::exists(source))
        return;
    // A missing index has time 0 and so counts as older. Equal times keep the index: 1000 < 1005
    // rebuilds, 1005 < 1005 does not.
    if (modifiedTime(indexPath()) < sourceTime(source))
        rebuild();
    openThrow(indexPath(), 1);
}

void IOSContactsMemDb::rebuild()
{
    qDebug("rebuild IOSContactsMemDb.");
    const QString path = indexPath();
    removeIndexFiles(path);
    try {
        fillIndex();
    } catch (...) {
        // A partial index would carry a newer time than the source and be used as found until
        // the address book changed again: drop it so that the next open builds it anew.
        close();
        removeIndexFiles(path);
        throw;
    }
    // Opening the source read-write may have checkpointed its "-wal" into it, so its time is
    // taken now, after the build has read it: the next open then finds both times equal.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(sourceTime(sourcePath()));
    QFile index(path);
    if (index.open(QIODevice::ReadOnly)) {
        index.setFileTime(stamp, QFileDevice::FileAccessTime);
        index.setFileTime(stamp, QFileDevice::FileModificationTime);
    }
}

// Expects that no index file is there, since CREATE TABLE fails on a table that exists; rebuild()
// removes the file first.
void IOSContactsMemDb::fillIndex()
{
    openThrow(indexPath(), 6);
    QString error;
    if (exec(QString::fromLatin1(kSchema), error) != 0)
        throw std::runtime_error(QStringLiteral("create IOSContactsMemDb error. %1").arg(error).toStdString());

    Sqlite3DB source;
    source.openThrow(sourcePath(), 2);
    // One transaction for all rows: SQLite would otherwise commit after each single insert, which
    // is far slower.
    beginTran();

    Sqlite3Cursor people = source.queryThrow("select rowid, first, last, middle from ABPerson");
    while (people.moveNext()) {
        Sqlite3Sql insert("insert into person(rowid, first, last, middle) values(?,?,?,?)");
        // The source's rowid is kept because phone numbers and thumbnails refer to a person by it.
        insert.addInt64Param(people.getInt64(QStringLiteral("rowid")));
        insert.addTextParam(people.getText(QStringLiteral("first")));
        insert.addTextParam(people.getText(QStringLiteral("last")));
        insert.addTextParam(people.getText(QStringLiteral("middle")));
        executeThrow(insert);
    }

    Sqlite3Cursor numbers = source.queryThrow("select record_id, value from ABMultiValue where property=3");
    while (numbers.moveNext()) {
        // Two spellings of one person's number can come out of formatNumber() as the same text;
        // replace then leaves a single row where a plain insert would break UNIQUE.
        Sqlite3Sql replace("replace into tel(person_id, number) values(?,?)");
        replace.addInt64Param(numbers.getInt64(QStringLiteral("record_id")));
        replace.addTextParam(country.formatNumber(numbers.getText(QStringLiteral("value"))));
        executeThrow(replace);
    }
    source.close();

    if (QFileInfo::exists(imagesPath())) {
        Sqlite3DB images;
        images.openThrow(imagesPath(), 2);
        Sqlite3Cursor thumbnails = images.queryThrow("select record_id, data from ABThumbnailImage");
        while (thumbnails.moveNext()) {
            // Needs the people to be in already. A record_id without a person changes no row and
            // raises no error, and a person without a thumbnail keeps a NULL photo.
            Sqlite3Sql update("update person set photo=? where rowid=?");
            update.addBlobParam(thumbnails.getBlob(QStringLiteral("data")));
            update.addInt64Param(thumbnails.getInt64(QStringLiteral("record_id")));
            executeThrow(update);
        }
        images.close();
    }

    commitTran();
    close();
}

_IOSContactPhoneInfo IOSContactsMemDb::contactInfoByNumber(const QString& number)
{
    openCheck();
    _IOSContactPhoneInfo info;
    if (!handle)
        return info;
    // The number must already be in the form formatNumber() gives, as it is compared as text. When
    // several people share it, the first row SQLite returns is taken; no order is set.
    Sqlite3Sql sql("select p.* from person as p inner join tel as t on p.rowid=t.person_id and t.number=?");
    sql.addTextParam(number);
    Sqlite3Cursor cursor = queryThrow(sql);
    if (cursor.moveNext()) {
        info.first = cursor.getText(QStringLiteral("first"));
        info.middle = cursor.getText(QStringLiteral("middle"));
        info.last = cursor.getText(QStringLiteral("last"));
        info.photo = cursor.getBlob(QStringLiteral("photo"));
    }
    return info;
}
