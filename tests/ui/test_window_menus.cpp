// The window's command vocabulary: the menu bar and the tool bar as built, the five main actions
// switched by the current node, the context menus of the tree and the list per node kind, and
// the Help commands' links.
#include "WindowFixture.h"

#include "ItemModelMain.h"
#include "MyTreeView.h"
#include "platform.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QToolBar>

#include <functional>

using namespace windowtest;

namespace {
// The same picture as the resource; an empty resource name means no icon at all.
::testing::AssertionResult hasIcon(const QAction& action, const QString& resource)
{
    // A failure carries the action's text, so a mismatch in a long menu can be placed.
    if (resource.isEmpty()) {
        if (action.icon().isNull())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << action.text().toStdString() << " has an icon";
    }
    // Both through a pixmap, as the icon keeps its picture.
    const QImage expected = QPixmap(resource).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A mistyped resource has to fail here: two null images compare as equal, so an action without
    // an icon would otherwise pass.
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no resource " << resource.toStdString();
    // Asks the icon for the resource's own size, so no scaling changes the pixels, and converts to
    // the same format, since images of different formats do not compare as equal.
    const QImage shown =
        action.icon().pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shown == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << action.text().toStdString() << " does not show " << resource.toStdString();
}

// One expected menu row. The text "-" stands for a separator, whose icon and state are not looked
// at.
struct Entry {
    QString text;
    QString icon;
    bool enabled = true;
};

// Compares the texts first and stops on a difference, so that the loop can pair actions and
// entries by index. The ASSERT leaves only this function; the caller continues with its own
// checks.
void expectEntries(const QMenu& menu, const QList<Entry>& entries, const std::string& where)
{
    QStringList expectedTexts;
    for (const Entry& e : entries)
        expectedTexts << e.text;
    ASSERT_EQ(ModalDriver::entryTexts(menu), expectedTexts) << where;
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].text == "-")
            continue;
        EXPECT_TRUE(hasIcon(*actions[i], entries[i].icon)) << where;
        EXPECT_EQ(actions[i]->isEnabled(), entries[i].enabled) << where << ": " << entries[i].text.toStdString();
        // No entry in these menus may have a keyboard shortcut.
        EXPECT_TRUE(actions[i]->shortcut().isEmpty()) << where << ": " << entries[i].text.toStdString();
    }
}

// Used for the local database and for the device alike. The chat names are also the node names in
// the paths given to node().
const QList<Chat> kFamily = {
    {"ann@example.com", {{"hi Ann", 1}, {"bye", 2, true}}},
    {"+4915111111111", {{"call me", 3}}},
};

class MenusTest : public WindowTest {
protected:
    // Call it before build(), so that the window finds the databases when it starts. A virtual
    // device takes the place of a phone here; that is enough to switch the transfer on.
    void layOut(bool withDevice)
    {
        DataFolder::addLocalDb("Family", messageDb("family", kFamily));
        DataFolder::addLocalDb("Empty");
        if (withDevice)
            DataFolder::addVirtualDevice("Phone", messageDb("phone", kFamily));
    }

    // The node by its path of shown names from a root.
    QModelIndex node(const QStringList& path) const
    {
        // The path must not be empty. Any first name other than "Devices" starts at the local
        // databases root.
        QModelIndex index = path.first() == "Devices" ? devicesRoot() : localDbsRoot();
        for (const QString& name : path.mid(1))
            index = child(index, name);
        return index;
    }

    // The menu that a right click shows, as the user sees it; null when none opened.
    void treeMenuIs(const QList<Entry>& entries, const std::string& where)
    {
        // Compared as a difference because one test opens several menus with the same driver.
        const int before = driver->popupsSeen();
        driver->expectPopup([&](QMenu& menu) { expectEntries(menu, entries, where); });
        rightClickTree();
        EXPECT_EQ(driver->popupsSeen(), before + 1) << where;
        // The handler refers to this function's arguments, so it is replaced before they go out of
        // scope.
        driver->expectPopup({});
    }
};
}

TEST_F(MenusTest, MenuBarAndToolBarHoldTheCommandsInOrder)
{
    layOut(false);
    build();
    QStringList titles;
    for (QAction* action : window->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"File", "Tools", "Help"}));

    // No node is current yet, so the five main actions are off, while the commands that need no
    // node are enabled.
    expectEntries(*menu("File"),
        {{"Backup SMS to Local Database", ":/res/backup.png", false},
            {"Transfer SMS from Database to iPhone", ":/res/db2i.png", false}, {"-"},
            {"Export SMS to File", ":/res/export.png", false}, {"Print SMS", ":/res/print.png", false},
            {"Delete SMS", ":/res/delete.png", false}, {"-"},
            {"Import SMS from iTunes Backup to Local Database", ":/res/import_itunes.png"},
            {"Open Database Folder", ":/res/open_db_folder.png"}, {"Exit", ":/res/exit.png"}},
        "File");
    expectEntries(*menu("Tools"), {{"Check for Update", ""}, {"Clear Cache files", ""}}, "Tools");
    expectEntries(*menu("Help"), {{"Help", ":/res/help.png"}, {"Feedback and Support", ""}, {"About", ""}}, "Help");

    // The tool bar shows the File menu's own five actions, so one switch acts on both.
    const auto* toolBar = window->findChild<QToolBar*>("mainToolBar");
    const QList<QAction*> tools = toolBar->actions();
    const QList<QAction*> file = menu("File")->actions();
    // Five actions and a separator. The ASSERT protects the index accesses that follow.
    ASSERT_EQ(tools.size(), 6);
    // These compare pointers, not texts: a second action with the same label would fail.
    EXPECT_EQ(tools[0], file[0]);
    EXPECT_EQ(tools[1], file[1]);
    EXPECT_TRUE(tools[2]->isSeparator());
    EXPECT_EQ(tools[3], file[3]);
    EXPECT_EQ(tools[4], file[4]);
    EXPECT_EQ(tools[5], file[5]);
}

TEST_F(MenusTest, ExitClosesTheWindow)
{
    layOut(false);
    build();
    ASSERT_TRUE(window->isVisible());
    menuAction("File", "Exit")->trigger();
    EXPECT_FALSE(window->isVisible());
}

// Backup, Transfer, Export, Print, Delete by the current node, with and without a device node.
TEST_F(MenusTest, MainActionsFollowTheCurrentNode)
{
    // One node and the state expected of the five actions, in the order Backup, Transfer, Export,
    // Print, Delete.
    struct Case {
        QStringList path; // empty: no current node
        bool withDevice;
        QList<bool> enabled;
    };
    const QList<bool> off = {false, false, false, false, false};
    // A device can be backed up, exported and printed, but is neither a source for a transfer nor
    // open to deletion.
    const QList<bool> device = {true, false, true, true, false};
    const QList<bool> localWithDevice = {false, true, true, true, true};
    // Differs from the list above in the second value only: a transfer also needs a device in the
    // tree.
    const QList<bool> localAlone = {false, false, true, true, true};
    const QList<Case> cases = {
        {{}, false, off},
        {{"Devices"}, false, off},
        {{"Local Databases"}, false, off},
        {{"Local Databases", "Family"}, false, localAlone},
        {{"Local Databases", "Family", "ann@example.com"}, false, localAlone},
        {{}, true, off},
        {{"Devices"}, true, off},
        {{"Local Databases"}, true, off},
        {{"Devices", "Phone"}, true, device},
        {{"Devices", "Phone", "ann@example.com"}, true, device},
        {{"Local Databases", "Family"}, true, localWithDevice},
        {{"Local Databases", "Family", "ann@example.com"}, true, localWithDevice},
    };
    for (const bool withDevice : {false, true}) {
        // Each round starts over with a new window. The old one is closed down before its data
        // folder is emptied, and the testers are dropped before the window.
        testers.clear();
        window.reset();
        DataFolder::clear();
        layOut(withDevice);
        build();
        EXPECT_EQ(mainActionsEnabled(), off) << "at start";
        for (const Case& c : cases) {
            // The table holds the cases of both rounds; those for the other layout are passed
            // over, since their nodes may not exist.
            if (c.withDevice != withDevice)
                continue;
            const std::string where = (c.path.isEmpty() ? QString("none") : c.path.join("/")).toStdString()
                + (withDevice ? " with a device" : " without a device");
            // From another node, so that the selection changes.
            select(node({"Local Databases", "Family"}));
            // No current node any more, as when the current one is removed.
            if (c.path.isEmpty())
                tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
            else
                select(node(c.path));
            EXPECT_EQ(mainActionsEnabled(), c.enabled) << where;
        }
    }
}

TEST_F(MenusTest, TreeMenusPerNodeKind)
{
    // Both rounds run the same checks on local nodes, with only the state of the transfer entry
    // changing.
    for (const bool withDevice : {false, true}) {
        testers.clear();
        window.reset();
        DataFolder::clear();
        layOut(withDevice);
        build();
        const std::string suffix = withDevice ? " with a device" : " without a device";

        select(localDbsRoot());
        treeMenuIs({{"Open Database Folder", ":/res/open_db_folder.png"},
                       {"Import SMS from iTunes Backup to Local Database", ":/res/import_itunes.png"}},
            "local databases" + suffix);

        select(node({"Local Databases", "Family"}));
        // The transfer entry keeps its place when no device is there; it is greyed out and not
        // left out.
        treeMenuIs({{"Import SMS from iTunes Backup to this Local Database", ":/res/import_itunes.png"},
                       {"Export SMS to iTunes Backup", ""},
                       {"Transfer SMS from Database to iPhone", ":/res/db2i.png", withDevice},
                       {"Export SMS to File", ":/res/export.png"}, {"Print SMS", ":/res/print.png"},
                       {"Delete this Database", ":/res/delete.png"}},
            "local database" + suffix);

        select(node({"Local Databases", "Family", "+4915111111111"}));
        treeMenuIs({{"Export SMS with this contact to iTunes Backup", ""},
                       {"Transfer SMS with this contact to iPhone", ":/res/db2i.png", withDevice},
                       {"Export SMS with this contact to File", ":/res/export.png"},
                       {"Print SMS with this contact", ":/res/print.png"},
                       {"Delete SMS with this contact", ":/res/delete.png"}},
            "local chat" + suffix);

        // The device nodes exist only in this round.
        if (withDevice) {
            select(node({"Devices", "Phone"}));
            treeMenuIs({{"Backup SMS to Local Database", ":/res/backup.png"}, {"Export SMS to File", ":/res/export.png"},
                           {"Print SMS", ":/res/print.png"}, {"View Cache Files", ""},
                           {"Disconnect Device", ":/res/unmount.png"}},
                "device");
            select(node({"Devices", "Phone", "ann@example.com"}));
            treeMenuIs({{"Backup SMS with this contact to Local Database", ":/res/backup.png"},
                           {"Export SMS with this contact to File", ":/res/export.png"},
                           {"Print SMS with this contact", ":/res/print.png"}},
                "device chat");
        }
    }
}

TEST_F(MenusTest, ListMenusPerNodeKind)
{
    layOut(true);
    build();
    // The list's menu depends only on whether the current node belongs to a local database or to a
    // device; a chat gives the same entries as its whole database.
    const QList<Entry> local = {{"Export Selected SMS to iTunes Backup", ""},
        {"Transfer Selected SMS to iPhone", ":/res/db2i.png"}, {"Export Selected SMS to File", ":/res/export.png"},
        {"Print Selected SMS", ":/res/print.png"}, {"Delete Selected SMS", ":/res/delete.png"}};
    const QList<Entry> device = {{"Backup Selected SMS to Local Database", ":/res/backup.png"},
        {"Export Selected SMS to File", ":/res/export.png"}, {"Print Selected SMS", ":/res/print.png"}};
    const struct {
        QStringList path;
        QList<Entry> entries;
    } cases[] = {
        {{"Local Databases", "Family"}, local},
        {{"Local Databases", "Family", "ann@example.com"}, local},
        {{"Devices", "Phone"}, device},
        {{"Devices", "Phone", "ann@example.com"}, device},
    };
    for (const auto& c : cases) {
        select(node(c.path));
        // The menu does not depend on a selected row.
        list->selectionModel()->clear();
        const std::string where = c.path.join("/").toStdString();
        // The handler refers to the loop's variables, which is fine because the menu opens and
        // closes within rightClickList() below.
        driver->expectPopup([&](QMenu& menu) { expectEntries(menu, c.entries, where); });
        const int before = driver->popupsSeen();
        rightClickList();
        EXPECT_EQ(driver->popupsSeen(), before + 1) << where;
    }
}

TEST_F(MenusTest, TransferInTheListMenuNeedsADevice)
{
    layOut(false);
    build();
    select(node({"Local Databases", "Family"}));
    driver->expectPopup([](QMenu& menu) {
        QAction* transfer = ModalDriver::entry(menu, "Transfer Selected SMS to iPhone");
        ASSERT_TRUE(transfer);
        EXPECT_FALSE(transfer->isEnabled());
    });
    rightClickList();
    // Shows that the handler ran; without a menu its checks would have been skipped unnoticed.
    EXPECT_EQ(driver->popupsSeen(), 1);
}

TEST_F(MenusTest, NoMenuWithoutANodeOnTheDevicesRootOrInTheListOfARoot)
{
    layOut(true);
    build();
    // No current node: neither view has a menu.
    rightClickTree();
    rightClickList();
    // The devices root has a menu in neither view. The local databases root has one in the tree,
    // so below it only the list is clicked.
    select(devicesRoot());
    rightClickTree();
    rightClickList();
    select(localDbsRoot());
    rightClickList();
    // The driver fails the test for any menu; none opened.
    EXPECT_EQ(driver->popupsSeen(), 0);
}

TEST_F(MenusTest, AChosenEntryClosesItsMenuAndRunsItsCommand)
{
    layOut(false);
    build();
    // A command of the menu that shows its own dialog: the About box, answered from its menu.
    QMenu* help = menu("Help");
    driver->expect("AboutUsForm", [](QWidget& about) { ModalDriver::press(about, "btnOK"); });
    // Queued, so the menu opens from the event loop, after the next line has registered the
    // handler for it.
    QMetaObject::invokeMethod(help, [help] { help->popup(QPoint(5, 5)); }, Qt::QueuedConnection);
    driver->expectPopup([](QMenu& menu) { ModalDriver::choose(menu, "About"); });
    // Waits for the About box for at most 100 rounds of about 25 ms, some 2.5 seconds, and ends as
    // soon as the driver has seen it.
    for (int i = 0; i < 100 && driver->seen().isEmpty(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_EQ(driver->popupsSeen(), 1);
    EXPECT_EQ(driver->seen(), QStringList({"AboutUsForm"}));
    // Choosing the entry also has to close the menu it came from.
    EXPECT_FALSE(help->isVisible());
}

TEST_F(MenusTest, HelpAndFeedbackOpenTheWebHostsPagesOnly)
{
    layOut(false);
    build();
    QStringList opened;
    // The opener writes to a local list, so it is taken out again before the test ends.
    g_setPlatformOpener([&](const QString& what) { opened << what; });
    menuAction("Help", "Help")->trigger();
    menuAction("Help", "Feedback and Support")->trigger();
    // Without a web host in the environment both commands open nothing. This needs
    // LARKSPINDLE_WEB_HOST to be unset when the test starts.
    EXPECT_TRUE(opened.isEmpty()) << opened.join(" ").toStdString();

    ::setenv("LARKSPINDLE_WEB_HOST", "127.0.0.1:9", 1);
    // The same window now opens pages, so the commands read the host when they run and not when
    // the window is built. Nothing is fetched, as the opener only records the address.
    menuAction("Help", "Help")->trigger();
    menuAction("Help", "Feedback and Support")->trigger();
    ::unsetenv("LARKSPINDLE_WEB_HOST");
    g_setPlatformOpener({});
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1:9/textvault-for-mac/help.html", "http://127.0.0.1:9/support.html"}));
}
