// Reading the chats of an iOS 5 message database: SMS groups of one and of three members and
// their identifiers, iMessage chats with their participants' negative keys, the newest dates
// of iMessage chats (national numbers included), databases without iMessage tables, and a
// second read that must change nothing. The fixture is SQL text in the phone's own schema.
#include "IOS5MessageDb.h"

#include "MsgDbFixture.h"
#include "MsgIdentifiers.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStringList>

using namespace msgfixture;

namespace {
QStringList sortedKeys(const QHash<QString, _MsgHandle*>& hash)
{
    QStringList keys = hash.keys();
    keys.sort();
    return keys;
}

// MD5 in the 8-4-4-4-12 shape, computed here rather than by the code under test.
QString md5Uuid(const QString& text)
{
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
    return QStringLiteral("%1-%2-%3-%4-%5").arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20));
}

// Every field that a second read could disturb, as one text.
QString snapshot(const MsgData& model)
{
    QStringList lines;
    for (const _MsgChat* chat : model.chats()) {
        lines << QStringLiteral("chat %1 %2 %3 %4 %5 %6 %7 %8")
                     .arg(chat->rowid)
                     .arg(chat->guid, chat->chat_identifier, chat->room_name, chat->account_id)
                     .arg(chat->style)
                     .arg(chat->lastDate)
                     .arg(sortedKeys(chat->handles).join(','));
    }
    lines << QStringLiteral("handles %1").arg(model.p()->handles.size());
    return lines.join('\n');
}

class IOS5Chats : public ::testing::Test {
protected:
    QDir dir = phoneFolder(QStringLiteral("ios5-chats"), fixtureSql("ios5.sql"));
    IOS5MessageDb db{dir, germany()};
    MsgData model;

    void SetUp() override { addAddressBook(dir); }
    __MsgData& m() { return *model.p(); }
};
}

TEST_F(IOS5Chats, TheSchemaIsTypeFiveAndEveryMessageRowCounts)
{
    EXPECT_EQ(AbsIOSMessageDb::checkDbType(smsDbPath(dir)), 5);
    EXPECT_EQ(db.type(), 5);
    EXPECT_EQ(db.total(), 13);
    EXPECT_EQ(db.recycleDb()->path, dir.absoluteFilePath("recycle.db"));
    EXPECT_FALSE(QFile::exists(dir.absoluteFilePath("recycle.db")));
}

TEST_F(IOS5Chats, SmsGroupsTakeTheirIdentifiersFromTheirMembers)
{
    db.chats(model);
    // Group 3 names a missing newest message: no chat, and its member row makes no handle.
    EXPECT_EQ(QList<qint64>({-3, -2, -1, 1, 2, 4, 300}), [&] {
        QList<qint64> keys;
        for (const _MsgChat* chat : model.chats())
            keys << chat->rowid;
        return keys;
    }());
    EXPECT_FALSE(m().handles.contains(6));

    const _MsgChat* one = m().chats[1];
    EXPECT_EQ(one->chat_identifier, "+4915112345678");
    EXPECT_EQ(one->guid, "SMS;-;+4915112345678");
    EXPECT_EQ(one->style, 45);
    EXPECT_EQ(one->state, 3);
    EXPECT_EQ(one->service_name, "SMS");
    EXPECT_EQ(one->account_login, "E:");
    EXPECT_EQ(one->lastDate, 0); // newest message at 978307200 Unix seconds
    EXPECT_TRUE(one->room_name.isEmpty());
    ASSERT_EQ(sortedKeys(one->handles), QStringList({"+4915112345678"}));
    const _MsgHandle* member = one->handles.value("+4915112345678");
    EXPECT_EQ(member->rowid, 1);
    EXPECT_EQ(member->country, "de");
    EXPECT_EQ(member->service, "SMS");
    EXPECT_EQ(member->contactName, "Ann Lee");
    EXPECT_EQ(member->contactPhoto, QByteArray("\x03\x04", 2));

    // The second member turns it into a group named after the first member's guid; the third
    // changes nothing; the fifth row formats like the first and stays out of the chat.
    const _MsgChat* group = m().chats[2];
    const QString identifier = genChatIdentifier("SMS;-;+491701234567");
    ASSERT_TRUE(identifier.startsWith("chat"));
    EXPECT_EQ(identifier.size(), 22);
    EXPECT_EQ(group->chat_identifier, identifier);
    EXPECT_EQ(group->guid, "SMS;+;" + identifier);
    EXPECT_EQ(group->room_name, identifier);
    EXPECT_EQ(group->style, 43);
    EXPECT_EQ(group->account_id, md5Uuid("SMS;+;" + identifier));
    EXPECT_EQ(group->lastDate, 2300);
    EXPECT_EQ(sortedKeys(group->handles), QStringList({"+4916012345678", "+4916198765432", "+491701234567"}));
    EXPECT_EQ(group->handles.value("+491701234567")->rowid, 2);
    ASSERT_TRUE(m().handles.contains(5));
    EXPECT_EQ(m().handles[5]->id, "+491701234567");

    const _MsgChat* empty = m().chats[4];
    EXPECT_EQ(empty->chat_identifier, "unknown");
    EXPECT_EQ(empty->guid, "SMS;-;444");
    EXPECT_TRUE(empty->handles.isEmpty());
}

TEST_F(IOS5Chats, IMessageChatsGetParticipantsOfTheirOwnUnderNegativeKeys)
{
    db.chats(model);
    // Five SMS handles come first, so the participants are -6, -7 and -8.
    ASSERT_EQ(m().handles.size(), 8);
    const _MsgChat* room = m().chats[-1];
    EXPECT_EQ(room->chat_identifier, "chat123456");
    EXPECT_EQ(room->guid, "iMessage;+;chat123456");
    EXPECT_EQ(room->style, 43);
    EXPECT_EQ(room->state, 3);
    EXPECT_EQ(room->account_id, "ACC1");
    EXPECT_EQ(room->account_login, "P:me@x.de");
    EXPECT_EQ(room->service_name, "iMessage");
    EXPECT_TRUE(room->room_name.isEmpty());
    ASSERT_EQ(sortedKeys(room->handles), QStringList({"+4915112345678", "a@b.de"}));
    EXPECT_EQ(room->handles.value("a@b.de")->rowid, -6);
    const _MsgHandle* number = room->handles.value("+4915112345678");
    EXPECT_EQ(number->rowid, -7);
    EXPECT_EQ(number->service, "iMessage");
    EXPECT_EQ(number->contactName, "Ann Lee");
    EXPECT_NE(number, m().handles[1]); // not shared with the SMS member of the same number

    const _MsgChat* single = m().chats[-2];
    EXPECT_EQ(single->chat_identifier, "+491701234567"); // stored as 01701234567
    EXPECT_EQ(single->guid, "iMessage;-;+491701234567");
    EXPECT_EQ(single->style, 45);
    EXPECT_EQ(single->state, 2);
    ASSERT_EQ(sortedKeys(single->handles), QStringList({"+491701234567"}));
    EXPECT_EQ(single->handles.value("+491701234567")->rowid, -8);

    const _MsgChat* broken = m().chats[-3]; // participants is no property list
    EXPECT_EQ(broken->guid, "iMessage;-;nobody@x.de");
    EXPECT_TRUE(broken->handles.isEmpty());
}

TEST_F(IOS5Chats, NewestDatesPreferTheHandleQueryAndFindNationalNumbers)
{
    db.chats(model);
    // Room query 300000000, handle query 299999000: the handle query runs second and wins.
    EXPECT_EQ(m().chats[-1]->lastDate, 299999000);
    // Stored as "01701234567", filed as "+491701234567": found through the formatted form.
    EXPECT_EQ(m().chats[-2]->lastDate, 300000500);
    EXPECT_EQ(m().chats[-3]->lastDate, 0);
}

TEST_F(IOS5Chats, AGroupMessageDoesNotDateItsSendersOneToOneChat)
{
    // A@B.de wrote into room chat123456 at 300000000 and has a one-to-one chat of their own whose
    // only message is older: that chat's newest date is its own message's.
    db.close();
    sqlite(dir.absoluteFilePath("file-relay/var/mobile/Library/SMS/sms.db"),
           "INSERT INTO madrid_chat (ROWID, style, state, account_id, chat_identifier, service_name, account_login)"
           " VALUES (4, 45, 3, 'ACC4', 'A@B.de', 'Madrid', 'P:me@x.de');"
           "INSERT INTO message (ROWID, date, text, flags, group_id, is_madrid, madrid_guid, madrid_handle,"
           " madrid_roomname, madrid_service) VALUES (15, 299990000, 'just us', 0, 0, 1, 'G-15', 'A@B.de', '', 'Madrid');");
    db.chats(model);
    EXPECT_EQ(m().chats[-4]->lastDate, 299990000);
    EXPECT_EQ(m().chats[-1]->lastDate, 299999000) << "the room's own date is unchanged";
}

TEST_F(IOS5Chats, ASecondReadAddsAndChangesNothing)
{
    db.chats(model);
    const QString first = snapshot(model);
    db.chats(model);
    EXPECT_EQ(snapshot(model), first);

    // Closed and opened again, the schema is read anew and the model still takes nothing twice.
    db.close();
    db.chats(model);
    EXPECT_EQ(snapshot(model), first);
    EXPECT_TRUE(db.tableSql.contains("madrid_chat"));
}

TEST(IOS5ChatsSmsOnly, ADatabaseWithoutIMessageTablesGivesSmsChatsOnly)
{
    // The message table lacks every madrid column too; the date queries would fail on it.
    const QDir dir = phoneFolder(QStringLiteral("ios5-sms-only"),
                                 "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, address TEXT, date INTEGER,"
                                 " text TEXT, flags INTEGER, group_id INTEGER, country TEXT);"
                                 "CREATE TABLE msg_group (ROWID INTEGER PRIMARY KEY, newest_message INTEGER, hash INTEGER);"
                                 "CREATE TABLE group_member (ROWID INTEGER PRIMARY KEY, group_id INTEGER, address TEXT,"
                                 " country TEXT);"
                                 "CREATE TABLE msg_pieces (ROWID INTEGER PRIMARY KEY, message_id INTEGER, data BLOB,"
                                 " part_id INTEGER, content_type TEXT, content_loc TEXT);"
                                 "INSERT INTO msg_group VALUES (1, 1, 9);"
                                 "INSERT INTO group_member VALUES (1, 1, '0151 12345678', '');"
                                 "INSERT INTO message VALUES (1, '0151 12345678', 978307300, 'x', 2, 1, '');");
    IOS5MessageDb db{dir, germany()};
    MsgData model;
    db.messages(model, 0);
    ASSERT_EQ(model.p()->chats.size(), 1);
    const _MsgChat* chat = model.p()->chats[1];
    EXPECT_EQ(chat->lastDate, 100);
    // An empty country takes the countries database's default record, not the device's.
    ASSERT_EQ(chat->handles.size(), 1);
    EXPECT_EQ(model.p()->handles[1]->country, "");
    ASSERT_EQ(model.p()->messages.size(), 1);
    EXPECT_EQ(model.p()->messages[1]->chat, chat);
    EXPECT_EQ(model.p()->messages[1]->handle, model.p()->handles[1]);
    EXPECT_EQ(db.total(), 1);
}

TEST(IOS5ChatsOpen, AMissingDatabaseFailsAndCreatesNothing)
{
    const QDir dir(testenv::freshDir("ios5-missing"));
    IOS5MessageDb db{dir, germany()};
    MsgData model;
    EXPECT_THROW(db.chats(model), std::runtime_error);
    EXPECT_FALSE(QFile::exists(smsDbPath(dir)));
    EXPECT_TRUE(model.p()->chats.isEmpty());
}
