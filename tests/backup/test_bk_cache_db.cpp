// The cache manifest on its own: rows, the one transaction per run, discarding it, and a damaged
// file. What the file holds is read back with the `sqlite3` command, apart from our own wrapper.
#include "BackupTestSupport.h"
#include "BkCacheDb.h"
#include "TestEnv.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {
// The committed rows as "file_name|last_date" lines, in name order.
QString committedRows(const QString& path)
{
    return QString::fromUtf8(
        backuptest::run("sqlite3", {path, "select file_name, last_date from manifest order by file_name"}))
        .trimmed();
}
}

TEST(BkCacheDb, StoresOneTimePerFileAndTellsNoRowFromATimeOfZero)
{
    const QString path = testenv::freshDir("bkcache-rows") + "/manifest.db";
    {
        BkCacheDb db(path);
        EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is opened before the first use";
        EXPECT_EQ(db.fileDateSecs("aa"), 0);
        EXPECT_EQ(db.storedFileDate("aa"), std::nullopt);
        EXPECT_TRUE(QFileInfo::exists(path));

        db.setFileDate("aa", 0);
        EXPECT_EQ(db.storedFileDate("aa"), 0) << "a stored 0 is a row";
        db.setFileDate("bb", 5);
        db.setFileDate("bb", 7);
        db.setFileDate("bb", 7);
        EXPECT_EQ(db.fileDateSecs("bb"), 7);
        db.setFileDate("cc", 1);
        db.remove("cc");
        EXPECT_EQ(db.storedFileDate("cc"), std::nullopt);
        // File ids are matched exactly, not as patterns.
        EXPECT_EQ(db.storedFileDate("a%"), std::nullopt);
        EXPECT_EQ(db.storedFileDate("AA"), std::nullopt);

        EXPECT_EQ(committedRows(path), "") << "the run's changes are committed only at its end";
    }
    EXPECT_EQ(committedRows(path), "aa|0\nbb|7");

    // A later run opens the existing file and sees the rows.
    BkCacheDb again(path);
    EXPECT_EQ(again.storedFileDate("aa"), 0);
    EXPECT_EQ(again.fileDateSecs("bb"), 7);
}

TEST(BkCacheDb, DiscardDropsTheRunsChanges)
{
    const QString path = testenv::freshDir("bkcache-discard") + "/manifest.db";
    {
        BkCacheDb first(path);
        first.setFileDate("kept", 1);
    }
    {
        BkCacheDb run(path);
        run.setFileDate("dropped", 2);
        run.setFileDate("kept", 3);
        run.remove("kept");
        run.discard();
    }
    EXPECT_EQ(committedRows(path), "kept|1");
}

TEST(BkCacheDb, ADamagedManifestCountsAsNoRowsAndNeverThrows)
{
    const QString folder = testenv::freshDir("bkcache-damaged");
    const QString junk = folder + "/manifest.db";
    backuptest::writeFile(junk, QByteArray(4096, 'x'));
    {
        BkCacheDb db(junk);
        EXPECT_EQ(db.storedFileDate("aa"), std::nullopt);
        EXPECT_NO_THROW(db.setFileDate("aa", 4));
        EXPECT_EQ(db.fileDateSecs("aa"), 0);
        EXPECT_NO_THROW(db.remove("aa"));
    }
    EXPECT_EQ(backuptest::fileBytes(junk), QByteArray(4096, 'x')) << "a file that is no database is left alone";

    // A folder in the file's place: nothing opens, every call answers "no row".
    const QString blocked = folder + "/blocked";
    QDir().mkpath(blocked);
    BkCacheDb db(blocked);
    EXPECT_EQ(db.storedFileDate("aa"), std::nullopt);
    EXPECT_NO_THROW(db.setFileDate("aa", 4));
}

TEST(BkCacheDb, CacheDirIsTheDataFoldersCacheFolderNotMade)
{
    const QDir cache = BkCacheDb::cacheDir();
    EXPECT_EQ(cache.absolutePath(), g_dataSaveDir().absoluteFilePath("cache"));
    EXPECT_FALSE(cache.exists());
}
