// One SQLite connection. Built closed; every database class of the program is one (through
// AbsDb) or holds one. Not thread-safe: one thread at a time uses a connection.
#pragma once

#include "Sqlite3Cursor.h"
#include "Sqlite3Sql.h"
#include "SqliteCol.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <sqlite3.h>

class Sqlite3Stmt;

class Sqlite3DB {
public:
    // The connection; null while closed. Database classes test it to open lazily and hand it
    // to sqlite3_exec and sqlite3_create_function_v2.
    sqlite3* handle = nullptr;

    Sqlite3DB() = default;
    virtual ~Sqlite3DB();
    Sqlite3DB(const Sqlite3DB&) = delete;
    Sqlite3DB& operator=(const Sqlite3DB&) = delete;

    // SQLite open flags: 1 read-only, 2 read-write (the file must exist), 6 read-write and
    // create. An open connection is closed first.
    void openThrow(const QString& path, int flags);
    // Finalises every statement still alive, so an uncommitted transaction is really dropped.
    // Harmless when closed; a later openThrow opens again.
    void close();

    // A cursor before its first row.
    // Statements are taken by value: a temporary (an insert's fifty values) moves in.
    Sqlite3Cursor queryThrow(Sqlite3Sql sql);
    // Runs one statement to its end.
    void executeThrow(Sqlite3Sql sql);
    qint64 lastInsertId() const;

    // Runs every statement of the text. 0 on success, else SQLite's result code with its
    // message in `error`. Never throws. Schema changes go through here: it drops the cached
    // statements first.
    int exec(const QString& sql, QString& error);

    // Table name to its CREATE text as sqlite_master holds it (views and indexes left out).
    // The one reading of the table list, so that no two readers disagree about what a file holds.
    QHash<QString, QString> tableSchemas();
    // The table's columns in their declared order; empty for an unknown table. The name is
    // bound, never put into the SQL text.
    QList<_SqliteCol> tableColumns(const QString& table);
    // The same columns by name (as declared).
    QHash<QString, _SqliteCol> tbInfo(const QString& table);

    void beginTran();
    void commitTran();
    void rollbackTran();

private:
    friend class Sqlite3Stmt;

    void run(Sqlite3Sql sql, const char* context);
    // Throws SQLite's latest message with a short context; `sql` only goes to the log.
    [[noreturn]] void throwError(const char* context, const QString& sql = QString()) const;

    // The statements prepared on this connection and not yet finalised, so that close() can
    // finalise them; each one removes itself when it is destroyed first.
    QSet<Sqlite3Stmt*> m_statements;

    // Prepared statements of parameterised texts ("?" in them), reset and kept for the next
    // statement of the same text: jobs that write a row per message would otherwise spend most
    // of their time parsing the same INSERT again. A statement in use is not in the cache, so
    // two live cursors never share one. close() finalises them all.
    static constexpr int kStatementCacheSize = 64;
    QHash<QString, sqlite3_stmt*> m_statementCache;
    // The cached statement of the text, taken out of the cache; null when none.
    sqlite3_stmt* takeCachedStatement(const QString& sql);
    // Keeps a statement for reuse (reset), or finalises it when the
    // text takes no parameters, is cached already or the cache is full.
    void keepStatement(const QString& sql, sqlite3_stmt* statement);
    void dropCachedStatements();
};
