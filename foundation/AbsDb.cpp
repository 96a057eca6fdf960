/*
 * Groups a subclass's changes in one transaction and adds simple row reads and inserts. Operations
 * first open the database through the subclass's openCheck(), except endEdit() without a pending
 * edit.
 */
#include "AbsDb.h"

#include <utility>

void AbsDb::beginEdit()
{
    openCheck();
    beginTran();
    editing = true;
}

void AbsDb::endEdit(bool commit)
{
    if (!editing)
        return;
    openCheck();
    if (commit)
        commitTran();
    else
        rollbackTran();
    editing = false;
}

QList<Sqlite3Row> AbsDb::tableRows(const QString& table)
{
    openCheck();
    Sqlite3Cursor cursor = queryThrow(QStringLiteral("select * from %1").arg(table));
    QList<Sqlite3Row> rows;
    while (cursor.moveNext())
        rows.append(cursor.getRow());
    return rows;
}

qint64 AbsDb::insertSqlRow(const Sqlite3Row& row, const QString& table, const QSet<QString>& excluded)
{
    openCheck();
    executeThrow(row.insertSql(table, excluded));
    // Read straight after the insert, because a later insert on this connection replaces the id.
    return lastInsertId();
}

qint64 AbsDb::insertSqlRow(Sqlite3Insert&& insert)
{
    openCheck();
    executeThrow(std::move(insert).sql());
    return lastInsertId();
}
