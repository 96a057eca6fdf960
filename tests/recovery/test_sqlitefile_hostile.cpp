// Damaged and hostile files: a real database made by SQLite, then one fault put in by hand per
// case (cycles in the freelist, the overflow chains and the b-tree, numbers past the end,
// cell pointers out of the page, varints that run off, absurd header values), and files built
// from nothing. Every case must end with fewer pages, cells or values, never a crash, a hang
// or a sanitizer report (this test is meant to run under AddressSanitizer too).
#include "Sqlite3File.h"
#include "SqliteDeletedRows.h"
#include "SqliteFileSchema.h"

#include "SqliteFileExercise.h"
#include "SqliteFixture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>

using namespace fixture;

namespace {

constexpr int kPage = 512;

// The pristine file: 512-byte pages, a table over several levels with long rows on overflow
// chains, and deleted rows on the freelist and in freeblocks.
const QByteArray& baseFile()
{
    static const QByteArray bytes = [] {
        const QString path = testenv::freshDir("hostile-base") + "/base.db";
        {
            TestDb db(path, {kPage, 0, false});
            db.exec("CREATE TABLE m(id INTEGER PRIMARY KEY, guid TEXT NOT NULL, body TEXT, n INTEGER, b BLOB)");
            db.exec("BEGIN");
            for (int k = 1; k <= 400; ++k) {
                db.run("INSERT INTO m(guid, body, n, b) VALUES(?, ?, ?, ?)",
                       {QStringLiteral("g%1").arg(k), text(k, k % 40 == 1 ? 1500 : 20 + k % 50), k, blob(k, k % 5)});
            }
            db.exec("COMMIT");
            db.exec("DELETE FROM m WHERE id % 5 = 0 OR id BETWEEN 200 AND 260");
        }
        return readFile(path);
    }();
    return bytes;
}

// Facts about the pristine file, found with the reader itself.
struct Layout {
    int root = 0;
    int firstTrunk = 0;
    int interior = 0;        // an interior page of m's tree
    int leaf = 0;            // a leaf of m with a spilled cell
    qint64 spilledCell = 0;  // file offset of that cell
    int overflowPage = 0;    // its first overflow page
};

Layout layoutOf(const QByteArray& bytes)
{
    const QString path = testenv::freshDir("hostile-layout") + "/l.db";
    writeFile(path, bytes);
    Sqlite3File file(path);
    file.open();
    Layout layout;
    for (const _SqliteMasterRow& entry : g_rawSqliteMaster(file))
        layout.root = entry.name == "m" ? int(entry.rootPage) : layout.root;
    layout.firstTrunk = file.firstFreeTrunkPage();
    layout.interior = file.btreePage(layout.root).isLeaf() ? 0 : layout.root;
    for (const _SqliteBtreePage& leaf : file.leafs(file.btreePage(layout.root))) {
        for (const quint8* cellStart : leaf.cells) {
            const _SqlitePageCellRow cell = file.pageCellRow(leaf, cellStart);
            if (cell.firstOverflowPage != 0 && layout.leaf == 0) {
                layout.leaf = leaf.pageNo;
                layout.spilledCell = cellStart - file.pBegin();
                layout.overflowPage = cell.firstOverflowPage;
            }
        }
    }
    return layout;
}

qint64 at(int page, int offset = 0)
{
    return qint64(page - 1) * kPage + offset;
}

struct Case {
    const char* name;
    std::function<void(QByteArray&, const Layout&)> damage;
    // Checked on the damaged file after the exercise; may be empty.
    std::function<void(Sqlite3File&, const Layout&)> check;
};

TEST(SqliteFileHostile, BaseFileHasWhatTheCasesDamage)
{
    const Layout layout = layoutOf(baseFile());
    EXPECT_GT(layout.root, 1);
    EXPECT_GT(layout.firstTrunk, 0);
    EXPECT_GT(layout.interior, 0);
    EXPECT_GT(layout.leaf, 0);
    EXPECT_GT(layout.overflowPage, 0);
}

TEST(SqliteFileHostile, DamagedFilesNeverCrashOrHang)
{
    const Case cases[] = {
        {"pristine", [](QByteArray&, const Layout&) {}, {}},
        {"freelist trunk points to itself",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.firstTrunk), l.firstTrunk); }, {}},
        {"freelist trunk claims 2^31-1 leaves",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.firstTrunk, 4), 0x7fffffff); },
         [](Sqlite3File& f, const Layout& l) { EXPECT_EQ(f.freeTrunkPage(l.firstTrunk).leafPages.size(), kPage / 4 - 2); }},
        {"freelist trunk claims a negative count",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.firstTrunk, 4), 0x80000000); },
         [](Sqlite3File& f, const Layout& l) { EXPECT_TRUE(f.freeTrunkPage(l.firstTrunk).leafPages.isEmpty()); }},
        {"freelist leaves past the end and negative",
         [](QByteArray& b, const Layout& l) {
             put32(b, at(l.firstTrunk, 8), 0x7fffffff);
             put32(b, at(l.firstTrunk, 12), 0xffffffff);
         },
         {}},
        {"first trunk past the end", [](QByteArray& b, const Layout&) { put32(b, 32, 0x7ffffff0); }, {}},
        {"first trunk negative", [](QByteArray& b, const Layout&) { put32(b, 32, 0xffffffff); },
         [](Sqlite3File& f, const Layout&) { EXPECT_EQ(f.firstFreeTrunkPage(), -1); }},
        {"freelist count absurd", [](QByteArray& b, const Layout&) { put32(b, 36, 0xffffffff); }, {}},
        {"overflow chain loops",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.overflowPage), l.overflowPage); },
         [](Sqlite3File& f, const Layout& l) {
             const _SqlitePageCellRow cell = f.pageCellRow(f.btreePage(l.leaf), f.pBegin() + l.spilledCell);
             EXPECT_EQ(f.cellRowPayload(cell).size(), cell.localSize + f.usableSize() - 4);
         }},
        {"overflow page past the end",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.overflowPage), 0x7fffffff); }, {}},
        {"first overflow page is page 1",
         [](QByteArray& b, const Layout& l) {
             // The number sits right after the local part.
             const QString path = testenv::freshDir("hostile-ovfl") + "/o.db";
             writeFile(path, b);
             Sqlite3File file(path);
             file.open();
             const _SqlitePageCellRow cell = file.pageCellRow(file.btreePage(l.leaf), file.pBegin() + l.spilledCell);
             put32(b, (cell.payload - file.pBegin()) + cell.localSize, 1);
         },
         [](Sqlite3File& f, const Layout& l) {
             const _SqlitePageCellRow cell = f.pageCellRow(f.btreePage(l.leaf), f.pBegin() + l.spilledCell);
             EXPECT_EQ(f.cellRowPayload(cell).size(), cell.localSize);
         }},
        {"payload size 2^62",
         [](QByteArray& b, const Layout& l) {
             QByteArray huge = varint(qint64(1) << 62);
             b.replace(l.spilledCell, huge.size(), huge);
         },
         [](Sqlite3File& f, const Layout& l) {
             const _SqlitePageCellRow cell = f.pageCellRow(f.btreePage(l.leaf), f.pBegin() + l.spilledCell);
             EXPECT_LE(f.cellRowPayload(cell).size(), f.pEnd() - f.pBegin());
         }},
        {"payload size -1 (nine bytes of ff)",
         [](QByteArray& b, const Layout& l) { b.replace(l.spilledCell, 9, QByteArray(9, '\xff')); }, {}},
        {"cell pointers out of the page",
         [](QByteArray& b, const Layout& l) {
             for (int i = 0; i < 4; ++i)
                 put16(b, at(l.leaf, 8 + 2 * i), 0xfff0 + i);
         },
         [](Sqlite3File& f, const Layout& l) {
             for (const quint8* cell : f.btreePage(l.leaf).cells)
                 EXPECT_LT(cell - (f.pBegin() + at(l.leaf)), f.usableSize());
         }},
        {"cell count 65535",
         [](QByteArray& b, const Layout& l) { put16(b, at(l.leaf, 3), 0xffff); },
         [](Sqlite3File& f, const Layout& l) { EXPECT_LE(f.btreePage(l.leaf).cells.size(), (kPage - 8) / 2); }},
        {"cell content start 0 (65536) on a small page",
         [](QByteArray& b, const Layout& l) { put16(b, at(l.leaf, 5), 0); }, {}},
        {"freeblock points to itself",
         [](QByteArray& b, const Layout& l) {
             put16(b, at(l.leaf, 1), 100);
             put16(b, at(l.leaf, 100), 100);
             put16(b, at(l.leaf, 102), 0xffff);
         },
         [](Sqlite3File& f, const Layout& l) { EXPECT_EQ(f.btreePage(l.leaf).freeblocks.size(), 1); }},
        {"freeblock chain goes backwards",
         [](QByteArray& b, const Layout& l) {
             put16(b, at(l.leaf, 1), 300);
             put16(b, at(l.leaf, 300), 200);
         },
         [](Sqlite3File& f, const Layout& l) { EXPECT_EQ(f.btreePage(l.leaf).freeblocks.size(), 1); }},
        {"freeblock past the usable area",
         [](QByteArray& b, const Layout& l) { put16(b, at(l.leaf, 1), 0xfffe); },
         [](Sqlite3File& f, const Layout& l) { EXPECT_TRUE(f.btreePage(l.leaf).freeblocks.isEmpty()); }},
        {"interior page is its own child",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.interior, 8), l.interior); }, {}},
        {"interior children all the same page",
         [](QByteArray& b, const Layout& l) {
             const int cells = (quint8(b[at(l.interior, 3)]) << 8) | quint8(b[at(l.interior, 4)]);
             for (int i = 0; i < cells; ++i) {
                 const int offset = (quint8(b[at(l.interior, 12 + 2 * i)]) << 8) | quint8(b[at(l.interior, 13 + 2 * i)]);
                 put32(b, at(l.interior, offset), l.interior);
             }
         },
         {}},
        {"children past the end",
         [](QByteArray& b, const Layout& l) { put32(b, at(l.interior, 8), 0x7fffffff); }, {}},
        {"record header length huge",
         [](QByteArray& b, const Layout& l) {
             const qint64 payload = l.spilledCell + 2 + 2;
             QByteArray v = varint(qint64(1) << 40);
             b.replace(payload, v.size(), v);
         },
         {}},
        {"page size 65535 (no power of two)", [](QByteArray& b, const Layout&) { put16(b, 16, 0xffff); }, {}},
        {"page size 1024 over 512-byte pages", [](QByteArray& b, const Layout&) { put16(b, 16, 1024); }, {}},
        {"reserved bytes 255 with 65536-byte pages",
         [](QByteArray& b, const Layout&) {
             put16(b, 16, 1);
             b[20] = char(255);
         },
         {}},
        {"page types all 0xff",
         [](QByteArray& b, const Layout&) {
             for (qint64 p = kPage; p < b.size(); p += kPage)
                 b[p] = char(0xff);
         },
         {}},
        {"every byte after the header 0xff", [](QByteArray& b, const Layout&) { b.fill('\xff'); put16(b, 16, kPage); b[20] = 0; }, {}},
        {"truncated inside the last page", [](QByteArray& b, const Layout&) { b.chop(kPage - 37); },
         [](Sqlite3File& f, const Layout&) { EXPECT_EQ(f.pages() * kPage + 37, f.pEnd() - f.pBegin()); }},
        {"truncated inside page 1", [](QByteArray& b, const Layout&) { b.truncate(150); }, {}},
    };
    const Layout layout = layoutOf(baseFile());
    for (const Case& c : cases) {
        QByteArray bytes = baseFile();
        c.damage(bytes, layout);
        const QString path = testenv::freshDir("hostile") + "/damaged.db";
        writeFile(path, bytes);
        QElapsedTimer timer;
        timer.start();
        const ExerciseResult result = exerciseSqliteFile(path);
        EXPECT_LT(timer.elapsed(), 20000) << c.name;
        EXPECT_TRUE(result.opened) << c.name;
        if (c.check) {
            Sqlite3File file(path);
            file.open();
            c.check(file, layout);
        }
    }
}

// A chain of interior pages each pointing to the next, deeper than SQLite ever builds: the walk
// stops at 20 levels instead of following it down.
TEST(SqliteFileHostile, DeepTreesStopAtTwentyLevels)
{
    for (const int depth : {19, 20, 21, 40}) {
        HandFile hand(512, depth + 2);
        for (int n = 2; n <= depth; ++n) {
            hand.btreePage(n, 5);
            put32(hand.bytes, hand.page(n) + 8, n + 1);
        }
        hand.btreePage(depth + 1, 13);
        Sqlite3File file(hand.save("deep"));
        file.open();
        const QList<_SqliteBtreePage> leaves = file.leafs(file.btreePage(2));
        // Page 2 is level 1, so the leaf on page depth + 1 is level depth.
        EXPECT_EQ(leaves.size(), depth <= 20 ? 1 : 0) << depth;
        EXPECT_LE(file.allBTreePages(file.btreePage(2)).size(), 20) << depth;
    }
}

// Interior pages that point at each other in a ring: each page comes back once.
TEST(SqliteFileHostile, RingsOfPagesAreWalkedOnce)
{
    HandFile hand(512, 6);
    for (int n = 2; n <= 5; ++n) {
        hand.btreePage(n, 5);
        put16(hand.bytes, hand.page(n) + 3, 1);
        put16(hand.bytes, hand.page(n) + 12, 300);
        put32(hand.bytes, hand.page(n) + 300, 6);               // left child: the one leaf
        put32(hand.bytes, hand.page(n) + 8, n == 5 ? 2 : n + 1); // right child: the next, 5 back to 2
    }
    hand.btreePage(6, 13);
    Sqlite3File file(hand.save("ring"));
    file.open();
    const QList<_SqliteBtreePage> leaves = file.leafs(file.btreePage(2));
    ASSERT_EQ(leaves.size(), 1);
    EXPECT_EQ(leaves.first().pageNo, 6);
    QList<int> all;
    for (const _SqliteBtreePage& page : file.allBTreePages(file.btreePage(2)))
        all.append(page.pageNo);
    EXPECT_EQ(all, QList<int>({2, 6, 3, 4, 5}));

    // A visited set shared by two walks: the second visits nothing the first did.
    QSet<int> visited;
    EXPECT_EQ(file.leafs(file.btreePage(2), &visited).size(), 1);
    EXPECT_TRUE(file.leafs(file.btreePage(3), &visited).isEmpty());
}

// One page whose every position claims the same long overflow chain: the chain is copied
// once for the page, not once per position.
TEST(SqliteFileHostile, ACraftedPageCannotMakeCarvingQuadratic)
{
    const int pages = 2000;
    HandFile hand(512, pages);
    // Overflow pages 3..pages form one long chain of text bytes.
    for (int n = 3; n <= pages; ++n) {
        put32(hand.bytes, hand.page(n), n < pages ? n + 1 : 0);
        hand.bytes.replace(hand.page(n) + 4, 508, QByteArray(508, 'a'));
    }
    // Page 2: the serial types of a text of 2^20 bytes, again and again, each followed by an
    // overflow number 3 where the local-size rule puts it.
    const QByteArray types = varint(13 + 2 * (qint64(1) << 20));
    QByteArray unit = types + QByteArray(9, 'b') + QByteArray::fromHex("00000003");
    QByteArray pageBytes;
    while (pageBytes.size() + unit.size() < 500)
        pageBytes += unit;
    hand.bytes.replace(hand.page(2) + 8, pageBytes.size(), pageBytes);
    Sqlite3File file(hand.save("quadratic"));
    file.open();
    _SqliteCol key;
    key.type = "INTEGER";
    key.primaryKey = true;
    _SqliteCol body;
    body.type = "TEXT";
    QElapsedTimer timer;
    timer.start();
    const QList<_SqliteFileRowData> rows = file.recoverFreeBlockRowsRaw({key, body}, 0, 2, 0, nullptr);
    EXPECT_LT(timer.elapsed(), 5000);
    qint64 copied = 0;
    for (const _SqliteFileRowData& row : rows)
        copied += row.values.at(1).toString().size();
    EXPECT_LE(copied, qint64(pages) * 512 + 512 * 64) << "the chain is followed once for the page";
}

TEST(SqliteFileHostile, ForeignRecordsAndPointersAreRefused)
{
    HandFile hand(512, 3);
    Sqlite3File file(hand.save("foreign"));
    file.open();
    const QByteArray elsewhere(64, '\x11');
    const quint8* outside = reinterpret_cast<const quint8*>(elsewhere.constData());
    EXPECT_EQ(file.pageCellRow(file.btreePage(1), outside).payloadSize, 0);
    _SqlitePageCellRow forged;
    forged.payloadSize = 40;
    forged.localSize = 40;
    forged.payload = outside;
    EXPECT_TRUE(file.cellRowPayload(forged).isEmpty());
    _SqliteBtreePage page;
    page.flags = 13;
    page.pageNo = 2;
    page.pageStart = outside;
    _SqliteCol key;
    key.type = "INTEGER";
    key.primaryKey = true;
    EXPECT_TRUE(file.recoverFreeBlockRows({key, key}, 0, page, nullptr).isEmpty());
}

}
