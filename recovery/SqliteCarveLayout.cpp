/*
 * Reduces a column's declaration to flags that are then tested against a serial type; the
 * single-value check builds the same flags, so both routes agree.
 */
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
    // Tested first, since -1 would otherwise count as an integer below, 10 as a blob and 11 as
    // text.
    if (serialType < 0 || serialType == 10 || serialType == 11)
        return true;
    if (serialType == 0)
        return null;
    if (serialType == 7)
        return real;
    // Relies on 0 and 7 having returned above.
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
    return db.tableColumns(table);
}
