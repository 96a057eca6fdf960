/*
 * Runs SQL through the SQLite library and builds file bytes by hand, so that tests can compare a
 * reader's results with an independent source. TestDb turns each SQLite error into a
 * std::runtime_error that carries the SQL, and hands values over as QVariants. The byte helpers
 * write big-endian numbers, varints and records as the file format lays them out, and HandFile
 * gives them a zeroed set of pages to write into. The generators depend on nothing but seed and
 * length, so a failing test can be repeated with the same data.
 */
#include "SqliteFixture.h"

#include "TestEnv.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace fixture {

namespace {
[[noreturn]] void sqlFail(sqlite3* db, const QString& sql)
{
    throw std::runtime_error((QString::fromUtf8(sqlite3_errmsg(db)) + " in: " + sql).toStdString());
}
}

TestDb::TestDb(const QString& path, const DbOptions& options)
{
    // A database left by an earlier run would keep its tables and its page size.
    QFile::remove(path);
    QFile::remove(path + "-journal");
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        sqlFail(db, "open");
    // Reserved bytes can only be set before the first page is written.
    int reserved = options.reservedBytes;
    if (reserved > 0 && sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved) != SQLITE_OK)
        sqlFail(db, "reserve bytes");
    // Page size and auto-vacuum mode can be chosen freely only while the database is empty, so
    // these statements must run before any table is created.
    exec(QStringLiteral("PRAGMA page_size=%1").arg(options.pageSize));
    exec("PRAGMA auto_vacuum=NONE");
    exec("PRAGMA journal_mode=DELETE");
    exec(QStringLiteral("PRAGMA secure_delete=%1").arg(options.secureDelete ? "ON" : "OFF"));
}

TestDb::~TestDb()
{
    close();
}

void TestDb::close()
{
    if (db)
        sqlite3_close(db);
    // Cleared so that the destructor does nothing after an explicit close().
    db = nullptr;
}

// The SQL may hold several statements; when one fails, those before it have already run.
void TestDb::exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied first because the buffer belongs to SQLite and is freed before the
        // throw.
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        throw std::runtime_error((message + " in: " + sql).toStdString());
    }
}

// Parameters are numbered from 1, hence i + 1. A value whose type has no case below, such as a
// bool or an unsigned integer, is bound as NULL.
void TestDb::run(const QString& sql, const QList<QVariant>& values)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        sqlFail(db, sql);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(statement, i + 1, value.toDouble());
            break;
        case QMetaType::QString: {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is destroyed at the end of
            // this block, before the statement is stepped.
            sqlite3_bind_text(statement, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            sqlite3_bind_blob(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            sqlite3_bind_null(statement, i + 1);
        }
    }
    const int rc = sqlite3_step(statement);
    // Finalized before the result is checked, so that a throw leaves no open statement that would
    // keep the connection from closing. A query that returns a row also counts as a failure here,
    // because its first step does not give SQLITE_DONE.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        sqlFail(db, sql);
}

QList<SqlRow> TestDb::rows(const QString& sql, bool withRowid)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        sqlFail(db, sql);
    QList<SqlRow> result;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        SqlRow row;
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            QVariant value;
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: value = QVariant(qlonglong(sqlite3_column_int64(statement, i))); break;
            case SQLITE_FLOAT: value = QVariant(sqlite3_column_double(statement, i)); break;
            case SQLITE_TEXT:
                value = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                                   sqlite3_column_bytes(statement, i)));
                break;
            case SQLITE_BLOB: {
                const int size = sqlite3_column_bytes(statement, i);
                // SQLite returns a null pointer for an empty blob. With size 0 the variant still
                // has the QByteArray type, so it stays distinct from NULL.
                value = QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, i)), size));
                break;
            }
            default: break;
            }
            if (withRowid && i == 0)
                row.rowid = value.toLongLong();
            else
                row.values.append(value);
        }
        result.append(row);
    }
    sqlite3_finalize(statement);
    // The loop ends on an error as well as after the last row; only SQLITE_DONE means that the
    // result is complete.
    if (rc != SQLITE_DONE)
        sqlFail(db, sql);
    return result;
}

// Gives 0 for a query without rows and for a NULL, so the two cannot be told apart from a real 0.
qint64 TestDb::scalar(const QString& sql)
{
    const QList<SqlRow> result = rows(sql, false);
    return result.isEmpty() || result.first().values.isEmpty() ? 0 : result.first().values.first().toLongLong();
}

// The length counts UTF-16 units. The umlauts and the euro sign take two or three bytes in UTF-8,
// so the stored text is often longer than `length` bytes.
QString text(int seed, int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz äöü ßé€ 0123456789");
    QString out;
    quint32 state = quint32(seed) * 2654435761u + 1;
    while (out.size() < length) {
        state = state * 1103515245u + 12345u;
        // The upper bits choose the character, since the low bits of such a generator repeat after
        // a short period.
        out.append(alphabet.at(int((state >> 16) % quint32(alphabet.size()))));
    }
    return out;
}

QByteArray blob(int seed, int length)
{
    QByteArray out;
    out.reserve(length);
    quint32 state = quint32(seed) * 40503u + 7;
    for (int i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        out.append(char(state >> 24));
    }
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Overwrites two existing bytes, high byte first: 0x1234 becomes 12 34. The array is not grown, so
// offset + 1 must lie inside it.
void put16(QByteArray& bytes, qint64 offset, quint32 value)
{
    bytes[offset] = char(value >> 8);
    bytes[offset + 1] = char(value);
}

void put32(QByteArray& bytes, qint64 offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(value >> (24 - 8 * i));
}

QByteArray varint(qint64 value)
{
    quint64 v = quint64(value);
    // Eight bytes carry 56 bits, so larger values and all negative ones need nine; -1 becomes nine
    // ff bytes.
    if (v >> 56) {
        // Nine bytes: eight groups of 7 bits, then the low 8 bits whole.
        QByteArray out(9, '\0');
        out[8] = char(v & 0xff);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            out[i] = char((v & 0x7f) | 0x80);
            v >>= 7;
        }
        return out;
    }
    QByteArray out;
    do {
        // Groups are taken from the low end and prepended. The first one made ends the varint and
        // carries no continuation bit: 300 gives 2c, then 82 in front of it. The do loop lets 0
        // still produce one byte.
        out.prepend(char((v & 0x7f) | (out.isEmpty() ? 0 : 0x80)));
        v >>= 7;
    } while (v);
    return out;
}

// Serial types and values are gathered apart, because the header with its length must precede the
// whole body.
QByteArray record(const QList<QVariant>& values)
{
    QByteArray types;
    QByteArray body;
    for (const QVariant& value : values) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong: {
            const qint64 v = value.toLongLong();
            if (v == 0 || v == 1) {
                // The type alone carries the value, so nothing is added to the body.
                types += varint(8 + v);
                break;
            }
            static const struct { int type, width; qint64 limit; } sizes[] = {
                {1, 1, 0x7f}, {2, 2, 0x7fff}, {3, 3, 0x7fffff}, {4, 4, 0x7fffffffLL}, {5, 6, 0x7fffffffffffLL}};
            int type = 6, width = 8;
            for (const auto& size : sizes) {
                // The first width that holds the value wins: 200 exceeds 0x7f and goes out as type
                // 2 with the body 00 c8, while -128 still fits type 1.
                if (v <= size.limit && v >= -size.limit - 1) {
                    type = size.type;
                    width = size.width;
                    break;
                }
            }
            types += varint(type);
            for (int i = width - 1; i >= 0; --i)
                body += char(quint64(v) >> (8 * i));
            break;
        }
        case QMetaType::Double: {
            const double real = value.toDouble();
            quint64 bits = 0;
            std::memcpy(&bits, &real, sizeof bits);
            types += varint(7);
            for (int i = 7; i >= 0; --i)
                body += char(bits >> (8 * i));
            break;
        }
        case QMetaType::QString: {
            const QByteArray utf8 = value.toString().toUtf8();
            // Odd types from 13 are text and even ones from 12 are blobs, so five bytes of text
            // give 23 and a five-byte blob 22.
            types += varint(13 + 2 * qint64(utf8.size()));
            body += utf8;
            break;
        }
        case QMetaType::QByteArray:
            types += varint(12 + 2 * qint64(value.toByteArray().size()));
            body += value.toByteArray();
            break;
        default:
            types += char(0);
        }
    }
    // The header length counts its own varint, which may grow with it. With 127 type bytes the
    // first try is 128, but that needs a two-byte varint, so the loop settles on 129.
    qint64 headerLength = types.size() + 1;
    while (varint(headerLength).size() + types.size() > headerLength)
        ++headerLength;
    return varint(headerLength) + types + body;
}

HandFile::HandFile(int pageSize, int pageCount, int reserved)
    : pageSize(pageSize)
    , bytes(qsizetype(pageSize) * pageCount, '\0')
{
    // The 15 characters and the terminating zero make up the 16-byte signature.
    bytes.replace(0, 16, QByteArray("SQLite format 3", 16));
    // 65536 does not fit in two bytes; the format writes it as 1.
    put16(bytes, 16, pageSize == 65536 ? 1 : quint32(pageSize));
    bytes[20] = char(reserved);
    btreePage(1, 13);
}

// On page 1 the b-tree header follows the 100-byte database header. Just the type and the content
// start are written, so the page is empty only if its cell count and free block fields are still
// zero. A content start of 65536 is stored as 0, as the format has it.
void HandFile::btreePage(int n, int type)
{
    const qint64 header = page(n) + (n == 1 ? 100 : 0);
    bytes[header] = char(type);
    put16(bytes, header + 5, quint32(pageSize) & 0xffff);
}

QString HandFile::save(const QString& dir, const QString& name) const
{
    const QString path = testenv::freshDir(dir) + '/' + name;
    writeFile(path, bytes);
    return path;
}

// Long values are cut to 40 characters or 20 bytes, so two different values can look alike; a
// blob's full size follows in parentheses. Seventeen digits are enough to tell any two doubles
// apart.
QString describe(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return QString::number(value.toLongLong());
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QString: return '"' + value.toString().left(40) + '"';
    case QMetaType::QByteArray: return "x'" + value.toByteArray().left(20).toHex() + "'(" + QString::number(value.toByteArray().size()) + ")";
    default: return "NULL";
    }
}

QString describe(const QList<QVariant>& values)
{
    QStringList parts;
    for (const QVariant& value : values)
        parts.append(describe(value));
    return '[' + parts.join(", ") + ']';
}

bool sameValues(const QList<QVariant>& a, const QList<QVariant>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const QVariant& x = a.at(i);
        const QVariant& y = b.at(i);
        const bool xInt = x.typeId() == QMetaType::Int || x.typeId() == QMetaType::LongLong;
        const bool yInt = y.typeId() == QMetaType::Int || y.typeId() == QMetaType::LongLong;
        if (xInt || yInt) {
            if (!(xInt && yInt && x.toLongLong() == y.toLongLong()))
                return false;
        } else if (x.typeId() == QMetaType::Double && y.typeId() == QMetaType::Double) {
            if (!(x.toDouble() == y.toDouble() || (std::isnan(x.toDouble()) && std::isnan(y.toDouble()))))
                return false;
        } else if (x.typeId() != y.typeId() || x != y) {
            return false;
        }
    }
    return true;
}

}
