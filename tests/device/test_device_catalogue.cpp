// The device-backup catalogue on real files, read back through a second connection of SQLite's
// own C interface: what another process would find in "dname.sqlite".
#include "FakeDNameDb.h"

#include "QtPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFile>

#include <algorithm>
#include <map>

// Qt texts in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << text.toStdString();
}

namespace {
// A fixed moment in whole seconds, since the tests compare times as seconds since the epoch:
// kWhen.addSecs(60) has to read back from lastm as 1700000060.
const QDateTime kWhen = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
// The two names stand on either side of the length at which a name gets a prefix: kId32 is
// expected with "ab" in column p, kId31, one character shorter, with an empty p.
const QString kId32 = QStringLiteral("ab345678901234567890123456789012"); // 32 characters
const QString kId31 = QStringLiteral("cd34567890123456789012345678901"); // 31 characters

// One dname row without its key f, which becomes the map's key. rowsOf fills it from a braced
// list, so the members must stay in the order p, d, size, lastm, incl.
struct Row {
    std::string p, d;
    qint64 size = 0, lastm = 0, incl = 0;
};

// f -> row, through a connection of its own, so only committed rows show.
std::map<std::string, Row> rowsOf(const QString& path)
{
    std::map<std::string, Row> rows;
    sqlite3* db = nullptr;
    // Read-only and without the create flag, so a catalogue that was not written fails here
    // instead of being made as an empty file.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        // SQLite usually hands back a handle even when the open fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select f, p, d, size, lastm, incl from dname", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The text is copied at once because SQLite's pointer holds only until the next step
            // or the finalize.
            const auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
            rows[text(0)] = {text(1), text(2), sqlite3_column_int64(st, 3), sqlite3_column_int64(st, 4),
                sqlite3_column_int64(st, 5)};
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    // The statement goes before the connection, as sqlite3_close refuses while a statement is
    // left. After a failed prepare st is null, which finalize accepts.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Turns a listing into one line per item, name, type, size and seconds, such as "Status.plist 1 0
// 1700000004", so that a whole listing compares as one text.
QString listingText(const QList<Backup2ToolHook::DirItem>& items)
{
    QStringList lines;
    for (const Backup2ToolHook::DirItem& item : items)
        lines << QStringLiteral("%1 %2 %3 %4").arg(item.name).arg(item.type).arg(item.size).arg(item.modified.toSecsSinceEpoch());
    // The order in which items() returns its rows is not part of the check. Sorting goes by
    // character code, so "Status.plist" comes before "ab".
    std::sort(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n'));
}

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture object for each test, so the number must be static to
        // give each test another folder. The catalogue itself is only named here; the test decides
        // what creates it.
        static int runs = 0;
        path = testenv::freshDir(QStringLiteral("catalogue-%1").arg(++runs)) + "/dname.sqlite";
    }
    QString path;
};
}

TEST_F(Catalogue, NamesFrom32CharactersLieInTheSubFolderOfTheirFirstTwo)
{
    {
        // The block ends db's life before rowsOf looks: three inserts are far below kCommitEvery,
        // so the rows are expected in the file only through the closing of the catalogue.
        FakeDNameDb db;
        ASSERT_TRUE(db.open(path, nullptr));
        db.insert(kId32, "/var/mobile/a", true, kWhen);
        db.insert(kId31, "/var/mobile/b", false, kWhen);
        db.insert("Manifest.db", "", true, kWhen);
    }
    const auto rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(kId32.toStdString()).p, "ab");
    EXPECT_EQ(rows.at(kId31.toStdString()).p, "");
    EXPECT_EQ(rows.at("Manifest.db").p, "");
    EXPECT_EQ(rows.at(kId32.toStdString()).incl, 1);
    EXPECT_EQ(rows.at(kId31.toStdString()).incl, 0);
    EXPECT_EQ(rows.at(kId32.toStdString()).lastm, 1700000000);
}

TEST_F(Catalogue, ASecondInsertReplacesTheWholeRowAndUpdateSetsSizeAndTime)
{
    {
        FakeDNameDb db;
        ASSERT_TRUE(db.open(path, nullptr));
        db.insert(kId32, "/old", true, kWhen);
        // Gives the row size 1234 and time 1700000005, both of which the second insert below has
        // to wipe out.
        db.update(kId32, kWhen.addSecs(5), 1234);
        // Updating an unknown name must not create a row; the count of 1 below checks it.
        db.update("not-there", kWhen, 99);
        EXPECT_EQ(db.getDName(kId32), "/old");
        db.insert(kId32, "/new", false, kWhen.addSecs(60));
        EXPECT_EQ(db.getDName(kId32), "/new");
        EXPECT_EQ(db.getDName("not-there"), "");
    }
    const auto rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 1u);
    const Row& row = rows.at(kId32.toStdString());
    EXPECT_EQ(row.d, "/new");
    // Back to 0 from 1234: the insert put a new row in place of the old one and did not just
    // change its columns.
    EXPECT_EQ(row.size, 0);
    EXPECT_EQ(row.lastm, 1700000060);
    EXPECT_EQ(row.incl, 0);
}

TEST_F(Catalogue, TheTopLevelListsOneFolderPerPrefixThenTheShortNames)
{
    FakeDNameDb db;
    ASSERT_TRUE(db.open(path, nullptr));
    // An empty name asks for the top level, a two-character prefix for that sub-folder.
    EXPECT_TRUE(db.items("").isEmpty());
    EXPECT_TRUE(db.items("ab").isEmpty());
    db.insert(kId32, "/a", true, kWhen);
    // 2 + 29 + 1 characters: the name differs from kId32 only in its last one, so both fall into
    // folder "ab".
    db.insert("ab" + kId32.mid(2, 29) + "x", "/b", true, kWhen.addSecs(100)); // 32 characters again
    db.update(kId32, kWhen.addSecs(10), 7);
    db.insert("ef" + kId32.mid(2), "/c", false, kWhen.addSecs(3));
    db.insert("Status.plist", "", true, kWhen.addSecs(4));
    // This was the only row with prefix "ef", so the folder has to disappear from the top level
    // with it.
    db.remove("ef" + kId32.mid(2));
    db.remove("never-there");
    const qint64 t = kWhen.toSecsSinceEpoch();
    // Type 1 is a file, type 2 a folder. Folder "ab" shows size 0 and the newest time of its rows:
    // t + 100 from the second, not t + 10 from the updated kId32.
    EXPECT_EQ(listingText(db.items("")), QStringLiteral("Status.plist 1 0 %1\nab 2 0 %2").arg(t + 4).arg(t + 100));
    EXPECT_EQ(listingText(db.items("ab")),
        QStringLiteral("%1 1 7 %2\n%3 1 0 %4").arg(kId32).arg(t + 10).arg("ab" + kId32.mid(2, 29) + "x").arg(t + 100));
    EXPECT_TRUE(db.items("ef").isEmpty());
    EXPECT_TRUE(db.items("zz").isEmpty());
}

TEST_F(Catalogue, OnlyShortNamesGiveNoFolders)
{
    FakeDNameDb db;
    ASSERT_TRUE(db.open(path, nullptr));
    db.insert("Info.plist", "", true, kWhen);
    db.insert(kId31, "", true, kWhen);
    const QList<Backup2ToolHook::DirItem> top = db.items("");
    ASSERT_EQ(top.size(), 2);
    for (const auto& item : top)
        EXPECT_EQ(item.type, 1);
}

TEST_F(Catalogue, AFileWithoutTheTableOpensAndAnswersEmpty)
{
    {
        sqlite3* other = nullptr;
        // A valid SQLite file that lacks the dname table. It is closed again before the catalogue
        // opens it.
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "create table other(x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    }
    FakeDNameDb db;
    QString error;
    ASSERT_TRUE(db.open(path, &error)) << error;
    db.insert(kId32, "/a", true, kWhen);
    // Only inserts that succeed are counted, so the failed one leaves 0.
    EXPECT_EQ(db.insertCount, 0);
    db.update(kId32, kWhen, 3);
    db.remove(kId32);
    EXPECT_EQ(db.getDName(kId32), "");
    EXPECT_TRUE(db.items("").isEmpty());
    EXPECT_TRUE(db.items("ab").isEmpty());
}

TEST_F(Catalogue, ClosedUnopenableAndDamagedCataloguesAnswerEmpty)
{
    FakeDNameDb closed;
    closed.insert(kId32, "/a", true, kWhen);
    closed.update(kId32, kWhen, 3);
    closed.remove(kId32);
    EXPECT_EQ(closed.insertCount, 0);
    EXPECT_EQ(closed.getDName(kId32), "");
    EXPECT_TRUE(closed.items("").isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    QString error;
    FakeDNameDb missingFolder;
    // SQLite creates a missing file but not its missing folders, so this open must fail and fill
    // the error text; the call with a null pointer below must fail just as quietly.
    EXPECT_FALSE(missingFolder.open(path + "-nowhere/sub/dname.sqlite", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(missingFolder.open(path + "-nowhere/sub/dname.sqlite", nullptr));

    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // These bytes lack the header of a SQLite database, so the first statement that reads the file
    // fails.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    // SQLite reads a file only when asked to: whatever open says, nothing answers or fails loudly.
    FakeDNameDb damaged;
    damaged.open(path, nullptr);
    damaged.insert(kId32, "/a", true, kWhen);
    EXPECT_EQ(damaged.insertCount, 0);
    EXPECT_EQ(damaged.getDName(kId32), "");
    EXPECT_TRUE(damaged.items("").isEmpty());
}

TEST_F(Catalogue, RowsReachTheFileEveryTenThousandInserts)
{
    FakeDNameDb db;
    ASSERT_TRUE(db.open(path, nullptr));
    // Pads the number to 40 hexadecimal digits, 10000 ending in "2710". Distinct numbers give
    // distinct names, so each insert adds a row instead of replacing one.
    const auto name = [](int i) { return QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')); };
    for (int i = 1; i < FakeDNameDb::kCommitEvery; ++i)
        db.insert(name(i), "/d", false, kWhen);
    EXPECT_EQ(db.insertCount, 9999);
    // The second connection finds the table but no rows: the table must be committed before the
    // first insert's transaction, or rowsOf would report a failed select.
    EXPECT_EQ(rowsOf(path).size(), 0u);
    db.insert(name(10000), "/d", false, kWhen);
    EXPECT_EQ(rowsOf(path).size(), 10000u);
    // The next transaction is open again: a further row stays pending until the next commit.
    db.insert(name(10001), "/d", false, kWhen);
    EXPECT_EQ(rowsOf(path).size(), 10000u);
    // The count runs on over the commit and does not start again at 0.
    EXPECT_EQ(db.insertCount, 10001);
}
