/*
 * Reads the current row of a shared statement and converts SQLite's values to Qt types. Getters by
 * name first resolve the column to an index and then follow the same path as those by index. That
 * path goes through cell(), which answers null for a missing row or column, and each getter turns
 * this null into its empty value. Stepping, counting and name look-up are left to the statement.
 */
#include "Sqlite3Cursor.h"

#include "Sqlite3Stmt.h"

#include <utility>

namespace {
// The statement and a valid column index on the current row, or null.
sqlite3_stmt* cell(const Sqlite3Stmt& statement, int index)
{
    // The range check also catches the -1 of an unknown column name. With three columns, 0 to 2
    // pass, while -1 and 3 give null.
    sqlite3_stmt* row = statement.row();
    return row && index >= 0 && index < sqlite3_data_count(row) ? row : nullptr;
}

qint64 int64At(const Sqlite3Stmt& statement, int index)
{
    sqlite3_stmt* row = cell(statement, index);
    return row ? sqlite3_column_int64(row, index) : 0;
}

QString textAt(const Sqlite3Stmt& statement, int index)
{
    sqlite3_stmt* row = cell(statement, index);
    if (!row)
        return QString();
    // The text first, then its length: the documented order when a conversion may happen.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
    // For SQL NULL the pointer is null and the length 0, which gives a null QString. The explicit
    // length keeps text after an embedded NUL.
    return QString::fromUtf8(text, sqlite3_column_bytes(row, index));
}

// Checks neither row nor index, so the caller must pass a valid pair. The type is asked for before
// any value is read, because a conversion can make it undefined. An empty blob still gives a valid
// QVariant, unlike NULL.
QVariant valueAt(sqlite3_stmt* row, int index)
{
    switch (sqlite3_column_type(row, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(row, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(row, index));
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(row, index)));
    }
    case SQLITE_BLOB: {
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(row, index));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(row, index)));
    }
    default:
        return QVariant();
    }
}
}

// The statement must not be null: every method dereferences it unchecked.
Sqlite3Cursor::Sqlite3Cursor(std::shared_ptr<Sqlite3Stmt> statement)
    : m_statement(std::move(statement))
{
}

bool Sqlite3Cursor::moveNext()
{
    return m_statement->step();
}

int Sqlite3Cursor::count() const
{
    return m_statement->count();
}

int Sqlite3Cursor::columnIndex(const QString& column) const
{
    return m_statement->column(column);
}

int Sqlite3Cursor::getInt(const QString& column) const
{
    return getInt(m_statement->column(column));
}

int Sqlite3Cursor::getInt(int index) const
{
    sqlite3_stmt* row = cell(*m_statement, index);
    // An INTEGER of 4294967301 (2^32 + 5) reads as 5 here; getInt64 keeps it whole.
    return row ? sqlite3_column_int(row, index) : 0;
}

qint64 Sqlite3Cursor::getInt64(const QString& column) const
{
    return int64At(*m_statement, m_statement->column(column));
}

qint64 Sqlite3Cursor::getInt64(int index) const
{
    return int64At(*m_statement, index);
}

QString Sqlite3Cursor::getText(const QString& column) const
{
    return textAt(*m_statement, m_statement->column(column));
}

QString Sqlite3Cursor::getText(int index) const
{
    return textAt(*m_statement, index);
}

QByteArray Sqlite3Cursor::getBlob(const QString& column) const
{
    return getBlob(m_statement->column(column));
}

QByteArray Sqlite3Cursor::getBlob(int index) const
{
    sqlite3_stmt* row = cell(*m_statement, index);
    if (!row)
        return QByteArray();
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(row, index));
    // The bytes are copied, because SQLite's buffer lasts only until the statement moves on, is
    // finalized or converts the value.
    return QByteArray(bytes, sqlite3_column_bytes(row, index));
}

bool Sqlite3Cursor::isNull(const QString& column) const
{
    const int index = m_statement->column(column);
    sqlite3_stmt* row = cell(*m_statement, index);
    return !row || sqlite3_column_type(row, index) == SQLITE_NULL;
}

Sqlite3Row Sqlite3Cursor::getRow() const
{
    Sqlite3Row result;
    sqlite3_stmt* row = m_statement->row();
    // Without a current row the count is 0, so the result stays empty.
    const int columns = row ? sqlite3_data_count(row) : 0;
    for (int i = 0; i < columns; ++i) {
        // Like the getters, a name that appears twice keeps its first column.
        const QString name = QString::fromUtf8(sqlite3_column_name(row, i));
        if (!result.contains(name))
            result.insert(name, valueAt(row, i));
    }
    return result;
}
