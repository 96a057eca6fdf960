// The transfer database builder: copies the phone's cached message database (iOS 6+ schema),
// rebuilds the copy so that the phone's own messages and the chosen ones stand interleaved in
// time order under fresh message row ids, and lists what the merge job
// (IOSMergeWAFiles2iTunesBKThread) is to write into the backup: the rebuilt database and the
// attachment files of the chosen messages. Nothing is written to the phone or the backup here.
//
// The copy is "<sms.db path><Unix seconds>" beside the cached database. A chosen message whose
// guid the phone has is written as the phone's row (all columns) at whichever place sorts first;
// messages of unknown chats are skipped (counted); only such messages is an error. The phone's
// rows are read one by one from the cached file, so memory grows by a few bytes per message.
// The phone's delete triggers may record the emptying in its sync tables: they are emptied again
// before the commit. The copy is handed on checkpointed (no "-wal" left).
//
// It reports through a JobReport (see JobReport.h): status "Saving SMS to iPhone...", progress
// to 99 percent, success without a text. A failure or a cancel (read before every message)
// removes the copy with its "-wal", "-shm" and "-journal"; `items` then stays empty.
#pragma once

#include "IOSMergeWAFiles2iTunesBKThread.h"
#include "_CountryInfo.h"

#include <QList>
#include <QString>
#include <QThread>

class IOS6MessageDb;
class JobReport;
struct _MsgMessage;

// One entry of the rebuild's order.
struct _MsgInsertData {
    qint64 key = 0; // the phone row's rowid, or the chosen message's sourceRowId
    int date = 0; // Date21 seconds
    const _MsgMessage* payload = nullptr; // the chosen message; null for a phone row (read by key)
    bool isExisting = false; // a row of the phone's database
    bool isRecycled = false;
};

// Close keys with close dates go by key (rows written one after the other keep their order),
// everything else by date; on a tie the phone's row first. Not transitive: sort with g_safeSort.
bool compareInsertDataLess(const _MsgInsertData& left, const _MsgInsertData& right);

class IOS6RestoreMessagesThread : public QThread {
    Q_OBJECT
public:
    // `messages` (and what they point to) and `sourceDb` must outlive the job; the job closes
    // the source's connection and reads its file.
    IOS6RestoreMessagesThread(const _CountryInfo& country, const QList<_MsgMessage*>& messages,
        IOS6MessageDb* sourceDb, JobReport& progress, QObject* parent = nullptr);

    // Filled by a successful run, read after the thread has ended.
    QList<IOSMergeWAFiles2iTunesBKThread::_Item> items;
    _CountryInfo country;
    const QList<_MsgMessage*>& messages;
    IOS6MessageDb* sourceDb;
    JobReport* progress;
    int skippedCount = 0; // chosen messages of unknown chats
    int restoredCount = 0; // chosen messages taken into the rebuild

    // The rebuilt database; empty until a run made it.
    QString copyPath() const { return m_copyPath; }

protected:
    void run() override;

private:
    void rebuildThrow(IOS6MessageDb& work, QList<const _MsgMessage*>& withAttachments);
    void listItems(const QList<const _MsgMessage*>& withAttachments);
    void removeCopy();

    QString m_copyPath;
};
