// The raw reader against libsqlite3 itself: for page sizes from 512 to 65536 bytes, with and
// without reserved bytes, every live record the reader walks (rowids and values, records that
// spill over several overflow pages) equals what SQLite returns, and the page, freelist, b-tree
// and overflow counts equal PRAGMA page_count, PRAGMA freelist_count and the dbstat table.
#include "Sqlite3File.h"
#include "SqliteFileSchema.h"

#include "SqliteFixture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <cmath>
#include <limits>

using namespace fixture;

namespace {

// One database shape the whole suite is run on: the page size, and the bytes reserved at the end
// of each page, both in bytes.
struct Layout {
    int pageSize;
    int reserved;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the parameter as "512/32"
// in failure output, instead of dumping the struct's raw bytes.
void PrintTo(const Layout& layout, std::ostream* os)
{
    *os << layout.pageSize << "/" << layout.reserved;
}

// Integers chosen to need every integer serial type, including the constants 0 and 1.
const qint64 kIntegers[] = {0, 1, -1, 127, -128, 255, 32767, -32768, 8388607, -8388608, 2147483647,
                            -2147483647 - 1, 140737488355327LL, -140737488355328LL, 4611686018427387904LL,
                            std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};

// SetUp runs before each test, so every test gets a newly written database. All that SQLite
// reports is copied into the fields there; the tests then read only the file at path and compare
// against those copies.
class OracleTest : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        const Layout layout = GetParam();
        path = testenv::freshDir(QStringLiteral("oracle-%1-%2").arg(layout.pageSize).arg(layout.reserved)) + "/t.db";
        TestDb db(path, {layout.pageSize, layout.reserved, false});
        // Column n has no declared type, so SQLite applies no conversion and keeps the integer,
        // text or NULL just as it was bound.
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB, n)");
        db.exec("CREATE INDEX t_i ON t(i)");
        // A WITHOUT ROWID table is stored as an index b-tree, whose interior cells hold records
        // too. Counting leaf cells alone would therefore fall short of count(*).
        db.exec("CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID");
        db.exec("BEGIN");
        // Long values spill over several overflow pages at every page size.
        const int big = layout.pageSize * 3 + layout.pageSize / 2;
        for (int k = 1; k <= 260; ++k) {
            // The 17 integers are taken in turn: k = 17 gives 0, k = 18 gives 1. Multiples of 19
            // get NULL.
            const QVariant i = k % 19 == 0 ? QVariant() : QVariant(qlonglong(kIntegers[k % std::size(kIntegers)]));
            QVariant r = k % 13 == 0 ? QVariant() : QVariant(k * 1.25 + 0.1);
            // Row 7 outlives the DELETE below (7 % 4 is 3), so infinity does get compared.
            if (k == 7)
                r = std::numeric_limits<double>::infinity();
            // The test for 37 comes first, so k = 185, a multiple of both 37 and 5, gets the long
            // text and not the empty one.
            const int textLength = k % 37 == 0 ? big : k % 5 == 0 ? 0 : (k * 31) % 700;
            const QVariant s = k % 17 == 0 ? QVariant() : QVariant(text(k, textLength));
            const QVariant b = k % 11 == 0 ? QVariant(blob(k, big + k)) : QVariant(blob(k, k % 23));
            const QVariant n = k % 3 == 0 ? QVariant(qlonglong(k)) : k % 3 == 1 ? QVariant(text(k + 1, 9)) : QVariant();
            // With id left out, SQLite numbers the rows 1, 2, 3 and so on, so id equals k. That
            // holds only while the far rowid goes in after the loop; inserted first, it would push
            // later ids past 2^40.
            db.run("INSERT INTO t(i, r, s, b, n) VALUES(?, ?, ?, ?, ?)", {i, r, s, b, n});
            db.run("INSERT INTO w(k, v) VALUES(?, ?)", {text(k, 12) + QString::number(k), qlonglong(k)});
        }
        // Rowids that need long varints, negative ones too (nine bytes).
        db.run("INSERT INTO t(id, i, s) VALUES(?, ?, ?)", {(qlonglong(1) << 40) + 1, 5, QStringLiteral("far")});
        // Neither special row matches the DELETE: -5 % 4 is -1 and (2^40 + 1) % 4 is 1. They
        // become the first and last rows by id.
        db.run("INSERT INTO t(id, i, s) VALUES(?, ?, ?)", {qlonglong(-5), 6, QStringLiteral("negative")});
        db.exec("COMMIT");
        // Freed cells and freed pages, so the walk has to pass over free space.
        db.exec("DELETE FROM t WHERE id % 4 = 0 OR id BETWEEN 100 AND 160");
        db.exec("DELETE FROM w WHERE v % 7 = 0");

        // Taken after the deletes. Of 262 rows, 65 have an id divisible by 4 and 61 lie in 100 to
        // 160, with 16 in both, so 152 remain. The id goes to SqlRow::rowid and the other five
        // columns to values.
        expectedRows = db.rows("SELECT id, i, r, s, b, n FROM t ORDER BY id");
        pageCount = db.scalar("PRAGMA page_count");
        freelistCount = db.scalar("PRAGMA freelist_count");
        for (const char* table : {"t", "w"})
            counts[table] = db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table));
        // The index is not partial, so it has one entry per row of t, rows with a NULL i included.
        counts["t_i"] = counts["t"];
        master = db.rows("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY rowid", false);
        // The dbstat virtual table exists only if SQLite was built with SQLITE_ENABLE_DBSTAT_VTAB.
        for (const SqlRow& row : db.rows("SELECT name, pageno, pagetype, ncell FROM dbstat", false))
            dbstat.append(row.values);
    }

    QString path;
    QList<SqlRow> expectedRows;
    QList<SqlRow> master;
    QList<QList<QVariant>> dbstat;
    qint64 pageCount = 0;
    qint64 freelistCount = 0;
    QMap<QString, qint64> counts;
};

TEST_P(OracleTest, LiveRecordsEqualSqlite)
{
    Sqlite3File file(path);
    file.open();
    const QList<_SqliteMasterRow> schema = g_rawSqliteMaster(file);
    int root = 0;
    for (const _SqliteMasterRow& entry : schema)
        root = entry.name == "t" ? int(entry.rootPage) : root;
    const QList<_SqliteFileRowData> rows = g_rawTableRows(file, root);

    // This has to be an ASSERT, because the loop uses the same k to index expectedRows.
    ASSERT_EQ(rows.size(), expectedRows.size());
    for (int k = 0; k < rows.size(); ++k) {
        const _SqliteFileRowData& row = rows.at(k);
        EXPECT_EQ(row.rowid, expectedRows.at(k).rowid);
        ASSERT_EQ(row.values.size(), 6) << "rowid " << row.rowid;
        // SQLite keeps an INTEGER PRIMARY KEY in the cell's rowid and writes NULL in the record.
        // That leading NULL is dropped below, leaving i, r, s, b, n to line up with the expected
        // values.
        EXPECT_FALSE(row.values.at(0).isValid()) << "the rowid alias is stored as NULL";
        const QList<QVariant> values = row.values.mid(1);
        EXPECT_TRUE(sameValues(values, expectedRows.at(k).values))
            << "rowid " << row.rowid << ": " << qPrintable(describe(values)) << " vs "
            << qPrintable(describe(expectedRows.at(k).values));
    }
}

TEST_P(OracleTest, SchemaAndEntryCountsEqualSqlite)
{
    Sqlite3File file(path);
    file.open();
    const QList<_SqliteMasterRow> schema = g_rawSqliteMaster(file);
    ASSERT_EQ(schema.size(), master.size());
    for (int k = 0; k < schema.size(); ++k) {
        const QList<QVariant>& expected = master.at(k).values;
        EXPECT_EQ(schema.at(k).type, expected.at(0).toString());
        EXPECT_EQ(schema.at(k).name, expected.at(1).toString());
        EXPECT_EQ(schema.at(k).tblName, expected.at(2).toString());
        EXPECT_EQ(schema.at(k).rootPage, expected.at(3).toLongLong());
        EXPECT_EQ(schema.at(k).sql, expected.at(4).toString());
        if (counts.contains(schema.at(k).name)) {
            EXPECT_EQ(g_rawBtreeEntries(file, int(schema.at(k).rootPage)), counts.value(schema.at(k).name))
                << qPrintable(schema.at(k).name);
        }
    }
}

// The last check needs b-tree, overflow and freelist pages to add up to the whole file. A database
// with auto-vacuum on also has pointer-map pages, which would break that sum.
TEST_P(OracleTest, PagesFreelistAndBtreePagesEqualSqlite)
{
    Sqlite3File file(path);
    file.open();
    EXPECT_EQ(file.pages(), pageCount);
    EXPECT_EQ(file.totalFreeListPages(), quint64(freelistCount));
    EXPECT_EQ(file.usableSize(), GetParam().pageSize - GetParam().reserved);

    // Trunks and their leaves, walked by hand, are exactly the freelist.
    QSet<int> freePages;
    for (int t = file.firstFreeTrunkPage(); t != 0; t = file.freeTrunkPage(t).nextTrunk) {
        // Stops the test if a trunk comes up twice; otherwise a looping chain would never reach 0.
        ASSERT_FALSE(freePages.contains(t));
        freePages.insert(t);
        for (const int leaf : file.freeTrunkPage(t).leafPages)
            freePages.insert(leaf);
    }
    // A page listed twice counts once in the set, so duplicates show up here as too small a size.
    EXPECT_EQ(freePages.size(), freelistCount);

    // Every b-tree page dbstat lists, with its type and cell count, and no other; overflow pages
    // as many as the cells' local sizes leave over.
    QMap<int, QString> expectedType;
    QMap<int, qint64> expectedCells;
    int expectedOverflowPages = 0;
    for (const QList<QVariant>& row : dbstat) {
        const int pageNo = row.at(1).toInt();
        if (row.at(2).toString() == "overflow") {
            ++expectedOverflowPages;
            continue;
        }
        expectedType[pageNo] = row.at(2).toString();
        expectedCells[pageNo] = row.at(3).toLongLong();
    }
    QMap<int, QString> seenType;
    int overflowPages = 0;
    // The schema table's own tree starts at page 1 and has no row in sqlite_master, so its root is
    // added by hand.
    QList<int> roots = {1};
    for (const _SqliteMasterRow& entry : g_rawSqliteMaster(file))
        roots.append(int(entry.rootPage));
    for (const int root : roots) {
        for (const _SqliteBtreePage& page : file.allBTreePages(file.btreePage(root))) {
            ASSERT_TRUE(page.isBtreePage()) << "page " << page.pageNo;
            // Fails if a page is reached twice, whether within one tree or from two roots.
            EXPECT_FALSE(seenType.contains(page.pageNo));
            seenType[page.pageNo] = page.isLeaf() ? "leaf" : "internal";
            // The default of -1 can equal no cell count, so a page that dbstat does not list fails
            // here as well.
            EXPECT_EQ(page.cells.size(), expectedCells.value(page.pageNo, -1)) << "page " << page.pageNo;
            EXPECT_FALSE(freePages.contains(page.pageNo));
            for (const quint8* cellStart : page.cells) {
                const _SqlitePageCellRow cell = file.pageCellRow(page, cellStart);
                if (cell.payloadSize > cell.localSize) {
                    const qint64 rest = cell.payloadSize - cell.localSize;
                    // Rounds up: each overflow page spends 4 bytes on the next page's number. With
                    // 512 usable bytes a page carries 508, so a rest of 508 gives 1015 / 508 = 1
                    // page and 509 gives 1016 / 508 = 2.
                    overflowPages += int((rest + file.usableSize() - 5) / (file.usableSize() - 4));
                    EXPECT_EQ(file.cellRowPayload(cell).size(), cell.payloadSize);
                }
            }
        }
    }
    // Comparing whole maps catches both pages the walk missed and pages it should not have
    // reached.
    EXPECT_EQ(seenType, expectedType);
    EXPECT_EQ(overflowPages, expectedOverflowPages);
    EXPECT_GT(overflowPages, 0) << "the fixture is meant to have overflow chains";
    // Every page is a b-tree, overflow or freelist page.
    EXPECT_EQ(seenType.size() + overflowPages + freePages.size(), pageCount);
}

TEST_P(OracleTest, LeavesComeInKeyOrder)
{
    Sqlite3File file(path);
    file.open();
    int root = 0;
    for (const _SqliteMasterRow& entry : g_rawSqliteMaster(file))
        root = entry.name == "t" ? int(entry.rootPage) : root;
    const QList<_SqliteBtreePage> leaves = file.leafs(file.btreePage(root));
    qint64 previous = std::numeric_limits<qint64>::min();
    int cells = 0;
    for (const _SqliteBtreePage& leaf : leaves) {
        for (const quint8* cell : leaf.cells) {
            const qint64 rowid = file.pageCellRow(leaf, cell).rowid;
            EXPECT_GT(rowid, previous);
            previous = rowid;
            ++cells;
        }
    }
    EXPECT_EQ(cells, expectedRows.size());
    // An interior page keeps its right-most child in the page header, not in a cell, so the walk
    // must take it after all the cells. The far rowid, the largest key, proves that it did.
    EXPECT_EQ(previous, (qint64(1) << 40) + 1) << "the right-most subtree comes last";
}

// 512/32 leaves 480 usable bytes, the least SQLite accepts, and 255 is the most the one-byte
// reserved field can hold.
INSTANTIATE_TEST_SUITE_P(PageSizes, OracleTest,
                         ::testing::Values(Layout{512, 0}, Layout{512, 32}, Layout{1024, 20}, Layout{2048, 0},
                                           Layout{4096, 0}, Layout{4096, 100}, Layout{8192, 0}, Layout{16384, 7},
                                           Layout{32768, 0}, Layout{65536, 0}, Layout{65536, 255}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             // Test names may hold only letters, digits and underscores, hence
                             // "512_32" here and not the slash used by PrintTo.
                             return std::to_string(info.param.pageSize) + "_" + std::to_string(info.param.reserved);
                         });

}
