// One prepared statement with its bound parameters, shared by the copies of a cursor.
// The connection finalises it when the connection closes first; from then on it reads as a
// finished result without rows, so a cursor may safely outlive its connection.
#pragma once

#include "Sqlite3Sql.h"

#include <QHash>
#include <QString>

#include <sqlite3.h>

class Sqlite3DB;

class Sqlite3Stmt {
public:
    // Prepares the first statement of the text and binds its parameters; throws on failure.
    Sqlite3Stmt(Sqlite3DB& db, Sqlite3Sql sql);
    ~Sqlite3Stmt();
    Sqlite3Stmt(const Sqlite3Stmt&) = delete;
    Sqlite3Stmt& operator=(const Sqlite3Stmt&) = delete;

    // Moves to the next row: true on a row, false once the result is exhausted (and on every
    // later call, it never starts over) or the statement was finalised. Throws with `context`
    // when SQLite reports an error.
    bool step(const char* context = "Reading from the database failed");
    // The statement while it stands on a row, else null: everything read then is 0 or empty.
    sqlite3_stmt* row() const { return m_onRow ? m_stmt : nullptr; }
    // The 0-based index of the first result column of that name, ignoring case, or -1.
    int column(const QString& name) const;
    // The number of result rows, counted by running the same text with the same parameters
    // in a second statement, so this one does not move.
    int count() const;

private:
    friend class Sqlite3DB;
    // Called by the connection as it closes.
    void finalize();
    void readColumnNames();

    Sqlite3DB* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    Sqlite3Sql m_sql;
    QHash<QString, int> m_columns; // lower-cased name to index
    bool m_onRow = false;
    bool m_done = false;
    int m_reprepared = 0; // SQLite's count of re-preparations when m_columns was read
};
