// The manifest "manifest.db" of a backup cache folder: for every file the cache job copied out of
// a backup, its file id and the modification time its record had then, so that the next run
// copies only what changed.
//
// One transaction spans a whole run: the first use opens the file and begins it, the destructor
// commits it, and discard() drops it. The manifest never stops a job: reads that fail count as
// "no row" and writes that fail are dropped (the file is then copied again next time).
#pragma once

#include "Sqlite3DB.h"

#include <QDir>
#include <QString>

#include <optional>

class BkCacheDb {
public:
    // Keeps the path; opens nothing.
    explicit BkCacheDb(const QString& path);
    // Commits the transaction when the connection is open (a failure is ignored), then closes.
    ~BkCacheDb();
    BkCacheDb(const BkCacheDb&) = delete;
    BkCacheDb& operator=(const BkCacheDb&) = delete;

    // Opens on first use: the existing file read-write, else create(); then begins the run's
    // transaction. Throws std::runtime_error when the file cannot be opened or made (the next
    // call tries again) or its table cannot be made (the connection then stays open without it).
    void openCheck();
    // Makes the file and its table from the resource ":res/cache_db.sql". Throws
    // std::runtime_error with the resource's or SQLite's error text.
    void create();

    // The stored modification time of the file id; 0 when it has none or it cannot be read.
    int fileDateSecs(const QString& fileName);
    // The same, telling "no row" (or an unreadable manifest) apart from a stored time of 0.
    std::optional<int> storedFileDate(const QString& fileName);
    // Stores the time for the file id (inserts or updates its row). Failures are swallowed.
    void setFileDate(const QString& fileName, int date);
    // Deletes the file id's row. Failures are swallowed.
    void remove(const QString& fileName);
    // Closes the connection without committing: every change since it opened is dropped. A
    // cancelled or failed run calls it before deleting what it copied, so no row survives for
    // a file that is gone.
    void discard();

    const QString& filePath() const { return path; }

    // The data folder's "cache" folder (not created).
    static QDir cacheDir();

private:
    // The stored time, or nothing when the name has no row; throws what the connection throws.
    std::optional<int> queryDateThrow(const QString& fileName);

    QString path;
    Sqlite3DB db;
};
