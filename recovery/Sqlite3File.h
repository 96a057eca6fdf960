// A read-only reader of SQLite database files that walks the file's own structures (header,
// b-tree pages, cells, freelist, overflow chains, records) without the SQLite library, and
// carves deleted records out of free space. Deleted rows survive where the library no longer
// looks: on freelist pages, in freeblocks and in the unallocated area of a page.
//
// The file is outside input. open() reads it whole into memory (a private copy: the recovery
// keeps a read-write connection on the same file, and a file that shrinks under a shared
// mapping kills the process). Every offset is 64-bit and checked before a pointer is formed; a
// field outside the file reads as 0; walks remember the pages they visited and stop at a
// bounded depth; payload and body lengths are capped at the file size. A damaged file thus
// gives fewer pages, cells or values, never a crash, a hang or unbounded memory. The lock-byte
// page (the page holding file offset 2^30) is never interpreted.
//
// Lifetime: every pointer in the returned records (page starts, cells, freeblocks, payloads)
// points into this object's copy and dies with it, or with the next open(). Decoded values are
// copies. Nothing is cached between calls. One thread at a time.
#pragma once

#include "SqliteFileRecords.h"
#include "SqliteCol.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Not a QFile: the reader must offer no way to open its file for writing.
class Sqlite3File {
public:
    // Stores the path; nothing is read yet.
    explicit Sqlite3File(const QString& path);
    Sqlite3File(const Sqlite3File&) = delete; // records point into this object's bytes
    Sqlite3File& operator=(const Sqlite3File&) = delete;

    const QString& fileName() const { return path; }

    // Reads the file into memory and checks the page size. Throws std::runtime_error:
    //   "open %1 failed. %2"   the file cannot be opened (%1 its name, %2 the error text)
    //   "map %1 failed. %2"    the file cannot be read into memory
    //   "invalid page size."   shorter than 18 bytes, page size below 512, or usable size
    //                          (page size less the reserved bytes) below 480
    // Nothing else throws. The file is closed again once its bytes are read.
    void open();

    // The first byte of the copy and one past its last; null before open().
    const quint8* pBegin() const { return begin; }
    const quint8* pEnd() const { return end; }

    // Header fields; 0 when the field is not inside the file.
    qint32 firstFreeTrunkPage() const;
    quint32 totalFreeListPages() const;
    // Whole pages in the file (a truncated last page is not counted); 0 before open().
    int pages() const;
    // The usable bytes of a page: page size less the reserved bytes at header offset 20.
    int usableSize() const { return usable; }

    // Page n as a b-tree page. n <= 0, a page outside the file and the lock-byte page give a
    // record of type 0 with empty lists; another page type gives a record of that type with
    // empty lists. Header fields beyond the end of a truncated page read as 0.
    _SqliteBtreePage btreePage(int n) const;
    // Page n as a freelist trunk page: the next trunk and at most usableSize()/4 - 2 leaf page
    // numbers (fewer when the page ends first). n <= 0, a page outside the file and the
    // lock-byte page give no leaves.
    _SqliteFreeTrunkPage freeTrunkPage(int n) const;

    // The leaf pages under `page` in key order, left to right; a page whose type has bit value
    // 8 set is a leaf and comes back alone. Children outside 1..pages() and pages already seen
    // are passed over, and the walk goes no deeper than 20 levels (SQLite's own limit).
    // `visited` (optional) is shared by several walks, so that none of them visits a page
    // another one visited; the pages this walk visits are added to it.
    QList<_SqliteBtreePage> leafs(const _SqliteBtreePage& page, QSet<int>* visited = nullptr) const;
    // The page itself, then every page under it, depth first, under the same rules.
    QList<_SqliteBtreePage> allBTreePages(const _SqliteBtreePage& page, QSet<int>* visited = nullptr) const;

    // The cell at `cell` (a pointer from page.cells) of `page`; a cell pointer outside the
    // file gives an empty record.
    _SqlitePageCellRow pageCellRow(const _SqliteBtreePage& page, const quint8* cell) const;
    // The whole payload: local part plus overflow chain. The length is capped at the file size;
    // the chain ends at a page outside 2..pages(), the lock-byte page or a page already
    // followed, so a damaged chain gives a shorter payload. `followed` (optional): overflow
    // pages already used; pages followed here are added. Share one set among the cells of a
    // page so that a crafted page cannot make every cell copy the same long chain.
    QByteArray cellRowPayload(const _SqlitePageCellRow& cell, QSet<int>* followed = nullptr) const;
    // The decoded record of the cell. A record that cannot be decoded gives a row without
    // values and the warning "Sqlite3File::rowData, read header length failed." or
    // "Sqlite3File::rowData, read column type failed.".
    _SqliteFileRowData cellRowData(const _SqlitePageCellRow& cell, QSet<int>* followed = nullptr) const;

    // ---- Carving of deleted records ---------------------------------------------------------
    // `columns` is the layout of the table the rows belonged to, in table order; column 0 is
    // the row-id alias, stored as NULL and never matched. The carver slides over the range one
    // byte at a time, reads a run of serial types that the columns accept (see
    // sqlitefile_type_accepted), decodes the values behind it (following an overflow chain for
    // a spilled record, each overflow page at most once per call) and keeps what `filter`
    // accepts (a null filter keeps every row). A kept row has one value for column 0 (NULL)
    // and one per further column; its rowid is the cell's own when the cell header in front of
    // the record survived and agrees with it, else 0. After a row with such a header the slide
    // goes on behind its cell; after any other kept row (which may be chance bytes covering
    // the start of a real record) one byte later, like after a refused one. `col0Len` > 0 reads the first col0Len
    // body bytes as column 0 (callers pass 0). Fewer than two columns give no rows and the
    // warning "tbCols size < 2." once per call. Nothing throws.

    // Carves [start, end) (cut to the file) of a page whose usable size is U.
    QList<_SqliteFileRowData> recoverRows(const QList<_SqliteCol>& columns, quint16 col0Len, int U,
                                          const quint8* start, const quint8* end,
                                          SqliteRowFilter filter) const;
    // Carves the unallocated area (from the end of the cell-pointer array to the cell content)
    // and then every freeblock of a leaf page, each cut to the page's usable area. A page that
    // is no leaf gives no rows.
    QList<_SqliteFileRowData> recoverFreeBlockRows(const QList<_SqliteCol>& columns, quint16 col0Len,
                                                   const _SqliteBtreePage& page, SqliteRowFilter filter) const;
    // Carves page-size bytes of page `pageNo` from `offset` on, cut to the file. A page outside
    // 1..pages(), the lock-byte page or a negative offset give no rows.
    QList<_SqliteFileRowData> recoverFreeBlockRowsRaw(const QList<_SqliteCol>& columns, quint16 col0Len,
                                                      int pageNo, int offset, SqliteRowFilter filter) const;

private:
    struct CarveRun;

    qint64 pageOffset(int n) const { return qint64(n - 1) * pageSize; }
    // Offsets are clamped to the copy, so a pointer is only ever formed inside it.
    const quint8* at(qint64 offset) const;
    bool isLockBytePage(int n) const;
    QList<_SqliteBtreePage> walk(const _SqliteBtreePage& root, bool leavesOnly, QSet<int>* visited) const;
    // Appends up to `remaining` bytes of the overflow chain from `page` to `out`. Carved records
    // pass `strictNext`: a page whose next-page number lies past the file is no overflow page
    // and ends the chain unread.
    void appendOverflow(QByteArray& out, int page, qint64 remaining, bool strictNext, QSet<int>& followed) const;
    void carveRange(CarveRun& run, qint64 from, qint64 to, QList<_SqliteFileRowData>& out) const;
    qint64 carvedRowid(const CarveRun& run, qint64 rangeStart, qint64 typesStart, qint64 headerLength,
                       qint64 payloadSize) const;

    QString path;
    qint64 fileSize = 0;
    const quint8* begin = nullptr;
    const quint8* end = nullptr;
    quint32 pageSize = 0;
    int usable = 0;
    QByteArray bytes;
};
