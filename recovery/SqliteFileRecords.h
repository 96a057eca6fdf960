// The plain records that Sqlite3File hands out: one b-tree page, one cell, one freelist trunk
// page and one decoded or carved row. Their pointers point into the bytes of the Sqlite3File
// that made them and die with it; the decoded values of a row are copies and outlive it.
#pragma once

#include <QList>
#include <QVariant>
#include <QtGlobal>

// One page parsed as a b-tree page (Sqlite3File::btreePage). A page that is none, or lies
// outside the file, has flags 0 (or its own first byte) and empty lists.
struct _SqliteBtreePage {
    quint16 firstFreeblock = 0;   // page-header offset 1; 0 = no freeblock
    quint16 cellContentStart = 0; // page-header offset 5; 0 stands for 65536
    quint8 flags = 0;             // page type: 2 interior index, 5 interior table, 10 leaf index, 13 leaf table
    quint8 fragmentedBytes = 0;   // page-header offset 7
    qint32 rightChild = 0;        // right-most child of an interior page; 0 on leaves
    qint32 pageNo = 0;            // counted from 1
    const quint8* pageStart = nullptr; // null when the page starts outside the file
    const quint8* header = nullptr;    // pageStart + 100 on page 1, else pageStart
    // Start of every cell of the cell-pointer array, in array order. Pointers that lead outside
    // the page's usable area or the file are left out.
    QList<const quint8*> cells;
    // Start of every freeblock, in chain order.
    QList<const quint8*> freeblocks;

    bool isBtreePage() const { return flags == 2 || flags == 5 || flags == 10 || flags == 13; }
    bool isIndex() const { return (flags & 2) != 0; }
    bool isLeaf() const { return (flags & 8) != 0; }
};

// One cell of a b-tree page (Sqlite3File::pageCellRow).
struct _SqlitePageCellRow {
    qint64 rowid = 0;          // integer key of table cells; 0 on index pages
    qint64 payloadSize = 0;    // as the cell states it; 0 on interior table pages
    qint32 localSize = 0;      // payload bytes stored in the cell itself
    qint32 leftChild = 0;      // child page of an interior cell; 0 on leaves
    qint32 firstOverflowPage = 0; // 0 when the payload fits in the cell
    // Bytes the cell occupies: child pointer, varints, local payload and, when there is one,
    // the 4-byte overflow page number.
    qint32 cellSize = 0;
    const quint8* payload = nullptr; // first payload byte; null for a cell outside the file
};

// A decoded or carved row.
struct _SqliteFileRowData {
    qint64 rowid = 0;       // 0 when none was found
    QList<QVariant> values; // one per column in column order; SQL NULL is an invalid QVariant
};

// One freelist trunk page (Sqlite3File::freeTrunkPage).
struct _SqliteFreeTrunkPage {
    qint32 pageNo = 0;
    const quint8* pageStart = nullptr;
    qint32 nextTrunk = 0;   // page offset 0
    QList<int> leafPages;   // listed from page offset 8; their count is at page offset 4
};

// A carving filter: true keeps the carved row. A null filter keeps every row.
using SqliteRowFilter = bool (*)(const _SqliteFileRowData& row);
