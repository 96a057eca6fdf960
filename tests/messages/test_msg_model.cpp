// The message model: records and their ownership, chat merges, the orders (also on sets where
// they are not transitive), the duplicate key and the identifiers, checked against values that
// Python's hashlib computes from the byte layouts (fixtures/msg_keys.py).
#include "MsgData.h"
#include "MsgDate21.h"
#include "MsgHashOrder.h"
#include "MsgIdentifiers.h"
#include "MsgOrder.h"

#include "safe_sort.h"

#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {
// Runs the reference script and returns what it prints, without the surrounding blanks. The checks
// in here don't stop the test: if the script fails, its error output is reported and the caller
// goes on to compare with whatever was printed.
QString python(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral(LARK_MSG_KEYS)} + arguments);
    // The result is false on a timeout and also when python3 could not be started at all.
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Builds messages with their attachments and handles, kept alive for one test.
struct Builder {
    // The vectors hold pointers, not records, so a record keeps its address when a vector grows.
    // The raw pointers given to messages therefore stay valid as long as the Builder does.
    std::vector<std::unique_ptr<_MsgHandle>> handles;
    std::vector<std::unique_ptr<_MsgAttachment>> attachments;

    _MsgHandle* handle(const QString& id)
    {
        handles.push_back(std::make_unique<_MsgHandle>());
        handles.back()->id = id;
        return handles.back().get();
    }
    // The message only borrows the attachment, so it must not be used after the Builder is gone.
    // The rowid matters to the sorting test alone and can be left out elsewhere.
    void attach(_MsgMessage& m, const QString& key, const QString& filename, qint64 rowid = 0)
    {
        attachments.push_back(std::make_unique<_MsgAttachment>());
        attachments.back()->filename = filename;
        attachments.back()->rowid = rowid;
        m.attachments.insert(key, attachments.back().get());
    }
};

// Hands the fields of a message to the script as compact JSON, so that the expected key is
// computed without any of the C++ hashing code. The file names are passed in the container's own
// order, unsorted and with their folders and letter case, and is_from_me is passed with all its
// bits.
QString referenceHash(const _MsgMessage& m)
{
    QJsonArray names;
    for (const _MsgAttachment* a : m.attachments)
        names.append(a->filename);
    QJsonObject o{{"item_type", m.item_type}, {"guid", m.guid}, {"date", m.date}, {"is_from_me", m.is_from_me},
                  {"text", m.text}, {"filenames", names}};
    // A message without a handle sends null, which the script can tell apart from a handle whose
    // id is empty.
    o.insert("handle", m.handle ? QJsonValue(m.handle->id) : QJsonValue());
    return python({QStringLiteral("logical"), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))});
}

// Puts a new chat into the model under its rowid. No test deletes the returned pointer; after the
// insert it belongs to the model behind d, and it must not be used once that model is gone.
_MsgChat* addChat(__MsgData* d, qint64 rowid, const QString& identifier, int lastDate)
{
    auto* chat = new _MsgChat;
    chat->rowid = rowid;
    chat->chat_identifier = identifier;
    chat->lastDate = lastDate;
    d->chats.insert(rowid, chat);
    return chat;
}
}

// ---- Records and ownership -------------------------------------------------------------------

TEST(MsgRecords, StartWithTheDefaultsThatReadersAndWritersRelyOn)
{
    const _MsgMessage m;
    EXPECT_EQ(m.version, 10);
    EXPECT_EQ(m.other_handle, -1);
    EXPECT_FALSE(m.isRecycled);
    // Zero stands for "no source row". The order tests below rely on this default: such a message
    // is compared by date.
    EXPECT_EQ(m.sourceRowId, 0);
    EXPECT_EQ(m.handle, nullptr);
    const _MsgChat c;
    EXPECT_EQ(c.style, 45);
    EXPECT_EQ(c.state, 3);
    EXPECT_EQ(c.service_name, "SMS");
    EXPECT_EQ(c.account_login, "E:");
    EXPECT_EQ(_MsgHandle().service, "SMS");
    EXPECT_EQ(_MsgAttachment().transfer_state, 5);
}

TEST(MsgRecords, ACopySharesTheLinksButNotTheText)
{
    _MsgChat chat;
    _MsgHandle sender;
    _MsgMessage first;
    first.text = QStringLiteral("hello");
    first.chat = &chat;
    first.handle = &sender;
    // The copy takes over the pointers as they are, so both messages refer to the same chat and
    // handle. These are declared before the messages and so outlive them.
    _MsgMessage copy = first;
    copy.text = QStringLiteral("changed");
    EXPECT_EQ(first.text, "hello");
    EXPECT_EQ(copy.chat, &chat);
    EXPECT_EQ(copy.handle, &sender);
}

TEST(MsgData, CopiesShareOneModelThatLivesUntilTheLastCopy)
{
    auto outer = std::make_unique<MsgData>();
    EXPECT_TRUE(outer->chats().isEmpty());
    EXPECT_TRUE(outer->messages().isEmpty());
    EXPECT_TRUE(outer->chatMergeList().isEmpty());
    {
        // Both objects lead to the same model, so what is added through the inner one must show in
        // the outer one after this block.
        MsgData inner = *outer;
        _MsgChat* chat = addChat(inner.p(), 1, QStringLiteral("+49151"), 5);
        auto* message = new _MsgMessage;
        message->rowid = 3;
        message->chat = chat;
        inner.p()->messages.insert(3, message);
        // The message now stands in two containers, the model's by rowid and the chat's by text
        // key, so only one of them may free it.
        chat->messages.insert(QStringLiteral("3"), message);
    }
    // Under AddressSanitizer a model freed with the inner copy fails here.
    ASSERT_EQ(outer->messages().size(), 1);
    EXPECT_EQ(outer->messages().first()->chat->chat_identifier, "+49151");
    // Dropping the last copy here releases the model inside the test, where a chat or message
    // freed twice would show.
    outer.reset();
}

TEST(MsgData, ListsComeInRowidOrderWhateverTheHashOrder)
{
    MsgData data;
    // The ids are added out of order and chosen to tell a signed numeric order from a text order,
    // which would put 1000 before 17.
    for (qint64 rowid : {40, 3, 1000, -5, 17})
        addChat(data.p(), rowid, QString::number(rowid), 0);
    QList<qint64> rowids;
    for (const _MsgChat* chat : data.chats())
        rowids << chat->rowid;
    EXPECT_EQ(rowids, (QList<qint64>{-5, 3, 17, 40, 1000}));
}

// ---- Chat merges -----------------------------------------------------------------------------

TEST(ChatMerge, GroupsChatsByTheExactIdentifier)
{
    MsgData data;
    addChat(data.p(), 1, QStringLiteral("+4930"), 50);
    addChat(data.p(), 2, QStringLiteral("+4930 "), 70); // a trailing blank makes another chat
    addChat(data.p(), 3, QStringLiteral("+4930"), 100);
    // Two chats without an identifier still form one merge, and it comes first because the empty
    // text sorts before the others.
    addChat(data.p(), 4, QString(), 1);
    addChat(data.p(), 5, QString(), 2);
    addChat(data.p(), 6, QStringLiteral("A@x"), 3);
    addChat(data.p(), 7, QStringLiteral("a@x"), 4); // letter case counts

    const QList<_MsgChatMerge> merges = data.chatMergeList();
    struct Expected {
        QString identifier;
        QList<qint64> chats;
        int lastDate;
    };
    // By identifier, each merge's chats by rowid.
    const QList<Expected> expected = {
        {QString(), {4, 5}, 2},
        {"+4930", {1, 3}, 100},
        {"+4930 ", {2}, 70},
        {"A@x", {6}, 3},
        {"a@x", {7}, 4},
    };
    // The loop indexes both lists with the same i, so a difference in size has to end the test
    // here.
    ASSERT_EQ(merges.size(), expected.size());
    for (int i = 0; i < merges.size(); ++i) {
        QList<qint64> rowids;
        for (const _MsgChat* chat : merges[i].chats)
            rowids << chat->rowid;
        // The chats of a merge share their identifier, so looking at the first one is enough.
        EXPECT_EQ(merges[i].chats.first()->chat_identifier, expected[i].identifier) << i;
        EXPECT_EQ(rowids, expected[i].chats) << i;
        EXPECT_EQ(merges[i].lastDate, expected[i].lastDate) << i;
    }
}

TEST(ChatMerge, TakesTheGreatestDateWhicheverChatComesFirst)
{
    // Both arrangements are needed: code that kept the first chat's date would pass with 100, 50,
    // and code that kept the last one's would pass with 50, 100.
    for (const auto& dates : {QList<int>{100, 50}, QList<int>{50, 100}}) {
        MsgData data;
        addChat(data.p(), 1, QStringLiteral("x"), dates[0]);
        addChat(data.p(), 2, QStringLiteral("x"), dates[1]);
        ASSERT_EQ(data.chatMergeList().size(), 1);
        EXPECT_EQ(data.chatMergeList().first().lastDate, 100);
    }
}

TEST(ChatMerge, MessagesOfEveryChatInListOrder)
{
    MsgData data;
    _MsgChat* a = addChat(data.p(), 1, QStringLiteral("x"), 0);
    _MsgChat* b = addChat(data.p(), 2, QStringLiteral("x"), 0);
    // The list gets its full size at once, because the chats store addresses of its elements and
    // growing it could move them. The messages are put only in the chats' containers, not in the
    // model's, since this list owns them.
    QList<_MsgMessage> messages(4);
    a->messages.insert(QStringLiteral("10"), &messages[0]);
    a->messages.insert(QStringLiteral("9"), &messages[1]);
    b->messages.insert(QStringLiteral("2"), &messages[2]);
    _MsgChatMerge merge;
    merge.chats = {b, a};
    // The merge lists b before a although b has the higher rowid, so its message 2 comes first:
    // the order of the list decides. Within a, key 9 comes before 10, by value and not as text.
    EXPECT_EQ(merge.messages(), (QList<_MsgMessage*>{&messages[2], &messages[1], &messages[0]}));
    // The same messages, each once, in any order.
    QList<_MsgMessage*> unordered = merge.unorderedMessages();
    // Sorting both lists by address takes the order out of the comparison, yet a missing or
    // doubled message still makes them differ.
    std::sort(unordered.begin(), unordered.end());
    QList<_MsgMessage*> expected{&messages[0], &messages[1], &messages[2]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unordered, expected);
    EXPECT_TRUE(_MsgChatMerge().unorderedMessages().isEmpty());
}

// ---- Orders ----------------------------------------------------------------------------------

struct MessageOrderCase {
    const char* name;
    qint64 rowA;
    int dateA;
    bool recycledA;
    qint64 rowB;
    int dateB;
    bool recycledB;
    // The two directions have separate answers because a tie is false both ways, which one flag
    // could not express.
    bool aBeforeB;
    bool bBeforeA;
};

// In these cases row order holds while both messages have a row, neither is recycled, the rows are
// at most 20 apart and the dates at most 120. If one condition fails, the dates decide. With rows
// 7 and 27 the distance is 20, so row 7 comes first; with 7 and 28 it is 21, so date 990 comes
// before 1000.
TEST(MessageOrder, RowOrderForCloseNeighboursElseDateOrder)
{
    // Except in the tie, A has the lower row and the later date, so the two orders give opposite
    // answers and each case shows which one was used.
    const MessageOrderCase cases[] = {
        {"close rows and dates: row order", 7, 1000, false, 9, 990, false, true, false},
        {"rows 33 apart: date order", 7, 1000, false, 40, 990, false, false, true},
        {"rows exactly 20 apart: row order", 7, 1000, false, 27, 990, false, true, false},
        {"rows 21 apart: date order", 7, 1000, false, 28, 990, false, false, true},
        {"dates exactly 120 apart: row order", 7, 1120, false, 9, 1000, false, true, false},
        {"dates 121 apart: date order", 7, 1121, false, 9, 1000, false, false, true},
        {"one recycled: date order", 7, 1000, true, 9, 990, false, false, true},
        {"one without a row: date order", 0, 1000, false, 9, 990, false, false, true},
        {"extreme dates do not overflow", 7, INT_MAX, false, 9, INT_MIN, false, false, true},
        {"same row and date: neither first", 7, 5, false, 7, 5, false, false, false},
    };
    // The extreme dates differ by 4294967295, which does not fit an int. Wrapped to 32 bits the
    // difference would be -1, the dates would look close and row order would be used by mistake.
    for (const MessageOrderCase& c : cases) {
        _MsgMessage a, b;
        a.sourceRowId = c.rowA;
        a.date = c.dateA;
        a.isRecycled = c.recycledA;
        b.sourceRowId = c.rowB;
        b.date = c.dateB;
        b.isRecycled = c.recycledB;
        EXPECT_EQ(compareMsgMessageAsc(&a, &b), c.aBeforeB) << c.name;
        EXPECT_EQ(compareMsgMessageAsc(&b, &a), c.bBeforeA) << c.name;
        // The descending order must be the ascending one with its arguments swapped, for the tie
        // as well.
        EXPECT_EQ(compareMsgMessageDesc(&b, &a), c.aBeforeB) << c.name;
    }
}

TEST(MessageOrder, EqualElementsAreNeverLess)
{
    // A comparison that returns true for equal elements breaks the contract of the standard sorts
    // and can lead them out of bounds, so each order is tried with equal values.
    _MsgMessage m;
    m.date = 5;
    EXPECT_FALSE(compareMsgMessageDesc(&m, &m));
    _MsgChat c1, c2;
    c1.lastDate = c2.lastDate = 9;
    EXPECT_FALSE(compareMsgChatLastDesc(&c1, &c2));
    c2.lastDate = 8;
    // The later date counts as less, which puts the most recent chat at the front.
    EXPECT_TRUE(compareMsgChatLastDesc(&c1, &c2));
    _MsgChatMerge m1, m2;
    m1.lastDate = m2.lastDate = 3;
    EXPECT_FALSE(compareMsgChatMergeLastDesc(m1, m2));
}

TEST(MessageOrder, CircularSetsSortWithoutLeavingTheList)
{
    // A (row 1, date 100) < B (row 2, date 0) by rows; B < C (no row, date 50) < A by dates.
    _MsgMessage a, b, c;
    a.sourceRowId = 1;
    a.date = 100;
    b.sourceRowId = 2;
    b.date = 0;
    c.date = 50;
    // A and B are one row and 100 in date apart, so the rows decide. C keeps the default row 0, so
    // its pairs go by date: 0 < 50 < 100. If the limits change and the circle no longer closes,
    // this stops the test before it sorts harmless data.
    ASSERT_TRUE(compareMsgMessageAsc(&a, &b) && compareMsgMessageAsc(&b, &c) && compareMsgMessageAsc(&c, &a));

    // Many such circles mixed with recycled messages; under AddressSanitizer a sort that runs
    // off the list fails at once.
    std::mt19937 rng(5);
    // The pool has its final size before addresses are taken, so the pointers in the list stay
    // valid.
    std::vector<_MsgMessage> pool(3000);
    QList<_MsgMessage*> list;
    for (size_t i = 0; i < pool.size(); ++i) {
        // About a quarter of the messages have no row. The rest crowd into rows below 200 and
        // dates below 400, so many pairs lie within the limits for row order and many others
        // don't.
        pool[i].sourceRowId = (rng() % 4 == 0) ? 0 : qint64(rng() % 200);
        pool[i].date = int(rng() % 400);
        pool[i].isRecycled = rng() % 7 == 0;
        list.append(&pool[i]);
    }
    for (auto less : {compareMsgMessageAsc, compareMsgMessageDesc}) {
        QList<_MsgMessage*> sorted = list;
        // The standard sorts require a transitive order, which this comparison does not give, so
        // the sort under test has to cope with contradictory answers.
        g_safeSort(sorted, less);
        QSet<_MsgMessage*> seen(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.size(), list.size());
        // A circle has no correct order, so none is checked. Equal size and as many distinct
        // pointers as before mean that no message was lost or doubled.
        EXPECT_EQ(seen.size(), list.size());
    }
}

TEST(Attachments, SortedByRowidWhateverTheirKeys)
{
    Builder build;
    _MsgMessage m;
    // In key order the rowids would come out as -4, 30, 7, so a result that merely followed the
    // keys would fail.
    build.attach(m, QStringLiteral("b-guid"), QStringLiteral("x"), 30);
    build.attach(m, QStringLiteral("a-guid"), QStringLiteral("y"), -4);
    build.attach(m, QStringLiteral("c-guid"), QStringLiteral("z"), 7);
    QList<qint64> rowids;
    for (const _MsgAttachment* a : m.sortedAttachments())
        rowids << a->rowid;
    EXPECT_EQ(rowids, (QList<qint64>{-4, 7, 30}));
}

TEST(HashOrder, DecimalKeysByValueBeforeOtherTexts)
{
    // "10" comes after "9" by value. "07" and "7" have the same value but a fixed order. "1x" and
    // the empty text are not decimal numbers, so they are sorted as text after the numbers.
    QStringList keys = {"b", "10", "9", "-3", "a", "07", "7", "", "1x"};
    g_safeSort(keys, g_msgKeyLess);
    EXPECT_EQ(keys, (QStringList{"-3", "07", "7", "9", "10", "", "1x", "a", "b"}));
}

// ---- Text and the duplicate key --------------------------------------------------------------

TEST(PlainText, DropsOnlyTheObjectReplacementCharacters)
{
    // Blanks and line breaks next to a dropped character must stay, so the text is not trimmed,
    // and a text made only of such characters becomes empty.
    const struct {
        QString text, plain;
    } cases[] = {
        {QStringLiteral("a\uFFFCb"), "ab"},
        {QStringLiteral("\uFFFC"), ""},
        {QStringLiteral(" x \uFFFC\n\uFFFC"), " x \n"},
    };
    for (const auto& c : cases) {
        _MsgMessage m;
        m.text = c.text;
        EXPECT_EQ(m.plainText(), c.plain);
    }
}

TEST(LogicalHash, MatchesTheByteLayoutComputedByHashlib)
{
    Builder build;
    QList<_MsgMessage> messages(6);
    // The example of the layout: no handle, date 0, from me, "abc": MD5 of 00 00 00 00 01 61 62 63.
    messages[0].is_from_me = 1;
    messages[0].text = QStringLiteral("abc");
    // The literal fixes the layout independently of the script. The loop at the end also compares
    // this message with the script, which ties the two references together.
    EXPECT_EQ(messages[0].logicalHash(), "278724eeed69de15d9b37af67db1688c");

    // The mixed case, the negative date and the text outside ASCII each take a step in which the
    // two implementations could differ: folding, the signed date bytes and the text encoding.
    messages[1].handle = build.handle(QStringLiteral("Ann@Example.COM"));
    messages[1].date = -123456789;
    messages[1].is_from_me = 0x101; // only the low byte counts
    messages[1].text = QStringLiteral("Grüße \uFFFC😀");
    build.attach(messages[1], "1", QStringLiteral("~/Library/SMS/Attachments/ab/IMG_0001.JPG"));
    build.attach(messages[1], "2", QStringLiteral("/var/mobile/Z\u00C4.png"));
    // An attachment without a file name is still passed to the script, as an empty string.
    build.attach(messages[1], "3", QString());

    // Code-unit order puts the emoji (a surrogate pair, D83D ...) before U+FF01; code-point
    // order would not.
    messages[2].handle = build.handle(QStringLiteral("+4915112345678"));
    messages[2].date = 451000000;
    build.attach(messages[2], "a", QStringLiteral("dir/\uFF01.gif"));
    build.attach(messages[2], "b", QStringLiteral("dir/😀.gif"));
    // Without folder and letter case this name equals the next one, so the same name has to be
    // counted twice.
    build.attach(messages[2], "c", QStringLiteral("same.txt"));
    build.attach(messages[2], "d", QStringLiteral("other/SAME.txt"));

    // For an item type other than 0 the guid takes the place of the content; the text set here
    // must not change the key.
    messages[3].item_type = 2;
    messages[3].guid = QStringLiteral("6E1E2E2A-0000-4000-8000-000000000001");
    messages[3].text = QStringLiteral("ignored");

    messages[4].item_type = 4;
    messages[5].date = INT_MIN;
    messages[5].text = QStringLiteral("no attachments");

    // Includes the plain cases: an event with an empty guid, and the lowest possible date without
    // a handle.
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].logicalHash(), referenceHash(messages[i])) << i;
}

TEST(LogicalHash, DependsOnContentNotOnIdentity)
{
    Builder build;
    _MsgChat chatA, chatB;
    _MsgMessage a;
    a.rowid = 1;
    a.guid = QStringLiteral("G1");
    a.chat = &chatA;
    a.handle = build.handle(QStringLiteral("Ann@x.org"));
    a.date = 1000;
    a.text = QStringLiteral("hi\uFFFC");
    build.attach(a, "1", QStringLiteral("p/One.JPG"));
    build.attach(a, "2", QStringLiteral("q/two.png"));

    _MsgMessage b;
    b.rowid = 99;
    b.guid = QStringLiteral("G2");
    b.chat = &chatB;
    b.handle = build.handle(QStringLiteral("ANN@X.ORG"));
    b.date = 1000;
    b.text = QStringLiteral("\uFFFChi");
    // Without folders and letter case, a has one.jpg and two.png, and b has two.png and one.jpg.
    // The names are put in order before hashing, so neither the keys nor the order of attaching
    // matters.
    build.attach(b, "7", QStringLiteral("r/TWO.PNG"));
    build.attach(b, "8", QStringLiteral("one.jpg"));
    build.attach(b, "9", QString()); // no file name: adds nothing
    EXPECT_EQ(a.logicalHash(), b.logicalHash());

    // The copy has its own container of attachment pointers, so attaching to it leaves b as it
    // was.
    _MsgMessage twice = b;
    build.attach(twice, "10", QStringLiteral("one.jpg")); // each name counts as often as it occurs
    EXPECT_NE(twice.logicalHash(), b.logicalHash());
    _MsgMessage renamed = a;
    // The old entry is removed first, so the name is exchanged and the number of attachments stays
    // at two.
    renamed.attachments.remove("2");
    build.attach(renamed, "2", QStringLiteral("q/three.png"));
    EXPECT_NE(renamed.logicalHash(), a.logicalHash());
    _MsgMessage sent = a;
    sent.is_from_me = 1;
    EXPECT_NE(sent.logicalHash(), a.logicalHash());

    _MsgMessage event1, event2;
    // With a nonzero item type the key ignores text and date, so these two agree until their guids
    // differ.
    event1.item_type = event2.item_type = 1;
    event1.guid = event2.guid = QStringLiteral("E");
    event2.text = QStringLiteral("other");
    event2.date = 5;
    EXPECT_EQ(event1.logicalHash(), event2.logicalHash());
    event2.guid = QStringLiteral("F");
    EXPECT_NE(event1.logicalHash(), event2.logicalHash());
}

// ---- Identifiers -----------------------------------------------------------------------------

TEST(Identifiers, ChatIdentifierMatchesTheReferenceAndItsShape)
{
    // Four letters and 18 digits or minus signs give the 22 characters checked below.
    const QRegularExpression shape(QStringLiteral("^chat[0-9-]{18}$"));
    for (const QString& seed : {QStringLiteral("SMS;-;+4915112345678"), QString(), QStringLiteral("SMS;-;ann@x.org"),
                               QStringLiteral("Grüße 😀")}) {
        const QString id = genChatIdentifier(seed);
        EXPECT_EQ(id, python({QStringLiteral("chatid"), seed})) << seed.toStdString();
        EXPECT_EQ(id.size(), 22);
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        // A second call must give the same identifier: it depends on the seed alone, not on chance
        // or on earlier calls.
        EXPECT_EQ(genChatIdentifier(seed), id);
    }
}

TEST(Identifiers, HashUuidIsTheMd5InUuidShape)
{
    // This is the well-known MD5 of empty input, in upper case and grouped 8-4-4-4-12. The digest
    // is kept unchanged: the third group is B204, with no UUID version digit written over it.
    EXPECT_EQ(hashUUID(QByteArray()), "D41D8CD9-8F00-B204-E980-0998ECF8427E");
    // The explicit length is needed because the bytes start with a zero, where a C string would
    // end. For the same reason they go to the script as hex, since a process argument cannot hold
    // a zero byte.
    for (const QByteArray& bytes : {QByteArray("SMS;+;chat123"), QByteArray("\x00\xff\x10", 3)})
        EXPECT_EQ(hashUUID(bytes), python({QStringLiteral("uuid"), QString::fromLatin1(bytes.toHex())}));
}

TEST(Identifiers, RandomUuidsAreUpperCaseWithoutBraces)
{
    // The fixed 4 and the digit from 8 to B are the version and variant marks of a random UUID.
    const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = genUUID();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50);
}

TEST(Identifiers, AttachmentBodyIsTheTemplateAroundTheGuid)
{
    const QByteArray prefix = QByteArray::fromHex(
        "040B73747265616D747970656481E803840140848484194E534D757461626C6541747472696275746564537472696E6700"
        "8484124E5341747472696275746564537472696E67008484084E534F626A6563740085928484840F4E534D757461626C65"
        "537472696E67018484084E53537472696E67019584012B03EFBFBC86840269490101928484840C4E5344696374696F6E61"
        "727900958401690292849898225F5F6B494D46696C655472616E73666572475549444174747269627574654E616D658692"
        "84989824");
    const QByteArray suffix = QByteArray::fromHex(
        "86928498981D5F5F6B494D4D657373616765506172744174747269627574654E616D658692848484084E534E756D626572"
        "008484074E5356616C7565009584012A849B9B00868686");
    // Guards the hex text above against a slip in editing, and the cut at 199 bytes below depends
    // on this size.
    ASSERT_EQ(prefix.size(), 200);
    ASSERT_EQ(suffix.size(), 72);
    // A UUID has 36 characters, the length that the prefix's last byte already states, so the
    // prefix can be used whole.
    const QString guid = hashUUID("part");
    EXPECT_EQ(msgAttaAttributeBody(guid), prefix + guid.toLatin1() + suffix);

    // Another length is written in its place (one byte below 128, else 0x81 and 16 bits).
    EXPECT_EQ(msgAttaAttributeBody(QStringLiteral("abc")), prefix.left(199) + "\x03" "abc" + suffix);
    const QString longGuid(300, QLatin1Char('g'));
    // 300 is 0x012C. It does not fit the one-byte form, so 0x81 is followed by the low byte 2C and
    // then the high byte 01.
    EXPECT_EQ(msgAttaAttributeBody(longGuid), prefix.left(199) + QByteArray("\x81\x2c\x01", 3) + longGuid.toLatin1() + suffix);
}

// ---- Date21 ----------------------------------------------------------------------------------

TEST(Date21, ConvertsToLocalTimeWithUnsignedWrapping)
{
    // The Unix time is the value plus 978307200, the seconds from 1970 to 2001, taken as an
    // unsigned 32-bit number. For -978307201 the sum is -1, which becomes 4294967295. INT_MAX and
    // INT_MIN therefore end up just one second apart.
    const struct {
        int date21;
        qint64 unixTime;
        // These texts hold only if the process runs in Berlin's time zone, which the test does not
        // set itself. The Unix times hold in any zone.
        const char* localBerlin;
    } cases[] = {
        {0, 978307200, "2001-01-01 01:00:00"},
        {-978307200, 0, "1970-01-01 01:00:00"},
        {-978307201, 4294967295LL, "2106-02-07 07:28:15"}, // wraps past 2100
        {INT_MAX, 3125790847LL, "2069-01-19 04:14:07"},
        {INT_MIN, 3125790848LL, "2069-01-19 04:14:08"},
        {204000000, 1182307200LL, "2007-06-20 04:40:00"}, // summer time
    };
    for (const auto& c : cases) {
        const QDateTime dt = dtFromDate21(c.date21);
        EXPECT_EQ(dt.toSecsSinceEpoch(), c.unixTime) << c.date21;
        EXPECT_EQ(dt.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), c.localBerlin) << c.date21;
    }
}
