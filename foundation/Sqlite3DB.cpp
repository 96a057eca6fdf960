#include "Sqlite3DB.h"

#include "Sqlite3Stmt.h"

#include <QDebug>

#include <stdexcept>
#include <utility>

Sqlite3DB::~Sqlite3DB()
{
    close();
}

void Sqlite3DB::openThrow(const QString& path, int flags)
{
    close();
    sqlite3* opened = nullptr;
    // One connection is only ever used by one thread at a time (this class is not thread-safe
    // itself: its statements and their cache are not guarded), so SQLite's own lock around every
    // call, taken some fifty times per row a writer binds, buys nothing.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &opened, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when the open failed; it only carries
        // the error message.
        const QString message = QString::fromUtf8(opened ? sqlite3_errmsg(opened) : sqlite3_errstr(rc));
        sqlite3_close_v2(opened);
        qWarning() << "Sqlite3DB::openThrow" << path << message;
        throw std::runtime_error(QStringLiteral("Cannot open the database \"%1\": %2").arg(path, message).toStdString());
    }
    handle = opened;
}

void Sqlite3DB::close()
{
    const QSet<Sqlite3Stmt*> statements = m_statements;
    m_statements.clear();
    for (Sqlite3Stmt* statement : statements)
        statement->finalize();
    dropCachedStatements();
    // All our statements are gone; close_v2 still keeps the handle safe should anyone have
    // prepared one of their own on it.
    sqlite3_close_v2(handle);
    handle = nullptr;
}

Sqlite3Cursor Sqlite3DB::queryThrow(Sqlite3Sql sql)
{
    return Sqlite3Cursor(std::make_shared<Sqlite3Stmt>(*this, std::move(sql)));
}

void Sqlite3DB::executeThrow(Sqlite3Sql sql)
{
    run(std::move(sql), "A database statement failed");
}

qint64 Sqlite3DB::lastInsertId() const
{
    return handle ? sqlite3_last_insert_rowid(handle) : 0;
}

int Sqlite3DB::exec(const QString& sql, QString& error)
{
    if (!handle) {
        error = QStringLiteral("The database is not open.");
        return SQLITE_MISUSE;
    }
    // Scripts are how the schema changes: the column lists of cached statements would be stale.
    dropCachedStatements();
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    error = rc == SQLITE_OK ? QString() : QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

QHash<QString, QString> Sqlite3DB::tableSchemas()
{
    Sqlite3Cursor cursor = queryThrow("select name, sql from sqlite_master where type='table'");
    QHash<QString, QString> tables;
    while (cursor.moveNext())
        tables.insert(cursor.getText(0), cursor.getText(1));
    return tables;
}

QList<_SqliteCol> Sqlite3DB::tableColumns(const QString& table)
{
    Sqlite3Sql sql("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid");
    sql.addTextParam(table);
    Sqlite3Cursor cursor = queryThrow(sql);
    QList<_SqliteCol> columns;
    while (cursor.moveNext())
        columns.append(_SqliteCol::fromTableInfo(cursor));
    return columns;
}

QHash<QString, _SqliteCol> Sqlite3DB::tbInfo(const QString& table)
{
    QHash<QString, _SqliteCol> columns;
    for (const _SqliteCol& column : tableColumns(table))
        columns.insert(column.name, column);
    return columns;
}

void Sqlite3DB::beginTran()
{
    run("BEGIN", "Cannot begin a database transaction");
}

void Sqlite3DB::commitTran()
{
    run("COMMIT", "Cannot commit the database transaction");
}

void Sqlite3DB::rollbackTran()
{
    run("ROLLBACK", "Cannot roll back the database transaction");
}

void Sqlite3DB::run(Sqlite3Sql sql, const char* context)
{
    Sqlite3Stmt statement(*this, std::move(sql));
    while (statement.step(context)) {
    }
}

void Sqlite3DB::dropCachedStatements()
{
    for (sqlite3_stmt* cached : std::as_const(m_statementCache))
        sqlite3_finalize(cached);
    m_statementCache.clear();
}

sqlite3_stmt* Sqlite3DB::takeCachedStatement(const QString& sql)
{
    return m_statementCache.take(sql);
}

void Sqlite3DB::keepStatement(const QString& sql, sqlite3_stmt* statement)
{
    if (!statement)
        return;
    if (!handle || m_statementCache.size() >= kStatementCacheSize || !sql.contains(QLatin1Char('?'))) {
        sqlite3_finalize(statement);
        return;
    }
    // One look-up: a new slot is null; a slot already holding a statement of this text (a
    // second cursor of it finished first) keeps that one.
    sqlite3_stmt*& slot = m_statementCache[sql];
    if (slot) {
        sqlite3_finalize(statement);
        return;
    }
    // Reset ends a read the statement was still in (its result code repeats the last step's
    // error, which was reported then). Its parameters stay bound: the next use binds them all
    // again, or clears them first when it brings fewer (see Sqlite3Stmt).
    sqlite3_reset(statement);
    slot = statement;
}

void Sqlite3DB::throwError(const char* context, const QString& sql) const
{
    const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("the database is not open");
    qWarning() << "Sqlite3DB:" << context << message << sql;
    throw std::runtime_error(QStringLiteral("%1: %2").arg(QString::fromUtf8(context), message).toStdString());
}
