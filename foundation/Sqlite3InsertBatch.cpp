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
    // Rows name their table and columns with the program's literals: the same pointers in the
    // same order are the same text, which is then only written once per statement.
    const bool sameColumns = m_rows > 0 && row.m_table == m_table && row.m_onConflict == m_onConflict
        && row.m_columns == m_columnNames;
    if (m_rows > 0 && !sameColumns)
        flush();
    // A row without columns inserts the defaults: it has no VALUES list to repeat.
    if (row.m_columns.empty()) {
        m_db.executeThrow(Sqlite3Sql(row.text()));
        return;
    }
    if (m_rows == 0) {
        m_rowText = row.text();
        m_table = row.m_table;
        m_onConflict = row.m_onConflict;
        m_columnNames = row.m_columns;
        m_params.reserve(m_columnNames.size() * m_rowsPerStatement);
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
    const size_t columns = m_columnNames.size();
    tuple.reserve(qsizetype(2 * columns + 2));
    tuple += QLatin1String(",(");
    for (size_t i = 0; i < columns; ++i)
        tuple += i + 1 < columns ? QLatin1String("?,") : QLatin1String("?)");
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
    m_table = nullptr;
    m_columnNames.clear();
    m_rowText.clear();
    m_params = Sqlite3Params();
}
