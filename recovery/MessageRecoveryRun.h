// The frame that the recoveries of deleted messages (the iOS 6+ and the iOS 5 reader) share: one
// run over the raw file of a reader's message database, storing what it salvages in the reader's
// recycle store inside one edit.
//
// A run, in this order:
//   MessageRecoveryRun run(reader, reader.recycleDatabase, reader.fileRelayDir, reader.iosDbPath, form);
//   run.begin();                 // live open, WAL checkpoint, file read, store edit begun
//   run.walkFreelist(cell);      // phase A: the cells of table leaves that went to the freelist
//   if (run.noteLiveTable("message"))
//       run.carvePages(carve);   // phase B: every noted page, with progress
//   run.commit();
//
// The checkpoint goes through the reader's own read-write connection and so writes the database
// file (the WAL's pages move into it), and opening a reader writes it too. A run therefore only
// ever works on the program's cached copy of a phone's database: the constructor refuses any
// file but "var/mobile/Library/SMS/sms.db" below the reader's own "file-relay" folder (links
// resolved), so a reader pointed at a user's backup or at a file elsewhere is refused before
// anything is opened. Callers build the reader on a cache folder (itunes_cache/..., ios_cache/...
// or, in tools and tests, a folder laid out the same way) holding a copy.
//
// Failures: everything throws std::runtime_error (or the wrapper's error) with a text for the
// user. A failure before begin() has begun the edit leaves the store untouched; a failure after
// it rolls the edit back when the run is destroyed, so a half run is never committed by the
// store's next unrelated commit. A cancel is no failure: phase A and B end early and commit()
// keeps what was stored before it.
//
// Threads: the caller's. The form, when given, gets progress only through invokeUpdateProgress
// and its `cancelled` flag is read without a lock. Nobody else may use the two connections
// during the run.
#pragma once

#include "Sqlite3File.h"

#include <QDir>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class AbsDb;
class JobReport;

// Throws std::runtime_error unless `dbPath` is the existing file
// fileRelayDir/var/mobile/Library/SMS/sms.db, compared after resolving links.
void g_checkRecoveryCopy(const QDir& fileRelayDir, const QString& dbPath);

class MessageRecoveryRun {
public:
    // `live` is the reader (its openCheck opens the database read-write), `store` its recycle
    // store; both must outlive the run. Checks the path (g_checkRecoveryCopy); opens nothing.
    MessageRecoveryRun(AbsDb& live, AbsDb& store, const QDir& fileRelayDir, const QString& dbPath,
                       JobReport* progress);
    // Rolls back an edit that commit() did not end (after an exception); never throws.
    ~MessageRecoveryRun();
    MessageRecoveryRun(const MessageRecoveryRun&) = delete;
    MessageRecoveryRun& operator=(const MessageRecoveryRun&) = delete;

    // Opens the live database, runs "PRAGMA wal_checkpoint(PASSIVE);" on it (a failure is
    // ignored: the file is then read as it stands), reads the file (Sqlite3File::open and its
    // errors) and begins the store's edit.
    void begin();

    const Sqlite3File& file() const { return sqliteFile; }
    // True when a form is given and cancelled.
    bool cancelled() const;

    // Phase A. Walks the freelist trunk chain (it ends at a page outside the file or at a trunk
    // already visited); notes each trunk; for each of its leaf page numbers inside the file, a
    // page that is no b-tree page is noted, a b-tree page gives its leaf pages (itself when it is
    // one), each noted, and each cell of a table leaf (type 13) among them is decoded and handed
    // to `cell` with the cell's rowid. Ends early on a cancel, tested before each trunk, each leaf
    // page number and each leaf page. Every page is taken in once: a leaf page number that an
    // earlier one (or the walk under it) already took in is passed over unread, so a leaf that
    // two freelist pages lead to is decoded once.
    void walkFreelist(const std::function<void(const _SqliteFileRowData& row, qint64 cellRowid)>& cell);

    // Notes the leaf pages of the live table, in key order, after the pages of phase A (one that
    // phase A noted keeps its place). Its root page comes from the live database's sqlite_master
    // (the name bound as a parameter); false, with nothing noted, when the schema has no such table.
    bool noteLiveTable(const QString& table);

    // Phase B: every noted page in the order noted, each once. Before each one: on
    // a cancel phase B ends; otherwise the form gets an empty status, the percent i / n * 100
    // truncated (i counted from 1, so the last page gives 100) and an empty progress text. Then
    // `carve` gets the page parsed as a b-tree page; it returns false to end phase B (a cancel
    // seen inside it).
    void carvePages(const std::function<bool(const _SqliteBtreePage& page)>& carve);

    // The records one layout finds on a page: the unallocated area and freeblocks of a b-tree
    // page, the whole page when it is no b-tree page (Sqlite3File's carving, column 0 the row-id
    // alias, the filter applied).
    QList<_SqliteFileRowData> carve(const _SqliteBtreePage& page, const QList<_SqliteCol>& layout,
                                    SqliteRowFilter filter) const;

    // The pages noted so far, each once, in the order first noted.
    const QList<int>& pages() const { return pageList; }

    // Commits the store's edit. Call it at the end of a run, also after a cancel.
    void commit();

private:
    // Appends the page to pageList unless it is noted already: a page is carved once however
    // often a (crafted) file leads to it.
    void note(int pageNo);

    AbsDb& live;
    AbsDb& store;
    JobReport* progress;
    Sqlite3File sqliteFile;
    QList<int> pageList;
    QSet<int> notedPages;
    bool editBegun = false;
};
