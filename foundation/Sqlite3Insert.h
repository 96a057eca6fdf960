// An INSERT of the program's own columns, built column by column in the order they are added.
// Writers that insert a row per message use it in place of Sqlite3Row: no map of the columns is
// built and sorted for every row, and the same columns in the same order give the same text,
// so the connection's statement cache prepares it once.
#pragma once

#include "Sqlite3Sql.h"

#include <QVariant>

#include <vector>

class Sqlite3Insert {
public:
    // What a row that breaks a uniqueness constraint does: fail the statement, or take the place
    // of the row it collides with.
    enum class OnConflict { Abort, Replace };

    // `table` and every column are the program's own names (string literals, no double quote in
    // them): the table goes into the text as it is, the columns quoted as identifiers. Values are
    // bound as parameters, as Sqlite3Sql::addParam binds them.
    explicit Sqlite3Insert(const char* table, OnConflict onConflict = OnConflict::Abort);

    // A column added twice is an error of the caller; SQLite refuses such a statement.
    void add(const char* column, QVariant value);
    // Adds the text only when it is not empty, so the column keeps its default otherwise.
    void addIfNotEmpty(const char* column, const QString& value);

    // The statement; with no column added, an insert of the default values. The second form
    // hands the values over instead of copying them.
    Sqlite3Sql sql() const&;
    Sqlite3Sql sql() &&;

private:
    friend class Sqlite3InsertBatch;
    QString text() const;

    const char* m_table;
    OnConflict m_onConflict;
    // The text is only written by sql(): a row of fifty columns is built for every message.
    std::vector<const char*> m_columns;
    Sqlite3Params m_values;
};
