// An INSERT of the program's own columns, built column by column in the order they are added.
// Writers that insert a row per message use it in place of Sqlite3Row: no map of the columns is
// built and sorted for every row, and the same columns in the same order give the same text,
// so the connection's statement cache prepares it once.
#pragma once

#include "Sqlite3Sql.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

class Sqlite3Insert {
public:
    // `table` and every column are the program's own names (string literals, no double quote in
    // them): the table goes into the text as it is, the columns quoted as identifiers. Values are bound as parameters, as Sqlite3Sql::addParam binds them.
    explicit Sqlite3Insert(const char* table);

    // A column added twice is an error of the caller; SQLite refuses such a statement.
    void add(const char* column, const QVariant& value);
    // Adds the text only when it is not empty, so the column keeps its default otherwise.
    void addIfNotEmpty(const char* column, const QString& value);

    // The statement; with no column added, an insert of the default values.
    Sqlite3Sql sql() const;

private:
    QByteArray m_table;
    QByteArray m_columns;
    QVariantList m_values;
};
