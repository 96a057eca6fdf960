/*
 * Pairs a statement text with a growing list of values; nothing is checked or bound here, so the
 * caller must append parameters in the order of the "?" marks.
 */
#include "Sqlite3Sql.h"

#include <utility>

Sqlite3Sql::Sqlite3Sql(const char* sql)
    : m_sql(QString::fromUtf8(sql))
{
}

Sqlite3Sql::Sqlite3Sql(const QString& sql)
    : m_sql(sql)
{
}

Sqlite3Sql::Sqlite3Sql(const QString& sql, Sqlite3Params params)
    : m_sql(sql)
    , m_params(std::move(params))
{
}

void Sqlite3Sql::appendSql(const QString& sql)
{
    m_sql += sql;
}

void Sqlite3Sql::addTextParam(const QString& value)
{
    m_params.emplace_back(value);
}

void Sqlite3Sql::addIntParam(int value)
{
    // Widened so that bindValue sees the same type as from addInt64Param.
    m_params.emplace_back(qint64(value));
}

void Sqlite3Sql::addInt64Param(qint64 value)
{
    m_params.emplace_back(value);
}

void Sqlite3Sql::addBlobParam(const QByteArray& value)
{
    m_params.emplace_back(value);
}

void Sqlite3Sql::addParam(const QVariant& value)
{
    m_params.push_back(value);
}
