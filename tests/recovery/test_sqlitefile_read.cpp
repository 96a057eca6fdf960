// The raw reader's building blocks, each against bytes written out by hand from the SQLite file
// format: varints and fixed-width fields, the checks open() makes, the local-size rule and the
// decoding of every serial type, complete and cut short.
#include "Sqlite3File.h"
#include "sqlitefile_read.h"

#include "SqliteFixture.h"
#include "TestEnv.h"
#include "WarningCounter.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <limits>

using namespace fixture;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a record below can hold a
// space, as in "0102 03", and still give three bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const quint8* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const quint8*>(bytes.constData());
}

// ---- Varints and fixed-width fields ----------------------------------------------------------

TEST(SqliteFileRead, VarintsDecodeAsTheFileFormatDefinesThem)
{
    // A set high bit says that another byte follows, and each byte before the ninth adds seven
    // bits: 8100 gives 1 * 128 + 0 = 128, ff7f gives 127 * 128 + 127 = 16383. `length` counts the
    // bytes consumed, so 7f81 must leave the 81 for the next field.
    const struct {
        const char* bytes;
        int length;
        qint64 value;
    } cases[] = {
        {"00", 1, 0},
        {"7f", 1, 127},
        {"8100", 2, 128},
        {"ff7f", 2, 16383},
        {"818000", 3, 16384},
        {"8080808080808080" "01", 9, 1},               // the ninth byte gives 8 bits
        {"8080808080808080" "ff", 9, 255},
        {"ffffffffffffffff" "ff", 9, -1},              // all 64 bits set
        {"8000", 2, 0},                                // not minimal, still decoded
        {"7f81", 1, 127},                              // stops at the first clear high bit
    };
    for (const auto& c : cases) {
        const QByteArray bytes = hex(c.bytes);
        qint64 value = -42;
        EXPECT_EQ(sqlitefile_varint(value, bytesOf(bytes), bytesOf(bytes) + bytes.size()), c.length) << c.bytes;
        EXPECT_EQ(value, c.value) << c.bytes;
    }
}

TEST(SqliteFileRead, VarintThatRunsOffTheEndIsNotRead)
{
    // Each non-empty input ends while its last byte still asks for another. Eight bytes are the
    // longest such case, since a ninth ends the varint whatever its high bit. Length 0 tells this
    // apart from a decoded zero.
    for (const char* text : {"", "81", "ffffffff", "8080808080808080"}) {
        const QByteArray bytes = hex(text);
        qint64 value = -42;
        EXPECT_EQ(sqlitefile_varint(value, bytesOf(bytes), bytesOf(bytes) + bytes.size()), 0) << text;
        EXPECT_EQ(value, -42) << "the value is left alone";
    }
}

TEST(SqliteFileRead, VarintLengthsMatchTheEncoding)
{
    // Trying both sides of each power of two covers each point where the encoding grows by a byte,
    // such as 127 and 128. At 63 the shift would leave the range of qint64, so its maximum is
    // used.
    for (int bits = 0; bits <= 63; ++bits) {
        const qint64 power = bits < 63 ? qint64(1) << bits : std::numeric_limits<qint64>::max();
        for (const qint64 value : {power - 1, power}) {
            const QByteArray encoded = varint(value);
            EXPECT_EQ(sqlitefile_varint_lengh(value), encoded.size()) << value;
            qint64 decoded = 0;
            EXPECT_EQ(sqlitefile_varint(decoded, bytesOf(encoded), bytesOf(encoded) + encoded.size()), encoded.size());
            EXPECT_EQ(decoded, value);
        }
    }
    // The loop compares against the fixture's own encoder; these fixed numbers do not depend on
    // it. Eight bytes carry 8 * 7 = 56 bits, so 2^56 is the first value to need the ninth.
    EXPECT_EQ(sqlitefile_varint_lengh(127), 1);
    EXPECT_EQ(sqlitefile_varint_lengh(128), 2);
    EXPECT_EQ(sqlitefile_varint_lengh((qint64(1) << 56) - 1), 8);
    EXPECT_EQ(sqlitefile_varint_lengh(qint64(1) << 56), 9);
}

TEST(SqliteFileRead, FixedWidthFieldsReadOnlyWhenWhollyInside)
{
    // Ten bytes, so p + 2 leaves exactly eight for an int64 and p + 3 leaves seven, which must
    // read as 0 rather than as a partial number. fffe as a signed big-endian int16 is -2, while
    // the single byte ff stays unsigned.
    const QByteArray bytes = hex("fffe0102030405060708");
    const quint8* p = bytesOf(bytes);
    const quint8* end = p + bytes.size();
    EXPECT_EQ(sqlitefile_byte(p, end), 255) << "a byte reads as 0..255";
    EXPECT_EQ(sqlitefile_byte(end, end), 0);
    EXPECT_EQ(sqlitefile_int16(p, end), -2);
    EXPECT_EQ(sqlitefile_int16(end - 1, end), 0);
    EXPECT_EQ(sqlitefile_int16(end - 2, end), 0x0708) << "a field may end exactly at the end";
    EXPECT_EQ(sqlitefile_int32(p + 2, end), 0x01020304);
    EXPECT_EQ(sqlitefile_int32(end - 3, end), 0);
    EXPECT_EQ(sqlitefile_int64(p + 2, end), 0x0102030405060708LL);
    EXPECT_EQ(sqlitefile_int64(p + 3, end), 0);

    char copy[16] = {};
    // Unlike the numbers, byte copies are clipped: 16 are asked for, three remain, and the result
    // says three. A negative length copies nothing.
    EXPECT_EQ(sqlitefile_bytes(copy, 16, end - 3, end), 3);
    EXPECT_EQ(QByteArray(copy, 3), hex("060708"));
    EXPECT_EQ(sqlitefile_bytes(copy, -1, p, end), 0);
    EXPECT_EQ(sqlitefile_bytearr(4, end - 2, end), hex("0708"));
    EXPECT_TRUE(sqlitefile_bytearr(4, end, end).isEmpty());
}

// ---- Opening --------------------------------------------------------------------------------

QString openError(const QString& path)
{
    try {
        Sqlite3File file(path);
        file.open();
        return QString();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
}

TEST(SqliteFileRead, OpenChecksThePageSize)
{
    const struct {
        const char* name;
        int fileBytes;
        // Written at offset 16, where two bytes cannot hold 65536; the format stores 1 for it.
        // `reserved` goes to offset 20 and is taken off each page: 512 - 32 = 480 is the smallest
        // usable size accepted, 512 - 33 = 479 is refused.
        quint32 pageSizeField;
        int reserved;
        int pageSize;   // expected pages() × this = file size; 0: fails with "invalid page size."
    } cases[] = {
        {"17 bytes", 17, 4096, 0, 0},
        {"empty", 0, 0, 0, 0},
        {"page size 0", 1024, 0, 0, 0},
        {"page size 256", 1024, 256, 0, 0},
        {"page size 511", 1024, 511, 0, 0},
        {"page size 512", 1024, 512, 0, 512},
        {"page size 32768", 65536, 32768, 0, 32768},
        {"field 1 is 65536", 131072, 1, 0, 65536},
        {"usable size 480", 1024, 512, 32, 512},
        {"usable size 479", 1024, 512, 33, 0},
        {"18 bytes", 18, 512, 0, 512},
    };
    for (const auto& c : cases) {
        QByteArray bytes(c.fileBytes, '\0');
        // The field covers offsets 16 and 17, so the 4096 of the 17-byte case is not written: that
        // file is too short to state a page size.
        if (c.fileBytes >= 18)
            put16(bytes, 16, c.pageSizeField);
        if (c.fileBytes > 20)
            bytes[20] = char(c.reserved);
        const QString path = testenv::freshDir("open") + "/f.db";
        writeFile(path, bytes);
        if (c.pageSize == 0) {
            EXPECT_EQ(openError(path), "invalid page size.") << c.name;
            continue;
        }
        if (c.pageSize == 512) {
            // A file that fails the checks leaves nothing behind, even after a good one.
            Sqlite3File reopened(path);
            // Opens the good file first, so that the failing second open() has an earlier state to
            // clear. Page 1 then no longer exists for the reader and comes back with flags 0.
            reopened.open();
            QByteArray broken = bytes;
            put16(broken, 16, 256);
            writeFile(path, broken);
            EXPECT_THROW(reopened.open(), std::runtime_error);
            EXPECT_EQ(reopened.pBegin(), nullptr);
            EXPECT_EQ(reopened.pages(), 0);
            EXPECT_EQ(reopened.btreePage(1).flags, 0);
            writeFile(path, bytes);
        }
        Sqlite3File file(path);
        ASSERT_NO_THROW(file.open()) << c.name;
        // Integer division: the 18-byte file has 18 / 512 = 0 whole pages and still opens, while
        // pBegin() to pEnd() spans all 18 bytes.
        EXPECT_EQ(file.pages(), c.fileBytes / c.pageSize) << c.name;
        EXPECT_EQ(file.usableSize(), c.pageSize - c.reserved) << c.name;
        EXPECT_EQ(file.pEnd() - file.pBegin(), c.fileBytes) << c.name;
        EXPECT_EQ(file.firstFreeTrunkPage(), 0) << c.name;
        EXPECT_EQ(file.totalFreeListPages(), 0u) << c.name;
    }
}

TEST(SqliteFileRead, OpenFailuresNameTheFile)
{
    const QString missing = testenv::freshDir("missing") + "/none.db";
    EXPECT_TRUE(openError(missing).startsWith("open " + missing + " failed. ")) << qPrintable(openError(missing));
    const QString folder = testenv::freshDir("folder");
    const QString error = openError(folder);
    EXPECT_TRUE(error.startsWith("open " + folder + " failed.") || error.startsWith("map " + folder + " failed."))
        << qPrintable(error);
    Sqlite3File file(missing);
    EXPECT_EQ(file.pages(), 0) << "nothing is known before a successful open";
    EXPECT_EQ(file.pBegin(), nullptr);
}

TEST(SqliteFileRead, TheReaderKeepsItsOwnCopy)
{
    HandFile hand(512, 2);
    const QString path = hand.save("copy");
    Sqlite3File file(path);
    file.open();
    EXPECT_EQ(file.fileName(), path);
    // Shrinking the file afterwards cannot reach the reader: it holds its own copy.
    QFile::resize(path, 0);
    EXPECT_EQ(file.pages(), 2);
    EXPECT_EQ(file.btreePage(1).flags, 13);
}

// ---- Cells: local size and record decoding --------------------------------------------------

// Page 2 of `hand` becomes a leaf of `type` holding one cell with `payload` (the local part as
// given; the cell header states `payloadSize`).
void oneCellPage(HandFile& hand, int type, qint64 payloadSize, qint64 rowid, const QByteArray& payload)
{
    // The cell goes to offset 40, clear of the 8-byte leaf header and the single 2-byte cell
    // pointer at offset 8. This layout fits leaves but not interior pages, whose header is 12
    // bytes.
    hand.btreePage(2, type);
    const qint64 start = hand.page(2);
    const int cellOffset = 40;
    QByteArray cell = varint(payloadSize);
    if (type == 13)
        cell += varint(rowid);
    cell += payload;
    hand.bytes.replace(start + cellOffset, cell.size(), cell);
    put16(hand.bytes, start + 3, 1);
    put16(hand.bytes, start + 8, cellOffset);
}

TEST(SqliteFileRead, LocalSizeFollowsTheFileFormat)
{
    // 1024-byte pages with 20 reserved bytes: U = 1004, so a table leaf keeps up to 969 bytes
    // (U - 35); beyond that M = 101 or K = M + (P - M) % (U - 4) when K fits.
    const struct {
        // M is (U - 12) * 32 / 255 - 23 = 124 - 23 = 101 for both page types. The index case 226
        // gives K = 101 + 125 % 1000 = 226, one more than X, so it drops to M.
        int type;
        qint64 payload;
        int local;
    } cases[] = {
        {13, 969, 969},
        {13, 970, 101},   // K = 970 does not fit in X = 969: M
        {13, 1200, 200},  // K = 101 + 1099 % 1000
        {13, 2101, 101},  // K = 101 + 2000 % 1000 = 101
        {10, 225, 225},   // index pages: X = (U - 12) * 64 / 255 - 23 = 225
        {10, 226, 101},
        {10, 1120, 120},  // K = 101 + 1019 % 1000
        {10, 1300, 101},  // K = 300 does not fit in 225
    };
    for (const auto& c : cases) {
        HandFile hand(1024, 6, 20);
        QByteArray payload(int(c.payload), 'p');
        hand.bytes.resize(hand.bytes.size()); // payload longer than the page simply runs on
        // The four bytes after the local part are the number of the first overflow page, 3, when
        // the payload spills. For a payload that fits they are just bytes behind the cell, and the
        // reader must report no overflow page.
        oneCellPage(hand, c.type, c.payload, 7, payload.left(c.local) + hex("00000003"));
        Sqlite3File file(hand.save("local"));
        file.open();
        const _SqliteBtreePage page = file.btreePage(2);
        ASSERT_EQ(page.cells.size(), 1);
        const _SqlitePageCellRow cell = file.pageCellRow(page, page.cells.first());
        EXPECT_EQ(cell.payloadSize, c.payload);
        EXPECT_EQ(cell.localSize, c.local) << c.payload;
        EXPECT_EQ(cell.rowid, c.type == 13 ? 7 : 0);
        const bool spills = c.local < c.payload;
        EXPECT_EQ(cell.firstOverflowPage, spills ? 3 : 0) << c.payload;
        // For 1200 bytes in a table leaf, two bytes of size, one of rowid, 200 of local payload
        // and 4 of page number make a cell of 207 bytes.
        const int header = varint(c.payload).size() + (c.type == 13 ? 1 : 0);
        EXPECT_EQ(cell.cellSize, header + c.local + (spills ? 4 : 0)) << c.payload;
        EXPECT_EQ(cell.payload, page.cells.first() + header);
    }
}

TEST(SqliteFileRead, EverySerialTypeDecodes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        // The first byte is the header's length, itself included, then comes one serial type per
        // value, then the bodies. Types 1 to 6 are integers of 1, 2, 3, 4, 6 and 8 bytes. From 12
        // up, even types are blobs of (N - 12) / 2 bytes and odd ones texts of (N - 13) / 2: hex
        // 17 is 23, so 5 bytes.
        const char* record; // header and body, hex
        QList<QVariant> values;
    } cases[] = {
        {"integers of every width", "07010203040506" "7f" "8000" "fffffe" "80000000" "800000000000" "0000000000000001",
         {127, -32768, -2, int(0x80000000), QVariant(qlonglong(-140737488355328LL)), QVariant(qlonglong(1))}},
        {"constants and NULLs", "07" "00080900" "0a0b", {QVariant(), 0, 1, QVariant(), QVariant(), QVariant()}},
        {"real", "0207" "3ff8000000000000", {1.5}},
        {"infinity", "0207" "7ff0000000000000", {inf}},
        {"text and blob", "03" "17" "12" "68656c6c6f" "0102 03", {QStringLiteral("hello"), QByteArray("\x01\x02\x03")}},
        {"empty text and blob", "030d0c", {QString(""), QByteArray("")}},
        {"a zero byte ends the text", "0217" "6869006a6b", {QStringLiteral("hi")}},
        {"UTF-8 text", "0219" "c3a4e282ac21", {QString::fromUtf8("ä€!")}},
        {"header length 1: no values", "01" "ff", {}},
        {"header length 0: no values", "00", {}},
        // Cut short: types 1, 2, 4 and 6 read 0, types 3, 5 and 7 fill in zero bytes, text and
        // blobs take what is there.
        {"type 4 cut", "0204" "ffff", {0}},
        {"type 6 cut", "0206" "01020304050607", {QVariant(qlonglong(0))}},
        {"type 3 cut", "0203" "ffff", {-256}},
        {"type 5 cut", "0205" "00000001", {QVariant(qlonglong(0x10000))}},
        {"type 7 cut", "0207" "3ff8", {1.5}},
        {"text cut", "021b" "616263", {QStringLiteral("abc")}},
        {"values after a cut value are empty", "030402" "0001", {0, 0}},
    };
    for (const auto& c : cases) {
        HandFile hand(512, 3);
        const QByteArray record = hex(c.record);
        // The payload size is the record's own length, so a case is cut when its types promise
        // more than that, even though the page goes on behind it. For ffff as type 3 the missing
        // byte becomes zero: ffff00 is -256.
        oneCellPage(hand, 13, record.size(), 3, record);
        Sqlite3File file(hand.save("types"));
        file.open();
        const _SqliteBtreePage page = file.btreePage(2);
        WarningCounter warnings;
        const _SqliteFileRowData row = file.cellRowData(file.pageCellRow(page, page.cells.first()));
        EXPECT_EQ(row.rowid, 3);
        // In the last case type 4 wants four bytes and finds two. The type 2 behind it would fit
        // in those two and read 1, but a cut value uses up what is left, so it reads 0 as well.
        EXPECT_TRUE(sameValues(row.values, c.values))
            << c.name << ": " << qPrintable(describe(row.values)) << " vs " << qPrintable(describe(c.values));
        EXPECT_EQ(warnings.total(), 0) << c.name;
    }
}

TEST(SqliteFileRead, UndecodableRecordsWarnAndGiveNoValues)
{
    const struct {
        // 81 asks for a second byte that the payload does not have. 0481 81 has a header length
        // but a type varint that does not end. ff01 decodes to 127 * 128 + 1 = 16257, far more
        // header than the two bytes present.
        const char* record;
        const char* warning;
    } cases[] = {
        {"81", "Sqlite3File::rowData, read header length failed."},
        {"0481" "81", "Sqlite3File::rowData, read column type failed."},
        {"ff01", "Sqlite3File::rowData, read column type failed."}, // header longer than the payload
    };
    for (const auto& c : cases) {
        HandFile hand(512, 3);
        const QByteArray record = hex(c.record);
        oneCellPage(hand, 13, record.size(), 1, record);
        Sqlite3File file(hand.save("broken"));
        file.open();
        const _SqliteBtreePage page = file.btreePage(2);
        WarningCounter warnings;
        const _SqliteFileRowData row = file.cellRowData(file.pageCellRow(page, page.cells.first()));
        EXPECT_TRUE(row.values.isEmpty()) << c.record;
        EXPECT_EQ(warnings.count(c.warning), 1) << c.record;
        EXPECT_EQ(warnings.total(), 1) << c.record;
    }
}

TEST(SqliteFileRead, InteriorCellsCarryChildAndKey)
{
    HandFile hand(512, 4);
    // Type 5 is an interior table page: its header has the right child at offset 8, so the cell
    // pointers start at 12 and not at 8 as in a leaf.
    hand.btreePage(2, 5);
    const qint64 start = hand.page(2);
    put16(hand.bytes, start + 3, 1);
    put32(hand.bytes, start + 8, 4);       // right child
    put16(hand.bytes, start + 12, 200);    // the one cell
    put32(hand.bytes, start + 200, 3);
    // 300 takes two bytes as a varint (82 2c: 2 * 128 + 44), so with the 4-byte child number
    // before it the cell is 6 bytes long. Such a cell has no payload.
    hand.bytes.replace(start + 204, 2, varint(300));
    hand.btreePage(3, 13);
    hand.btreePage(4, 13);
    Sqlite3File file(hand.save("interior"));
    file.open();
    const _SqliteBtreePage page = file.btreePage(2);
    EXPECT_FALSE(page.isLeaf());
    EXPECT_FALSE(page.isIndex());
    EXPECT_EQ(page.rightChild, 4);
    const _SqlitePageCellRow cell = file.pageCellRow(page, page.cells.first());
    EXPECT_EQ(cell.leftChild, 3);
    EXPECT_EQ(cell.rowid, 300);
    EXPECT_EQ(cell.payloadSize, 0);
    EXPECT_EQ(cell.cellSize, 6);
    QList<int> leaves;
    for (const _SqliteBtreePage& leaf : file.leafs(page))
        leaves.append(leaf.pageNo);
    // Key order: the cell's left child comes before the right child, which holds the keys above
    // 300.
    EXPECT_EQ(leaves, QList<int>({3, 4}));
    QList<int> all;
    for (const _SqliteBtreePage& each : file.allBTreePages(page))
        all.append(each.pageNo);
    EXPECT_EQ(all, QList<int>({2, 3, 4}));
}

}
