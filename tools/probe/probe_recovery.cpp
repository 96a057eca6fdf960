// Raw-reader subcommands: `raw-tables` counts every table's rows by walking the file's own
// b-trees, and `carve` prints a table's deleted records the way the recovery finds them. Both
// read the main database file only: what a write-ahead log holds is not seen.
#include "ProbeCommand.h"

#include "Sqlite3DB.h"
#include "Sqlite3File.h"
#include "SqliteCarveLayout.h"
#include "SqliteDeletedRows.h"
#include "SqliteFileSchema.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// Writes by length instead of as a C string, so a zero byte inside the output does not cut it
// short.
void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Status 1 stands for an error met while working; the callers use 2 for bad arguments or a table
// they cannot handle.
int failure(const char* what)
{
    std::fprintf(stderr, "larkspindle-probe: %s\n", what);
    return 1;
}

// Walks the schema entries in the order the raw reader returns them and gathers one "NAME ROWS"
// line for each table that has a root page.
int runRawTables(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-probe raw-tables DB\n");
        return 2;
    }
    try {
        Sqlite3File file(arguments.first());
        file.open();
        QByteArray out;
        for (const _SqliteMasterRow& entry : g_rawSqliteMaster(file)) {
            // Virtual tables have no b-tree of their own (root page 0); their shadow tables are
            // listed by themselves.
            if (entry.type != QLatin1String("table") || entry.rootPage <= 0)
                continue;
            out += entry.name.toUtf8() + ' ' + QByteArray::number(g_rawBtreeEntries(file, int(entry.rootPage))) + '\n';
        }
        // Nothing is printed until every table is counted, so an exception halfway leaves standard
        // output empty and only the message on standard error.
        writeOut(out);
        return 0;
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

// Builds the literal from the text's UTF-8 bytes. Bytes of multi-byte characters match no case and
// pass through unchanged, since JSON allows them unescaped.
QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (quint8(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

// Maps each storage class to one JSON form; an invalid variant, which is how NULL arrives here,
// ends in the default case.
QByteArray jsonValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Double: {
        const double real = value.toDouble();
        // JSON has no infinity or NaN, so these become null. 17 significant digits are enough to
        // read the same double back: 0.1 prints as 0.10000000000000001.
        return std::isfinite(real) ? QByteArray::number(real, 'g', 17) : QByteArray("null");
    }
    case QMetaType::QString:
        return jsonString(value.toString());
    case QMetaType::QByteArray:
        // Wrapped in an object so that a blob cannot be mistaken for a text value that happens to
        // hold hex digits.
        return "{\"hex\": \"" + value.toByteArray().toHex() + "\"}";
    default:
        return "null";
    }
}

int runCarve(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: larkspindle-probe carve DB TABLE\n");
        return 2;
    }
    const QString& path = arguments.at(0);
    const QString& table = arguments.at(1);
    try {
        QList<_SqliteCol> layout;
        int rootPage = 0;
        {
            // The connection and its cursor live only in this block, so they are gone before the
            // raw reader opens the same path.
            Sqlite3DB db;
            db.openThrow(path, 1);
            layout = g_tableCarveLayout(db, table);
            Sqlite3Sql sql("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?");
            // Bound as a parameter, so quotes in the name do no harm. SQLite compares it
            // case-sensitively here: "Message" does not match a table named "message", and
            // rootPage stays 0.
            sql.addTextParam(table);
            Sqlite3Cursor cursor = db.queryThrow(sql);
            if (cursor.moveNext())
                rootPage = cursor.getInt("rootpage");
        }
        // Also stops virtual tables, whose root page is 0. Past this point layout.first() is
        // valid.
        if (layout.isEmpty() || rootPage <= 0)
            return failure(qPrintable(QStringLiteral("%1 has no table %2").arg(path, table)));
        int keys = 0;
        for (const _SqliteCol& column : layout)
            keys += column.primaryKey ? 1 : 0;
        // Only a single column declared exactly INTEGER is an alias of the rowid; an INT key or a
        // two-column key (keys == 2) is stored as ordinary values. The output below relies on
        // column 0 being that alias.
        if (!layout.first().primaryKey || keys != 1 || layout.first().type.compare("INTEGER", Qt::CaseInsensitive) != 0) {
            std::fprintf(stderr, "larkspindle-probe: the first column of %s is not its INTEGER PRIMARY KEY\n",
                         qPrintable(table));
            return 2;
        }

        Sqlite3File file(path);
        file.open();
        const quint8 rootType = file.btreePage(rootPage).flags;
        // In the SQLite format 5 marks an interior and 13 a leaf page of a table b-tree. A WITHOUT
        // ROWID table is kept in an index b-tree, so its root has another type and is refused.
        if (rootType != 5 && rootType != 13) {
            std::fprintf(stderr, "larkspindle-probe: %s is no rowid table in the file\n", qPrintable(table));
            return 2;
        }
        QByteArray out;
        for (const _SqliteDeletedRow& found : g_findDeletedRows(file, layout, rootPage)) {
            out += "{\"source\": \"" + QByteArray(g_deletedRowSourceName(found.source)) + "\", \"page\": "
                   + QByteArray::number(found.pageNo) + ", \"rowid\": " + QByteArray::number(found.row.rowid)
                   + ", \"values\": [";
            // Column 0 is printed as null because SQLite stores NULL in the record for a rowid
            // alias; its value is already given as "rowid". Starting the list with null keeps the
            // other values at their column positions.
            for (int i = 0; i < found.row.values.size(); ++i)
                out += (i ? ", " : "") + jsonValue(i == 0 ? QVariant() : found.row.values.at(i));
            out += "]}\n";
        }
        writeOut(out);
        return 0;
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

// The && makes the order fixed: carve is registered only after the raw-tables call has returned
// true.
const bool registered =
    registerProbeCommand({"raw-tables", "DB",
                          "walk every table b-tree with the raw reader and print NAME ROWS per table", runRawTables})
    && registerProbeCommand({"carve", "DB TABLE",
                             "print the deleted records of TABLE found in free space, one JSON object a line",
                             runCarve});

}
