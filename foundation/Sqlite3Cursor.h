// The rows of a query. Copies share one statement, so moving one copy moves them all.
// Reading a column the result lacks, before the first moveNext, after the last row or after
// the connection closed gives 0 or empty, never an error.
#pragma once

#include "Sqlite3Row.h"

#include <QByteArray>
#include <QString>

#include <memory>

class Sqlite3Stmt;

class Sqlite3Cursor {
public:
    explicit Sqlite3Cursor(std::shared_ptr<Sqlite3Stmt> statement);

    // The first call gives row one; false after the last row. Throws when SQLite fails.
    bool moveNext();
    // The number of rows of the whole result, without moving.
    int count() const;

    // The 0-based index of a result column (names matched ignoring case, the first of equal
    // names), or -1 when the result lacks it; -1 reads as 0 or empty in the getters by index.
    // Readers of many rows resolve their columns once and read by index: a getter by name
    // costs a lower-casing and a hash look-up per call.
    int columnIndex(const QString& column) const;

    // Column names are matched ignoring case ("rowid" finds a column declared ROWID).
    int getInt(const QString& column) const; // the low 32 bits of larger values
    int getInt(int index) const;
    qint64 getInt64(const QString& column) const;
    qint64 getInt64(int index) const;
    QString getText(const QString& column) const; // UTF-8
    QString getText(int index) const;
    QByteArray getBlob(const QString& column) const;
    QByteArray getBlob(int index) const;
    // Also true for a column the result lacks: there is no value there.
    bool isNull(const QString& column) const;
    // Every column of the current row under its result name, NULL as an invalid QVariant.
    Sqlite3Row getRow() const;

private:
    std::shared_ptr<Sqlite3Stmt> m_statement;
};
