// The transfer database builder on phone databases made by `larkspindle-probe gen-db` (dates in
// nanoseconds, and converted to seconds), with chosen messages built in code; what the rebuilt
// copy holds is read back with the sqlite3 command and checked as properties.
#include "IOS6MessageDb.h"
#include "IOS6RestoreMessagesThread.h"
#include "JobRecording.h"
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "TestEnv.h"
#include "_MsgAttachment.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"
#include "_MsgMessage.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

#include <memory>

using msgfixture::sqlite;

namespace {

// Phone row N is dated kFirstPhoneDate + (N - 1) * 60, so the rows cover 299 minutes: row 100 lies
// 99 * 60 seconds after the first and row 151 lies 150 * 60 after it. The chosen dates below are
// worked out from this.
constexpr int kPhoneMessages = 300;
// gen-db dates: 2019-01-01 (Date21 567993600) plus a minute per message.
constexpr int kFirstPhoneDate = 567993600 + 60;

QString phoneCache(const QString& name, bool secondDates)
{
    const QDir folder(testenv::freshDir(name));
    const QString db = msgfixture::smsDbPath(folder);
    QDir().mkpath(QFileInfo(db).absolutePath());
    const probetest::ProbeRun made = probetest::run(LARK_PROBE,
        {"gen-db", db, "--messages", QString::number(kPhoneMessages), "--chats", "12", "--attachments", "30"});
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    if (secondDates)
        sqlite(db, "update message set date = date / 1000000000, date_read = date_read / 1000000000;");
    // A phone trigger that records deletions for its sync, as the emptying of the copy runs it.
    sqlite(db, "create trigger record_delete after delete on message begin "
               "insert into sync_deleted_messages(guid, recordID) values (old.guid, 'deleted'); end;");
    return folder.absolutePath();
}

// Chosen messages of one chat, as a reader of a local database would hand them over.
struct Chosen {
    // The messages added below point at this chat and handle, so a Chosen has to stay where it was
    // built and outlive the rebuild that reads its list.
    _MsgChat chat;
    _MsgHandle handle;
    // Each message has its own allocation, so the pointers in list stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<_MsgMessage>> owned;
    std::vector<std::unique_ptr<_MsgAttachment>> attachments;
    QList<_MsgMessage*> list;

    Chosen()
    {
        chat.rowid = 1;
        chat.guid = "SMS;-;+4915199990000";
        chat.chat_identifier = "+4915199990000";
        handle.rowid = 1;
        handle.id = "+4915199990000";
        handle.service = "SMS";
        chat.handles.insert("1", &handle);
    }

    _MsgMessage& add(const QString& guid, int date, const QString& text)
    {
        owned.push_back(std::make_unique<_MsgMessage>());
        _MsgMessage& m = *owned.back();
        m.guid = guid;
        m.text = text;
        m.service = "SMS";
        m.date = date;
        m.chat = &chat;
        m.handle = &handle;
        // Counts up from 100001 in the order of adding, far above the row ids 1 to 300 on the
        // phone.
        m.sourceRowId = 100000 + qint64(owned.size());
        list.append(&m);
        return m;
    }

    void attach(_MsgMessage& m, const QString& guid, const QString& filename, const QString& localPath)
    {
        attachments.push_back(std::make_unique<_MsgAttachment>());
        _MsgAttachment& a = *attachments.back();
        // Counted over all messages of this Chosen, starting at 1. The same number is the key in
        // the message's map, so two attachments of one message don't replace each other.
        a.rowid = qint64(attachments.size());
        a.guid = guid;
        a.filename = filename;
        a.localPath = localPath;
        m.attachments.insert(QString::number(a.rowid), &a);
    }
};

struct Rebuild {
    jobrun::Outcome outcome;
    QString copy;
    // -1 is no possible count, so a value that was never filled in can't pass for "none".
    int restored = -1;
    int skipped = -1;
    QList<IOSMergeWAFiles2iTunesBKThread::_Item> items;
};

// Runs one whole job and copies its results out while the job still exists. The source, the report
// and the job are locals destroyed in reverse order, so the job goes before the objects it was
// given.
Rebuild rebuild(const QString& cache, const QList<_MsgMessage*>& messages,
    const std::function<void(jobrun::RecordingJobReport&)>& onUpdate = {})
{
    IOS6MessageDb source(QDir(cache), msgfixture::germany(), false);
    Rebuild result;
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    jobrun::RecordingJobReport report {QStringLiteral("job")};
    // Set before the job starts, so that the hook sees the very first update. It is handed the
    // report itself, which lets a test cancel from inside a chosen update.
    if (onUpdate)
        report.onUpdate = [&](const JobProgress&) { onUpdate(report); };
    IOS6RestoreMessagesThread job(msgfixture::germany(), messages, &source, report);
    job.start();
    // The results are read after this wait, when the job's thread has finished writing them.
    EXPECT_TRUE(job.wait(120000));
    result.outcome.result = report.ending();
    result.outcome.boxes = report.shownBoxes();
    result.outcome.states = report.shownStates();
    result.copy = job.copyPath();
    result.restored = job.restoredCount;
    result.skipped = job.skippedCount;
    result.items = job.items;
    return result;
}

// Comparing this list before and after a run shows a leftover copy as well as any side file next
// to it.
QStringList smsFolderEntries(const QString& cache)
{
    return testenv::entries(QFileInfo(msgfixture::smsDbPath(QDir(cache))).absolutePath());
}

// The empty text for "no box" makes a contains() check fail normally, where first() on an empty
// list would not be allowed.
QString errorOf(const Rebuild& run)
{
    return run.outcome.boxes.isEmpty() ? QString() : run.outcome.boxes.first().text;
}

TEST(RestoreMessages, InterleavesChosenMessagesWithThePhonesByDate)
{
    // Both units go through the same expectations, since chosen dates are given in seconds
    // whatever the phone's table holds.
    for (const bool secondDates : {false, true}) {
        SCOPED_TRACE(secondDates ? "second dates" : "nanosecond dates");
        const QString cache = phoneCache(secondDates ? "restore-seconds" : "restore-nanoseconds", secondDates);
        const QString phoneDb = msgfixture::smsDbPath(QDir(cache));
        const QString sharedGuid = sqlite(phoneDb, "select guid from message where rowid = 150;");
        // Taken before the rebuild for comparison with the copy. The blob is read as hex so that
        // it survives the command's text output.
        const QString phoneBody = sqlite(phoneDb, "select hex(attributedBody) || '|' || text from message where rowid = 151;");

        // CHOSEN-1 is 1820 seconds after the first phone message: 20 seconds after row 31 (1800)
        // and 40 before row 32 (1860).
        Chosen chosen;
        // Between phone messages, before all, after all, on a phone message's very second.
        chosen.add("CHOSEN-1", kFirstPhoneDate + 30 * 60 + 20, "between");
        chosen.add("CHOSEN-2", kFirstPhoneDate - 1000, "first of all");
        // The last phone row is at 299 * 60 = 17940 seconds and this one at 23000, so it has to
        // end up last.
        chosen.add("CHOSEN-3", kFirstPhoneDate + kPhoneMessages * 60 + 5000, "last of all");
        chosen.add("CHOSEN-4", kFirstPhoneDate + 99 * 60, "same second as phone row 100");
        // The phone's own message 151 chosen again, as read from an earlier copy.
        chosen.add(sqlite(phoneDb, "select guid from message where rowid = 151;"), kFirstPhoneDate + 150 * 60, "copy");
        const QString jpeg = testenv::freshDir("restore-files") + "/a.jpeg";
        // Opening for writing creates the empty file, and the temporary closes it at the end of
        // the statement.
        QFile(jpeg).open(QIODevice::WriteOnly);
        chosen.attach(*chosen.owned[0], "AT-CHOSEN-1", "~/Library/SMS/Attachments/ab/01/a.jpeg", jpeg);
        // This local file doesn't exist: the attachment keeps its row in the database but gives no
        // file to transfer.
        chosen.attach(*chosen.owned[0], "AT-CHOSEN-2", "~/Library/SMS/Attachments/ab/02/gone.jpeg", jpeg + ".gone");
        // The local file exists, but the name has no path under Library/SMS/Attachments, so this
        // one gives no file to transfer either.
        chosen.attach(*chosen.owned[1], "AT-CHOSEN-3", "bare.jpeg", jpeg);

        const Rebuild run = rebuild(cache, chosen.list);
        ASSERT_EQ(run.outcome.result, jobrun::Accepted) << errorOf(run).toStdString();
        // The message whose guid the phone already has counts as restored too, although it adds no
        // row.
        EXPECT_EQ(run.restored, 5);
        EXPECT_EQ(run.skipped, 0);
        ASSERT_TRUE(QFileInfo(run.copy).isFile());
        EXPECT_TRUE(run.copy.startsWith(phoneDb));
        // The transfer list names just the main file, so changes still sitting in a write-ahead
        // log would not reach the phone.
        EXPECT_FALSE(QFileInfo::exists(run.copy + "-wal"));
        ASSERT_FALSE(run.outcome.states.isEmpty());
        EXPECT_EQ(run.outcome.states.first().status, "Saving SMS to iPhone...");
        EXPECT_EQ(run.outcome.states.last().percent, 99);

        const QString copy = run.copy;
        // Rows in rowid order have nondecreasing dates, in seconds whatever unit each row uses.
        const auto seconds = [](const char* row) {
            // The limit of 1e17 separates the two units: the first phone date is about 5.7e8 in
            // seconds and about 5.7e17 in nanoseconds. A copy may hold both kinds.
            return QString("(case when %1.date > 100000000000000000 then %1.date / 1000000000 else %1.date end)").arg(row);
        };
        EXPECT_EQ(sqlite(copy, QString("select count(*) from message a join message b on b.rowid = a.rowid + 1 "
                                       "where %1 > %2;")
                                   .arg(seconds("a"), seconds("b"))),
            "0");
        // 300 phone rows plus the four new guids make 304. An equal distinct count shows that the
        // fifth chosen message did not become a second row with the same guid.
        EXPECT_EQ(sqlite(copy, "select count(*), count(distinct guid) from message;"),
            QString("%1|%1").arg(kPhoneMessages + 4));
        EXPECT_EQ(sqlite(copy, "select text from message order by rowid limit 1;"), "first of all");
        EXPECT_EQ(sqlite(copy, "select text from message order by rowid desc limit 1;"), "last of all");
        // On equal dates the phone's row comes first and the chosen one directly after it. Row 100
        // is looked up by guid because chosen rows placed earlier shift the row ids in the copy.
        EXPECT_EQ(sqlite(copy, "select guid from message where rowid = (select rowid + 1 from message where guid = '"
                                   + sqlite(phoneDb, "select guid from message where rowid = 100;") + "');"),
            "CHOSEN-4");
        // The shared guid keeps every column of the phone's row.
        EXPECT_EQ(sqlite(copy, QString("select hex(attributedBody) || '|' || text from message where guid = '%1';")
                                   .arg(sqlite(phoneDb, "select guid from message where rowid = 151;"))),
            phoneBody);
        EXPECT_FALSE(sharedGuid.isEmpty());

        // Joins: every message in a chat; the phone's attachments still joined to their messages.
        EXPECT_EQ(sqlite(copy, "select count(*) from message where rowid not in (select message_id from chat_message_join);"),
            "0");
        EXPECT_EQ(sqlite(copy, "select count(*) from message_attachment_join j join message m on m.rowid = j.message_id "
                               "where m.guid not like 'CHOSEN%';"),
            sqlite(phoneDb, "select count(*) from message_attachment_join;"));
        // All three attachments are joined, including the two that give no file.
        EXPECT_EQ(sqlite(copy, "select count(*) from message_attachment_join j join message m on m.rowid = j.message_id "
                               "where m.guid like 'CHOSEN%';"),
            "3");
        // Four and not five: the message the phone already has is not joined to the chosen chat.
        EXPECT_EQ(sqlite(copy, "select count(*) from chat_message_join j join chat c on c.rowid = j.chat_id "
                               "where c.guid = 'SMS;-;+4915199990000';"),
            "4");
        // The sync tables hold nothing, though the emptying ran the phone's delete trigger.
        EXPECT_EQ(sqlite(copy, "select (select count(*) from sync_deleted_messages) + (select count(*) from "
                               "sync_deleted_chats) + (select count(*) from sync_deleted_attachments) + "
                               "(select count(*) from deleted_messages);"),
            "0");
        EXPECT_EQ(sqlite(copy, "select count(*) from message where has_dd_results <> 0;"), "0");
        EXPECT_EQ(sqlite(copy, "pragma integrity_check;"), "ok");

        // The database comes first, then the one attachment that has both a usable path and an
        // existing local file.
        ASSERT_EQ(run.items.size(), 2);
        EXPECT_EQ(run.items[0].domain, "HomeDomain");
        EXPECT_EQ(run.items[0].localFile, copy);
        // The phone's own name for the database, without the suffix the copy carries locally. It
        // replaces the phone's file, hence overwrite, while an attachment must not replace one
        // already there.
        EXPECT_EQ(run.items[0].relativePath, "Library/SMS/sms.db");
        EXPECT_TRUE(run.items[0].overwrite);
        EXPECT_EQ(run.items[1].domain, "MediaDomain");
        EXPECT_EQ(run.items[1].localFile, jpeg);
        // The attachment's file name with the leading "~/" removed.
        EXPECT_EQ(run.items[1].relativePath, "Library/SMS/Attachments/ab/01/a.jpeg");
        EXPECT_FALSE(run.items[1].overwrite);
    }
}

// Every failing run has to leave the database's folder with exactly the entries it had before, and
// an empty transfer list.
TEST(RestoreMessages, FailuresAndCancelsLeaveNoCopy)
{
    const QString cache = phoneCache("restore-failures", false);
    const QStringList before = smsFolderEntries(cache);

    Chosen unknown;
    // Both messages belong to this one chat, so nothing is left to restore, and the job has to end
    // in an error rather than hand over a copy without new messages.
    unknown.chat.rowid = -2047483647;
    unknown.add("U-1", kFirstPhoneDate, "a");
    unknown.add("U-2", kFirstPhoneDate, "b");
    const Rebuild onlyUnknown = rebuild(cache, unknown.list);
    EXPECT_EQ(onlyUnknown.outcome.result, jobrun::Rejected);
    EXPECT_TRUE(errorOf(onlyUnknown).contains("Only found 2 messages with unknown contact info")) << errorOf(onlyUnknown).toStdString();
    EXPECT_EQ(onlyUnknown.skipped, 2);
    EXPECT_TRUE(onlyUnknown.items.isEmpty());
    EXPECT_EQ(smsFolderEntries(cache), before);

    Chosen chosen;
    chosen.add("C-1", kFirstPhoneDate + 10, "x");
    // Cancels at the first, second or third update, so the job is stopped at different stages. A
    // cancel is rejected like an error but shows no box.
    for (const int cancelAt : {0, 1, 2}) {
        SCOPED_TRACE(cancelAt);
        int updates = 0;
        const Rebuild cancelled = rebuild(cache, chosen.list, [&](jobrun::RecordingJobReport& report) {
            if (updates++ == cancelAt)
                report.cancelNow();
        });
        EXPECT_EQ(cancelled.outcome.result, jobrun::Rejected);
        EXPECT_TRUE(cancelled.outcome.boxes.isEmpty());
        EXPECT_TRUE(cancelled.items.isEmpty());
        EXPECT_EQ(smsFolderEntries(cache), before);
    }

    // A copy of the same second exists already: the copy is never written over.
    const QString phoneDb = msgfixture::smsDbPath(QDir(cache));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The copy's name is the database path plus the current second. Taking now to now + 4 means
    // the job meets an existing file even if it starts a few seconds later.
    for (qint64 s = now; s < now + 5; ++s)
        QFile::copy(phoneDb, phoneDb + QString::number(s));
    // One of the five files just made. Its bytes are compared after the run to show that the
    // failed job left it alone.
    const QByteArray taken = msgfixture::fileBytes(phoneDb + QString::number(now + 1));
    const Rebuild taken2 = rebuild(cache, chosen.list);
    EXPECT_EQ(taken2.outcome.result, jobrun::Rejected);
    EXPECT_TRUE(errorOf(taken2).contains(QRegularExpression("copy database to .*sms\\.db[0-9]+ failed\\.")))
        << errorOf(taken2).toStdString();
    EXPECT_EQ(msgfixture::fileBytes(phoneDb + QString::number(now + 1)), taken);
    // Removed before the next check, so that its failure comes from the missing database and not
    // from a taken name.
    for (qint64 s = now; s < now + 5; ++s)
        QFile::remove(phoneDb + QString::number(s));

    // A missing phone database is an error, never an empty database.
    QFile::rename(phoneDb, phoneDb + ".away");
    const Rebuild missing = rebuild(cache, chosen.list);
    EXPECT_EQ(missing.outcome.result, jobrun::Rejected);
    EXPECT_TRUE(errorOf(missing).contains("is missing")) << errorOf(missing).toStdString();
    // SQLite by default creates a database that it is asked to open and can't find, so the error
    // alone would not prove that nothing was made.
    EXPECT_FALSE(QFileInfo::exists(phoneDb));
}

TEST(RestoreMessages, OrderIsByCloseKeysOrElseByDate)
{
    const auto entry = [](qint64 key, int date, bool existing, bool recycled = false) {
        _MsgInsertData d;
        d.key = key;
        d.date = date;
        d.isExisting = existing;
        d.isRecycled = recycled;
        return d;
    };
    // One call of the comparison: whether left sorts before right. Several pairs appear in both
    // directions, because exactly one of them may be true.
    struct Case {
        _MsgInsertData left;
        _MsgInsertData right;
        bool less;
    };
    // The rows pin the limits from both sides: keys 1 apart count as close and 25 apart as far,
    // dates 100 apart as close and 200 apart as far. In the last row the keys lie almost the whole
    // qint64 range apart, so date 5 before date 6 decides although the left key is larger.
    const Case cases[] = {
        {entry(5, 1000, false), entry(6, 900, false), true}, // close keys and dates: by key
        {entry(5, 1000, false), entry(30, 900, false), false}, // keys far apart: by date
        {entry(5, 1000, false), entry(6, 800, false), false}, // dates far apart: by date
        {entry(5, 1000, false, true), entry(6, 900, false), false}, // recycled: by date
        {entry(7, 1000, true), entry(7, 1000, false), true}, // same key: the phone's row first
        {entry(7, 1000, false), entry(7, 1000, true), false},
        {entry(100, 500, true), entry(900, 500, false), true}, // same date, keys far: the phone's first
        {entry(900, 500, false), entry(100, 500, true), false},
        // 64-bit differences: no wrap-around for keys and dates far apart.
        {entry(1, std::numeric_limits<int>::min(), false), entry(2, std::numeric_limits<int>::max(), false), true},
        {entry(std::numeric_limits<qint64>::max() - 1, 5, false), entry(1, 6, false), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareInsertDataLess(c.left, c.right), c.less) << c.left.key << " " << c.right.key;
    // Irreflexive for every entry above.
    for (const Case& c : cases) {
        // Standard sorts need a strict order, in which no entry comes before itself.
        EXPECT_FALSE(compareInsertDataLess(c.left, c.left));
        EXPECT_FALSE(compareInsertDataLess(c.right, c.right));
    }
}

}
