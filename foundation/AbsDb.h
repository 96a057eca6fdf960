// The base of every database class of the message store: the connection itself, the
// lazy-opening contract, edits bracketed in one transaction and two row operations.
#pragma once

#include "Sqlite3DB.h"
#include "Sqlite3Insert.h"
#include "Sqlite3Row.h"

#include <QList>
#include <QSet>
#include <QString>

class AbsDb : public Sqlite3DB {
public:
    // A transaction opened by beginEdit is pending.
    bool editing = false;

    AbsDb() = default;

    // Opens (or creates) the subclass's file when `handle` is null and returns at once when it
    // is not. Every public operation calls it first, so a database opens on first use and
    // reopens on the next use after close().
    virtual void openCheck() = 0;

    void beginEdit();
    // Commits or rolls back the edit begun by beginEdit; without one it does nothing, and does
    // not even open the file. `editing` stays true when this fails.
    void endEdit(bool commit);

    // Every row of the table in the order of the result. `table` goes into the SQL text
    // unchanged: only the program's own table names belong there.
    QList<Sqlite3Row> tableRows(const QString& table);
    // Inserts the row without the excluded columns; returns the new row's id.
    qint64 insertSqlRow(const Sqlite3Row& row, const QString& table, const QSet<QString>& excluded);
    // The same for an insert of the program's own columns (Sqlite3Insert).
    qint64 insertSqlRow(Sqlite3Insert&& insert);
};
