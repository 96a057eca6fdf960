// Writing into iOS 6+ message databases: a local database made by our schema, and the newer and
// early phone shapes that the transfer writes into. Messages are stored the way the local
// database writer and the transfer builder store them (look up, insert, join); what landed in
// the file is read back with the sqlite3 command.
#include "IOS6MessageDb.h"

#include "MsgDbFixture.h"
#include "MsgIdentifiers.h"
#include "MsgMessageColumns.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace msgfixture;

namespace {
// One chat with one participant and one message with one attachment, linked as a reader links them.
struct SmallModel {
    _MsgChat chat;
    _MsgHandle handle;
    _MsgHandle other;
    _MsgMessage message;
    _MsgAttachment attachment;

    SmallModel()
    {
        chat.rowid = 1;
        chat.guid = QStringLiteral("SMS;-;+4915112345678");
        chat.chat_identifier = QStringLiteral("+4915112345678");
        handle.rowid = 1;
        handle.id = QStringLiteral("+4915112345678");
        handle.country = QStringLiteral("de");
        handle.contactName = QStringLiteral("Ann");
        handle.contactPhoto = QByteArray("\x05", 1);
        other.rowid = 2;
        other.id = QStringLiteral("bob@example.com");
        other.service = QStringLiteral("iMessage");
        chat.handles.insert(QStringLiteral("1"), &handle);

        message.rowid = 10;
        message.guid = QStringLiteral("9A1B2C3D-0000-4000-8000-000000000001");
        message.text = QStringLiteral("photo ") + QChar(0xFFFC);
        message.service = QStringLiteral("SMS");
        message.date = 700000000;
        message.date_read = 700000001;
        message.date_delivered = 700000002;
        message.date_played = 5;
        message.attributedBody = QByteArray("AB");
        message.handle = &handle;
        message.chat = &chat;
        attachment.rowid = 3;
        attachment.guid = QStringLiteral("AT-1");
        attachment.filename = QStringLiteral("~/Library/SMS/Attachments/aa/IMG_9.jpeg");
        attachment.localPath = QStringLiteral("/somewhere/file-relay/var/mobile/Library/SMS/Attachments/aa/IMG_9.jpeg");
        attachment.transfer_name = QStringLiteral("not this.jpeg");
        attachment.total_bytes = 5000000000LL;
        message.attachments.insert(QStringLiteral("3"), &attachment);
    }
};

qint64 storeHandle(IOS6MessageDb& db, qint64 chatId, const _MsgHandle& handle)
{
    qint64 id = db.findHandle(handle);
    if (id == 0) {
        id = db.insertHandle(handle);
        db.joinChatHandle(chatId, id);
    } else if (!db.isHandleBelong2Chat(chatId, id)) {
        db.joinChatHandle(chatId, id);
    }
    return id;
}

// The writing sequence of the local database writer and the transfer builder; the new or found
// message rowid.
qint64 store(IOS6MessageDb& db, const _MsgMessage& message)
{
    const _MsgChat& chat = *message.chat;
    qint64 chatId = db.findChat(chat.guid);
    if (chatId == 0)
        chatId = db.insertChatAndHandles(chat);
    const qint64 senderId = message.handle ? storeHandle(db, chatId, *message.handle) : 0;
    qint64 messageId = db.findMessageHash(message.logicalHash());
    if (messageId == 0)
        messageId = db.findMessage(message.guid);
    if (messageId != 0)
        return messageId;
    const qint64 otherId = message.otherHandle ? storeHandle(db, chatId, *message.otherHandle) : 0;
    messageId = db.insertMessage(message, senderId, otherId, QString());
    db.joinChatMessage(chatId, messageId, g_date21ToNanoseconds(message.date));
    db.updateChatLastDate21(chatId, message.date);
    if (chat.handles.size() > 1 && message.handle)
        db.updateChatLastHandle(chatId, message.handle->id);
    for (const _MsgAttachment* attachment : message.attachments) {
        qint64 attachmentId = db.findAttachment(*attachment);
        if (attachmentId == 0)
            attachmentId = db.insertAttachment(*attachment);
        db.joinMessageAtta(messageId, attachmentId);
    }
    return messageId;
}

QString rowCounts(const QString& path)
{
    return sqlite(path, "select (select count(*) from chat) || (select count(*) from handle) || (select count(*) from message)"
                        " || (select count(*) from attachment) || (select count(*) from chat_handle_join)"
                        " || (select count(*) from chat_message_join) || (select count(*) from message_attachment_join);");
}
}

TEST(LocalWrite, StoringTheSameMessageTwiceLeavesOneOfEachRow)
{
    const QDir dir(testenv::freshDir(QStringLiteral("write-local")));
    IOS6MessageDb db(dir, {}, true);
    SmallModel model;
    db.beginEdit();
    const qint64 first = store(db, model.message);
    db.endEdit(true);
    const QString path = smsDbPath(dir);
    EXPECT_EQ(rowCounts(path), "1111111");

    // Found by its duplicate key, whatever its guid.
    _MsgMessage copy = model.message;
    copy.guid = QStringLiteral("ANOTHER-GUID");
    EXPECT_EQ(store(db, copy), first);
    EXPECT_EQ(store(db, model.message), first);
    EXPECT_EQ(rowCounts(path), "1111111");

    EXPECT_EQ(sqlite(path, "select logic_hash, date, date_read, date_delivered, date_played, other_handle,"
                           " group_title is null, hex(attributedBody), cache_has_attachments, handle_id from message;"),
              model.message.logicalHash() + "|700000000|700000001|700000002|5|-1|1|4142|1|1");
    EXPECT_EQ(sqlite(path, "select group_id, last_addressed_handle, _last from chat;"),
              hashUUID(model.chat.guid.toUtf8()) + "|+4915112345678|700000000");
    EXPECT_EQ(sqlite(path, "select id, country, service, _ct_name, hex(_photo) from handle;"), "+4915112345678|de|SMS|Ann|05");
    EXPECT_EQ(sqlite(path, "select transfer_name, total_bytes, filename from attachment;"),
              "IMG_9.jpeg|5000000000|~/Library/SMS/Attachments/aa/IMG_9.jpeg");
}

TEST(LocalWrite, GroupIdsLastHandlesBodiesAndLastDates)
{
    const QDir dir(testenv::freshDir(QStringLiteral("write-local-2")));
    IOS6MessageDb db(dir, {}, true);
    SmallModel model;
    model.chat.group_id = QStringLiteral("OWN-GROUP");
    model.chat.handles.insert(QStringLiteral("2"), &model.other);
    model.message.attachments.clear(); // a body describing no attachment is not stored
    model.message.otherHandle = &model.other;
    model.message.group_title = QStringLiteral("Trip");
    store(db, model.message);
    const QString path = smsDbPath(dir);
    // A group id of its own is kept; the last handle comes from the message, not the insert.
    EXPECT_EQ(sqlite(path, "select group_id, last_addressed_handle from chat;"), "OWN-GROUP|+4915112345678");
    EXPECT_EQ(sqlite(path, "select attributedBody is null, other_handle, group_title from message;"), "1|2|Trip");
    EXPECT_EQ(sqlite(path, "select group_concat(handle_id) from (select handle_id from chat_handle_join order by 1);"), "1,2");

    // The same guid always gives the same derived group id.
    EXPECT_EQ(hashUUID(QByteArray("SMS;-;+4915112345678")), hashUUID(model.chat.guid.toUtf8()));

    db.updateChatLastDate21(1, 600000000);
    EXPECT_EQ(sqlite(path, "select _last from chat;"), "700000000");
    db.updateChatLastDate21(1, 700000001);
    EXPECT_EQ(sqlite(path, "select _last from chat;"), "700000001");
}

TEST(LocalWrite, DeletingTheLastMessageOfAChatRemovesItAndTheTriggersCleanUp)
{
    const QDir dir(testenv::freshDir(QStringLiteral("write-delete")));
    IOS6MessageDb db(dir, {}, true);
    SmallModel model;
    _MsgMessage second = model.message;
    second.guid = QStringLiteral("SECOND");
    second.text = QStringLiteral("second");
    second.attachments.clear();
    second.handle = &model.other; // a sender only this message names
    const qint64 firstId = store(db, model.message);
    const qint64 secondId = store(db, second);
    const QString path = smsDbPath(dir);
    ASSERT_EQ(rowCounts(path), "1221221");

    _MsgMessage stored = second;
    stored.rowid = secondId;
    db.deleteMessage(&stored);
    EXPECT_EQ(rowCounts(path), "1211211") << "the chat keeps its other message; handle 2 stays, the chat lists it";

    stored = model.message;
    stored.rowid = firstId;
    db.deleteMessage(&stored);
    // Chat and message gone; the attachment that only it used is gone; the participants stay with
    // their join rows (the chat's join rows are not removed).
    EXPECT_EQ(rowCounts(path), "0200200");

    // Without a chat pointer, only the message and its joins go.
    const QDir other(testenv::freshDir(QStringLiteral("write-delete-2")));
    IOS6MessageDb otherDb(other, {}, true);
    stored = model.message;
    stored.rowid = store(otherDb, model.message);
    stored.chat = nullptr;
    otherDb.deleteMessage(&stored);
    EXPECT_EQ(rowCounts(smsDbPath(other)), "1100100");
}

TEST(PhoneWrite, NewerPhoneGetsNanosecondsAndItsOwnColumns)
{
    const QDir dir = phoneFolder(QStringLiteral("write-newer"), fixtureSql("ios6_newer.sql"));
    const QString path = smsDbPath(dir);
    IOS6MessageDb db(dir, {}, false);
    SmallModel model;
    model.chat.guid = QStringLiteral("SMS;-;+4977777");
    model.message.date = 2000000000; // times 10^9 leaves 32 bits at once
    model.message.otherHandle = &model.other;
    const qint64 id = store(db, model.message);
    EXPECT_EQ(sqlite(path, QStringLiteral("select date, date_read, date_delivered, date_played, other_handle, "
                                          "item_type from message where ROWID = %1;").arg(id)),
              "2000000000000000000|700000001000000000|700000002000000000|5|2|0");
    EXPECT_EQ(sqlite(path, QStringLiteral("select message_date from chat_message_join where message_id = %1;").arg(id)),
              "2000000000000000000");
    EXPECT_EQ(sqlite(path, "select is_filtered, successful_query, original_group_id = group_id, group_id,"
                           " last_addressed_handle from chat where guid = 'SMS;-;+4977777';"),
              "1|0|1|" + hashUUID("SMS;-;+4977777") + "|+4915112345678");
    // The sender and the other party were found, not inserted again.
    EXPECT_EQ(sqlite(path, "select count(*) from handle;"), "3");
    EXPECT_EQ(sqlite(path, "select original_guid, transfer_name from attachment where guid = 'AT-1';"), "AT-1|IMG_9.jpeg");
    // No duplicate key on a phone: no query, 0.
    EXPECT_EQ(db.findMessageHash(model.message.logicalHash()), 0);
    EXPECT_EQ(db.findMessage(model.message.guid), id);
    // No "_last" on a phone: nothing runs.
    db.updateChatLastDate21(1, 1);
    EXPECT_FALSE(db.tableDeclares("chat", "_last INTEGER", Qt::CaseInsensitive));
}

TEST(PhoneWrite, EarlyPhoneGetsOnlyTheColumnsItHas)
{
    const QDir dir = phoneFolder(QStringLiteral("write-early"), fixtureSql("ios6_early.sql"));
    const QString path = smsDbPath(dir);
    IOS6MessageDb db(dir, {}, false);
    SmallModel model;
    model.chat.guid = QStringLiteral("SMS;-;+4900001");
    const qint64 id = store(db, model.message);
    // The phone spells its handle otherwise, so ours is a new one (rowid 4), joined to the new chat 4.
    EXPECT_EQ(sqlite(path, QStringLiteral("select date, handle_id from message where ROWID = %1;").arg(id)), "700000000|4");
    EXPECT_EQ(sqlite(path, "select last_addressed_handle from chat where guid = 'SMS;-;+4900001';"), "+4915112345678");
    const QString joins = QStringLiteral("select count(*) from chat_message_join where message_id = %1;").arg(id);
    EXPECT_EQ(sqlite(path, joins), "1");
    db.joinChatMessage(4, id, 123); // the date has no column here; the join is there already
    db.joinChatMessage(4, id, 123);
    EXPECT_EQ(sqlite(path, joins), "1");
    db.joinChatMessage(1, id, 123);
    EXPECT_EQ(sqlite(path, joins), "2");
    EXPECT_TRUE(db.isHandleBelong2Chat(4, 4));
    EXPECT_FALSE(db.isHandleBelong2Chat(4, 1));
}

// Join rows go a hundred to a statement: a count across the statement boundary, with and
// without the phone's message_date column, and a row given again stays one row.
TEST(PhoneWrite, ManyJoinRowsAtOnce)
{
    struct Case {
        const char* fixture;
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        {"ios6_newer.sql", "select count(*), sum(message_date), max(message_date) from chat_message_join where chat_id = 77;",
            "250|3137500|25000"},
        {"ios6_early.sql", "select count(*) from chat_message_join where chat_id = 77;", "250"},
    };
    for (const Case& c : cases) {
        const QDir dir = phoneFolder(QStringLiteral("write-joins"), fixtureSql(c.fixture));
        IOS6MessageDb db(dir, {}, false);
        std::vector<IOS6MessageDb::ChatMessageJoin> joins;
        for (qint64 i = 1; i <= 250; ++i)
            joins.push_back({77, 1000 + i, 100 * i});
        joins.push_back({77, 1001, 100}); // the same pair again
        db.joinChatMessages(joins);
        db.joinChatMessages({});
        EXPECT_EQ(sqlite(smsDbPath(dir), QString::fromLatin1(c.query)), QString::fromLatin1(c.expected)) << c.fixture;
    }
}
