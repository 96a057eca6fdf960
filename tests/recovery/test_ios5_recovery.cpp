// Recovery of deleted messages from an iOS 5 message database: rows deleted by SQLite (with
// secure_delete off, as phones ran it) come back into the recycle store and into a model; a
// second run stores nothing new, messages without text included; copies of live messages that
// SQLite leaves behind when it moves cells are never taken for deleted ones; a failure midway
// leaves the store as it was; rows that are no message the phone wrote are refused; a crafted
// freelist costs no more than the pages it has; and the probe salvages the project's fixture.
#include "IOS5MessageDb.h"

#include "MessageRecoveryRun.h"
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "QStringPrint.h"
#include "Sqlite3File.h"
#include "SqliteFileRecords.h"
#include "SqliteFixture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <functional>

using namespace msgfixture;

namespace {
// The message table of the iOS 5 schema in column order; phones before it had its first 32
// or 17 columns.
const char* const kMessageColumns[33][2] = {
    {"ROWID", "INTEGER"}, {"address", "TEXT"}, {"date", "INTEGER"}, {"text", "TEXT"}, {"flags", "INTEGER"},
    {"replace", "INTEGER"}, {"svc_center", "TEXT"}, {"group_id", "INTEGER"}, {"association_id", "INTEGER"},
    {"height", "INTEGER"}, {"UIFlags", "INTEGER"}, {"version", "INTEGER"}, {"subject", "TEXT"},
    {"country", "TEXT"}, {"headers", "BLOB"}, {"recipients", "BLOB"}, {"read", "INTEGER"},
    {"madrid_attributedBody", "BLOB"}, {"madrid_handle", "TEXT"}, {"madrid_version", "INTEGER"},
    {"madrid_guid", "TEXT"}, {"madrid_type", "INTEGER"}, {"madrid_roomname", "TEXT"},
    {"madrid_service", "TEXT"}, {"madrid_account", "TEXT"}, {"madrid_flags", "INTEGER"},
    {"madrid_attachmentInfo", "BLOB"}, {"madrid_url", "TEXT"}, {"madrid_error", "INTEGER"},
    {"is_madrid", "INTEGER"}, {"madrid_date_read", "INTEGER"}, {"madrid_date_delivered", "INTEGER"},
    {"madrid_account_guid", "TEXT"},
};

const qint64 kEpoch = 978307200; // 2001-01-01 in Unix seconds
const char kSender[] = "+4915112345678"; // "0151 12345678" with country "de"

QString createMessageTable(int columns)
{
    QStringList list;
    for (int i = 0; i < columns; ++i)
        list << QStringLiteral("%1 %2").arg(QString::fromLatin1(kMessageColumns[i][0]),
                                           QString::fromLatin1(kMessageColumns[i][1]));
    list[0] += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    return QStringLiteral("CREATE TABLE message (%1);").arg(list.join(QStringLiteral(", ")));
}

using Row = QMap<QString, QVariant>;

void insert(fixture::TestDb& db, const Row& row)
{
    QStringList placeholders;
    for (int i = 0; i < row.size(); ++i)
        placeholders << QStringLiteral("?");
    db.run(QStringLiteral("INSERT INTO message (%1) VALUES (%2)")
               .arg(row.keys().join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))),
           row.values());
}

// A received or sent SMS as the phone stored it: Unix seconds, flags 2 received, 3 sent.
Row sms(qint64 rowid, const QVariant& text, qint64 unixDate, int flags = 2)
{
    return {{"ROWID", rowid}, {"address", "0151 12345678"}, {"date", unixDate}, {"text", text},
            {"flags", flags}, {"UIFlags", 0}, {"read", 1}, {"country", "de"}, {"version", 0}};
}

// An iMessage as the phone stored it: seconds since 2001, delivered above 0 for a sent one.
Row iMessage(qint64 rowid, const QString& text, qint64 date, const QString& guid, const QString& room,
             qint64 delivered)
{
    return {{"ROWID", rowid}, {"date", date}, {"text", text}, {"flags", 0}, {"UIFlags", 0}, {"read", 1},
            {"is_madrid", 1}, {"madrid_guid", guid}, {"madrid_handle", "A@B.de"}, {"madrid_roomname", room},
            {"madrid_service", "Madrid"}, {"madrid_account", "P:me@x.de"}, {"madrid_account_guid", "ACC-GUID"},
            {"madrid_error", 0}, {"madrid_date_read", date + 10}, {"madrid_date_delivered", delivered}};
}

// A cache folder holding a copy of the phone's sms.db, with a message table of that many
// columns; `build` fills it on a connection with secure_delete off.
QDir phone(const QString& name, int columns, const std::function<void(fixture::TestDb&)>& build)
{
    const QDir folder(testenv::freshDir(name));
    const QString path = smsDbPath(folder);
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixture::TestDb db(path);
    db.exec(createMessageTable(columns));
    build(db);
    return folder;
}

QStringList oldTexts()
{
    QStringList texts;
    for (int i = 1; i <= 40; ++i)
        texts << QStringLiteral("old %1 ").arg(i) + fixture::text(i, 120);
    return texts;
}

// Forty old messages whose whole table content was dropped at once ("DELETE FROM" frees the
// pages with their cells intact: the freelist part of the recovery), then live messages, then
// three and `alsoDeleted` deleted one by one (their cells become freeblocks of a live page).
void history(fixture::TestDb& db, const QList<Row>& alsoDeleted)
{
    const QStringList old = oldTexts();
    for (int i = 1; i <= old.size(); ++i)
        insert(db, sms(i, old[i - 1], 1300000000 + i, i % 2 ? 2 : 3));
    db.exec("DELETE FROM message");
    insert(db, sms(41, "live sms", 1400000000));
    insert(db, iMessage(42, "live imessage", 400000000, "11111111-2222-3333-4444-555555555555", "chat42", 0));
    insert(db, sms(50, "deleted sms", 1400000100, 3));
    insert(db, iMessage(51, "deleted in room", 400000100, "AAAAAAAA-2222-3333-4444-555555555555", "chat42", 400000101));
    insert(db, iMessage(52, "deleted direct", 400000200, "BBBBBBBB-2222-3333-4444-555555555555", QString(), 0));
    for (const Row& row : alsoDeleted)
        insert(db, row);
    insert(db, sms(53, "live after", 1400000300));
    db.exec("DELETE FROM message WHERE ROWID BETWEEN 50 AND 52 OR ROWID > 53");
}

void typicalHistory(fixture::TestDb& db)
{
    history(db, {});
}

// The stored messages by text.
QMap<QString, RecycleMsg> storedByText(MessageRecycleDb& store)
{
    QMap<QString, RecycleMsg> byText;
    for (const RecycleMsg& record : store.messages())
        byText.insert(record.message.text, record);
    return byText;
}

// Every expected text is stored. Anything else stored is the start of one of them with its
// date: a copy of a deleted row whose tail later cells overwrote (the carver keeps what is left).
void expectSalvaged(const QMap<QString, RecycleMsg>& stored, const QStringList& expected)
{
    for (const QString& text : expected)
        EXPECT_TRUE(stored.contains(text)) << text.toStdString();
    for (const RecycleMsg& record : stored) {
        if (expected.contains(record.message.text))
            continue;
        const auto whole = std::find_if(expected.cbegin(), expected.cend(),
                                        [&](const QString& text) { return text.startsWith(record.message.text); });
        ASSERT_NE(whole, expected.cend()) << record.message.text.toStdString();
        EXPECT_FALSE(record.message.text.isEmpty());
        EXPECT_EQ(record.message.date, stored.value(*whole).message.date);
    }
}

int storedCount(const QDir& folder)
{
    return sqlite(folder.absoluteFilePath("recycle.db"), "select count(*) from message;").toInt();
}
}

// The test's columns are those of the project's iOS 5 fixture, in its order, as SQLite reads
// its schema: records are read by position.
TEST(Ios5Recovery, LayoutIsTheFixtureSchema)
{
    const QDir folder = phoneFolder("layout-schema", fixtureSql("ios5.sql"));
    const QStringList info =
        sqlite(smsDbPath(folder), "select name || ' ' || type from pragma_table_info('message');").split('\n');
    QStringList ours;
    for (const auto& column : kMessageColumns)
        ours << QStringLiteral("%1 %2").arg(column[0], column[1]);
    EXPECT_EQ(info, ours);
}

TEST(Ios5Recovery, DeletedSmsAndIMessagesComeBack)
{
    const QDir folder = phone("typical", 33, typicalHistory);
    ASSERT_GT(sqlite(smsDbPath(folder), "pragma freelist_count;").toInt(), 1);
    IOS5MessageDb db(folder, germany());
    db.recycleDeletedMessages(nullptr);

    const QMap<QString, RecycleMsg> stored = storedByText(db.recycleDatabase);
    QStringList expected = oldTexts();
    expected << "deleted sms" << "deleted in room" << "deleted direct";
    expectSalvaged(stored, expected);

    const RecycleMsg sent = stored.value("deleted sms");
    EXPECT_EQ(sent.message.service, "SMS");
    EXPECT_EQ(sent.message.account, "e:");
    EXPECT_EQ(sent.message.date, 1400000100 - kEpoch);
    EXPECT_EQ(sent.message.date_read, 1400000100 - kEpoch);
    EXPECT_EQ(sent.message.is_from_me, 1);
    EXPECT_EQ(sent.message.country, "de");
    EXPECT_EQ(sent.message.is_finished, 1);
    EXPECT_EQ(sent.message.was_data_detected, 1);
    EXPECT_EQ(sent.chat_identifier, kSender);
    EXPECT_EQ(sent.handle, kSender);
    EXPECT_EQ(stored.value(oldTexts().first()).message.is_from_me, 0); // flags 2
    EXPECT_EQ(stored.value(oldTexts().at(1)).message.is_from_me, 1); // flags 3

    const RecycleMsg room = stored.value("deleted in room");
    EXPECT_EQ(room.message.service, "iMessage");
    EXPECT_EQ(room.message.guid, "AAAAAAAA-2222-3333-4444-555555555555");
    EXPECT_EQ(room.message.account, "P:me@x.de");
    EXPECT_EQ(room.message.account_guid, "ACC-GUID");
    EXPECT_EQ(room.message.date, 400000100);
    EXPECT_EQ(room.message.date_read, 400000110);
    EXPECT_EQ(room.message.date_delivered, 400000101);
    EXPECT_EQ(room.message.is_from_me, 1);
    EXPECT_EQ(room.chat_identifier, "chat42");
    EXPECT_EQ(room.handle, "a@b.de");
    const RecycleMsg direct = stored.value("deleted direct");
    EXPECT_EQ(direct.message.is_from_me, 0);
    EXPECT_EQ(direct.chat_identifier, "a@b.de"); // no room: the handle

    // The freelist cells keep their rowids; the source of the old messages is known.
    EXPECT_EQ(sqlite(folder.absoluteFilePath("recycle.db"),
                     "select count(*) from message where text like 'old %' and src_rowid between 1 and 40;")
                  .toInt(),
              sqlite(folder.absoluteFilePath("recycle.db"), "select count(src_rowid) from message where text like 'old %';")
                  .toInt());

    // Into a model as recycled messages, in chats of their identifiers.
    MsgData model;
    db.deletedMessages(model);
    QMap<QString, const _MsgMessage*> byText;
    for (const _MsgMessage* message : model.messages())
        byText.insert(message->text, message);
    EXPECT_EQ(byText.keys(), stored.keys());
    for (const _MsgMessage* message : byText) {
        EXPECT_TRUE(message->isRecycled);
        ASSERT_NE(message->chat, nullptr);
    }
    EXPECT_EQ(byText.value("deleted sms")->chat->chat_identifier, kSender);
    EXPECT_EQ(byText.value("deleted in room")->chat->chat_identifier, "chat42");
    EXPECT_EQ(byText.value("deleted direct")->chat->chat_identifier, "a@b.de");
}

// Older phones: the 17-column table holds SMS only; in the 32-column one a row is read as an
// SMS whatever its is_madrid says.
TEST(Ios5Recovery, ShorterTables)
{
    struct Case {
        int columns;
    } cases[] = {{17}, {32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const QDir folder = phone(QStringLiteral("short-%1").arg(c.columns), c.columns, [&](fixture::TestDb& db) {
            insert(db, sms(1, "kept", 1400000000));
            Row gone = sms(2, "gone", 1400000050, 3);
            if (c.columns == 32)
                gone.insert("is_madrid", 1);
            insert(db, gone);
            insert(db, sms(3, "kept too", 1400000100));
            db.exec("DELETE FROM message WHERE ROWID=2");
        });
        IOS5MessageDb db(folder, germany());
        db.recycleDeletedMessages(nullptr);
        const QMap<QString, RecycleMsg> stored = storedByText(db.recycleDatabase);
        ASSERT_EQ(stored.keys(), QStringList{"gone"});
        EXPECT_EQ(stored.first().message.service, "SMS");
        EXPECT_EQ(stored.first().message.date, 1400000050 - kEpoch);
        EXPECT_EQ(stored.first().message.is_from_me, 1);
        EXPECT_EQ(stored.first().handle, kSender);
    }
}

// SMS guids are new on every run: only date, direction and text tell a stored message. A
// message without text must match its stored copy, stored empty or NULL.
TEST(Ios5Recovery, SecondRunAddsNothing)
{
    const QDir folder = phone("second-run", 33, [](fixture::TestDb& db) {
        history(db, {sms(60, QVariant(), 1400000400), sms(61, "", 1400000500)});
    });
    const QString store = folder.absoluteFilePath("recycle.db");
    {
        IOS5MessageDb db(folder, germany());
        db.recycleDeletedMessages(nullptr);
    }
    const int first = storedCount(folder);
    EXPECT_GE(first, 45);
    EXPECT_EQ(sqlite(store, "select count(*) from message where ifnull(text, '') = '';").toInt(), 2);

    {
        IOS5MessageDb db(folder, germany());
        db.recycleDeletedMessages(nullptr);
    }
    EXPECT_EQ(storedCount(folder), first);

    // A store in which "no text" is NULL.
    sqlite(store, "update message set text=NULL where text='';");
    {
        IOS5MessageDb db(folder, germany());
        db.recycleDeletedMessages(nullptr);
    }
    EXPECT_EQ(storedCount(folder), first);
}

// SQLite leaves copies of live rows behind: when deletes make it merge leaves, the page it
// frees keeps all its cells, also those it moved to the sibling; an update that grows a row
// moves its cell and leaves the old bytes in a freeblock. Such copies read and carve like
// deleted rows but must never be stored or shown.
TEST(Ios5Recovery, LiveMessagesAreNeverDeleted)
{
    QStringList live;
    QStringList deleted;
    const QDir folder = phone("live", 33, [&](fixture::TestDb& db) {
        for (int i = 1; i <= 120; ++i) {
            const QString text = QStringLiteral("message %1 ").arg(i) + fixture::text(i, 100);
            if (i % 3)
                insert(db, sms(i, text, 1400000000 + i, i % 2 ? 2 : 3));
            else
                insert(db, iMessage(i, text, 400000000 + i, QStringLiteral("%1-2222-3333-4444-555555555555").arg(10000000 + i),
                                    "room", i % 2 ? 0 : 400000000 + i));
            (i % 4 != 0 && i > 20 ? deleted : live) << text;
        }
        db.exec("DELETE FROM message WHERE ROWID % 4 != 0 AND ROWID > 20");
        db.exec("UPDATE message SET height=123456, UIFlags=4 WHERE ROWID % 8 = 0");
    });

    // The file does hold copies of live rows outside the live cells, of both kinds.
    Sqlite3File file(smsDbPath(folder));
    file.open();
    QList<_SqliteCol> layout;
    for (const auto& column : kMessageColumns)
        layout.append({column[0], column[1], false, false, false});
    int freelistCopies = 0;
    int freeSpaceCopies = 0;
    for (int trunk = file.firstFreeTrunkPage(); trunk > 0; trunk = file.freeTrunkPage(trunk).nextTrunk) {
        for (const int leaf : file.freeTrunkPage(trunk).leafPages) {
            const _SqliteBtreePage page = file.btreePage(leaf);
            for (const quint8* cell : page.cells)
                freelistCopies += live.contains(file.cellRowData(file.pageCellRow(page, cell)).values.value(3).toString());
        }
    }
    for (int page = 2; page <= file.pages(); ++page) {
        for (const _SqliteFileRowData& row : file.recoverFreeBlockRows(layout, 0, file.btreePage(page), nullptr))
            freeSpaceCopies += live.contains(row.values.value(3).toString());
    }
    ASSERT_GT(freelistCopies, 0);
    ASSERT_GT(freeSpaceCopies, 0);

    IOS5MessageDb db(folder, germany());
    db.recycleDeletedMessages(nullptr);
    const QStringList stored = storedByText(db.recycleDatabase).keys();
    EXPECT_GT(stored.size(), 20);
    for (const QString& text : stored) {
        EXPECT_FALSE(live.contains(text)) << text.toStdString();
        EXPECT_TRUE(deleted.contains(text)) << text.toStdString();
    }

    // A copy of a live message that is in the store all the same is not merged.
    IOS5RecycleMsgItem copy;
    copy.guid = "CCCCCCCC-2222-3333-4444-555555555555";
    copy.text = live[0];
    copy.date = int(1400000001 - kEpoch);
    copy.service = "SMS";
    db.recycleDatabase.insertMessage(&copy, kSender, kSender, 0);
    MsgData model;
    db.deletedMessages(model);
    QStringList merged;
    for (const _MsgMessage* message : model.messages())
        merged << message->text;
    merged.sort();
    EXPECT_EQ(merged, stored);
}

// A failure after the store's edit began (here the third insert of the run fails) rolls the
// run back: the store holds what it held, also after its next unrelated commit.
TEST(Ios5Recovery, FailureMidwayLeavesTheStore)
{
    const QDir folder = phone("failure", 33, typicalHistory);
    const QString store = folder.absoluteFilePath("recycle.db");
    {
        IOS5MessageDb db(folder, germany());
        IOS5RecycleMsgItem earlier;
        earlier.guid = "DDDDDDDD-2222-3333-4444-555555555555";
        earlier.text = "from an earlier run";
        earlier.date = 300000000;
        db.recycleDatabase.insertMessage(&earlier, "chat", "x@y.de", 0);
    }
    sqlite(store, "CREATE TRIGGER full BEFORE INSERT ON message WHEN (SELECT count(*) FROM message) >= 3 "
                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");

    IOS5MessageDb db(folder, germany());
    EXPECT_THROW(db.recycleDeletedMessages(nullptr), std::exception);
    EXPECT_FALSE(db.recycleDatabase.editing);
    db.recycleDatabase.beginEdit();
    db.recycleDatabase.endEdit(true);
    EXPECT_EQ(sqlite(store, "select text from message;"), "from an earlier run");
}

// Rows that are no message the phone wrote are refused, in the carver's filter and in the
// rebuilding alike; the neighbours in the same free space come back.
TEST(Ios5Recovery, Refusals)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char* text;
        Row changes;
        bool stored;
    };
    const Case cases[] = {
        {"plain sms", {}, true},
        {"ui flags 4", {{"UIFlags", 4}}, true},
        {"unknown country", {{"country", "zz"}}, false},
        {"ui flags 1", {{"UIFlags", 1}}, false},
        {"read 2", {{"read", 2}}, false},
        {"sms with madrid guid", {{"is_madrid", 0}, {"madrid_guid", "EEEEEEEE-2222-3333-4444-555555555555"}}, false},
        {"is_madrid 2", {{"is_madrid", 2}}, false},
        {"no address", {{"address", ""}}, false},
        {"in the future", {{"date", now + 86400}}, false},
        {"dated 2001-01-01", {{"date", kEpoch}}, false},
    };
    const QDir folder = phone("refusals", 33, [&](fixture::TestDb& db) {
        int rowid = 1;
        for (const Case& c : cases) {
            Row row = sms(rowid, c.text, 1400000000 + rowid);
            for (auto it = c.changes.cbegin(); it != c.changes.cend(); ++it)
                row.insert(it.key(), it.value());
            insert(db, row);
            ++rowid;
        }
        Row lowerCase = iMessage(rowid++, "service madrid", 400000000, "FFFFFFFF-2222-3333-4444-555555555555", "r", 0);
        lowerCase.insert("madrid_service", "madrid");
        insert(db, lowerCase);
        insert(db, sms(rowid, "live", 1400000999));
        db.exec(QStringLiteral("DELETE FROM message WHERE ROWID < %1").arg(rowid));
    });
    IOS5MessageDb db(folder, germany());
    db.recycleDeletedMessages(nullptr);
    const QMap<QString, RecycleMsg> stored = storedByText(db.recycleDatabase);
    for (const Case& c : cases)
        EXPECT_EQ(stored.contains(c.text), c.stored) << c.text;
    EXPECT_FALSE(stored.contains("service madrid"));
    EXPECT_EQ(stored.size(), 2);
}

// The rebuilding of one decoded row, field by field.
TEST(Ios5Recovery, FetchReadsTheRow)
{
    const QDir folder = phone("fetch", 33, [](fixture::TestDb&) {});
    IOS5MessageDb db(folder, germany());
    _SqliteFileRowData row;
    row.rowid = 77;
    row.values = QList<QVariant>(33);
    row.values[1] = "0151 12345678";
    row.values[2] = 1400000000;
    row.values[3] = "hello";
    row.values[4] = 2;
    row.values[5] = 9;
    row.values[6] = "+491770610000";
    row.values[10] = 5;
    row.values[11] = 3;
    row.values[12] = "subject";
    row.values[13] = "de";
    row.values[16] = 0;
    row.values[29] = 0;

    IOS5RecycleMsgItem item;
    ASSERT_TRUE(db.recoverFetchMessage(row, item));
    EXPECT_EQ(item.rowid, 77);
    EXPECT_EQ(item.replace, 9);
    EXPECT_EQ(item.version, 3);
    EXPECT_EQ(item.service_center, "+491770610000");
    EXPECT_EQ(item.subject, "subject");
    EXPECT_EQ(item.is_from_me, 0);
    EXPECT_EQ(item.date, 1400000000 - kEpoch);
    EXPECT_EQ(item.handle, kSender);
    EXPECT_EQ(item.guid.size(), 36);

    IOS5RecycleMsgItem shortRow;
    row.values = row.values.mid(0, 16);
    EXPECT_FALSE(db.recoverFetchMessage(row, shortRow));
}

// A crafted freelist: its one trunk names itself as the next trunk and lists the same freed leaf
// in every one of its entries. The leaf is decoded once and every page noted (so carved) once,
// so the work stays linear in the file's size; the run ends and stores every message once.
TEST(Ios5Recovery, CraftedFreelistIsReadOnce)
{
    const QStringList old = oldTexts();
    const QDir folder = phone("crafted-freelist", 33, [&](fixture::TestDb& db) {
        for (int i = 1; i <= old.size(); ++i)
            insert(db, sms(i, old[i - 1], 1300000000 + i));
        db.exec("DELETE FROM message");
        insert(db, sms(41, "live sms", 1400000000));
    });
    const QString path = smsDbPath(folder);
    QByteArray bytes = fixture::readFile(path);
    const int pageSize = fixture::DbOptions().pageSize;
    const auto get32 = [&bytes](qint64 offset) { return qFromBigEndian<quint32>(bytes.constData() + offset); };
    const quint32 trunk = get32(32);
    ASSERT_GT(trunk, 0u);
    const qint64 trunkAt = qint64(trunk - 1) * pageSize;
    ASSERT_GE(get32(trunkAt + 4), 1u);
    const quint32 leaf = get32(trunkAt + 8);
    const int entries = pageSize / 4 - 2;
    fixture::put32(bytes, trunkAt, trunk);
    fixture::put32(bytes, trunkAt + 4, quint32(entries));
    for (int i = 0; i < entries; ++i)
        fixture::put32(bytes, trunkAt + 8 + 4 * i, leaf);
    fixture::writeFile(path, bytes);

    IOS5MessageDb db(folder, germany());
    {
        MessageRecoveryRun run(db, db.recycleDatabase, db.fileRelayDir, db.iosDbPath, nullptr);
        run.begin();
        QMap<qint64, int> decoded; // rowid -> times its cell was handed over
        run.walkFreelist([&](const _SqliteFileRowData&, qint64 rowid) { ++decoded[rowid]; });
        ASSERT_GT(decoded.size(), 1);
        for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key();
        ASSERT_TRUE(run.noteLiveTable(QStringLiteral("message")));
        const QList<int>& pages = run.pages();
        EXPECT_EQ(QSet<int>(pages.cbegin(), pages.cend()).size(), pages.size());
        EXPECT_EQ(pages.count(int(leaf)), 1);
        run.commit();
    }

    db.recycleDeletedMessages(nullptr);
    const QString store = folder.absoluteFilePath("recycle.db");
    EXPECT_EQ(sqlite(store, "select count(*) - count(distinct date || '|' || text) from message;"), "0");
    const QMap<QString, RecycleMsg> stored = storedByText(db.recycleDatabase);
    EXPECT_GT(stored.size(), 1);
    for (const QString& text : stored.keys()) {
        EXPECT_TRUE(std::any_of(old.cbegin(), old.cend(), [&](const QString& o) { return o.startsWith(text); }))
            << text.toStdString();
    }
}

// ---- The probe ---------------------------------------------------------------------------------

// The project's iOS 5 fixture with an SMS and an iMessage deleted: the probe salvages both from
// its cached copy, a second run adds nothing, and the database it was given stays as it was.
TEST(ProbeRecover, SalvagesTheIos5FixtureTwice)
{
    const auto probe = [](const QStringList& arguments) { return probetest::run(QStringLiteral(LARK_PROBE), arguments); };
    const QDir dir(testenv::freshDir("probe-recover-ios5"));
    const QString path = dir.absoluteFilePath("sms.db");
    const QString cache = dir.absoluteFilePath("cache");
    sqlite(path, fixtureSql("ios5.sql") + "PRAGMA secure_delete=OFF; DELETE FROM message WHERE ROWID IN (3, 11);");
    const QByteArray hash = probetest::sha256(path);

    const probetest::ProbeRun first = probe({"recover", path, cache});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    QStringList lines = first.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "messages=2 senders=0");
    // The SMS with its Unix date less 978307200 and its address in the form of its own country;
    // the iMessage with its date as stored and its handle in the device's form (none given).
    lines.sort();
    EXPECT_EQ(lines, QStringList({R"({"date":2000,"handle":"+491701234567","text":"group text"})",
                                  R"({"date":300000500,"handle":"01701234567","text":"two files"})"}));

    const probetest::ProbeRun second = probe({"recover", path, cache});
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, "messages=0 senders=0\n");

    EXPECT_EQ(probetest::sha256(path), hash);
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_TRUE(QFileInfo::exists(smsDbPath(QDir(cache))));
}
