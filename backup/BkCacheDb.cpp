/*
 * Remembers a date number per file name in the SQLite table `manifest`, in a database that is
 * opened, or made, on first use. Opening starts one transaction that later writes join; the
 * destructor commits it, while discard() drops it. The date methods and remove() log database
 * errors instead of passing them on, so a cache that fails looks like one without the entry.
 */
#include "BkCacheDb.h"

#include "data_path_util.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

BkCacheDb::BkCacheDb(const QString& manifestPath)
    : path(manifestPath)
{
}

BkCacheDb::~BkCacheDb()
{
    if (!db.handle)
        return;
    try {
        // Errors are caught here because an exception leaving a destructor would end the program.
        db.commitTran();
    } catch (const std::exception& e) {
        qWarning() << "BkCacheDb: commit of" << path << "failed:" << e.what();
    }
}

void BkCacheDb::openCheck()
{
    if (db.handle)
        return;
    // Tested before opening, since only a new file gets its tables from the script in create().
    if (QFileInfo::exists(path))
        db.openThrow(path, 2);
    else
        create();
    try {
        db.beginTran();
    } catch (const std::exception& e) {
        // Only a warning: without the transaction the cache still works, but each write is then
        // committed on its own.
        qWarning() << "BkCacheDb::openCheck: no transaction on" << path << e.what();
    }
}

void BkCacheDb::create()
{
    db.openThrow(path, 6);
    QFile script(QStringLiteral(":res/cache_db.sql"));
    if (!script.open(QIODevice::ReadOnly))
        throw std::runtime_error(script.errorString().toStdString());
    QString error;
    if (db.exec(QString::fromUtf8(script.readAll()), error) != 0)
        throw std::runtime_error(error.toStdString());
}

// Keys are file ids (lower-case hex SHA-1), compared for equality so that the primary key's index
// answers: a LIKE pattern cannot use it and would scan the whole table once per file.
std::optional<int> BkCacheDb::queryDateThrow(const QString& fileName)
{
    openCheck();
    Sqlite3Sql sql("select last_date from manifest where file_name=?");
    sql.addTextParam(fileName);
    Sqlite3Cursor cursor = db.queryThrow(sql);
    // No row gives an empty optional, which stays distinct from a stored 0.
    if (!cursor.moveNext())
        return std::nullopt;
    return cursor.getInt(QStringLiteral("last_date"));
}

std::optional<int> BkCacheDb::storedFileDate(const QString& fileName)
{
    try {
        return queryDateThrow(fileName);
    } catch (const std::exception& e) {
        qWarning() << "BkCacheDb::storedFileDate" << path << e.what();
    }
    return std::nullopt;
}

int BkCacheDb::fileDateSecs(const QString& fileName)
{
    // 0 can mean no entry, a failed lookup or a stored 0; storedFileDate keeps the stored 0 apart.
    return storedFileDate(fileName).value_or(0);
}

void BkCacheDb::setFileDate(const QString& fileName, int date)
{
    try {
        const std::optional<int> stored = queryDateThrow(fileName);
        // An empty optional equals no number, so date 0 for a new name is still inserted. An
        // unchanged date costs no write.
        if (stored == date)
            return;
        if (stored) {
            Sqlite3Sql update("update manifest set last_date=? where file_name=?");
            // Parameters are added in the order of the question marks: date first here, name first
            // in the insert.
            update.addIntParam(date);
            update.addTextParam(fileName);
            db.executeThrow(update);
        } else {
            Sqlite3Sql insert("insert into manifest(file_name,last_date) values(?,?)");
            insert.addTextParam(fileName);
            insert.addIntParam(date);
            db.executeThrow(insert);
        }
    } catch (const std::exception& e) {
        qWarning() << "BkCacheDb::setFileDate" << path << e.what();
    }
}

void BkCacheDb::remove(const QString& fileName)
{
    try {
        openCheck();
        Sqlite3Sql sql("delete from manifest where file_name=?");
        sql.addTextParam(fileName);
        db.executeThrow(sql);
    } catch (const std::exception& e) {
        qWarning() << "BkCacheDb::remove" << path << e.what();
    }
}

void BkCacheDb::discard()
{
    // Closing with the transaction still open rolls it back.
    db.close();
}

QDir BkCacheDb::cacheDir()
{
    // Only builds the path; the folder is not made here.
    return QDir(g_dataSaveDir().absoluteFilePath(QStringLiteral("cache")));
}
