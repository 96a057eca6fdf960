/*
 * Gathers column names and values in two parallel vectors and writes the SQL text only when sql()
 * asks for it. Entry i of m_values binds to the i-th "?", so add() must extend both together.
 * Names are kept as bare pointers and must outlive the object. The rvalue sql() moves the values
 * out, which leaves the object spent.
 */
#include "Sqlite3Insert.h"

#include <QByteArray>

#include <cstring>
#include <utility>

Sqlite3Insert::Sqlite3Insert(const char* table, OnConflict onConflict)
    : m_table(table)
    , m_onConflict(onConflict)
{
    m_columns.reserve(64);
    m_values.reserve(64);
}

void Sqlite3Insert::add(const char* column, QVariant value)
{
    m_columns.push_back(column);
    m_values.push_back(std::move(value));
}

void Sqlite3Insert::addIfNotEmpty(const char* column, const QString& value)
{
    if (!value.isEmpty())
        add(column, value);
}

Sqlite3Sql Sqlite3Insert::sql() const&
{
    return Sqlite3Sql(text(), m_values);
}

Sqlite3Sql Sqlite3Insert::sql() &&
{
    // text() reads only the columns, so the order in which these two arguments are evaluated
    // doesn't matter.
    return Sqlite3Sql(text(), std::move(m_values));
}

QString Sqlite3Insert::text() const
{
    const char* const kInsert = m_onConflict == OnConflict::Replace ? "REPLACE INTO " : "INSERT INTO ";
    const size_t insertLength = std::strlen(kInsert);
    // SQLite has no INSERT with empty parentheses, so a row without columns needs this form.
    if (m_columns.empty())
        return QString::fromLatin1(QByteArray(kInsert) + m_table + " DEFAULT VALUES");

    // Measured first, then written in place: this runs once per row.
    const size_t tableLength = std::strlen(m_table);
    std::vector<size_t> lengths;
    lengths.reserve(m_columns.size());
    size_t total = insertLength + tableLength + 1 + sizeof(") VALUES(") - 1 + 2 * m_columns.size();
    for (const char* column : m_columns) {
        lengths.push_back(std::strlen(column));
        total += lengths.back() + 3; // quoted, then a comma or the closing parenthesis
    }
    QByteArray text(qsizetype(total), Qt::Uninitialized);
    char* out = text.data();
    auto put = [&out](const char* from, size_t length) {
        std::memcpy(out, from, length);
        out += length;
    };
    put(kInsert, insertLength);
    put(m_table, tableLength);
    *out++ = '(';
    for (size_t i = 0; i < m_columns.size(); ++i) {
        // Quoted: some of the phone's column names (replace, for one) are SQL keywords.
        *out++ = '"';
        put(m_columns[i], lengths[i]);
        *out++ = '"';
        *out++ = i + 1 < m_columns.size() ? ',' : ')';
    }
    put(" VALUES(", sizeof(" VALUES(") - 1);
    for (size_t i = 0; i < m_columns.size(); ++i) {
        *out++ = '?';
        *out++ = i + 1 < m_columns.size() ? ',' : ')';
    }
    // The total is an upper bound, so the length comes from the write position: table t with
    // columns a and b reserves 35 bytes and fills 34.
    return QString::fromLatin1(text.constData(), out - text.constData());
}
