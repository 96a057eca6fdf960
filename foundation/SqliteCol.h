// One column of a table as SQLite describes it (PRAGMA table_info).
#pragma once

#include <QString>

class Sqlite3Cursor;

struct _SqliteCol {
    QString name;
    QString type; // the declared type, as written in CREATE TABLE; may be empty
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;

    // The column on a cursor's current row, read from the columns name, type, not_null,
    // has_default and primary_key (a query over pragma_table_info gives them those names).
    static _SqliteCol fromTableInfo(const Sqlite3Cursor& cursor);

    // Which storage class SQLite prefers for the column, decided from the declared type by
    // SQLite's own column-affinity rules (see SqliteCol.cpp).
    bool isInteger() const;
    // INTEGER, REAL and NUMERIC affinity: every column that turns numeric-looking text into a
    // number.
    bool isNumeric() const;
    bool isReal() const;
    bool isText() const;
    // No affinity ("BLOB" or no declared type): values are stored as given.
    bool isBlob() const;
};
