// The device-backup catalogue "dname.sqlite": one row for every file the phone sent during a
// device backup, kept on disk or not. The faked hook answers the phone's folder listings from
// it at the next backup, so the phone takes its earlier backup as complete and sends only what
// changed; it also gives back a file's device-side name when only its stored name is known.
//
// A phone backs up hundreds of thousands of files: the rows share one transaction, committed
// every kCommitEvery inserts and when the catalogue is destroyed, and the folder column is
// indexed so that listing one sub-folder does not scan the table.
//
// Only open() reports a failure. Every row operation and listing swallows its failures (a
// damaged or foreign file gives empty answers); values are always bound, never put into SQL.
//
// Threads: one at a time (the backup job's while it runs; the destructor may run on the GUI
// thread afterwards).
#pragma once

#include "Backup2ToolHook.h"
#include "Sqlite3DB.h"

#include <QDateTime>
#include <QList>
#include <QString>

class FakeDNameDb : public Sqlite3DB
{
public:
    static constexpr qint64 kCommitEvery = 10000;

    FakeDNameDb();
    // Commits the pending rows when open (a failure is ignored).
    ~FakeDNameDb() override;

    // True at once when open. Opens an existing file read-write, or creates it with its table and
    // index; then begins the transaction every row operation runs in. False with the failure's
    // text in `error` (when given). Whether an existing file holds the table is not checked.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return handle != nullptr; }

    // Replaces any row of `f` (size back to 0): the name in the backup folder, the name on the
    // phone, whether the file is kept on disk, and when.
    void insert(const QString& f, const QString& d, bool incl, const QDateTime& lastm);
    void update(const QString& f, const QDateTime& lastm, qint64 size);
    void remove(const QString& f);
    // The device-side name of `f`; empty when unknown or on any failure.
    QString getDName(const QString& f);
    // The listing of one sub-folder (a two-character prefix) as files; for the empty prefix
    // first one folder per prefix, dated by its newest row, then the short-named files.
    QList<Backup2ToolHook::DirItem> items(const QString& p);
    // The same with each file's device-side name beside it (empty for the folders), for a
    // caller that decides on every entry: one query in place of one per entry.
    struct Entry {
        Backup2ToolHook::DirItem item;
        QString d;
    };
    QList<Entry> entries(const QString& p);

    // The sub-folder of a stored name: its first two characters from 32 characters on, else "".
    static QString prefixOf(const QString& f);

    qint64 insertCount = 0;
};
