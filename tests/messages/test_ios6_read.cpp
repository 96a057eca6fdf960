// Reading iOS 6+ message databases into the model: an early phone database (dates in seconds,
// no later columns) with an address book beside it, a newer one (nanosecond dates, item_type
// rows), and a local database made by our own schema. The fixtures are SQL text run by the
// sqlite3 command.
#include "IOS6MessageDb.h"

#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace msgfixture;

namespace {
template <typename T>
QStringList sortedKeys(const QHash<QString, T*>& hash)
{
    QStringList keys = hash.keys();
    keys.sort();
    return keys;
}

class EarlyPhone : public ::testing::Test {
protected:
    QDir dir = phoneFolder(QStringLiteral("read-early"), fixtureSql("ios6_early.sql"));
    IOS6MessageDb db{dir, germany(), false};
    MsgData model;

    void SetUp() override { addAddressBook(dir); }
    __MsgData& m() { return *model.p(); }
    QString relay(const QString& relative) const { return db.fileRelayDir.absoluteFilePath(relative); }
};
}

TEST_F(EarlyPhone, ChatsGetTheirNewestDatesAndParticipantsWithNumbersAndContacts)
{
    db.chats(model);
    ASSERT_EQ(m().chats.size(), 3);
    EXPECT_EQ(m().chats[1]->lastDate, 400000200);
    EXPECT_EQ(m().chats[2]->lastDate, 400000200);
    EXPECT_EQ(m().chats[3]->lastDate, 0); // no messages
    EXPECT_EQ(m().chats[2]->display_name, "Team");
    EXPECT_EQ(m().chats[2]->group_id, ""); // the early schema has none
    EXPECT_EQ(sortedKeys(m().chats[1]->handles), QStringList({"1"}));
    EXPECT_EQ(sortedKeys(m().chats[2]->handles), QStringList({"2", "3"}));
    EXPECT_TRUE(m().chats[3]->handles.isEmpty());

    ASSERT_EQ(m().handles.size(), 3);
    const _MsgHandle* withCountry = m().handles[1];
    EXPECT_EQ(withCountry->id, "+4915112345678"); // through the countries database's "de"
    EXPECT_EQ(withCountry->country, "de");
    EXPECT_EQ(withCountry->contactName, "Ann Lee");
    EXPECT_EQ(withCountry->contactPhoto, QByteArray("\x03\x04", 2));
    const _MsgHandle* withoutCountry = m().handles[2];
    EXPECT_EQ(withoutCountry->id, "+491701234567"); // through the reader's default country
    EXPECT_EQ(withoutCountry->country, "de");
    EXPECT_EQ(withoutCountry->contactName, "Ann Lee");
    EXPECT_EQ(m().handles[3]->id, "ann@x.org");
    EXPECT_EQ(m().handles[3]->contactName, "");
    EXPECT_EQ(m().handles[3]->service, "iMessage");
}

TEST_F(EarlyPhone, MessagesAreLinkedToSendersChatsAndAttachments)
{
    db.messages(model, 0);
    ASSERT_EQ(m().messages.size(), 3);
    const _MsgMessage* first = m().messages[1];
    EXPECT_EQ(first->sourceRowId, 1);
    EXPECT_EQ(first->guid, "M1");
    EXPECT_EQ(first->date, 400000000);
    EXPECT_EQ(first->date_read, 400000010);
    EXPECT_EQ(first->date_delivered, 400000005);
    EXPECT_EQ(first->handle, m().handles[1]);
    EXPECT_EQ(first->country, "de"); // empty: taken from the sender
    EXPECT_EQ(first->chat, m().chats[1]);
    // Columns the early schema lacks read as 0, not as the model's defaults.
    EXPECT_EQ(first->other_handle, 0);
    EXPECT_EQ(first->item_type, 0);
    EXPECT_EQ(first->otherHandle, nullptr);

    const _MsgMessage* reply = m().messages[2];
    EXPECT_EQ(reply->handle, nullptr);
    EXPECT_EQ(reply->country, "fr");
    EXPECT_EQ(reply->is_from_me, 1);

    // In both chats; its chat is that of the later join row.
    const _MsgMessage* both = m().messages[3];
    EXPECT_EQ(sortedKeys(m().chats[1]->messages), QStringList({"1", "2", "3"}));
    EXPECT_EQ(sortedKeys(m().chats[2]->messages), QStringList({"3"}));
    EXPECT_EQ(both->chat, m().chats[2]);
    EXPECT_EQ(both->attributedBody, QByteArray("\x01\x02", 2));
    EXPECT_EQ(sortedKeys(both->attachments), QStringList({"1", "2", "3"}));
}

TEST_F(EarlyPhone, AttachmentPathsAreCleanedAndNeverLeaveTheMirror)
{
    db.messages(model, 0);
    ASSERT_EQ(m().attachments.size(), 5);
    EXPECT_EQ(m().attachments[1]->localPath, relay("var/mobile/Library/SMS/Attachments/ab/IMG_1.jpeg"));
    EXPECT_EQ(m().attachments[2]->localPath, relay("var/mobile/Library/SMS/Attachments/cd/abcd.png"));
    EXPECT_EQ(m().attachments[3]->localPath, "");
    // "~/../../../../etc/passwd" and "/Library/../../../outside.txt" climb out.
    EXPECT_EQ(m().attachments[4]->localPath, "");
    EXPECT_EQ(m().attachments[5]->localPath, "");
    EXPECT_EQ(m().attachments[4]->filename, "~/../../../../etc/passwd"); // kept as the phone wrote it
    EXPECT_EQ(sortedKeys(m().messages[1]->attachments), QStringList({"4", "5"}));
    // Columns the early attachment table lacks.
    EXPECT_EQ(m().attachments[1]->total_bytes, 0);
    EXPECT_EQ(m().attachments[1]->transfer_state, 0);
}

TEST_F(EarlyPhone, ReadingAgainAddsNothingAndReusesWhatIsThere)
{
    db.chats(model);
    db.chats(model);
    EXPECT_EQ(m().chats.size(), 3);
    EXPECT_EQ(m().handles.size(), 3);
    _MsgChat* chat = m().chats[1];

    db.messages(model, 1); // chat 1 alone
    EXPECT_EQ(m().messages.size(), 3);
    EXPECT_EQ(m().messages[3]->chat, chat);
    EXPECT_TRUE(m().chats[2]->messages.isEmpty());
    _MsgMessage* kept = m().messages[3];
    kept->text = QStringLiteral("changed in the model");

    db.messages(model, -1); // every chat
    EXPECT_EQ(m().chats.size(), 3);
    EXPECT_EQ(m().chats[1], chat);
    EXPECT_EQ(m().messages.size(), 3);
    EXPECT_EQ(m().messages[3], kept);
    EXPECT_EQ(kept->text, "changed in the model"); // not read again
    EXPECT_EQ(kept->chat, m().chats[2]);

    MsgData other;
    db.messages(other, 99); // a chat the database lacks
    EXPECT_EQ(other.p()->chats.size(), 3);
    EXPECT_EQ(other.p()->handles.size(), 3);
    EXPECT_TRUE(other.p()->messages.isEmpty());
}

TEST(NewerPhone, NanosecondDatesItemTypesAndOtherParties)
{
    const QDir dir = phoneFolder(QStringLiteral("read-newer"), fixtureSql("ios6_newer.sql"));
    IOS6MessageDb db(dir, {}, false);
    MsgData model;
    db.messages(model, 0);
    __MsgData& m = *model.p();

    // 10^17 is taken for seconds (its low 32 bits); one more is nanoseconds.
    ASSERT_TRUE(m.messages.contains(1));
    EXPECT_EQ(m.messages[1]->date, static_cast<int>(100000000000000000LL));
    EXPECT_EQ(m.messages[2]->date, 100000000);
    EXPECT_EQ(m.messages[2]->date_read, 600000000);
    EXPECT_EQ(m.messages[2]->date_delivered, 600000001); // the fraction dropped
    EXPECT_EQ(m.messages[2]->date_played, 12); // never converted
    EXPECT_EQ(m.chats[1]->lastDate, 100000000);
    EXPECT_EQ(m.chats[2]->lastDate, 650000002);
    EXPECT_EQ(m.chats[3]->lastDate, 0);
    EXPECT_EQ(m.chats[1]->group_id, "G-1");

    // The group naming (item_type 2) and the location sharing (4) are no messages of the list;
    // their attachments are in the model all the same, linked to nothing.
    EXPECT_EQ(m.messages.size(), 3);
    EXPECT_FALSE(m.messages.contains(3));
    EXPECT_FALSE(m.messages.contains(4));
    EXPECT_TRUE(m.attachments.contains(1));
    EXPECT_TRUE(m.attachments.contains(2));
    EXPECT_EQ(m.attachments[2]->total_bytes, 5000000000LL);
    EXPECT_EQ(m.attachments[2]->transfer_name, "map.png");

    const _MsgMessage* group = m.messages[5];
    EXPECT_EQ(group->other_handle, 2);
    EXPECT_EQ(group->otherHandle, m.handles[2]);
    EXPECT_EQ(group->handle, m.handles[3]);
    EXPECT_EQ(group->country, "fr");
    EXPECT_EQ(sortedKeys(group->attachments), QStringList({"3"}));
    // Without a default country: a number with a country goes through that country's record, an
    // e-mail address is lower-cased and gets the empty default's code.
    EXPECT_EQ(m.handles[3]->id, "+33612345678");
    EXPECT_EQ(m.handles[2]->id, "bob@example.com");
    EXPECT_EQ(m.handles[2]->country, "");
}

TEST(LocalRead, KeepsItsOwnNewestDatesNamesAndPhotos)
{
    const QDir dir(testenv::freshDir(QStringLiteral("read-local")));
    IOS6MessageDb(dir, {}, true).openCheck();
    sqlite(smsDbPath(dir),
           "INSERT INTO chat (ROWID, guid, chat_identifier, service_name, _last) VALUES (1, 'C', '+4915112345678', 'SMS', 12345);"
           "INSERT INTO handle (ROWID, id, country, service, _ct_name, _photo) VALUES (1, '+4915112345678', 'de', 'SMS', 'Bob', X'0102'),"
           " (2, '+4930999', 'de', 'SMS', 'Carl', X'09');"
           "INSERT INTO chat_handle_join VALUES (1, 1), (1, 2);"
           "INSERT INTO message (ROWID, guid, text, handle_id, date) VALUES (1, 'L1', 'later', 1, 99999);"
           "INSERT INTO chat_message_join VALUES (1, 1);");

    IOS6MessageDb db(dir, {}, true);
    MsgData model;
    db.messages(model, 0);
    __MsgData& m = *model.p();
    EXPECT_EQ(m.chats[1]->lastDate, 12345); // "_last", not the newest message
    EXPECT_EQ(m.handles[1]->contactName, "Bob");
    EXPECT_EQ(m.handles[1]->contactPhoto, QByteArray("\x01\x02", 2));
    EXPECT_EQ(m.messages[1]->date, 99999);
    m.chats[1]->lastDate = 1;
    db.chats(model);
    EXPECT_EQ(m.chats[1]->lastDate, 1); // a chat in the model is not read again

    // With an address book in the folder, the contact index decides, also where it has nobody.
    addAddressBook(dir);
    IOS6MessageDb withBook(dir, germany(), true);
    MsgData fresh;
    withBook.chats(fresh);
    EXPECT_EQ(fresh.p()->handles[1]->contactName, "Ann Lee");
    EXPECT_EQ(fresh.p()->handles[2]->contactName, "");
    EXPECT_EQ(fresh.p()->handles[2]->contactPhoto, QByteArray());
}

TEST(FillMessage, CopiesOneRowAndRunsNoSql)
{
    const QDir dir = phoneFolder(QStringLiteral("fill"), fixtureSql("ios6_newer.sql"));
    IOS6MessageDb db(dir, {}, false);
    db.openCheck();
    Sqlite3Cursor cursor = db.queryThrow("select * from message where ROWID = 5");
    ASSERT_TRUE(cursor.moveNext());
    _MsgMessage message;
    db.fillMessage(cursor, message);
    EXPECT_EQ(message.rowid, 5);
    EXPECT_EQ(message.text, "group hi");
    EXPECT_EQ(message.date, 650000002);
    EXPECT_EQ(message.other_handle, 2);
    EXPECT_EQ(message.service, "iMessage");
    EXPECT_EQ(message.sourceRowId, 0); // set by messages(), not here
}

TEST(PhoneRead, TotalCountsTheEntriesThatMessagesReads)
{
    // Each case adds to the early phone database: 4 entries, message 3 in two chats.
    const char kItemType[] = "ALTER TABLE message ADD COLUMN item_type INTEGER DEFAULT 0;";
    const struct {
        const char* name;
        QString sql;
        qint64 entries;
    } cases[] = {
        {"as it is", "", 4},
        {"a message in no chat", "INSERT INTO message (ROWID, guid, text) VALUES (10, 'X', 'alone');", 4},
        {"a join to a missing chat",
         "INSERT INTO message (ROWID, guid, text) VALUES (11, 'Y', 'lost'); INSERT INTO chat_message_join VALUES (99, 11);", 5},
        {"a join to a missing message", "INSERT INTO chat_message_join VALUES (3, 98);", 4},
        {"location sharing", QString::fromLatin1(kItemType) +
             "INSERT INTO message (ROWID, guid, item_type) VALUES (12, 'Z', 4); INSERT INTO chat_message_join VALUES (3, 12);", 4},
    };
    for (const auto& c : cases) {
        const QDir dir = phoneFolder(QStringLiteral("read-total"), fixtureSql("ios6_early.sql") + c.sql);
        IOS6MessageDb db(dir, {}, false);
        MsgData model;
        db.messages(model, 0);
        // A message is one entry in each chat it is filed under, and one when it has none.
        qint64 delivered = 0;
        for (const _MsgMessage* message : model.messages()) {
            qint64 chats = 0;
            for (const _MsgChat* chat : model.chats())
                chats += chat->messages.contains(QString::number(message->rowid)) ? 1 : 0;
            delivered += qMax<qint64>(chats, 1);
        }
        EXPECT_EQ(db.total(), c.entries) << c.name;
        EXPECT_EQ(delivered, c.entries) << c.name;
    }
}
