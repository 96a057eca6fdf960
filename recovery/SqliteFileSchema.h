// The schema and the live tables of a SQLite file, read with the raw reader alone (no SQLite
// library): what the file itself says, not what a connection with a WAL would show.
#pragma once

#include "Sqlite3File.h"

#include <QList>
#include <QString>

// One row of sqlite_master.
struct _SqliteMasterRow {
    QString type; // "table", "index", "view", "trigger"
    QString name;
    QString tblName;
    qint64 rootPage = 0; // 0 for views, triggers and virtual tables
    QString sql;
};

// sqlite_master (the table b-tree rooted at page 1) in rowid order, which is the order SQLite
// lists it in. Cells that do not decode into five values are passed over.
QList<_SqliteMasterRow> g_rawSqliteMaster(const Sqlite3File& file);

// The entries of the b-tree rooted at `rootPage`: the rows of a table, counted from the cells
// of its leaves, or for a WITHOUT ROWID table (an index b-tree) the cells of all its pages.
// A root that is no b-tree page has none.
qint64 g_rawBtreeEntries(const Sqlite3File& file, int rootPage);

// The live rows of the rowid table rooted at `rootPage`, in rowid order. `visited` as for
// Sqlite3File::leafs.
QList<_SqliteFileRowData> g_rawTableRows(const Sqlite3File& file, int rootPage, QSet<int>* visited = nullptr);
