// Test databases made with the SQLite library itself, the independent side of every check of
// the raw reader, and small helpers for files assembled or damaged byte by byte.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace fixture {

struct DbOptions {
    int pageSize = 4096;
    int reservedBytes = 0;
    // Debian's SQLite turns secure_delete on by default, which zeroes what deletes free.
    bool secureDelete = false;
};

// One row as SQLite returns it: integers as qint64, reals as double, text as QString, blobs
// as QByteArray, NULL as an invalid QVariant.
struct SqlRow {
    qint64 rowid = 0;
    QList<QVariant> values;
};

// A connection on a fresh file in rollback-journal mode without auto-vacuum, so that what a
// delete frees stays in the file where the reader looks for it.
class TestDb {
public:
    TestDb(const QString& path, const DbOptions& options = DbOptions());
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    void exec(const QString& sql);
    // Runs one statement with the values bound to its "?" in order.
    void run(const QString& sql, const QList<QVariant>& values);
    // Every row of a query; the first result column is taken as the rowid when `withRowid`.
    QList<SqlRow> rows(const QString& sql, bool withRowid = true);
    qint64 scalar(const QString& sql);
    void close();

private:
    sqlite3* db = nullptr;
};

// Deterministic test values.
QString text(int seed, int length);
QByteArray blob(int seed, int length);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
void put16(QByteArray& bytes, qint64 offset, quint32 value);
void put32(QByteArray& bytes, qint64 offset, quint32 value);
// The varint form of a value, as the file format writes it.
QByteArray varint(qint64 value);

// The record (header and body) SQLite writes for these values: integers in the smallest
// serial type, 0 and 1 as types 8 and 9, reals as type 7, text and blobs by length.
QByteArray record(const QList<QVariant>& values);

// A file assembled page by page: a database header naming the page size and reserved bytes,
// page 1 an empty table leaf, every other page zero until a test writes into it.
struct HandFile {
    explicit HandFile(int pageSize = 512, int pageCount = 4, int reserved = 0);
    qint64 page(int n) const { return qint64(n - 1) * pageSize; }
    // Makes page n an empty b-tree page of `type` with its content area at the page end.
    void btreePage(int n, int type);
    // Saves the bytes under testenv's folder `dir` and returns the path.
    QString save(const QString& dir, const QString& name = QStringLiteral("hand.db")) const;

    int pageSize;
    QByteArray bytes;
};

// Readable form of a value for failure messages, and equality that ignores the integer width.
QString describe(const QVariant& value);
QString describe(const QList<QVariant>& values);
bool sameValues(const QList<QVariant>& a, const QList<QVariant>& b);

}
