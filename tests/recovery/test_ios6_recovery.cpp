// Recovery of deleted messages and senders from an iOS 6+ message database: what comes back
// into the recycle store (and how it is filed), what never does (live messages, stale copies
// of them, group events, refused senders), that a second run adds nothing, that a failure
// leaves the store as it was, that only the cached copy is ever worked on, and the probe.
#include "IOS6MessageDb.h"
#include "IOS6RecoveryFixture.h"
#include "MessageRecycleDb.h"
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "JobRecording.h"
#include "QStringPrint.h"
#include "SqliteFileRecords.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

using ios6fixture::Contents;

namespace {

// One stored message as the sqlite3 command reads it back from recycle.db.
struct Stored {
    QString text;
    QString chatIdentifier;
    QString handle;
    qint64 handleId = 0;
    int date = 0;
    int isFromMe = 0;
    bool hasSource = false;
};

QString recyclePath(const QString& cache)
{
    return QDir(cache).absoluteFilePath(QStringLiteral("recycle.db"));
}

QString smsPath(const QString& cache)
{
    return QDir(cache).absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

QHash<QString, Stored> storedMessages(const QString& cache)
{
    QHash<QString, Stored> result;
    const QString out = msgfixture::sqlite(recyclePath(cache),
                                           "select guid, text, chat_identifier, handle, handle_id, date, is_from_me, "
                                           "src_rowid is not null from message;");
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() != 8) {
            ADD_FAILURE() << "unexpected row " << line.toStdString();
            continue;
        }
        result.insert(f[0], {f[1], f[2], f[3], f[4].toLongLong(), f[5].toInt(), f[6].toInt(), f[7] == "1"});
    }
    return result;
}

QString storedHandles(const QString& cache)
{
    return msgfixture::sqlite(recyclePath(cache), "select id, service, src_rowid from handle order by id;");
}

// The recovery as a caller runs it: the senders first, then the messages with the live chats.
void recover(IOS6MessageDb& db, bool reversedChats = false, JobReport* form = nullptr)
{
    MsgData live;
    db.chats(live);
    QList<_MsgChat*> chats = live.chats();
    if (reversedChats)
        std::reverse(chats.begin(), chats.end());
    db.recycleDeletedHandles(form);
    db.recycleDeletedMessages(chats, form);
}

class IOS6Recovery : public ::testing::TestWithParam<int> {
protected:
    QString makeCache(const QString& name) { return ios6fixture::makeCache(name + QString::number(GetParam()), GetParam()); }
};

TEST_P(IOS6Recovery, DeletedMessagesComeBackFiledUnderTheirSendersChats)
{
    const QString cache = makeCache("filed");
    const Contents expected = ios6fixture::contents();
    // The fixture does leave an old copy of the message that came back, beside the live one.
    ASSERT_EQ(msgfixture::fileBytes(smsPath(cache)).count(expected.returnedText.toUtf8()), 2);

    const QSet<QString> findable = ios6fixture::surviving(expected, msgfixture::fileBytes(smsPath(cache)));
    // The sender-less message and the one with a nanosecond date are among them.
    ASSERT_TRUE(findable.contains(ios6fixture::guidOf(161)));
    ASSERT_TRUE(findable.contains(ios6fixture::guidOf(163)));

    IOS6MessageDb db(QDir(cache), _CountryInfo(), false);
    recover(db);
    const QHash<QString, Stored> stored = storedMessages(cache);

    // Every deleted ordinary message still in the file, and nothing else: no live message (nor
    // the stale copy of one), no group event.
    QStringList missing;
    for (const QString& guid : findable)
        if (!stored.contains(guid))
            missing.append(QString::number(expected.deleted.value(guid).rowid));
    EXPECT_TRUE(missing.isEmpty()) << "not recovered: " << missing.join(' ').toStdString();
    EXPECT_EQ(stored.size(), findable.size());
    bool fromFreelist = false, fromFreeSpace = false;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        ASSERT_TRUE(expected.deleted.contains(it.key())) << "stored a message that was not deleted: " << it.key().toStdString();
        const ios6fixture::Deleted& d = expected.deleted.value(it.key());
        SCOPED_TRACE(d.rowid);
        EXPECT_EQ(it->text, d.text);
        EXPECT_EQ(it->date, d.date);
        EXPECT_EQ(it->isFromMe, d.isFromMe);
        EXPECT_EQ(it->handleId, d.handleId);
        // Handle 3 is in the group chat and in its own one-to-one chat: the latter wins; the
        // sender of handle 4 is in no live chat and comes from the salvaged handles.
        EXPECT_EQ(it->chatIdentifier, d.chatIdentifier);
        EXPECT_EQ(it->handle, d.handle);
        // Freelist cells keep their rowid as source; carved ones of a live chat need none.
        if (d.handleId != 4) {
            fromFreelist = fromFreelist || it->hasSource;
            fromFreeSpace = fromFreeSpace || !it->hasSource;
        }
    }
    EXPECT_TRUE(fromFreelist);
    EXPECT_TRUE(fromFreeSpace);

    // The deleted sender, its number in international form, with the rowid it had; the one
    // with a country the countries database does not know is refused.
    EXPECT_EQ(storedHandles(cache), expected.deletedSender + "|SMS|4");
}

TEST_P(IOS6Recovery, TheOrderOfTheChatsDoesNotChangeWhereAMessageIsFiled)
{
    const QString forward = makeCache("forward");
    const QString reversed = makeCache("reversed");
    IOS6MessageDb a(QDir(forward), _CountryInfo(), false);
    IOS6MessageDb b(QDir(reversed), _CountryInfo(), false);
    recover(a, false);
    recover(b, true);
    const QHash<QString, Stored> x = storedMessages(forward), y = storedMessages(reversed);
    ASSERT_EQ(x.size(), y.size());
    for (auto it = x.cbegin(); it != x.cend(); ++it)
        EXPECT_EQ(it->chatIdentifier, y.value(it.key()).chatIdentifier) << it.key().toStdString();
}

TEST_P(IOS6Recovery, ASecondRunAddsNothing)
{
    const QString cache = makeCache("again");
    IOS6MessageDb db(QDir(cache), _CountryInfo(), false);
    recover(db);
    const QString messages = msgfixture::sqlite(recyclePath(cache), "select guid from message order by rowid;");
    const QString handles = storedHandles(cache);
    ASSERT_FALSE(messages.isEmpty());

    recover(db);
    IOS6MessageDb fresh(QDir(cache), _CountryInfo(), false); // and with a reader of a later session
    recover(fresh);
    EXPECT_EQ(msgfixture::sqlite(recyclePath(cache), "select guid from message order by rowid;"), messages);
    EXPECT_EQ(storedHandles(cache), handles);
}

TEST_P(IOS6Recovery, SalvagedMessagesMergeIntoTheModelAsRecycledOnesUnlessLiveAgain)
{
    const QString cache = makeCache("merge");
    const Contents expected = ios6fixture::contents();
    IOS6MessageDb db(QDir(cache), _CountryInfo(), false);
    recover(db);
    const int storedCount = int(storedMessages(cache).size());

    // A stored record whose guid is live again (the message came back to the phone).
    MsgData liveModel;
    db.messages(liveModel, 0);
    const _MsgMessage* live = liveModel.messages().first();
    db.recycleDatabase.insertMessage(live, QStringLiteral("+4915112345678"), QStringLiteral("+4915112345678"), 0);

    MsgData model;
    db.messages(model, 0);
    const int liveCount = int(model.messages().size());
    db.deletedMessages(model);

    QList<_MsgMessage*> recycled;
    for (_MsgMessage* message : model.messages())
        if (message->isRecycled)
            recycled.append(message);
    EXPECT_EQ(int(recycled.size()), storedCount);
    EXPECT_EQ(int(model.messages().size()), liveCount + storedCount);
    for (const _MsgMessage* message : recycled) {
        ASSERT_TRUE(expected.deleted.contains(message->guid)) << message->guid.toStdString();
        const ios6fixture::Deleted& d = expected.deleted.value(message->guid);
        EXPECT_EQ(message->text, d.text);
        ASSERT_NE(message->chat, nullptr);
        EXPECT_EQ(message->chat->chat_identifier, d.chatIdentifier) << d.rowid;
        // Live chats take their salvaged messages; the deleted chat of handle 4 is made anew.
        if (d.handleId == 4)
            EXPECT_LE(message->chat->rowid, -1947483647);
        else
            EXPECT_GT(message->chat->rowid, 0);
    }
}

// The cached copy is still open elsewhere with its deletions in the write-ahead log: the file on
// disk does not hold them until the recovery's checkpoint has moved them there.
TEST_P(IOS6Recovery, DeletionsStillInTheWriteAheadLogAreFound)
{
    const QString cache = testenv::freshDir("wal" + QString::number(GetParam()));
    QDir().mkpath(QFileInfo(smsPath(cache)).absolutePath());
    fixture::DbOptions options;
    options.pageSize = 1024;
    fixture::TestDb other(smsPath(cache), options);
    other.exec("PRAGMA journal_mode=WAL");
    other.exec("PRAGMA wal_autocheckpoint=0");
    ios6fixture::fill(other, GetParam());
    ios6fixture::deleteRows(other);
    ASSERT_GT(QFileInfo(smsPath(cache) + "-wal").size(), 0);

    IOS6MessageDb db(QDir(cache), _CountryInfo(), false);
    recover(db);
    const QSet<QString> findable
        = ios6fixture::surviving(ios6fixture::contents(), msgfixture::fileBytes(smsPath(cache)));
    EXPECT_FALSE(findable.isEmpty());
    EXPECT_EQ(storedMessages(cache).size(), findable.size());
    other.close();
}

INSTANTIATE_TEST_SUITE_P(MessageTableColumns, IOS6Recovery, ::testing::Values(74, 78));

TEST(IOS6RecoveryFailure, AFailureMidwayLeavesTheRecycleStoreAsItWas)
{
    const QString cache = ios6fixture::makeCache("failure", 78);
    const Contents expected = ios6fixture::contents();
    IOS6MessageDb db(QDir(cache), _CountryInfo(), false);

    // A store that already holds one message, and refuses one that the run finds late (in the
    // free space of a live page, after the freelist's messages went in).
    _MsgMessage earlier;
    earlier.guid = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000001");
    earlier.text = QStringLiteral("salvaged last week");
    earlier.service = QStringLiteral("SMS");
    db.recycleDatabase.openCheck();
    db.recycleDatabase.insertMessage(&earlier, QStringLiteral("+491"), QStringLiteral("+491"), 0);
    db.recycleDatabase.close();
    const QString poison = expected.deleted.value(ios6fixture::guidOf(123)).text;
    msgfixture::sqlite(recyclePath(cache), "CREATE TRIGGER refuse BEFORE INSERT ON message WHEN NEW.text = '" + poison
                                               + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const QString before = msgfixture::sqlite(recyclePath(cache), "select * from message; select * from handle;");
    const qsizetype findable = ios6fixture::surviving(expected, msgfixture::fileBytes(smsPath(cache))).size();

    MsgData live;
    db.chats(live);
    EXPECT_THROW(db.recycleDeletedMessages(live.chats(), nullptr), std::exception);
    EXPECT_FALSE(db.recycleDatabase.editing);
    EXPECT_EQ(msgfixture::sqlite(recyclePath(cache), "select * from message; select * from handle;"), before);

    // The store's next, unrelated commit does not carry the failed run's rows with it.
    _MsgHandle handle;
    handle.id = QStringLiteral("+4930123");
    db.recycleDatabase.beginEdit();
    db.recycleDatabase.insertHandle(&handle, 0);
    db.recycleDatabase.endEdit(true);
    EXPECT_EQ(msgfixture::sqlite(recyclePath(cache), "select guid from message;"), earlier.guid);

    // Without the trigger the same reader recovers everything.
    msgfixture::sqlite(recyclePath(cache), "DROP TRIGGER refuse;");
    db.recycleDeletedMessages(live.chats(), nullptr);
    EXPECT_EQ(storedMessages(cache).size(), findable + 1);
}

TEST(IOS6RecoveryProgress, ProgressEndsAtTheLastPageAndAnEarlyCancelStoresNothing)
{
    const QString cache = ios6fixture::makeCache("progress", 78);
    const Contents expected = ios6fixture::contents();
    const qsizetype findable = ios6fixture::surviving(expected, msgfixture::fileBytes(smsPath(cache))).size();
    {
        IOS6MessageDb db(QDir(cache), _CountryInfo(), false);
        jobrun::RecordingJobReport form(QStringLiteral("recovery"));
        form.cancelled = true; // cancelled before the run began
        recover(db, false, &form);
        EXPECT_FALSE(db.recycleDatabase.editing);
        EXPECT_EQ(msgfixture::sqlite(recyclePath(cache), "select count(*) from message; select count(*) from handle;"),
                  "0\n0");
    }
    IOS6MessageDb db(QDir(cache), _CountryInfo(), false);
    jobrun::RecordingJobReport form(QStringLiteral("recovery"));
    recover(db, false, &form);
    ASSERT_FALSE(form.shownStates().isEmpty());
    EXPECT_EQ(form.shownStates().last().percent, 100);
    EXPECT_EQ(storedMessages(cache).size(), findable);
}

// The recovery writes the file it reads, so it works only on the copy in the reader's own
// cache folder; anything else is refused before any file is opened.
TEST(IOS6RecoveryTarget, OnlyTheCachedCopyIsEverWorkedOn)
{
    const QString cache = ios6fixture::makeCache("target", 78);
    const QString elsewhere = QDir(testenv::freshDir("target-elsewhere")).absoluteFilePath("sms.db");
    ASSERT_TRUE(QFile::copy(smsPath(cache), elsewhere));
    const QByteArray bytes = msgfixture::fileBytes(elsewhere);

    const QString linked = testenv::freshDir("target-link");
    const QString linkedDb = smsPath(linked);
    QDir().mkpath(QFileInfo(linkedDb).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere, linkedDb));

    struct Case {
        const char* what;
        QString folder;
        QString dbPath; // empty: the reader's own
        bool local;
    };
    const Case cases[] = {
        {"a file pointed at elsewhere", cache, elsewhere, false},
        {"a link out of the cache folder", linked, QString(), false},
        {"a local database", cache, QString(), true},
        {"a missing copy", testenv::freshDir("target-missing"), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOS6MessageDb db(QDir(c.folder), _CountryInfo(), c.local);
        if (!c.dbPath.isEmpty())
            db.setIOSDbPath(c.dbPath);
        EXPECT_THROW(db.recycleDeletedHandles(nullptr), std::runtime_error);
        EXPECT_THROW(db.recycleDeletedMessages({}, nullptr), std::runtime_error);
        EXPECT_FALSE(QFileInfo::exists(recyclePath(c.folder)));
        EXPECT_EQ(db.handle, nullptr);
    }
    EXPECT_EQ(msgfixture::fileBytes(elsewhere), bytes);
    EXPECT_FALSE(QFileInfo::exists(smsPath(testenv::freshDir("target-missing"))));
}

// ---- Reading one row ---------------------------------------------------------------------------

_SqliteFileRowData messageRow(int count, const QVariant& service, qint64 date)
{
    _SqliteFileRowData row;
    row.rowid = 77;
    for (int i = 0; i < count; ++i)
        row.values.append(QVariant(qlonglong(0)));
    row.values[0] = QVariant();
    row.values[1] = QStringLiteral("guid-1");
    row.values[2] = QStringLiteral("hello");
    row.values[5] = qlonglong(3);
    if (count > 11)
        row.values[11] = service;
    if (count > 15)
        row.values[15] = qlonglong(date);
    if (count > 42)
        row.values[42] = qlonglong(5);
    if (count > 41)
        row.values[41] = qlonglong(0);
    return row;
}

TEST(IOS6RecoveryFetch, MessageRows)
{
    struct Case {
        int values;
        QVariant service;
        qint64 storedDate;
        bool accepted;
        int date;
        int otherHandle;
    };
    const Case cases[] = {
        {37, QStringLiteral("SMS"), 5, false, 0, 0},
        {38, QStringLiteral("SMS"), 5, true, 5, -1},
        {40, QStringLiteral("sms"), 5, true, 5, -1}, // later columns only from 50 values on
        {50, QStringLiteral("IMESSAGE"), 5, true, 5, 5},
        {78, QStringLiteral("iMessage"), 100000000000000000LL, true, int(100000000000000000LL), 5},
        {78, QStringLiteral("iMessage"), 100000000000000001LL, true, 100000000, 5},
        {78, QStringLiteral("Madrid"), 5, false, 0, 0},
        {78, QVariant(), 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        SCOPED_TRACE(c.service.toString().toStdString());
        _MsgMessage message;
        ASSERT_EQ(IOS6MessageDb::recoverFetchMessage(messageRow(c.values, c.service, c.storedDate), &message), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(message.rowid, 77);
        EXPECT_EQ(message.guid, "guid-1");
        EXPECT_EQ(message.text, "hello");
        EXPECT_EQ(message.handle_id, 3);
        EXPECT_EQ(message.date, c.date);
        EXPECT_EQ(message.item_type, 0);
        EXPECT_EQ(message.other_handle, c.otherHandle);
        EXPECT_FALSE(message.isRecycled);
    }
}

TEST(IOS6RecoveryFetch, HandleRows)
{
    struct Case {
        QVariant id;
        QVariant country;
        QVariant service;
        bool accepted;
        const char* formatted;
    };
    const Case cases[] = {
        {QStringLiteral("015112345678"), QStringLiteral("de"), QStringLiteral("SMS"), true, "+4915112345678"},
        {QStringLiteral("Bob@Example.com"), QVariant(), QStringLiteral("imessage"), true, "bob@example.com"},
        {QStringLiteral("(030) 1234"), QVariant(), QStringLiteral("SMS"), true, "0301234"}, // the default record
        {QStringLiteral("12345"), QStringLiteral("zz"), QStringLiteral("SMS"), false, ""},
        {QStringLiteral("12345"), QStringLiteral("de"), QStringLiteral("Fax"), false, ""},
    };
    IOS6MessageDb db(QDir(testenv::freshDir("fetch-handle")), _CountryInfo(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toString().toStdString());
        _SqliteFileRowData row;
        row.rowid = 9;
        row.values = {QVariant(), c.id, c.country, c.service, QStringLiteral("raw")};
        _MsgHandle handle;
        ASSERT_EQ(db.recoverFetchHandle(row, &handle), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(handle.rowid, 9);
        EXPECT_EQ(handle.id, QString::fromLatin1(c.formatted));
        EXPECT_EQ(handle.country, c.country.toString());
        EXPECT_EQ(handle.uncanonicalized_id, "raw");
    }
    _SqliteFileRowData tooShort;
    tooShort.values = {QVariant(), QStringLiteral("1"), QVariant(), QStringLiteral("SMS")};
    _MsgHandle handle;
    EXPECT_FALSE(db.recoverFetchHandle(tooShort, &handle));
}

// ---- The probe ---------------------------------------------------------------------------------

using probetest::ProbeRun;
using probetest::sha256;

namespace {
ProbeRun probe(const QStringList& arguments)
{
    return probetest::run(QStringLiteral(LARK_PROBE), arguments);
}
}

// The database is in use: its deletions are still in its write-ahead log, which the probe copies
// along; only the checkpoint on the cached copy brings them into the file the recovery reads.
TEST(ProbeRecover, SalvagesFromACopyTwiceAndLeavesTheDatabaseAsItWas)
{
    const QDir dir(testenv::freshDir("probe-recover"));
    const QString path = dir.absoluteFilePath("sms.db");
    const QString cache = dir.absoluteFilePath("cache");
    fixture::DbOptions options;
    options.pageSize = 1024;
    fixture::TestDb db(path, options);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA wal_autocheckpoint=0");
    ios6fixture::fill(db, 78);
    ios6fixture::deleteRows(db);
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
    const QByteArray dbHash = sha256(path), walHash = sha256(path + "-wal");
    const Contents expected = ios6fixture::contents();

    const ProbeRun first = probe({"recover", path, cache});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // What the file the recovery read (the checkpointed copy) still holds.
    const QSet<QString> findable = ios6fixture::surviving(expected, msgfixture::fileBytes(smsPath(cache)));
    ASSERT_FALSE(findable.isEmpty());
    QStringList lines = first.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("messages=%1 senders=1").arg(findable.size()));
    EXPECT_EQ(lines.size(), findable.size());
    QHash<QString, QString> handleOfText;
    for (const ios6fixture::Deleted& d : expected.deleted)
        handleOfText.insert(d.text, d.handle);
    static const QRegularExpression shape(QStringLiteral("^\\{\"date\":\\d+,\"handle\":\"[^\"]*\",\"text\":\".*\"\\}$"));
    for (const QString& line : lines) {
        EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString text = object.value("text").toString();
        ASSERT_TRUE(handleOfText.contains(text)) << line.toStdString();
        EXPECT_EQ(object.value("handle").toString(), handleOfText.value(text));
    }

    const ProbeRun second = probe({"recover", path, cache});
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, "messages=0 senders=0\n");

    EXPECT_EQ(sha256(path), dbHash);
    EXPECT_EQ(sha256(path + "-wal"), walHash);
    EXPECT_TRUE(QFileInfo::exists(smsPath(cache)));
    db.close();
}

TEST(ProbeRecover, BadArgumentsAndFilesEndWithTheirStatus)
{
    const QDir dir(testenv::freshDir("probe-recover-bad"));
    EXPECT_EQ(probe({"recover", dir.absoluteFilePath("x.db")}).status, 2);
    const ProbeRun missing = probe({"recover", dir.absoluteFilePath("missing.db"), dir.absoluteFilePath("cache")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.startsWith("larkspindle-probe: ")) << missing.err.toStdString();
}

}
