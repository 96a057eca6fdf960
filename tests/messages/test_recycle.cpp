// The recycle store: its file, storing and finding salvaged messages and senders, reading them
// back, and merging them into a message model, including chats whose keys would collide.
#include "MessageRecycleDb.h"

#include "IOS6MessageDb.h"
#include "MsgDbFixture.h"
#include "MsgIdentifiers.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <stdexcept>

using namespace msgfixture;

namespace {
// A chat that the merge has to make gets its base minus the handle_id as key: handle 7 without an
// identifier lands on -2047483654, handle 5 with one on -1947483652. The two bases lie 100000000
// apart, and colliding keys move further down from them.
const qint64 kUnknownBase = -2047483647LL;
const qint64 kIdentifiedBase = -1947483647LL;

// Fields not set here keep the defaults of _MsgMessage. The store tests rely on that, since an
// unset subject must reach the database as NULL.
_MsgMessage salvaged(const QString& guid, int date, const QString& text)
{
    _MsgMessage message;
    message.guid = guid;
    message.date = date;
    message.text = text;
    message.service = QStringLiteral("SMS");
    return message;
}

// Builds an entry in the form that store.messages() returns, so the merge tests can pass it
// straight to mergeMessages without writing anything to the store. The guid and text come from
// storeRowId, so records with different row numbers never look like duplicates.
RecycleMsg record(qint64 storeRowId, qint64 handleId, const QString& identifier, const QString& service,
                  const QString& handle = QString(), int date = 500)
{
    RecycleMsg r;
    r.message = salvaged(QStringLiteral("G%1").arg(storeRowId), date, QStringLiteral("text %1").arg(storeRowId));
    // Store row 1 becomes -2047483649, row 2 becomes -2047483650, and so on; the merge tests look
    // messages up by these numbers.
    r.message.rowid = -2047483648LL - storeRowId;
    r.message.handle_id = handleId;
    r.message.service = service;
    r.message.isRecycled = true;
    r.chat_identifier = identifier;
    r.handle = handle;
    return r;
}

// A chat of the model as a reader makes it, its participants keyed as given.
_MsgChat* addChat(MsgData& data, qint64 rowid, const QString& identifier, const QString& service,
                  const QList<std::pair<QString, QString>>& keyedIds, int lastDate = 0)
{
    auto* chat = new _MsgChat;
    chat->rowid = rowid;
    chat->chat_identifier = identifier;
    chat->service_name = service;
    chat->lastDate = lastDate;
    data.p()->chats.insert(rowid, chat);
    // Handle rowids count up from a hundred times the chat's rowid: chat 2 gets 201 and 202. A
    // caller that wants participants keyed by rowid, as the iOS 6+ reader does it, must pass
    // exactly these numbers as keys.
    qint64 handleKey = rowid * 100;
    for (const auto& [key, id] : keyedIds) {
        auto* handle = new _MsgHandle;
        handle->rowid = ++handleKey;
        handle->id = id;
        data.p()->handles.insert(handle->rowid, handle);
        chat->handles.insert(key, handle);
    }
    return chat;
}

// The members depend on each other in declaration order: path needs dir, and store needs path.
// Constructing the store touches no file, which the first test below checks before anything else.
class Store : public ::testing::Test {
protected:
    QDir dir{testenv::freshDir(QStringLiteral("recycle"))};
    QString path = dir.absoluteFilePath(QStringLiteral("recycle.db"));
    MessageRecycleDb store{path};
};
}

TEST_F(Store, IsCreatedOnFirstUseAndOpenedAsFoundLater)
{
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(store.messages().isEmpty());
    // The filter drops SQLite's internal tables and automatic indexes, so the 7 and 3 count what
    // the store itself declares. A change to its schema has to be matched here.
    EXPECT_EQ(sqlite(path, "select type, count(*) from sqlite_master where name not like 'sqlite_%' group by type order by type;"),
              "index|7\ntable|3");
    // Closing the first store before a second object opens the same path shows that the row is in
    // the file and that an existing database is not created anew.
    const _MsgMessage message = salvaged(QStringLiteral("12345678-ABCD-abcd-1234-1234567890ab"), 1, "x");
    store.insertMessage(&message, "chat1", "+49", 0);
    store.close();
    MessageRecycleDb again(path);
    EXPECT_EQ(again.messages().size(), 1);
}

TEST_F(Store, AFailedCreationLeavesNoFileAndTheNextUseTriesAgain)
{
    ASSERT_TRUE(QDir().mkpath(path + "-journal")); // SQLite cannot make its journal there
    try {
        // FAIL leaves the test with a return, not an exception, so the handler below sees only
        // what openCheck threw.
        store.openCheck();
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The detail that follows the prefix is left open.
        EXPECT_EQ(std::string(e.what()).rfind("create MessageRecycleDb error. ", 0), 0u) << e.what();
    }
    // After the failure the object must be back in its unopened state, with no half-made file.
    // Otherwise the handles() call at the end, on the same object, could not start the creation
    // again.
    EXPECT_EQ(store.handle, nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(QDir().rmdir(path + "-journal"));
    EXPECT_TRUE(store.handles().isEmpty());
}

TEST_F(Store, MessagesAreStoredWithUuidGuidsAndFoundByGuidOrContent)
{
    // A guid is kept, in its own letter case, only when the whole string has the plain UUID shape.
    // Braces around it or two characters behind it are enough for a new upper-case UUID to take
    // its place.
    const struct {
        QString guid;
        bool kept;
    } guids[] = {
        {"12345678-ABCD-abcd-1234-1234567890ab", true},
        {"short", false},
        {"{12345678-ABCD-ABCD-1234-1234567890AB}", false},
        {"12345678-ABCD-ABCD-1234-1234567890AB-x", false},
    };
    int date = 100;
    for (const auto& c : guids) {
        ++date;
        const _MsgMessage message = salvaged(c.guid, date, QStringLiteral("text %1").arg(date));
        const qint64 rowid = store.insertMessage(&message, "chat", "+49", 0);
        const QString stored = sqlite(path, QStringLiteral("select guid from message where rowid = %1;").arg(rowid));
        if (c.kept) {
            EXPECT_EQ(stored, c.guid);
        } else {
            EXPECT_NE(stored, c.guid);
            EXPECT_TRUE(g_isUuidShaped(stored)) << stored.toStdString();
            EXPECT_EQ(stored, stored.toUpper());
        }
    }
    // A null subject and a source row of 0 both mean "none" and are stored as NULL, not as empty
    // text or the number 0.
    EXPECT_EQ(sqlite(path, "select count(*) from message where subject is null and src_rowid is null;"), "4");

    _MsgMessage withAll = salvaged("AAAAAAAA-0000-0000-0000-000000000001", 900, "hello");
    withAll.subject = "s";
    withAll.is_from_me = 1;
    // One entry in the map is enough for cache_has_attachments to be stored as 1, even though its
    // attachment pointer is null.
    withAll.attachments.insert("1", nullptr);
    const qint64 id = store.insertMessage(&withAll, "chat9", "+4915", 77);
    EXPECT_EQ(sqlite(path, QStringLiteral("select subject, src_rowid, cache_has_attachments, chat_identifier, handle "
                                          "from message where rowid = %1;").arg(id)),
              "s|77|1|chat9|+4915");
    EXPECT_THROW(store.insertMessage(&withAll, "", "", 0), std::runtime_error); // guid stored already

    // The copy differs from the stored row only in its guid, so this match must come from the
    // content. Changing the direction then breaks the content match, and the last case restores
    // the guid while date and text differ.
    _MsgMessage other = withAll;
    other.guid = "another";
    EXPECT_EQ(store.findMessage(&other), id); // date, direction and text
    other.is_from_me = 0;
    EXPECT_EQ(store.findMessage(&other), 0); // two of three
    other = withAll;
    other.date = 1;
    other.text = "else";
    EXPECT_EQ(store.findMessage(&other), id); // the guid

    // The row to update is found from the message itself, not from a rowid handed in.
    store.updateMessageChat(&withAll, "chat10", "+4916");
    EXPECT_EQ(sqlite(path, QStringLiteral("select chat_identifier, handle from message where rowid = %1;").arg(id)),
              "chat10|+4916");
    // The whole table is compared before and after, so an update for a message the store does not
    // hold may neither add a row nor change another one.
    const QString before = sqlite(path, "select * from message order by rowid;");
    const _MsgMessage absent = salvaged("nothing", 1, "nothing");
    store.updateMessageChat(&absent, "x", "y");
    EXPECT_EQ(sqlite(path, "select * from message order by rowid;"), before);
}

// Checks which columns survive the way through the store. The folder is fresh, so the first
// message gets store row 1 and must come back with key -2047483649.
TEST_F(Store, MessagesComeBackRecycledUnderNegativeKeys)
{
    _MsgMessage message = salvaged("AAAAAAAA-0000-0000-0000-000000000001", 900, "hello");
    message.handle_id = 5;
    message.other_handle = 3; // a later column: not stored
    store.insertMessage(&message, "chat1", "+49", 12);
    const _MsgMessage skipped = salvaged("AAAAAAAA-0000-0000-0000-000000000002", 901, "skipped");
    const qint64 skippedId = store.insertMessage(&skipped, "chat1", "+49", 0);
    // The flag is set from outside through SQL. A row with is_skip = 1 stays in the table, but
    // messages() leaves it out, which is why the list has one entry and not two.
    sqlite(path, QStringLiteral("update message set is_skip = 1 where rowid = %1;").arg(skippedId));

    const QList<RecycleMsg> list = store.messages();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].message.rowid, -2047483648LL - 1);
    EXPECT_TRUE(list[0].message.isRecycled);
    // The source row 12 given at insertion is not handed back here; the merge fills sourceRowId
    // later from the negative key.
    EXPECT_EQ(list[0].message.sourceRowId, 0);
    EXPECT_EQ(list[0].message.handle_id, 5);
    EXPECT_EQ(list[0].message.date, 900);
    EXPECT_EQ(list[0].message.text, "hello");
    EXPECT_EQ(list[0].message.other_handle, -1);
    EXPECT_EQ(list[0].chat_identifier, "chat1");
    EXPECT_EQ(list[0].handle, "+49");
}

TEST_F(Store, HandlesAreStoredOncePerIdAndServiceAndFoundBySourceRow)
{
    _MsgHandle handle;
    handle.id = "+4915112345678";
    handle.country = "de";
    handle.uncanonicalized_id = "0151";
    EXPECT_EQ(store.findHandle(&handle), 0);
    const qint64 id = store.insertHandle(&handle, 42);
    EXPECT_EQ(store.findHandle(&handle), id);
    // Id and service together must be unique. A different source row does not make the same pair
    // acceptable, while the same id under iMessage is stored as a second handle.
    EXPECT_THROW(store.insertHandle(&handle, 0), std::runtime_error);
    handle.service = "iMessage";
    store.insertHandle(&handle, 0);

    const QList<_MsgHandle> all = store.handles();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].rowid, id);
    EXPECT_EQ(all[0].country, ""); // not read
    EXPECT_EQ(all[1].service, "iMessage");

    // The two ways of reading number a handle differently: handles() gives the store's own rowid,
    // handleBySrcRowId gives back the source row that was asked for. An unknown source row yields
    // a default handle with rowid 0, so callers can test for that.
    const _MsgHandle found = store.handleBySrcRowId(42);
    EXPECT_EQ(found.rowid, 42);
    EXPECT_EQ(found.id, "+4915112345678");
    EXPECT_EQ(found.uncanonicalized_id, "0151");
    const _MsgHandle none = store.handleBySrcRowId(43);
    EXPECT_EQ(none.rowid, 0);
    EXPECT_EQ(none.service, "SMS");
    EXPECT_EQ(none.id, "");
}

TEST(RecycleMerge, MessagesWithoutIdentifierGoToAnUnknownChatOfTheirHandle)
{
    MessageRecycleDb store(testenv::freshDir("merge") + "/recycle.db");
    MsgData data;
    // Both messages carry handle 7 and no identifier, so they must share one chat. The older one
    // comes second, and lastDate must still end at 300, the maximum and not the last value seen.
    const QList<RecycleMsg> list = {record(1, 7, "", "SMS", "", 300), record(2, 7, "", "SMS", "", 200)};
    store.mergeMessages(data, list);
    __MsgData& m = *data.p();
    ASSERT_EQ(m.chats.size(), 1);
    const _MsgChat* chat = m.chats.value(kUnknownBase - 7);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->chat_identifier, "unknown7");
    EXPECT_EQ(chat->guid, "SMS;-;unknown7");
    EXPECT_EQ(chat->service_name, "SMS");
    EXPECT_EQ(chat->account_login, "E:");
    EXPECT_EQ(chat->lastDate, 300);
    // The made chat and its handle use the same number in their separate maps, and the chat files
    // the handle under its id.
    ASSERT_EQ(chat->handles.keys(), QStringList({"unknown7"}));
    const _MsgHandle* handle = chat->handles.value("unknown7");
    EXPECT_EQ(handle, m.handles.value(kUnknownBase - 7));
    EXPECT_EQ(handle->id, "unknown7");
    const _MsgMessage* message = m.messages.value(-2047483648LL - 1);
    ASSERT_NE(message, nullptr);
    // The merge sets sourceRowId to the negated key: -2047483649 gives 2047483649.
    EXPECT_EQ(message->sourceRowId, 2047483648LL + 1);
    EXPECT_EQ(message->handle, handle);
    EXPECT_EQ(message->chat, chat);
    EXPECT_EQ(chat->messages.value("G1"), message); // keyed by guid

    // Merging the same list again must recognise the messages, the chat and the handle that the
    // first pass made.
    store.mergeMessages(data, list); // nothing new the second time
    EXPECT_EQ(m.chats.size(), 1);
    EXPECT_EQ(m.handles.size(), 1);
    EXPECT_EQ(m.messages.size(), 2);
}

TEST(RecycleMerge, MessagesJoinTheModelsChatsAndFindTheirSenders)
{
    MessageRecycleDb store(testenv::freshDir("merge-2") + "/recycle.db");
    MsgData data;
    // A group keyed by address (iOS 5 reader), one keyed by rowid (iOS 6+ reader), a one-to-one.
    _MsgChat* byAddress = addChat(data, 1, "chat1", "iMessage", {{"a@x.org", "a@x.org"}, {"b@x.org", "b@x.org"}}, 1000);
    _MsgChat* byRowid = addChat(data, 2, "chat2", "iMessage", {{"201", "c@x.org"}, {"202", "d@x.org"}});
    _MsgChat* single = addChat(data, 3, "+4915", "SMS", {{"301", "+4915"}});
    // All four records carry handle_id 9, which no handle of the model has, so the senders can
    // only be found through the chat and the address. In the one-to-one chat the sole participant
    // is taken even though "anything" is not its address.
    store.mergeMessages(data, {record(1, 9, "chat1", "iMessage", "b@x.org", 900), record(2, 9, "chat2", "iMessage", "d@x.org"),
                               record(3, 9, "+4915", "SMS", "anything"), record(4, 9, "chat1", "iMessage", "z@x.org")});
    __MsgData& m = *data.p();
    EXPECT_EQ(m.chats.size(), 3);
    EXPECT_EQ(m.messages.value(-2047483649LL)->handle, byAddress->handles.value("b@x.org"));
    EXPECT_EQ(m.messages.value(-2047483649LL)->chat, byAddress);
    EXPECT_EQ(byAddress->lastDate, 1000); // an earlier message leaves it
    EXPECT_EQ(m.messages.value(-2047483650LL)->handle, byRowid->handles.value("202"));
    EXPECT_EQ(m.messages.value(-2047483651LL)->handle, single->handles.value("301"));
    EXPECT_EQ(single->lastDate, 500); // a later one raises it
    // An unmatched address in a group leaves the sender null, but the message is still added to
    // the model.
    EXPECT_EQ(m.messages.value(-2047483652LL)->handle, nullptr); // no such participant
}

TEST(RecycleMerge, NewChatsNeverTakeAKeyInUse)
{
    MessageRecycleDb store(testenv::freshDir("merge-3") + "/recycle.db");
    MsgData data;
    // The model already uses the key an unknown chat of handle 4 would get.
    addChat(data, kUnknownBase - 4, "placeholder", "SMS", {});
    // Two SMS identifiers and one iMessage identifier whose messages carry one handle_id.
    RecycleMsg iMessage = record(3, 5, "bob@x.org", "iMessage");
    // The login of the made chat comes from the account, while an account_guid without UUID shape
    // is passed over and account_id is hashed from the identifier instead.
    iMessage.message.account = "e:me@x.org";
    iMessage.message.account_guid = "not-a-uuid";
    store.mergeMessages(data, {record(1, 5, "+491", "SMS"), record(2, 5, "+492", "SMS"), iMessage, record(4, 4, "", "SMS")});
    __MsgData& m = *data.p();
    ASSERT_EQ(m.chats.size(), 5);
    ASSERT_EQ(m.handles.size(), 4);
    // Each of the three chats starts at base minus 5. The first takes it, the second finds it used
    // and moves down by one, the third by two. Without that step the later chats would replace the
    // earlier ones in the map.
    const _MsgChat* first = m.chats.value(kIdentifiedBase - 5);
    const _MsgChat* second = m.chats.value(kIdentifiedBase - 6);
    const _MsgChat* third = m.chats.value(kIdentifiedBase - 7);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->chat_identifier, "+491");
    EXPECT_EQ(second->chat_identifier, "+492");
    EXPECT_EQ(third->chat_identifier, "bob@x.org");
    EXPECT_EQ(third->guid, "iMessage;-;bob@x.org");
    EXPECT_EQ(third->service_name, "iMessage");
    EXPECT_EQ(third->account_login, "e:me@x.org");
    EXPECT_EQ(third->account_id, hashUUID("bob@x.org"));
    EXPECT_EQ(m.handles.value(kIdentifiedBase - 7)->service, "iMessage");
    // Each chat's handle shares its key, and each message points to its own chat.
    for (const _MsgChat* chat : {first, second, third}) {
        EXPECT_EQ(chat->handles.value(chat->chat_identifier), m.handles.value(chat->rowid));
        EXPECT_EQ(chat->messages.size(), 1);
        EXPECT_EQ(chat->messages.cbegin().value()->chat, chat);
    }
    const _MsgChat* unknown = m.chats.value(kUnknownBase - 5);
    ASSERT_NE(unknown, nullptr);
    // The name keeps the real handle_id 4 although the key moved on to base minus 5, because the
    // placeholder holds base minus 4.
    EXPECT_EQ(unknown->chat_identifier, "unknown4");
    EXPECT_LE(unknown->rowid, -2047483647LL);
    EXPECT_EQ(m.chats.value(kUnknownBase - 4)->chat_identifier, "placeholder");

    // A UUID-shaped account guid names the made iMessage chat's account.
    MsgData more;
    RecycleMsg withAccount = record(5, 1, "carl@x.org", "iMessage");
    withAccount.message.account_guid = "12345678-ABCD-abcd-1234-1234567890ab";
    store.mergeMessages(more, {withAccount});
    EXPECT_EQ(more.p()->chats.value(kIdentifiedBase - 1)->account_id, "12345678-ABCD-abcd-1234-1234567890ab");
}

TEST(RecycleMerge, ThePhoneReaderHandsOutItsStoreUnopened)
{
    // No phone database is put in this folder, so the checks depend only on constructing the
    // reader. The pointer leads to a member of the reader: it must not be deleted and is valid
    // only as long as db lives.
    const QDir dir(testenv::freshDir("recycle-owner"));
    IOS6MessageDb db(dir, {}, false);
    MessageRecycleDb* store = db.recycleDb();
    EXPECT_EQ(store, &db.recycleDatabase);
    EXPECT_EQ(store->path, dir.absoluteFilePath("recycle.db"));
    EXPECT_EQ(store->handle, nullptr);
    EXPECT_FALSE(QFileInfo::exists(store->path));
}
