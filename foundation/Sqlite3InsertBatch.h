// Rows inserted many to a statement. A job that writes a row per message spends as much time on
// the statement around each row (binding, stepping, SQLite's own set-up and clean-up) as on the
// row itself; rows of the same table and columns in one multi-row INSERT share all of that.
// The rows go into the table in the order they were added.
#pragma once

#include "Sqlite3Insert.h"

#include <QString>

#include <vector>

class Sqlite3DB;

class Sqlite3InsertBatch {
public:
    explicit Sqlite3InsertBatch(Sqlite3DB& db, size_t rowsPerStatement = 100);

    // Queues the row; the rows queued before it are written first when its table or columns
    // differ from theirs, and all of them once a statement's worth is queued. Throws the
    // connection's error; the rows of the failed statement are dropped.
    void add(Sqlite3Insert&& row);
    // Writes the rows still queued. Anything that reads the table, or relies on a queued row being
    // there (a trigger of another table), must come after this.
    void flush();
    // Drops the queued rows unwritten (the caller rolls back).
    void clear();
    bool isEmpty() const { return m_rows == 0; }

private:
    Sqlite3DB& m_db;
    size_t m_rowsPerStatement;
    // The table and columns of the queued rows, and their one-row statement.
    const char* m_table = nullptr;
    Sqlite3Insert::OnConflict m_onConflict = Sqlite3Insert::OnConflict::Abort;
    std::vector<const char*> m_columnNames;
    QString m_rowText;
    size_t m_rows = 0;
    Sqlite3Params m_params;
};
