// One column of a table as SQLite describes it (PRAGMA table_info).
#pragma once

#include <QString>

class Sqlite3Cursor;

struct _SqliteCol {
    QString name;
    QString type; // the declared type, as written in CREATE TABLE; may be empty
    bool notNull = false;
    // A DEFAULT other than NULL. DEFAULT NULL counts as none: leaving such a column out stores
    // NULL, just as for a column declared without a default, and both the carver (which then
    // accepts a stored NULL) and the writers (which then may write NULL in its place) rely on it.
    bool hasDefault = false;
    bool primaryKey = false;

    // The column on a cursor's current row of pragma_table_info (its columns name, type,
    // notnull, dflt_value and pk).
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
