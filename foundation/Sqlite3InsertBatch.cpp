#include "Sqlite3InsertBatch.h"

#include "Sqlite3DB.h"

#include <utility>

Sqlite3InsertBatch::Sqlite3InsertBatch(Sqlite3DB& db, size_t rowsPerStatement)
    : m_db(db)
    , m_rowsPerStatement(rowsPerStatement > 0 ? rowsPerStatement : 1)
{
}

void Sqlite3InsertBatch::add(Sqlite3Insert&& row)
{
    QString text = row.text();
    if (m_rows > 0 && text != m_rowText)
        flush();
    // A row without columns inserts the defaults: it has no VALUES list to repeat.
    if (row.m_columns.empty()) {
        m_db.executeThrow(Sqlite3Sql(text));
        return;
    }
    if (m_rows == 0) {
        m_rowText = std::move(text);
        m_columns = row.m_columns.size();
        m_params.reserve(m_columns * m_rowsPerStatement);
    }
    for (QVariant& value : row.m_values)
        m_params.push_back(std::move(value));
    row.m_values.clear();
    if (++m_rows >= m_rowsPerStatement)
        flush();
}

void Sqlite3InsertBatch::flush()
{
    if (m_rows == 0)
        return;
    // The one-row text ends in its VALUES list; each further row repeats that list. A full
    // statement always has the same text, which the connection keeps prepared.
    QString tuple;
    tuple.reserve(qsizetype(2 * m_columns + 2));
    tuple += QLatin1String(",(");
    for (size_t i = 0; i < m_columns; ++i)
        tuple += i + 1 < m_columns ? QLatin1String("?,") : QLatin1String("?)");
    QString text = m_rowText;
    text.reserve(m_rowText.size() + qsizetype(m_rows - 1) * tuple.size());
    for (size_t i = 1; i < m_rows; ++i)
        text += tuple;
    Sqlite3Params params = std::move(m_params);
    clear();
    m_db.executeThrow(Sqlite3Sql(text, std::move(params)));
}

void Sqlite3InsertBatch::clear()
{
    m_rows = 0;
    m_columns = 0;
    m_rowText.clear();
    m_params = Sqlite3Params();
}
