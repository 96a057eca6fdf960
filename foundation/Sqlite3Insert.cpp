#include "Sqlite3Insert.h"

Sqlite3Insert::Sqlite3Insert(const char* table)
    : m_table(table)
{
    m_columns.reserve(1024);
    m_values.reserve(64);
}

void Sqlite3Insert::add(const char* column, const QVariant& value)
{
    if (!m_values.isEmpty())
        m_columns += ',';
    // Quoted: some of the phone's column names (replace, for one) are SQL keywords.
    m_columns += '"';
    m_columns += column;
    m_columns += '"';
    m_values.append(value);
}

void Sqlite3Insert::addIfNotEmpty(const char* column, const QString& value)
{
    if (!value.isEmpty())
        add(column, value);
}

Sqlite3Sql Sqlite3Insert::sql() const
{
    if (m_values.isEmpty())
        return Sqlite3Sql(QString::fromLatin1("INSERT INTO " + m_table + " DEFAULT VALUES"));
    QByteArray text;
    text.reserve(m_table.size() + m_columns.size() + 2 * m_values.size() + 24);
    text += "INSERT INTO " + m_table + '(' + m_columns + ") VALUES(?";
    for (qsizetype i = 1; i < m_values.size(); ++i)
        text += ",?";
    text += ')';
    Sqlite3Sql sql(QString::fromLatin1(text));
    for (const QVariant& value : m_values)
        sql.addParam(value);
    return sql;
}
