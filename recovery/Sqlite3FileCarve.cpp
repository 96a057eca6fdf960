// The carving members of Sqlite3File: deleted records found by sliding over free space.
//
// A deleted cell keeps the layout of a live one:
//     payload size, rowid (varints) | header length | serial types | body | [overflow page]
// with the row-id alias column stored as NULL (serial type 0, one byte) at the start of the
// serial types. Freeing the cell overwrites its first four bytes with the freeblock header,
// which is why the carver looks for the serial types of columns 1 onwards and takes the rest
// from the layout. A spilled record keeps as many bytes in the cell as the file format's
// local-size rule gives for its payload size, and the 4-byte number of its first overflow page
// follows right after that local part.
#include "Sqlite3File.h"

#include "SqliteCarveLayout.h"
#include "SqliteRecordValue.h"
#include "sqlitefile_read.h"

#include <QtDebug>

#include <algorithm>
#include <functional>
#include <vector>

struct Sqlite3File::CarveRun {
    std::vector<SqliteColumnAcceptance> columns;
    quint16 col0Len = 0;
    int usable = 0;
    SqliteRowFilter filter = nullptr;
    // Overflow pages already followed in this call: a crafted page whose every position
    // claims the same long chain would otherwise make the carving quadratic.
    QSet<int> followed;
    std::vector<qint64> types;

    CarveRun(const QList<_SqliteCol>& layout, quint16 col0Len, int usable, SqliteRowFilter filter)
        : col0Len(col0Len)
        , usable(usable)
        , filter(filter)
    {
        columns.reserve(size_t(layout.size()));
        for (const _SqliteCol& column : layout)
            columns.emplace_back(column);
    }

    // The serial type that column 0 has in the record header.
    qint64 col0Type() const { return col0Len > 0 ? 12 + 2 * qint64(col0Len) : 0; }
};

namespace {
// Usable sizes outside this range cannot come from a valid page and break the local-size rule.
bool validUsableSize(int U)
{
    return U >= 480 && U <= 65536;
}

bool layoutUsable(const QList<_SqliteCol>& columns)
{
    if (columns.size() >= 2)
        return true;
    qWarning("tbCols size < 2.");
    return false;
}

// a + b, held at `cap` so that a crafted run of blob lengths cannot overflow.
qint64 cappedAdd(qint64 a, qint64 b, qint64 cap)
{
    return b > cap - a ? cap : a + b;
}
}

QList<_SqliteFileRowData> Sqlite3File::recoverRows(const QList<_SqliteCol>& columns, quint16 col0Len, int U,
                                                   const quint8* start, const quint8* stop,
                                                   SqliteRowFilter filter) const
{
    QList<_SqliteFileRowData> rows;
    if (!begin)
        return rows;
    const std::less<const quint8*> before;
    const qint64 from = before(start, begin) ? 0 : before(end, start) ? fileSize : start - begin;
    const qint64 to = before(stop, begin) ? 0 : before(end, stop) ? fileSize : stop - begin;
    if (from >= to || !layoutUsable(columns))
        return rows;
    if (!validUsableSize(U)) {
        qWarning("Sqlite3File::recoverRows, invalid usable size %d.", U);
        return rows;
    }
    CarveRun run(columns, col0Len, U, filter);
    carveRange(run, from, to, rows);
    return rows;
}

QList<_SqliteFileRowData> Sqlite3File::recoverFreeBlockRows(const QList<_SqliteCol>& columns, quint16 col0Len,
                                                            const _SqliteBtreePage& page, SqliteRowFilter filter) const
{
    QList<_SqliteFileRowData> rows;
    if (!page.isLeaf() || !begin || !page.pageStart || page.pageNo < 1 || isLockBytePage(page.pageNo)
        || !layoutUsable(columns))
        return rows;
    const qint64 start = pageOffset(page.pageNo);
    if (page.pageStart != at(start) || start >= fileSize)
        return rows; // a record that is not one of this file's pages
    const qint64 usableEnd = std::min(start + usable, fileSize);
    auto cut = [&](qint64 offset) { return std::clamp(offset, start, usableEnd); };
    CarveRun run(columns, col0Len, usable, filter);

    // The unallocated area lies between the cell-pointer array and the cell content; the array
    // itself holds the live cells' offsets, not record bytes.
    const qint64 header = start + (page.pageNo == 1 ? 100 : 0);
    const qint64 cellCount = quint16(sqlitefile_int16(at(header + 3), end));
    const qint64 contentStart = page.cellContentStart == 0 ? 65536 : page.cellContentStart;
    carveRange(run, cut(header + 8 + 2 * cellCount), cut(start + contentStart), rows);

    for (const quint8* block : page.freeblocks) {
        if (std::less<const quint8*>()(block, begin) || !std::less<const quint8*>()(block, end))
            continue;
        const qint64 offset = block - begin;
        const qint64 size = quint16(sqlitefile_int16(at(offset + 2), end));
        carveRange(run, cut(offset + 4), cut(offset + size), rows);
    }
    return rows;
}

QList<_SqliteFileRowData> Sqlite3File::recoverFreeBlockRowsRaw(const QList<_SqliteCol>& columns, quint16 col0Len,
                                                               int pageNo, int offset, SqliteRowFilter filter) const
{
    QList<_SqliteFileRowData> rows;
    if (pageNo < 1 || pageNo > pages() || isLockBytePage(pageNo) || offset < 0 || !layoutUsable(columns))
        return rows;
    const qint64 from = std::min(pageOffset(pageNo) + offset, fileSize);
    const qint64 to = std::min(from + qint64(pageSize), fileSize);
    CarveRun run(columns, col0Len, usable, filter);
    carveRange(run, from, to, rows);
    return rows;
}

void Sqlite3File::carveRange(CarveRun& run, qint64 from, qint64 to, QList<_SqliteFileRowData>& out) const
{
    const int columnCount = int(run.columns.size());
    const quint8* stop = begin + to;
    const int U = run.usable;
    qint64 S = from;
    while (S < to) {
        // Serial types of columns 1 onwards; a varint that runs off the range counts as NULL.
        qint64 P = S;
        bool matched = true;
        run.types.clear();
        for (int i = 1; i < columnCount; ++i) {
            qint64 type = 0;
            const int length = sqlitefile_varint(type, begin + P, stop);
            if (length == 0)
                type = 0;
            if (!run.columns[size_t(i)].accepts(type)) {
                matched = false;
                break;
            }
            run.types.push_back(type);
            P += length;
        }
        if (!matched) {
            ++S;
            continue;
        }

        qint64 bodyLength = run.col0Len;
        for (const qint64 type : run.types)
            bodyLength = cappedAdd(bodyLength, sqliteSerialContentSize(type), fileSize);

        // The record header as it was written: header-length varint, column 0's type, then the
        // matched types.
        const qint64 typeBytes = (P - S) + sqlitefile_varint_lengh(run.col0Type());
        int lengthBytes = 1;
        while (sqlitefile_varint_lengh(typeBytes + lengthBytes) > lengthBytes)
            ++lengthBytes;
        const qint64 headerLength = typeBytes + lengthBytes;
        const qint64 payloadSize = cappedAdd(headerLength, bodyLength, fileSize);

        qint64 localBody = bodyLength;
        qint32 overflowPage = 0;
        if (payloadSize > U - 35) {
            localBody = sqliteLocalPayloadSize(payloadSize, U, false) - headerLength;
            // A header that itself spills cannot be matched contiguously, and the overflow
            // page number must lie in the range and name a page of the file.
            if (localBody < 0 || P + localBody + 4 > to) {
                ++S;
                continue;
            }
            overflowPage = sqlitefile_int32(begin + P + localBody, stop);
            if (overflowPage < 1 || overflowPage > pages()) {
                ++S;
                continue;
            }
        }

        const qint64 taken = std::min(localBody, to - P);
        QByteArray body = sqlitefile_bytearr(taken, begin + P, stop);
        if (overflowPage >= 2 && bodyLength - taken > 0)
            appendOverflow(body, overflowPage, bodyLength - taken, true, run.followed);

        _SqliteFileRowData row;
        row.values.reserve(columnCount);
        const quint8* data = reinterpret_cast<const quint8*>(body.constData());
        qint64 pos = 0;
        if (run.col0Len < 1) {
            row.values.append(QVariant());
        } else {
            row.values.append(QVariant(body.left(run.col0Len)));
            pos = run.col0Len;
        }
        for (const qint64 type : run.types)
            row.values.append(sqliteRecordValue(type, data, body.size(), pos));
        row.rowid = carvedRowid(run, from, S, headerLength, payloadSize);

        if (run.filter && !run.filter(row)) {
            ++S;
            continue;
        }
        out.append(row);
        // A record whose cell header is there and agrees is a real cell: go on after it (and
        // after the overflow number of a spilled record). Any other match may be chance bytes,
        // say stale cell pointers or zeros, in front of a real record whose start it covers:
        // go on one byte later, so the real record is still found.
        S = row.rowid != 0 ? std::max(S + 1, P + taken + (overflowPage != 0 ? 4 : 0)) : S + 1;
    }
}

qint64 Sqlite3File::carvedRowid(const CarveRun& run, qint64 rangeStart, qint64 typesStart, qint64 headerLength,
                                qint64 payloadSize) const
{
    // Walk back from the matched types over column 0's type, the header length, the rowid and
    // the payload size; the rowid counts only when every one of them is there and agrees, and
    // none lies before the range (bytes before a freeblock's range are its own header).
    auto exact = [&](qint64 position, qint64 limit, int length, qint64& value) {
        return position >= rangeStart && sqlitefile_varint(value, begin + position, begin + limit) == length;
    };
    qint64 value = 0;
    const int col0Bytes = sqlitefile_varint_lengh(run.col0Type());
    const qint64 col0At = typesStart - col0Bytes;
    if (!exact(col0At, typesStart, col0Bytes, value) || value != run.col0Type())
        return 0;
    const int lengthBytes = sqlitefile_varint_lengh(headerLength);
    const qint64 headerAt = col0At - lengthBytes;
    if (!exact(headerAt, col0At, lengthBytes, value) || value != headerLength)
        return 0;
    // The rowid's last byte has its high bit clear and the bytes before it that have it set
    // belong to it; the payload size's last byte ends that run. Nine-byte rowids (negative or of
    // 2^56 and above) are not recovered.
    const qint64 rowidLast = headerAt - 1;
    if (rowidLast < rangeStart || (begin[rowidLast] & 0x80))
        return 0;
    qint64 rowidAt = rowidLast;
    while (rowidAt - 1 >= rangeStart && (begin[rowidAt - 1] & 0x80) && rowidLast - rowidAt < 7)
        --rowidAt;
    qint64 rowid = 0;
    if (!exact(rowidAt, headerAt, int(rowidLast - rowidAt + 1), rowid))
        return 0;
    const int sizeBytes = sqlitefile_varint_lengh(payloadSize);
    if (!exact(rowidAt - sizeBytes, rowidAt, sizeBytes, value) || value != payloadSize)
        return 0;
    return rowid;
}
