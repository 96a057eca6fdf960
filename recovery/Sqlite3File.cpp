/*
 * Decodes SQLite's on-disk structures from a private copy of the file. open() fills that copy and
 * sets the bounds, page size and usable size that the other methods compute with; while these are
 * unset, the file counts as empty. Data goes from a page number through btreePage() to cell
 * pointers, through pageCellRow() to a cell's sizes and payload position, and through
 * cellRowData() to column values, with appendOverflow() fetching what did not fit in the page.
 * walk() supplies the lists of pages to feed into that path.
 */
#include "Sqlite3File.h"

#include "SqliteRecordValue.h"
#include "sqlitefile_read.h"

#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

namespace {
// SQLite refuses b-trees deeper than this (BTCURSOR_MAX_DEPTH); a deeper chain of pages is a
// damaged or crafted file.
constexpr int kMaxBtreeDepth = 20;
// The byte that SQLite's file locks live on; its page never holds data.
constexpr qint64 kLockByteOffset = qint64(1) << 30;

// The message is stored as UTF-8 bytes, so whoever shows what() must decode it as UTF-8 to keep
// non-ASCII paths readable.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}
}

Sqlite3File::Sqlite3File(const QString& path)
    : path(path)
{
}

void Sqlite3File::open()
{
    // The reset comes before anything that can throw, because replacing bytes would leave begin
    // and end from an earlier open() dangling.
    bytes.clear();
    fileSize = 0;
    begin = end = nullptr;
    pageSize = 0;
    usable = 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("open %1 failed. %2").arg(path, file.errorString()));
    const qint64 expected = file.size();
    qint64 got = 0;
    try {
        bytes.resize(qsizetype(expected));
        // One read may return fewer bytes than asked for, so reading goes on until the expected
        // size, the end of the file or an error.
        while (got < expected) {
            const qint64 n = file.read(bytes.data() + got, expected - got);
            if (n < 0) {
                bytes = QByteArray();
                fail(QStringLiteral("map %1 failed. %2").arg(path, file.errorString()));
            }
            if (n == 0)
                break; // the file shrank while it was read: keep what is there
            got += n;
        }
        bytes.resize(qsizetype(got));
    } catch (const std::bad_alloc&) {
        bytes = QByteArray();
        fail(QStringLiteral("map %1 failed. %2").arg(path, QStringLiteral("Out of memory.")));
    }

    // Nothing is kept of a file that fails the checks, so every call after a failed open()
    // sees an empty file.
    const quint8* data = reinterpret_cast<const quint8*>(bytes.constData());
    const quint8* dataEnd = data + got;
    // The page size is a two-byte field at offset 16. 65536 does not fit in it and is stored as 1,
    // and the cast to quint16 keeps 0x8000 as 32768 instead of a negative number.
    const quint32 field = quint16(sqlitefile_int16(data + std::min<qint64>(16, got), dataEnd));
    const quint32 size = field == 1 ? 65536 : field;
    const int reserved = sqlitefile_byte(data + std::min<qint64>(20, got), dataEnd);
    // 18 bytes is the least that holds the page size field. A 512-byte page with 32 reserved bytes
    // leaves 480 and passes; with 33 it leaves 479 and is refused.
    if (got < 18 || size < 512 || int(size) - reserved < 480) {
        bytes = QByteArray();
        fail(QStringLiteral("invalid page size."));
    }
    fileSize = got;
    begin = data;
    end = dataEnd;
    pageSize = size;
    usable = int(size) - reserved;
}

const quint8* Sqlite3File::at(qint64 offset) const
{
    return begin + std::clamp<qint64>(offset, 0, fileSize);
}

bool Sqlite3File::isLockBytePage(int n) const
{
    // Page numbers start at 1, hence the + 1: with 4096-byte pages, 2^30 / 4096 = 262144, so the
    // page is 262145.
    return pageSize != 0 && qint64(n) == kLockByteOffset / pageSize + 1;
}

qint32 Sqlite3File::firstFreeTrunkPage() const
{
    return sqlitefile_int32(at(32), end);
}

quint32 Sqlite3File::totalFreeListPages() const
{
    return quint32(sqlitefile_int32(at(36), end));
}

int Sqlite3File::pages() const
{
    // The test for 0 also guards the division before open(). A file of 10000 bytes with 4096-byte
    // pages has 2 pages.
    return pageSize == 0 ? 0 : int(std::min<qint64>(fileSize / pageSize, INT_MAX));
}

_SqliteBtreePage Sqlite3File::btreePage(int n) const
{
    _SqliteBtreePage page;
    if (n <= 0 || pageSize == 0)
        return page;
    page.pageNo = n;
    const qint64 start = pageOffset(n);
    // Page 1 begins with the 100-byte file header, so its b-tree header comes after that. Cell and
    // freeblock offsets still count from the page start, which is why start and header are kept
    // apart.
    const qint64 header = start + (n == 1 ? 100 : 0);
    if (header >= fileSize)
        return page;
    page.pageStart = begin + start;
    page.header = begin + header;
    if (isLockBytePage(n))
        return page;
    page.flags = *page.header;
    if (!page.isBtreePage())
        return page;

    page.firstFreeblock = quint16(sqlitefile_int16(at(header + 1), end));
    const int cellCount = quint16(sqlitefile_int16(at(header + 3), end));
    page.cellContentStart = quint16(sqlitefile_int16(at(header + 5), end));
    page.fragmentedBytes = quint8(sqlitefile_byte(at(header + 7), end));
    int headerLength = 8;
    if (!page.isLeaf()) {
        page.rightChild = sqlitefile_int32(at(header + 8), end);
        headerLength = 12;
    }

    // A cell or freeblock must start inside the page's usable area and inside the file; what
    // the array or chain says beyond that is damage and is passed over.
    const qint64 usableEnd = std::min(start + usable, fileSize);
    // The cell-pointer array follows the header directly: at byte 108 for a leaf on page 1, at
    // 4108 for an interior page 2 of 4096 bytes.
    const qint64 arrayStart = header + headerLength;
    for (int i = 0; i < cellCount; ++i) {
        const qint64 entry = arrayStart + 2 * qint64(i);
        if (entry + 2 > usableEnd)
            break;
        // Array entries are offsets within the page. On page 3 with 4096-byte pages, start is
        // 8192, so an entry of 3000 gives file offset 11192.
        const qint64 cell = start + quint16(sqlitefile_int16(begin + entry, end));
        if (cell < usableEnd)
            page.cells.append(begin + cell);
    }

    qint64 offset = page.firstFreeblock;
    // The first two bytes of a freeblock give the offset of the next one, and 0 ends the chain.
    // Offsets 200, 500, 300 yield two blocks, because 300 is not above 500. A block starting on
    // the last usable byte is kept, but its link cannot be read.
    while (offset != 0) {
        const qint64 block = start + offset;
        if (block >= usableEnd)
            break;
        page.freeblocks.append(begin + block);
        if (block + 2 > usableEnd)
            break;
        // Freeblocks are chained in ascending order, which also ends a chain that loops.
        const qint64 next = quint16(sqlitefile_int16(begin + block, end));
        if (next <= offset)
            break;
        offset = next;
    }
    return page;
}

_SqliteFreeTrunkPage Sqlite3File::freeTrunkPage(int n) const
{
    _SqliteFreeTrunkPage trunk;
    if (n <= 0 || pageSize == 0)
        return trunk;
    trunk.pageNo = n;
    const qint64 start = pageOffset(n);
    if (start >= fileSize)
        return trunk;
    trunk.pageStart = begin + start;
    if (isLockBytePage(n))
        return trunk;
    trunk.nextTrunk = sqlitefile_int32(at(start), end);
    const qint32 count = sqlitefile_int32(at(start + 4), end);
    // Two four-byte fields, the next trunk and the count, precede the list, hence the - 2: 4096
    // usable bytes hold at most 1022 numbers. A negative count stays negative and the loop does
    // not run.
    const int listed = std::min<qint64>(count, usable / 4 - 2);
    for (int i = 0; i < listed; ++i) {
        const qint64 entry = start + 8 + 4 * qint64(i);
        if (entry + 4 > fileSize)
            break;
        trunk.leafPages.append(sqlitefile_int32(begin + entry, end));
    }
    return trunk;
}

QList<_SqliteBtreePage> Sqlite3File::leafs(const _SqliteBtreePage& page, QSet<int>* visited) const
{
    return walk(page, true, visited);
}

QList<_SqliteBtreePage> Sqlite3File::allBTreePages(const _SqliteBtreePage& page, QSet<int>* visited) const
{
    return walk(page, false, visited);
}

QList<_SqliteBtreePage> Sqlite3File::walk(const _SqliteBtreePage& root, bool leavesOnly, QSet<int>* visited) const
{
    QSet<int> ownVisited;
    QSet<int>& seen = visited ? *visited : ownVisited;
    // The root is taken in without checking whether the set already holds it. A caller that shares
    // a set must test the root first, as walkFreelist() does.
    seen.insert(root.pageNo);
    QList<_SqliteBtreePage> result;
    if (root.isLeaf() || !leavesOnly)
        result.append(root);
    if (root.isLeaf())
        return result;

    // Depth first without recursion: each frame is an interior page and the index of its next
    // child (the cells' left children, then the right child).
    struct Frame {
        _SqliteBtreePage page;
        int next;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0});
    const int last = pages();
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // The index moves on before any test, so a skipped child cannot be tried again. With two
        // cells, 0 and 1 are the left children, 2 is the right child and 3 pops the frame.
        const int index = frame.next++;
        const int cellCount = int(frame.page.cells.size());
        if (index > cellCount) {
            stack.pop_back();
            continue;
        }
        const int child = index < cellCount ? pageCellRow(frame.page, frame.page.cells.at(index)).leftChild
                                            : frame.page.rightChild;
        // The stack holds the interior pages above the child, so with 20 frames the child would be
        // on level 21 and is passed over.
        if (child < 1 || child > last || seen.contains(child) || int(stack.size()) >= kMaxBtreeDepth)
            continue;
        seen.insert(child);
        _SqliteBtreePage page = btreePage(child);
        if (page.isLeaf() || !leavesOnly)
            result.append(page);
        if (!page.isLeaf())
            stack.push_back({std::move(page), 0}); // frame is not used after this
    }
    return result;
}

_SqlitePageCellRow Sqlite3File::pageCellRow(const _SqliteBtreePage& page, const quint8* cell) const
{
    _SqlitePageCellRow row;
    // std::less orders pointers into different buffers reliably, which the plain < operator does
    // not promise.
    if (!begin || std::less<const quint8*>()(cell, begin) || !std::less<const quint8*>()(cell, end))
        return row;
    const qint64 cellStart = cell - begin;
    qint64 pos = cellStart;
    // A varint cut off by the end of the file has length 0; it then reads as 0 and pos stays put.
    auto varint = [&]() {
        qint64 value = 0;
        const int length = sqlitefile_varint(value, at(pos), end);
        pos += length;
        return length ? value : 0;
    };

    // The page type fixes the order of the fields. Interior cells start with a four-byte left
    // child, then a rowid in tables or a payload size in indexes. Leaf cells start with the
    // payload size, and only table leaves add a rowid.
    if (!page.isLeaf()) {
        row.leftChild = sqlitefile_int32(at(pos), end);
        pos += 4;
        if (page.flags == 5)
            row.rowid = varint();
        else if (page.flags == 2)
            row.payloadSize = varint();
    } else {
        row.payloadSize = varint();
        if (!page.isIndex())
            row.rowid = varint();
    }
    row.payload = at(pos);
    // A nine-byte varint can come out negative, so such sizes are treated like 0: the cell then
    // consists of the fields read so far.
    if (row.payloadSize <= 0) {
        row.cellSize = qint32(std::min<qint64>(pos - cellStart, INT_MAX));
        return row;
    }
    // By SQLite's rule, a 5000-byte payload in a table leaf with 4096 usable bytes keeps 908 bytes
    // in the page and spills 4092. With a two-byte size, a one-byte rowid and the four-byte
    // overflow page number, cellSize is 3 + 908 + 4 = 915.
    row.localSize = qint32(sqliteLocalPayloadSize(row.payloadSize, usable, page.isIndex()));
    const bool spilled = row.localSize < row.payloadSize;
    if (spilled)
        row.firstOverflowPage = sqlitefile_int32(at(pos + row.localSize), end);
    row.cellSize = qint32(std::min<qint64>(pos + row.localSize - cellStart + (spilled ? 4 : 0), INT_MAX));
    return row;
}

void Sqlite3File::appendOverflow(QByteArray& out, int page, qint64 remaining, bool strictNext, QSet<int>& followed) const
{
    const int last = pages();
    const qint64 perPage = usable - 4;
    while (remaining > 0 && page >= 2 && page <= last && !isLockBytePage(page) && !followed.contains(page)) {
        // Marking the page before following its link is what ends a chain that loops back. With
        // 4096 usable bytes each page carries 4092 after the link, so 5000 remaining bytes take
        // 4092 from the first page and 908 from the second.
        followed.insert(page);
        const qint64 start = pageOffset(page);
        const qint32 next = sqlitefile_int32(at(start), end);
        if (strictNext && next > last)
            break;
        const qint64 take = std::min(perPage, remaining);
        const QByteArray part = sqlitefile_bytearr(take, at(start + 4), end);
        out.append(part);
        remaining -= take;
        page = next;
    }
}

QByteArray Sqlite3File::cellRowPayload(const _SqlitePageCellRow& cell, QSet<int>* followed) const
{
    if (cell.payloadSize <= 0 || !begin || std::less<const quint8*>()(cell.payload, begin)
        || std::less<const quint8*>()(end, cell.payload))
        return QByteArray();
    const qint64 total = std::min(cell.payloadSize, fileSize);
    const qint64 local = std::min<qint64>(cell.localSize, total);
    QByteArray payload = sqlitefile_bytearr(local, cell.payload, end);
    const qint64 remaining = total - local;
    if (remaining > 0) {
        // No reserve of `total`: a damaged size would allocate the whole file for every cell.
        QSet<int> ownFollowed;
        // With a shared set, a cell whose chain starts on a page already followed keeps just its
        // local bytes.
        appendOverflow(payload, cell.firstOverflowPage, remaining, false, followed ? *followed : ownFollowed);
    }
    return payload;
}

_SqliteFileRowData Sqlite3File::cellRowData(const _SqlitePageCellRow& cell, QSet<int>* followed) const
{
    _SqliteFileRowData row;
    // Set before decoding, so a row that ends up without values still carries its rowid.
    row.rowid = cell.rowid;
    const QByteArray payload = cellRowPayload(cell, followed);
    if (payload.isEmpty())
        return row;
    const quint8* data = reinterpret_cast<const quint8*>(payload.constData());
    const quint8* dataEnd = data + payload.size();

    qint64 headerLength = 0;
    // The header length counts its own bytes too. For the header 03 01 17 (hex), types 1 and 23
    // are read at positions 1 and 2, and the values start at 3: a one-byte integer, then five
    // bytes of text.
    qint64 pos = sqlitefile_varint(headerLength, data, dataEnd);
    if (pos == 0) {
        qWarning("Sqlite3File::rowData, read header length failed.");
        return row;
    }
    // Types are collected before any value is decoded, so a header that breaks off leaves no
    // half-filled row. A header length beyond the payload ends the same way, when the next varint
    // finds no bytes.
    QList<qint64> types;
    while (pos < headerLength) {
        qint64 type = 0;
        const int length = sqlitefile_varint(type, data + std::min<qint64>(pos, payload.size()), dataEnd);
        if (length == 0) {
            qWarning("Sqlite3File::rowData, read column type failed.");
            return row;
        }
        types.append(type);
        pos += length;
    }
    row.values.reserve(types.size());
    for (const qint64 type : types)
        row.values.append(sqliteRecordValue(type, data, payload.size(), pos));
    return row;
}
