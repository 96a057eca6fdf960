// What the window shows: tree selections fill the list, the conversation and the count; the
// list sorts by date only; the two search fields find messages and chats.
#include "WindowFixture.h"

#include "MsgDbFixture.h"
#include "TestEnv.h"

#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

using namespace windowtest;

namespace {
// In the list's first order (date ascending) the texts run: hello world, nothing here,
// Hello again, see you, <3 love, last hello.
const QList<Chat> kFamily = {
    {"ann@example.com", {{"hello world", 10}, {"Hello again", 30}, {"<3 love", 50, true}}},
    {"bob@example.com", {{"nothing here", 20}, {"see you", 40, true}, {"last hello", 60}}},
};
// The two chats alternate by date, 10 to 60, which gives rows 0 to 5. The rows expected in the
// search tests depend on this order, so change it only together with kFamily.
const QStringList kFamilyAscending = {"hello world", "nothing here", "Hello again", "see you", "<3 love", "last hello"};

// Works on its own copy, so the shared constant passed in stays as it is.
QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// Adds to the window fixture what a user does with the list: clicking a header, and typing into a
// search field. Each helper ends with settle(), so a test can check the result at once.
class DisplayTest : public WindowTest {
protected:
    // Looked up anew at each call, since a plain QModelIndex must not be kept across changes of
    // the model.
    QModelIndex family() const { return child(localDbsRoot(), "Family"); }

    int currentRow() const
    {
        // -1 stands for no current row, the same value the search table uses.
        const QModelIndex current = list->currentIndex();
        return current.isValid() ? current.row() : -1;
    }

    void clickHeader(int section)
    {
        QHeaderView* header = list->header();
        // The middle of the section, away from its edges, where a press would begin to resize the
        // column.
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons held are those after the event: the left one for the press, none for the
            // release. A click needs both events, sent to the viewport and not to the header
            // itself.
            QMouseEvent event(type, QPointF(at), QPointF(header->viewport()->mapToGlobal(at)), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        }
        settle();
    }

    // Types the keyword and presses Return in the field, as a user searches.
    void searchIn(const char* field, const QString& keyword)
    {
        auto* edit = window->findChild<QLineEdit*>(field);
        // In a helper this leaves only the helper; the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(edit);
        edit->setText(keyword);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        settle();
    }
};
}

// One window is led through a chain of selections, and each step relies on what the one before
// left on show. An empty database keeps the former display, while the root of the devices clears
// it.
TEST_F(DisplayTest, SelectingNodesFillsTheListTheConversationAndTheCount)
{
    DataFolder::addLocalDb("Family", messageDb("family", kFamily));
    DataFolder::addLocalDb("Empty", messageDb("empty", {}));
    DataFolder::addVirtualDevice("Phone", messageDb("phone", kFamily));
    build();
    auto* conversation = window->findChild<SmsBrowser*>("txtSMS");
    EXPECT_EQ(countText(), "SMS: 0");

    // A local database lists its chats on its first visit and shows all its messages.
    EXPECT_EQ(mainModel->rowCount(family()), 0);
    select(family());
    // Chats are listed by their newest message: bob's is of 60 and ann's of 50, so bob comes first
    // although ann wrote first.
    EXPECT_EQ(childNames(family()), QStringList({"bob@example.com", "ann@example.com"}));
    EXPECT_TRUE(tree->isExpanded(family()));
    EXPECT_EQ(shownTexts(), kFamilyAscending);
    // The list and the conversation must hold the same messages in the same order.
    EXPECT_EQ(texts(conversation->messages), kFamilyAscending);
    EXPECT_EQ(conversation->currentPage, 1);
    EXPECT_EQ(countText(), "SMS: 6");

    select(child(family(), "ann@example.com"));
    EXPECT_EQ(shownTexts(), QStringList({"hello world", "Hello again", "<3 love"}));
    EXPECT_EQ(countText(), "SMS: 3");

    // A database without chats keeps what was shown, and stays without children.
    const QModelIndex empty = child(localDbsRoot(), "Empty");
    // ann's three messages are still shown from the step before, and that is what must remain.
    select(empty);
    EXPECT_EQ(shownTexts(), QStringList({"hello world", "Hello again", "<3 love"}));
    EXPECT_EQ(countText(), "SMS: 3");
    EXPECT_EQ(mainModel->rowCount(empty), 0);

    select(child(devicesRoot(), "Phone"));
    EXPECT_EQ(shownTexts(), kFamilyAscending);
    EXPECT_EQ(countText(), "SMS: 6");

    select(devicesRoot());
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_TRUE(conversation->messages.isEmpty());
    EXPECT_EQ(countText(), "SMS: 0");

    // Back on the database: what was read then, without children made twice.
    select(family());
    EXPECT_EQ(shownTexts(), kFamilyAscending);
    // Two children as after the first visit; chats added again would make four.
    EXPECT_EQ(mainModel->rowCount(family()), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(DisplayTest, AVirtualDevicesChatChosenFirstShowsItsMessages)
{
    DataFolder::addVirtualDevice("Phone", messageDb("phone", kFamily));
    build();
    // The device itself is never selected. Its chats are in the tree as soon as the window is
    // built, unlike those of a local database, which appear on the first visit.
    select(child(child(devicesRoot(), "Phone"), "bob@example.com"));
    EXPECT_EQ(shownTexts(), QStringList({"nothing here", "see you", "last hello"}));
    EXPECT_EQ(countText(), "SMS: 3");
}

TEST_F(DisplayTest, ADamagedLocalDatabaseShowsItsErrorAndLeavesTheDisplay)
{
    DataFolder::addLocalDb("Family", messageDb("family", kFamily));
    const QString damaged = testenv::freshDir("damaged") + "/sms.db";
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first 16 bytes are those of an SQLite database, and the 4080 filler bytes after them
        // make it unreadable, so the error comes from reading and not from a missing file.
        file.write(QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4080, '\x5a'));
    }
    const QString broken = DataFolder::addLocalDb("Broken", damaged);
    // Read before the window exists, to compare with the file after the failed attempt to read it.
    const QByteArray bytes = msgfixture::fileBytes(DataFolder::smsDbOf(broken));
    build();
    // Fills the display first; otherwise an unchanged display could not be told from one that was
    // cleared.
    select(family());
    select(child(localDbsRoot(), "Broken"));
    // Must stop the test when there is no box, as the next line takes the first one.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shownTexts(), kFamilyAscending);
    EXPECT_EQ(countText(), "SMS: 6");
    EXPECT_EQ(msgfixture::fileBytes(DataFolder::smsDbOf(broken)), bytes);
}

TEST_F(DisplayTest, OnlyTheDateColumnSorts)
{
    DataFolder::addLocalDb("Family", messageDb("family", kFamily));
    build();
    select(family());
    // A click on any of the three headers turns the date order round, while the indicator stays on
    // section 0. The order goes from ascending to descending here, back at the click on 0, and to
    // descending again at the click on 1.
    clickHeader(2);
    EXPECT_EQ(list->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownTexts(), reversed(kFamilyAscending));
    EXPECT_EQ(texts(window->findChild<SmsBrowser*>("txtSMS")->messages), reversed(kFamilyAscending));

    clickHeader(0);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(shownTexts(), kFamilyAscending);

    // A node selected later is shown in the order the indicator holds.
    clickHeader(1);
    select(child(family(), "bob@example.com"));
    // bob's messages of 60, 40 and 20, newest first.
    EXPECT_EQ(shownTexts(), QStringList({"last hello", "see you", "nothing here"}));
}

// The search starts at the row after the current one, runs on past the end to the top and tries
// the current row last. With no current row it starts at row 0.
TEST_F(DisplayTest, MessageSearchGoesRoundFromTheRowAfterTheCurrentOne)
{
    DataFolder::addLocalDb("Family", messageDb("family", kFamily));
    build();
    select(family());
    struct Case {
        const char* name;
        int currentRow; // -1: none
        QString keyword;
        int foundRow; // -1: a miss (the current row stays)
        QString box; // the box as the user reads it; empty for none
    };
    // "hello" is in rows 0, 2 and 5. From 0 the next match is 2, from 2 it is 5, and from 5 the
    // search wraps to 0. "last" is only in row 5, so starting there it goes all the way round and
    // ends on the same row. A keyword that is empty after trimming moves nothing and shows no box.
    const Case cases[] = {
        {"from no current row", -1, "hello", 0, ""},
        {"from the first match", 0, "hello", 2, ""},
        {"letters in any case", 2, "HELLO", 5, ""},
        {"from the last row it wraps", 5, "hello", 0, ""},
        {"the current row alone matches", 5, "last", 5, ""},
        {"the keyword is trimmed", 0, "  see  ", 3, ""},
        {"markup is matched as text", 0, "<3", 4, ""},
        {"a miss", 1, "zebra", -1, "Find no SMS with keyword zebra."},
        {"markup in a miss shows as typed", 1, "<3 x&y", -1, "Find no SMS with keyword <3 x&y."},
        {"blanks do nothing", 1, "   ", -1, ""},
        {"nothing does nothing", 1, "", -1, ""},
    };
    for (const Case& c : cases) {
        // Each row sets its own start, so the rows do not depend on one another.
        list->setCurrentIndex(c.currentRow < 0 ? QModelIndex() : smsModel->indexOfPos(c.currentRow));
        // Emptied for each row, so that one box in the list means one box from this search.
        boxes.shown.clear();
        searchIn("txtSMSKeyword", c.keyword);
        EXPECT_EQ(currentRow(), c.foundRow < 0 ? c.currentRow : c.foundRow) << c.name;
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.shown.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1) << c.name;
            EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information) << c.name;
            // Compared as the user reads it: a keyword such as "<3 x&y" must appear as typed and
            // not be taken for markup.
            EXPECT_EQ(plainText(boxes.shown[0].text), c.box) << c.name;
        }
        // The found row must also be the only one selected, not merely the current one.
        if (c.foundRow >= 0)
            EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList({smsModel->indexOfPos(c.foundRow)})) << c.name;
    }
}

TEST_F(DisplayTest, MessageSearchOnAnEmptyListSaysSo)
{
    build();
    window->findChild<QLineEdit*>("txtSMSKeyword")->setText("hello");
    // The button starts the search just as Return does in the other tests.
    window->findChild<QToolButton*>("btnSearchSMS")->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "Can't find any SMS.");
}

TEST_F(DisplayTest, AFoundMessageIsShownOnItsConversationPage)
{
    Chat chat{"ann@example.com", {}};
    // The dates rise by 10 with each message, so message i stands in row i and the needle is in
    // row 107.
    for (int i = 0; i < 120; ++i)
        chat.messages.append({i == 107 ? QString("the needle") : QString("hay %1").arg(i), 10 * i});
    DataFolder::addLocalDb("Long", messageDb("long", {chat}));
    build();
    select(child(localDbsRoot(), "Long"));
    auto* conversation = window->findChild<SmsBrowser*>("txtSMS");
    EXPECT_EQ(conversation->currentPage, 1);
    searchIn("txtSMSKeyword", "needle");
    EXPECT_EQ(currentRow(), 107);
    // Selecting the database showed page 1. Finding row 107 has to turn the conversation to the
    // page that holds it, or the found text would not be on show.
    EXPECT_EQ(conversation->currentPage, 3);
    EXPECT_NE(conversation->toPlainText().indexOf("the needle"), -1);
}

TEST_F(DisplayTest, ContactSearchFromADatabaseOrAChat)
{
    // Newest chat first in the tree: anna, bob, ann.
    DataFolder::addLocalDb("Family",
        messageDb("contacts",
            {{"ann@example.com", {{"from ann", 10}}}, {"bob@example.com", {{"from bob", 20}}},
                {"anna@example.com", {{"from anna", 30}}}}));
    build();
    select(family());
    // The table below rests on this order, so the test stops here if it is different.
    ASSERT_EQ(childNames(family()), QStringList({"anna@example.com", "bob@example.com", "ann@example.com"}));
    struct Case {
        const char* name;
        QString current; // "" for the database node itself
        QString keyword;
        QString found; // "" for a miss or nothing at all (the current node stays)
        QString box;
    };
    // "ann" is also part of "anna", so two of the three chats match. From the database the search
    // begins with the first child, anna; from anna it passes bob and finds ann; from ann it wraps
    // to anna. "bob" searched from bob comes back to bob after the others have failed.
    const Case cases[] = {
        {"from the database, the first child", "", "ANN", "anna@example.com", ""},
        {"from a chat, the next one", "anna@example.com", "ann", "ann@example.com", ""},
        {"from the last chat it wraps", "ann@example.com", "ann", "anna@example.com", ""},
        {"the current chat is tried last", "bob@example.com", "bob", "bob@example.com", ""},
        {"a miss", "bob@example.com", "carl", "", "Find no contact with keyword carl."},
        {"markup in a miss shows as typed", "", "<b>x", "", "Find no contact with keyword <b>x."},
        {"blanks do nothing", "", "  ", "", ""},
    };
    for (const Case& c : cases) {
        const QModelIndex start = c.current.isEmpty() ? family() : child(family(), c.current);
        // Selecting the start also shows its messages, so a hit must replace them with those of
        // the found chat.
        select(start);
        boxes.shown.clear();
        searchIn("txtHandleKeyword", c.keyword);
        // After a miss or a blank keyword the tree must stay where it started.
        const QModelIndex expected = c.found.isEmpty() ? start : child(family(), c.found);
        EXPECT_EQ(tree->currentIndex(), expected) << c.name;
        if (!c.found.isEmpty()) {
            // The found chat's messages are shown.
            EXPECT_EQ(shownTexts(), QStringList({"from " + c.found.section('@', 0, 0)})) << c.name;
        }
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.shown.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1) << c.name;
            EXPECT_EQ(plainText(boxes.shown[0].text), c.box) << c.name;
        }
    }
}

TEST_F(DisplayTest, ContactSearchOnARootOrWithoutANodeDoesNothing)
{
    DataFolder::addLocalDb("Family", messageDb("family", kFamily));
    build();
    // The keyword is the name of a database in the tree, so a search that looked among the
    // databases would find it and move the current node.
    window->findChild<QLineEdit*>("txtHandleKeyword")->setText("Family");
    window->findChild<QToolButton*>("btnSearchHandle")->click();
    EXPECT_FALSE(tree->currentIndex().isValid());
    select(localDbsRoot());
    window->findChild<QToolButton*>("btnSearchHandle")->click();
    EXPECT_EQ(tree->currentIndex(), localDbsRoot());
    // Not even the box for a miss appears, because no search takes place.
    EXPECT_TRUE(boxes.shown.isEmpty());
}
