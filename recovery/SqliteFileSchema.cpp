/*
 * Turns a root page number into rows, schema entries or an entry count by walking b-tree pages
 * that Sqlite3File has parsed. The page type of the root decides the path: table trees are read
 * through their leaves, index trees are only counted. The schema is read as an ordinary table
 * rooted at page 1, so it goes through the same row reader as other tables.
 */
#include "SqliteFileSchema.h"

namespace {
// The rows of every table-leaf cell; the cells of one page share their overflow pages, so a
// damaged page cannot make each of its cells copy the same chain.
void appendLeafRows(const Sqlite3File& file, const _SqliteBtreePage& leaf, QList<_SqliteFileRowData>& rows)
{
    if (leaf.flags != 13)
        return;
    QSet<int> followed;
    for (const quint8* cell : leaf.cells)
        rows.append(file.cellRowData(file.pageCellRow(leaf, cell), &followed));
}
}

QList<_SqliteFileRowData> g_rawTableRows(const Sqlite3File& file, int rootPage, QSet<int>* visited)
{
    QList<_SqliteFileRowData> rows;
    if (rootPage < 1 || rootPage > file.pages())
        return rows;
    const _SqliteBtreePage root = file.btreePage(rootPage);
    // Only table b-trees are decoded. An index root (2 or 10), as a WITHOUT ROWID table has, gives
    // an empty list here although g_rawBtreeEntries counts its cells.
    if (root.flags != 5 && root.flags != 13)
        return rows;
    for (const _SqliteBtreePage& leaf : file.leafs(root, visited))
        appendLeafRows(file, leaf, rows);
    return rows;
}

QList<_SqliteMasterRow> g_rawSqliteMaster(const Sqlite3File& file)
{
    QList<_SqliteMasterRow> master;
    for (const _SqliteFileRowData& row : g_rawTableRows(file, 1)) {
        if (row.values.size() != 5)
            continue;
        _SqliteMasterRow entry;
        entry.type = row.values.at(0).toString();
        entry.name = row.values.at(1).toString();
        entry.tblName = row.values.at(2).toString();
        // A NULL root page is an invalid QVariant, which toLongLong() turns into 0.
        entry.rootPage = row.values.at(3).toLongLong();
        entry.sql = row.values.at(4).toString();
        master.append(entry);
    }
    return master;
}

qint64 g_rawBtreeEntries(const Sqlite3File& file, int rootPage)
{
    if (rootPage < 1 || rootPage > file.pages())
        return 0;
    const _SqliteBtreePage root = file.btreePage(rootPage);
    qint64 entries = 0;
    // Interior cells of a table tree hold only child pointers and keys, so counting them would
    // count rows twice.
    if (root.flags == 5 || root.flags == 13) {
        for (const _SqliteBtreePage& leaf : file.leafs(root)) {
            if (leaf.flags == 13)
                entries += leaf.cells.size();
        }
    } else if (root.flags == 2 || root.flags == 10) {
        // Interior index cells carry entries of their own.
        for (const _SqliteBtreePage& page : file.allBTreePages(root)) {
            // Three cells on an interior page above four leaves of ten cells each make 43 entries.
            if (page.flags == 2 || page.flags == 10)
                entries += page.cells.size();
        }
    }
    return entries;
}
