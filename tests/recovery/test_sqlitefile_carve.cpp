// Carving of deleted records. First the rules on bytes laid out by hand (which serial types a
// column takes, where a match starts and ends, the row id, spilled records); then databases
// made by SQLite with secure_delete off, rows deleted scattered (freeblocks) and in bulk (freed
// pages), with the deleted rows' values as the answer key; and the negative controls (no
// deletes, secure_delete on) that must carve nothing that was never a row.
#include "Sqlite3File.h"
#include "SqliteCarveLayout.h"
#include "SqliteDeletedRows.h"
#include "SqliteFileSchema.h"

#include "SqliteFixture.h"
#include "TestEnv.h"
#include "WarningCounter.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <functional>

using namespace fixture;

namespace {

_SqliteCol column(const char* type, bool notNull = false, bool hasDefault = false, bool primaryKey = false)
{
    _SqliteCol c;
    c.name = QStringLiteral("c");
    c.type = QString::fromLatin1(type);
    c.notNull = notNull;
    c.hasDefault = hasDefault;
    c.primaryKey = primaryKey;
    return c;
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// ---- Which serial types a column takes ------------------------------------------------------

TEST(SqliteCarve, SerialTypeAcceptance)
{
    const qint64 top = std::numeric_limits<qint64>::min(); // 2^63 read as a signed number
    const struct {
        qint64 type;
        _SqliteCol column;
        bool accepted;
    } cases[] = {
        {0, column("INTEGER"), true},
        {0, column("TEXT", true), false},
        {0, column("TEXT", false, true), false},
        {0, column("INTEGER", false, false, true), false},
        {1, column("INTEGER"), true},
        {6, column("BIGINT"), true},
        {8, column("INTEGER"), true},
        {9, column("NUMERIC"), true},
        {4, column("REAL"), true},       // REAL counts as numeric
        {4, column("TEXT"), false},
        {4, column("BLOB"), false},
        {4, column(""), false},          // no declared type: blob affinity
        {7, column("REAL"), true},
        {7, column("DOUBLE"), true},
        {7, column("INTEGER"), true},    // numeric
        {7, column("TEXT"), false},
        {12, column("BLOB"), true},
        {40, column(""), true},
        {12, column("TEXT"), false},
        {13, column("TEXT"), true},
        {13, column("VARCHAR(20)"), true},
        {13, column("BLOB"), false},
        {13, column("INTEGER"), false},
        {10, column("TEXT", true, true, true), true},
        {11, column("BLOB", true), true},
        {top, column("INTEGER", true), true},
        {-1, column("TEXT"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sqlitefile_type_accepted(c.type, c.column), c.accepted)
            << "type " << c.type << " column " << qPrintable(c.column.type) << " flags " << c.column.notNull
            << c.column.hasDefault << c.column.primaryKey;
    }
}

// ---- Carving bytes laid out by hand ---------------------------------------------------------

// Zero bytes match a row of NULLs at every position; the callers' filters refuse those.
bool hasValues(const _SqliteFileRowData& row)
{
    for (int i = 1; i < row.values.size(); ++i) {
        if (row.values.at(i).isValid())
            return true;
    }
    return false;
}

// id INTEGER PRIMARY KEY, a TEXT, b INTEGER
QList<_SqliteCol> smallLayout(bool aHasDefault = false)
{
    return {column("INTEGER", false, false, true), column("TEXT", false, aHasDefault), column("INTEGER")};
}

// Carves `bytes` placed at page 2 offset 100 of a 512-byte file.
struct Range {
    explicit Range(const QByteArray& bytes, int pages = 3)
        : hand(512, pages)
    {
        hand.bytes.replace(hand.page(2) + 100, bytes.size(), bytes);
        length = bytes.size();
    }
    QList<_SqliteFileRowData> carve(const QList<_SqliteCol>& layout, SqliteRowFilter filter = nullptr, int extra = 0)
    {
        file.reset(new Sqlite3File(hand.save("range")));
        file->open();
        const quint8* start = file->pBegin() + hand.page(2) + 100;
        return file->recoverRows(layout, 0, file->usableSize(), start, start + length + extra, filter);
    }
    HandFile hand;
    int length = 0;
    std::unique_ptr<Sqlite3File> file;
};

TEST(SqliteCarve, ALayoutOfOneColumnWarnsOncePerCall)
{
    Range range(QByteArray(64, '\x11'));
    WarningCounter warnings;
    EXPECT_TRUE(range.carve({column("INTEGER", false, false, true)}).isEmpty());
    EXPECT_EQ(warnings.count("tbCols size < 2."), 1);
    EXPECT_TRUE(range.file->recoverFreeBlockRowsRaw({column("INTEGER")}, 0, 2, 0, nullptr).isEmpty());
    EXPECT_EQ(warnings.count("tbCols size < 2."), 2);
}

TEST(SqliteCarve, EmptyAndReversedRangesGiveNothing)
{
    Range range(hex("0001" "05"));
    range.carve(smallLayout());
    const quint8* start = range.file->pBegin() + range.hand.page(2) + 100;
    WarningCounter warnings;
    EXPECT_TRUE(range.file->recoverRows(smallLayout(), 0, 512, start, start, nullptr).isEmpty());
    EXPECT_TRUE(range.file->recoverRows(smallLayout(), 0, 512, start + 3, start, nullptr).isEmpty());
    EXPECT_TRUE(range.file->recoverRows(smallLayout(), 0, 100, start, start + 3, nullptr).isEmpty())
        << "a usable size no page can have";
    EXPECT_EQ(warnings.count("tbCols size < 2."), 0);
}

TEST(SqliteCarve, NullIsRefusedWhereTheColumnHasADefault)
{
    // a: NULL, b: the integer 5; then nothing that matches.
    const QByteArray bytes = hex("0001" "05");
    const QList<_SqliteFileRowData> plain = Range(bytes).carve(smallLayout());
    ASSERT_GE(plain.size(), 1);
    EXPECT_TRUE(sameValues(plain.first().values, {QVariant(), QVariant(), 5}))
        << qPrintable(describe(plain.first().values));
    EXPECT_EQ(plain.first().rowid, 0);

    for (const _SqliteFileRowData& row : Range(bytes).carve(smallLayout(true)))
        EXPECT_TRUE(row.values.at(1).isValid()) << "no row with a NULL where a default is declared";
}

TEST(SqliteCarve, ReservedTypesMatchAnyColumnAndReadAsNull)
{
    const QList<_SqliteFileRowData> rows = Range(hex("0a0b")).carve(smallLayout(true));
    ASSERT_GE(rows.size(), 1);
    EXPECT_TRUE(sameValues(rows.first().values, {QVariant(), QVariant(), QVariant()}));
}

TEST(SqliteCarve, TypesRunningOffTheRangeCountAsNull)
{
    // a: text of 2 bytes, then the range ends before b's type: b is NULL, the body is cut.
    const QList<_SqliteFileRowData> rows = Range(hex("11")).carve(smallLayout());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(sameValues(rows.first().values, {QVariant(), QStringLiteral(""), QVariant()}))
        << qPrintable(describe(rows.first().values));
}

TEST(SqliteCarve, ARefusedRowLetsTheSlideGoOnOneByteLater)
{
    // Two overlapping matches: at byte 0 (a: NULL, b: 0x11 = text?) no; "00 01 11 05": at 0,
    // a = NULL and b = type 1 with body 0x11; at 1 nothing; at 2 a = "" ... b = 5.
    static QList<QList<QVariant>> seen;
    seen.clear();
    const SqliteRowFilter refuseFirst = [](const _SqliteFileRowData& row) {
        seen.append(row.values);
        return seen.size() > 1;
    };
    const QList<_SqliteFileRowData> rows = Range(hex("0001" "1105")).carve(smallLayout(), refuseFirst);
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(sameValues(seen.at(0), {QVariant(), QVariant(), 0x11})) << qPrintable(describe(seen.at(0)));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(sameValues(rows.first().values, seen.at(1)));
    for (const _SqliteFileRowData& row : rows)
        EXPECT_FALSE(row.values.first().isValid()) << "column 0 is always NULL";
}

TEST(SqliteCarve, TheRowidComesFromAnIntactCellHeader)
{
    const QList<QVariant> values = {QVariant(), QStringLiteral("hello"), 77};
    const QByteArray rec = record(values);
    const QByteArray cell = varint(rec.size()) + varint(300) + rec;
    // Bytes in front of the cell belong to something else. A verified cell is passed over
    // whole, so nothing inside it is tried.
    QList<_SqliteFileRowData> rows = Range(hex("ffff") + cell).carve(smallLayout());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(sameValues(rows.first().values, values));
    EXPECT_EQ(rows.first().rowid, 300);

    // A payload size that does not agree with the record: no rowid. Unverified matches let the
    // slide go on one byte later (the last byte matches by chance as a text with b off the end).
    QByteArray wrong = cell;
    wrong[0] = char(wrong[0] + 1);
    rows = Range(wrong).carve(smallLayout());
    ASSERT_GE(rows.size(), 1);
    EXPECT_TRUE(sameValues(rows.first().values, values));
    EXPECT_EQ(rows.first().rowid, 0);

    // The first four bytes overwritten by a freeblock header: the values survive, not the rowid.
    QByteArray freed = cell;
    freed.replace(0, 4, hex("00000000"));
    rows = Range(freed.mid(4)).carve(smallLayout());
    ASSERT_GE(rows.size(), 1);
    EXPECT_TRUE(sameValues(rows.first().values, values));
    EXPECT_EQ(rows.first().rowid, 0);
}

// Chance bytes in front of a record (here stale cell pointers 0x71 0x00: a text of 50 bytes,
// then NULLs) match first and cover the record's start; the record is found all the same.
TEST(SqliteCarve, AChanceMatchDoesNotHideTheRecordBehindIt)
{
    const QList<QVariant> values = {QVariant(), QStringLiteral("behind"), 4242};
    const QByteArray bytes = hex("0071" "0000") + record(values).mid(2);
    const QList<_SqliteFileRowData> rows = Range(bytes).carve(smallLayout());
    bool found = false;
    for (const _SqliteFileRowData& row : rows)
        found = found || sameValues(row.values, values);
    EXPECT_TRUE(found);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_FALSE(sameValues(rows.first().values, values)) << "the chance match comes first";
}

// A record too long for a 512-byte page: its first overflow page number follows the local part
// (local size by the file format's rule), the rest lies on pages 3 and 4.
struct SpilledRecord {
    SpilledRecord()
    {
        values = {QVariant(), text(5, 1100), 9};
        const QByteArray rec = record(values);
        const qint64 local = 16 + (rec.size() - 16) % 508; // M = 39 - 23; K = M + (P - M) % (U - 4)
        const qint64 localPart = local <= 477 ? local : 16;
        cell = varint(rec.size()) + varint(12) + rec.left(localPart) + hex("00000003");
        overflow = rec.mid(localPart);
    }
    void place(HandFile& hand, int first = 3, int second = 4) const
    {
        hand.bytes.replace(hand.page(2) + 60, cell.size(), cell);
        put32(hand.bytes, hand.page(2) + 60 + cell.size() - 4, first);
        put32(hand.bytes, hand.page(first), second);
        hand.bytes.replace(hand.page(first) + 4, 508, overflow.left(508));
        put32(hand.bytes, hand.page(second), 0);
        hand.bytes.replace(hand.page(second) + 4, overflow.size() - 508, overflow.mid(508));
    }
    QList<QVariant> values;
    QByteArray cell;
    QByteArray overflow;
};

TEST(SqliteCarve, ASpilledRecordFollowsItsOverflowChain)
{
    SpilledRecord spilled;
    HandFile hand(512, 5);
    spilled.place(hand);
    Sqlite3File file(hand.save("spilled"));
    file.open();
    const quint8* start = file.pBegin() + hand.page(2) + 60;
    const QList<_SqliteFileRowData> rows =
        file.recoverRows(smallLayout(), 0, 512, start, start + spilled.cell.size(), nullptr);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(sameValues(rows.first().values, spilled.values)) << qPrintable(describe(rows.first().values));
    EXPECT_EQ(rows.first().rowid, 12);

    // Cut before the overflow page number: the position is refused (other positions inside
    // the text may still match by chance).
    for (const _SqliteFileRowData& row :
         file.recoverRows(smallLayout(), 0, 512, start, start + spilled.cell.size() - 1, nullptr))
        EXPECT_NE(row.rowid, 12);
}

TEST(SqliteCarve, BadOverflowNumbersRefuseOrShortenTheRecord)
{
    const struct {
        const char* name;
        int first;
        int second;
        bool found;
        bool complete;
    } cases[] = {
        {"first page past the file", 9, 4, false, false},
        {"first page 0", 0, 4, false, false},
        {"second page past the file: the first is no overflow page", 3, 99, true, false},
        {"chain loops back to itself", 3, 3, true, false},
    };
    for (const auto& c : cases) {
        SpilledRecord spilled;
        HandFile hand(512, 5);
        spilled.place(hand, 3, 4);
        put32(hand.bytes, hand.page(2) + 60 + spilled.cell.size() - 4, c.first);
        put32(hand.bytes, hand.page(3), c.second);
        Sqlite3File file(hand.save("overflow"));
        file.open();
        const quint8* start = file.pBegin() + hand.page(2) + 60;
        const QList<_SqliteFileRowData> rows =
            file.recoverRows(smallLayout(), 0, 512, start, start + spilled.cell.size(), nullptr);
        bool found = false;
        bool complete = false;
        for (const _SqliteFileRowData& row : rows) {
            if (row.rowid == 12) {
                found = true;
                complete = sameValues(row.values, spilled.values);
            }
        }
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
}

TEST(SqliteCarve, FreeSpaceOfALeafPage)
{
    // Page 2: a table leaf with one live cell at 400, a freeblock at 300 holding a freed record,
    // and a freed record in the unallocated area.
    HandFile hand(512, 3);
    hand.btreePage(2, 13);
    const qint64 page = hand.page(2);
    const QList<QVariant> inFree = {QVariant(), QStringLiteral("freeblock"), 1234};
    const QList<QVariant> inGap = {QVariant(), QStringLiteral("gap"), 99};
    const QList<QVariant> live = {QVariant(), QStringLiteral("live"), 5};
    const QByteArray liveCell = varint(record(live).size()) + varint(1) + record(live);
    hand.bytes.replace(page + 400, liveCell.size(), liveCell);
    put16(hand.bytes, page + 3, 1);
    put16(hand.bytes, page + 5, 300); // cell content starts at the freeblock
    put16(hand.bytes, page + 8, 400);
    const QByteArray freed = record(inFree);
    put16(hand.bytes, page + 1, 300);
    put16(hand.bytes, page + 300, 0);
    put16(hand.bytes, page + 302, 4 + freed.size());
    hand.bytes.replace(page + 304, freed.size() - 1, freed.mid(1));
    const QByteArray gapCell = varint(record(inGap).size()) + varint(2) + record(inGap);
    hand.bytes.replace(page + 200, gapCell.size(), gapCell);
    Sqlite3File file(hand.save("leaf"));
    file.open();

    const QList<_SqliteFileRowData> rows = file.recoverFreeBlockRows(smallLayout(), 0, file.btreePage(2), hasValues);
    // Zero bytes in front of the gap's cell can match by chance; the real records must be
    // there, the gap's (with the rowid of its intact cell header) before the freeblock's.
    int gapAt = -1;
    int freeAt = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (sameValues(rows.at(i).values, inGap) && gapAt < 0) {
            gapAt = i;
            EXPECT_EQ(rows.at(i).rowid, 2);
        }
        if (sameValues(rows.at(i).values, inFree) && freeAt < 0) {
            freeAt = i;
            EXPECT_EQ(rows.at(i).rowid, 0) << "a freeblock header covers its cell header";
        }
    }
    EXPECT_GE(gapAt, 0);
    EXPECT_GT(freeAt, gapAt);

    // An interior page has no free space to carve; page 1's database header is never carved.
    hand.bytes[page] = char(5);
    Sqlite3File interior(hand.save("interior"));
    interior.open();
    EXPECT_TRUE(interior.recoverFreeBlockRows(smallLayout(), 0, interior.btreePage(2), nullptr).isEmpty());
    EXPECT_TRUE(interior.recoverFreeBlockRows(smallLayout(), 0, interior.btreePage(1), hasValues).isEmpty());
}

TEST(SqliteCarve, RawPagesOutsideTheFileGiveNothing)
{
    HandFile hand(512, 3);
    hand.bytes.replace(hand.page(3) + 10, 3, hex("110105"));
    Sqlite3File file(hand.save("raw"));
    file.open();
    EXPECT_FALSE(file.recoverFreeBlockRowsRaw(smallLayout(), 0, 3, 0, nullptr).isEmpty());
    EXPECT_TRUE(file.recoverFreeBlockRowsRaw(smallLayout(), 0, 0, 0, nullptr).isEmpty());
    EXPECT_TRUE(file.recoverFreeBlockRowsRaw(smallLayout(), 0, 4, 0, nullptr).isEmpty());
    EXPECT_TRUE(file.recoverFreeBlockRowsRaw(smallLayout(), 0, 3, -1, nullptr).isEmpty());
    EXPECT_TRUE(file.recoverFreeBlockRowsRaw(smallLayout(), 0, 3, 1 << 30, nullptr).isEmpty());
}

// ---- Databases made by SQLite ---------------------------------------------------------------

enum class Deletes { None, Scattered, Bulk, Both };

struct Scenario {
    const char* name;
    int pageSize;
    int reserved;
    bool secureDelete;
    Deletes deletes;
};

void PrintTo(const Scenario& scenario, std::ostream* os)
{
    *os << scenario.name;
}

const char* kSchema =
    "CREATE TABLE m(id INTEGER PRIMARY KEY, guid TEXT NOT NULL, body TEXT, date INTEGER, "
    "flags INTEGER DEFAULT 0, data BLOB, r REAL DEFAULT NULL)";

QList<_SqliteCol> messageLayout()
{
    return {column("INTEGER", false, false, true), column("TEXT", true), column("TEXT"), column("INTEGER"),
            column("INTEGER", false, true), column("BLOB"), column("REAL")};
}

QList<QVariant> messageValues(int k)
{
    const int length = k % 61 == 0 ? 2500 : 5 + (k * 37) % 160;
    const QVariant data = k % 4 == 0 ? QVariant() : QVariant(blob(k, k % 9));
    return {QStringLiteral("guid-%1").arg(k, 5, 10, QLatin1Char('0')), text(k, length), qlonglong(600000000) + k * 77,
            k % 3, data, k * 0.5 + 0.25};
}

class CarveFixture : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        const Scenario& s = GetParam();
        path = testenv::freshDir(QString::fromLatin1(s.name)) + "/m.db";
        TestDb db(path, {s.pageSize, s.reserved, s.secureDelete});
        db.exec(kSchema);
        db.exec("BEGIN");
        for (int k = 1; k <= 600; ++k) {
            db.run("INSERT INTO m(id, guid, body, date, flags, data, r) VALUES(?, ?, ?, ?, ?, ?, ?)",
                   QList<QVariant>{k} + messageValues(k));
            inserted[k] = messageValues(k);
        }
        db.exec("COMMIT");
        const bool scattered = s.deletes == Deletes::Scattered || s.deletes == Deletes::Both;
        const bool bulk = s.deletes == Deletes::Bulk || s.deletes == Deletes::Both;
        for (int k = 1; k <= 600; ++k) {
            if ((scattered && k % 7 == 3) || (bulk && k >= 300 && k <= 450))
                deleted.insert(k);
        }
        if (scattered)
            db.exec("DELETE FROM m WHERE id % 7 = 3");
        if (bulk)
            db.exec("DELETE FROM m WHERE id BETWEEN 300 AND 450");
        for (const SqlRow& row : db.rows("SELECT id, guid, body, date, flags, data, r FROM m"))
            live.append(row.values);
        db.close();

        file.reset(new Sqlite3File(path));
        file->open();
        for (const _SqliteMasterRow& entry : g_rawSqliteMaster(*file))
            rootPage = entry.name == "m" ? int(entry.rootPage) : rootPage;
        found = g_findDeletedRows(*file, messageLayout(), rootPage);
    }

    // Deleted rows whose whole record SQLite left in the file: these must all be found.
    QList<int> intactDeletedRows() const
    {
        const QByteArray bytes = readFile(path);
        const int maxLocal = file->usableSize() - 35;
        QList<int> intact;
        for (const int k : deleted) {
            // From column 1's serial type on: a freeblock header may cover the bytes before.
            const QByteArray rec = record(QList<QVariant>{QVariant()} + inserted.value(k));
            if (rec.size() <= maxLocal && bytes.contains(rec.mid(2)))
                intact.append(k);
        }
        return intact;
    }

    QString path;
    QHash<int, QList<QVariant>> inserted;
    QSet<int> deleted;
    QList<QList<QVariant>> live;
    std::unique_ptr<Sqlite3File> file;
    int rootPage = 0;
    QList<_SqliteDeletedRow> found;
};

TEST_P(CarveFixture, LiveRowsAreNeverReported)
{
    for (const _SqliteDeletedRow& f : found) {
        EXPECT_FALSE(f.row.values.first().isValid());
        for (const QList<QVariant>& row : live) {
            EXPECT_FALSE(sameValues(f.row.values.mid(1), row)) << qPrintable(describe(row));
        }
    }
}

TEST_P(CarveFixture, EveryIntactDeletedRowIsFoundWithItsValues)
{
    const QList<int> intact = intactDeletedRows();
    if (!deleted.isEmpty() && !GetParam().secureDelete) {
        EXPECT_GE(intact.size(), deleted.size() / 3) << "the fixture should leave many deleted rows in the file";
    }
    for (const int k : intact) {
        bool match = false;
        for (const _SqliteDeletedRow& f : found)
            match = match || sameValues(f.row.values.mid(1), inserted.value(k));
        EXPECT_TRUE(match) << "deleted row " << k << " not found";
    }
}

TEST_P(CarveFixture, RecoveredRowidsAreRight)
{
    QHash<QString, int> byGuid;
    for (auto it = inserted.cbegin(); it != inserted.cend(); ++it)
        byGuid[it.value().first().toString()] = it.key();
    int withRowid = 0;
    for (const _SqliteDeletedRow& f : found) {
        if (f.row.rowid == 0)
            continue;
        ++withRowid;
        EXPECT_TRUE(deleted.contains(int(f.row.rowid))) << f.row.rowid;
        const QString guid = f.row.values.at(1).toString();
        if (byGuid.contains(guid)) {
            EXPECT_EQ(f.row.rowid, byGuid.value(guid)) << qPrintable(guid);
        }
    }
    if (GetParam().deletes == Deletes::Bulk && !GetParam().secureDelete) {
        EXPECT_GT(withRowid, 0) << "cells of freed pages keep their rowids";
    }
}

TEST_P(CarveFixture, NegativeControlsCarveNothingThatWasNeverARow)
{
    const Scenario& s = GetParam();
    if (s.deletes == Deletes::None) {
        EXPECT_TRUE(found.isEmpty()) << found.size() << " records carved without a delete";
        return;
    }
    if (!s.secureDelete)
        GTEST_SKIP() << "free space of a database without secure_delete holds fragments as well";
    // secure_delete zeroes what a delete frees; what is left are copies SQLite made while it
    // moved cells, each of them the remains of a row that was inserted.
    QSet<QString> guids;
    for (const QList<QVariant>& values : inserted)
        guids.insert(values.first().toString());
    for (const _SqliteDeletedRow& f : found)
        EXPECT_TRUE(guids.contains(f.row.values.at(1).toString())) << qPrintable(describe(f.row.values));
    EXPECT_LE(found.size(), deleted.size() / 20);
}

TEST_P(CarveFixture, SourcesFollowHowTheRowsWereDeleted)
{
    const Scenario& s = GetParam();
    QSet<QString> sources;
    for (const _SqliteDeletedRow& f : found)
        sources.insert(QString::fromLatin1(g_deletedRowSourceName(f.source)));
    if (s.deletes == Deletes::None) {
        EXPECT_TRUE(sources.isEmpty()) << "without a delete there are no freeblocks or freed pages to carve";
        return;
    }
    if (s.secureDelete) {
        // secure_delete zeroes a page before it goes to the freelist, so no cell survives there;
        // only stale copies in a live page's free space may be carved.
        EXPECT_FALSE(sources.contains("freelist-cell")) << "secure_delete leaves no cells on the freelist";
        return;
    }
    if (s.deletes != Deletes::Bulk) {
        EXPECT_TRUE(sources.contains("page-free")) << "scattered deletes leave freeblocks";
    }
    if (s.deletes != Deletes::Scattered) {
        EXPECT_TRUE(sources.contains("freelist-cell")) << "bulk deletes free whole pages";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deletes, CarveFixture,
    ::testing::Values(Scenario{"scattered_1024", 1024, 0, false, Deletes::Scattered},
                      Scenario{"scattered_4096", 4096, 0, false, Deletes::Scattered},
                      Scenario{"scattered_512_reserved", 512, 32, false, Deletes::Scattered},
                      Scenario{"bulk_1024", 1024, 0, false, Deletes::Bulk},
                      Scenario{"bulk_4096", 4096, 0, false, Deletes::Bulk},
                      Scenario{"both_2048_reserved", 2048, 24, false, Deletes::Both},
                      Scenario{"both_65536", 65536, 0, false, Deletes::Both},
                      Scenario{"none_4096", 4096, 0, false, Deletes::None},
                      Scenario{"none_1024", 1024, 0, true, Deletes::None},
                      Scenario{"secure_1024", 1024, 0, true, Deletes::Both},
                      Scenario{"secure_4096", 4096, 0, true, Deletes::Both}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(SqliteCarveDatabase, ADeletedLongRowComesBackWhole)
{
    // A freelist trunk exists before the delete, so the freed overflow pages become its leaves
    // and keep their bytes (a page that becomes a trunk is overwritten).
    const QString path = testenv::freshDir("long") + "/m.db";
    TestDb db(path, {1024, 0, false});
    db.exec(kSchema);
    db.exec("CREATE TABLE scratch(x)");
    for (int k = 0; k < 20; ++k)
        db.run("INSERT INTO scratch VALUES(?)", {blob(k, 900)});
    db.exec("DROP TABLE scratch");
    QList<QVariant> longRow = messageValues(7);
    longRow[1] = text(99, 3800);
    db.run("INSERT INTO m(id, guid, body, date, flags, data, r) VALUES(?, ?, ?, ?, ?, ?, ?)", QList<QVariant>{7} + longRow);
    for (int k = 8; k < 14; ++k)
        db.run("INSERT INTO m(id, guid, body, date, flags, data, r) VALUES(?, ?, ?, ?, ?, ?, ?)",
               QList<QVariant>{k} + messageValues(k));
    db.exec("DELETE FROM m WHERE id = 7");
    db.close();

    Sqlite3File file(path);
    file.open();
    int root = 0;
    for (const _SqliteMasterRow& entry : g_rawSqliteMaster(file))
        root = entry.name == "m" ? int(entry.rootPage) : root;
    int matches = 0;
    for (const _SqliteDeletedRow& f : g_findDeletedRows(file, messageLayout(), root)) {
        if (sameValues(f.row.values.mid(1), longRow)) {
            ++matches;
            EXPECT_STREQ(g_deletedRowSourceName(f.source), "page-free");
        } else {
            ADD_FAILURE() << "unexpected record " << qPrintable(describe(f.row.values));
        }
    }
    EXPECT_EQ(matches, 1);
}

}
