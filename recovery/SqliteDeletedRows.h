// Finds the deleted records of one table in a SQLite file, the way the recovery goes about
// it, for a layout taken from the table's declaration:
//   1. the freelist: every trunk page, and every freelist page that still parses as a b-tree
//      page with the leaves under it; the cells of table leaves among them whose record fits
//      the layout are reported whole ("freelist-cell", with the cell's rowid);
//   2. then each of those pages and each leaf of the live table: the unallocated area and the
//      freeblocks of a b-tree page ("page-free"), any other page carved raw ("raw").
// Each page is read once. Stale copies that SQLite left behind when it moved cells between
// pages are not deleted rows and are left out: records whose values after the row-id alias
// equal a live row's, and records whose own cell header names a live rowid (a copy whose tail
// a later cell overwrote; a deleted row whose rowid was given out again is lost with them).
// Carved records that look like chance matches are left out too: those that carry no data
// (nothing but NULLs, empty texts and blobs, and zeros: zero-filled free space and stale cell
// pointers match them at many positions) and those with a text that is no valid UTF-8 (a
// match inside a blob or across a record boundary).
#pragma once

#include "Sqlite3File.h"

#include <QList>

struct _SqliteDeletedRow {
    enum Source { FreelistCell, PageFree, Raw };
    Source source = Raw;
    int pageNo = 0;
    _SqliteFileRowData row; // values[0], the row-id alias, is NULL
};

// `layout` in cid order with the row-id alias first (g_tableCarveLayout); `rootPage` the
// table's root page. A layout of fewer than two columns or a root that is no table b-tree page
// finds nothing. Nothing throws.
QList<_SqliteDeletedRow> g_findDeletedRows(const Sqlite3File& file, const QList<_SqliteCol>& layout, int rootPage);

// "freelist-cell", "page-free", "raw".
const char* g_deletedRowSourceName(_SqliteDeletedRow::Source source);
