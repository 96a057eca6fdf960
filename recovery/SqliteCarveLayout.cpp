#include "SqliteCarveLayout.h"

#include "Sqlite3DB.h"

SqliteColumnAcceptance::SqliteColumnAcceptance(const _SqliteCol& column)
    : null(!column.notNull && !column.hasDefault && !column.primaryKey)
    , integer(column.isInteger() || column.isNumeric())
    , real(column.isReal() || column.isNumeric())
    , blob(column.isBlob())
    , text(column.isText())
{
}

bool SqliteColumnAcceptance::accepts(qint64 serialType) const
{
    if (serialType < 0 || serialType == 10 || serialType == 11)
        return true;
    if (serialType == 0)
        return null;
    if (serialType == 7)
        return real;
    if (serialType <= 9)
        return integer;
    return serialType % 2 == 0 ? blob : text;
}

bool sqlitefile_type_accepted(qint64 serialType, const _SqliteCol& column)
{
    return SqliteColumnAcceptance(column).accepts(serialType);
}

QList<_SqliteCol> g_tableCarveLayout(Sqlite3DB& db, const QString& table)
{
    // dflt_value is the default's SQL text, so DEFAULT NULL reads as the text "NULL".
    Sqlite3Sql sql("SELECT name, type, \"notnull\" AS not_null, "
                   "dflt_value IS NOT NULL AND upper(trim(dflt_value)) <> 'NULL' AS has_default, "
                   "pk > 0 AS primary_key FROM pragma_table_info(?) ORDER BY cid");
    sql.addTextParam(table);
    Sqlite3Cursor cursor = db.queryThrow(sql);
    QList<_SqliteCol> columns;
    while (cursor.moveNext()) {
        const _SqliteCol column = _SqliteCol::fromTableInfo(cursor);
        columns.append(column);
    }
    return columns;
}
