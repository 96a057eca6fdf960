#include "FakeDNameDb.h"

#include <QFileInfo>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {
// Seconds since 1970 as the unsigned 32-bit value the column holds.
qint64 columnTime(const QDateTime& when)
{
    return qint64(quint32(when.toSecsSinceEpoch()));
}

QDateTime fromColumnTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// Schema changes go through exec(): the connection keeps prepared statements, which a schema
// change made through them would leave stale.
void execThrow(Sqlite3DB& db, const char* sql)
{
    QString error;
    if (db.exec(QString::fromLatin1(sql), error) != 0)
        throw std::runtime_error(error.toStdString());
}
}

FakeDNameDb::FakeDNameDb() = default;

FakeDNameDb::~FakeDNameDb()
{
    if (!isOpen())
        return;
    try {
        commitTran();
    } catch (const std::exception&) {
    }
}

bool FakeDNameDb::open(const QString& path, QString* error)
{
    if (isOpen())
        return true;
    try {
        if (QFileInfo::exists(path)) {
            openThrow(path, 2);
        } else {
            openThrow(path, 6);
            execThrow(*this, "create table dname(f VARCHAR PRIMARY KEY, p VARCHAR, d VARCHAR, size INTEGER, "
                             "lastm INTEGER, incl INTEGER)");
            execThrow(*this, "create index idx_dname on dname(p)");
        }
        // The names are hashes, so ten thousand inserts touch pages all over the key's index:
        // with SQLite's small default cache each transaction would write and reread most of it.
        execThrow(*this, "pragma cache_size=-65536");
        beginTran();
    } catch (const std::exception& failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}

QString FakeDNameDb::prefixOf(const QString& f)
{
    return f.size() >= 32 ? f.left(2) : QString(QLatin1String(""));
}

void FakeDNameDb::insert(const QString& f, const QString& d, bool incl, const QDateTime& lastm)
{
    if (!isOpen())
        return;
    try {
        Sqlite3Sql sql("replace into dname(f,p,d,size,lastm,incl) values(?,?,?,?,?,?)");
        sql.addTextParam(f);
        sql.addTextParam(prefixOf(f));
        sql.addTextParam(d);
        sql.addInt64Param(0);
        sql.addInt64Param(columnTime(lastm));
        sql.addIntParam(incl ? 1 : 0);
        executeThrow(sql);
        ++insertCount;
        if (insertCount % kCommitEvery == 0) {
            commitTran();
            beginTran();
        }
    } catch (const std::exception&) {
    }
}

void FakeDNameDb::update(const QString& f, const QDateTime& lastm, qint64 size)
{
    if (!isOpen())
        return;
    try {
        Sqlite3Sql sql("update dname set size=?, lastm=? where f=?");
        sql.addInt64Param(size);
        sql.addInt64Param(columnTime(lastm));
        sql.addTextParam(f);
        executeThrow(sql);
    } catch (const std::exception&) {
    }
}

void FakeDNameDb::remove(const QString& f)
{
    if (!isOpen())
        return;
    try {
        Sqlite3Sql sql("delete from dname where f=?");
        sql.addTextParam(f);
        executeThrow(sql);
    } catch (const std::exception&) {
    }
}

QString FakeDNameDb::getDName(const QString& f)
{
    if (!isOpen())
        return QString();
    try {
        Sqlite3Sql sql("select d from dname where f=?");
        sql.addTextParam(f);
        Sqlite3Cursor cursor = queryThrow(sql);
        if (cursor.moveNext())
            return cursor.getText(0);
    } catch (const std::exception&) {
    }
    return QString();
}

QList<Backup2ToolHook::DirItem> FakeDNameDb::items(const QString& p)
{
    QList<Backup2ToolHook::DirItem> listing;
    for (Entry& entry : entries(p))
        listing.append(std::move(entry.item));
    return listing;
}

QList<FakeDNameDb::Entry> FakeDNameDb::entries(const QString& p)
{
    QList<Entry> listing;
    if (!isOpen())
        return listing;
    try {
        if (p.isEmpty()) {
            Sqlite3Cursor folders = queryThrow("select p, max(lastm) as lastm from dname group by p");
            while (folders.moveNext()) {
                const QString prefix = folders.getText(0);
                if (prefix.isEmpty())
                    continue;
                Entry entry;
                entry.item.name = prefix;
                entry.item.type = 2;
                entry.item.size = 0;
                entry.item.modified = fromColumnTime(folders.getInt64(1));
                listing.append(entry);
            }
        }
        Sqlite3Sql sql("select * from dname where p=?");
        sql.addTextParam(p);
        Sqlite3Cursor files = queryThrow(sql);
        const int f = files.columnIndex(QStringLiteral("f"));
        const int d = files.columnIndex(QStringLiteral("d"));
        const int size = files.columnIndex(QStringLiteral("size"));
        const int lastm = files.columnIndex(QStringLiteral("lastm"));
        while (files.moveNext()) {
            Entry entry;
            entry.item.name = files.getText(f);
            entry.item.type = 1;
            entry.item.size = files.getInt64(size);
            entry.item.modified = fromColumnTime(files.getInt64(lastm));
            entry.d = files.getText(d);
            listing.append(entry);
        }
    } catch (const std::exception&) {
    }
    return listing;
}
