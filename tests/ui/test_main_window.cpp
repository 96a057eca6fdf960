// The main window as it is built at start-up, offscreen: its form, and what it shows for a table
// of data folders (local databases, virtual devices with and without a readable database).
// Databases are made by the probe's gen-db and the sqlite3 command; what the window read or left
// alone is checked against the files themselves.
#include "DataFolder.h"
#include "MessageBoxRecorder.h"
#include "ModelTesterGuard.h"
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "TestEnv.h"

#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"
#include "_IOSDeviceItemNode.h"
#include "catalogue.h"
#include "data_path_util.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {
// One device row as the tree shows it, so that a whole device list can be compared in a single
// EXPECT_EQ through the operators further down.
struct Device {
    QString name;
    // Number of rows under the device. It is 0 for a new database and also for one that could not
    // be read; only the error boxes tell the two apart.
    int chats;
};

// A virtual device's database with two conversations, made by the probe.
QString twoChatDb()
{
    // The initialiser runs on the first call only, so a failed probe run is reported in the test
    // that asks first, and later callers get the same path.
    static const QString path = [] {
        const QString made = testenv::freshDir("two-chats") + "/sms.db";
        const auto run = probetest::run(LARK_PROBE,
            {"gen-db", made, "--messages", "12", "--chats", "2", "--attachments", "0", "--seed", "3"});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // The VirtualDevices case expects two chats for this file, so that premise is checked here
        // by a second program.
        EXPECT_EQ(msgfixture::sqlite(made, "select count(distinct chat_identifier) from chat;"), "2");
        return made;
    }();
    return path;
}

// Builds a new folder from the SQL text on each call. The tests below expect the window to refuse
// this database with an error box and to show no chats for it.
QString ios5Db()
{
    const QDir folder = msgfixture::phoneFolder("ios5", msgfixture::fixtureSql("ios5.sql"));
    return msgfixture::smsDbPath(folder);
}

// Makes a file that starts like an SQLite database and is filler after that: 15 characters, one
// NUL and 4080 filler bytes, 4096 in all. The QFile is destroyed on return, which closes it, so
// the bytes are on disk before a caller uses the path.
QString damagedDb()
{
    const QString path = testenv::freshDir("damaged") + "/sms.db";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The NUL is appended on its own because a QByteArray built from a C string ends before the
    // first NUL.
    file.write(QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4080, '\x5a'));
    return path;
}

// Fixture whose tests work in a fixed order: SetUp clears the data folder, the test lays out its
// own data, and only then does it call build(), since the window fills its tree while it is
// constructed.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFolder::clear();
        DataFolder::isolateWindow();
    }

    // Builds the window on the data folder as laid out, with the model tester over both models
    // from then on.
    void build()
    {
        window = std::make_unique<MainWindow>();
        tree = window->findChild<MyTreeView*>("treeViewDS");
        list = window->findChild<MyTreeView*>("treeViewSMS");
        ASSERT_TRUE(tree && list);
        // The cast gives null for a model of another class, so the ASSERT stops here before a
        // model tester is attached or an index is asked for.
        mainModel = qobject_cast<ItemModelMain*>(tree->model());
        ASSERT_TRUE(mainModel);
        ASSERT_TRUE(qobject_cast<ItemModelSms*>(list->model()));
        testers.push_back(std::make_unique<modeltest::ModelTesterGuard>(tree->model()));
        testers.push_back(std::make_unique<modeltest::ModelTesterGuard>(list->model()));
    }

    // Reads column 0 in row order, so comparing the result checks the sorting as well as the
    // names. An invalid parent gives the top-level rows.
    QStringList childNames(const QModelIndex& parent) const
    {
        QStringList names;
        for (int row = 0; row < mainModel->rowCount(parent); ++row)
            names << mainModel->index(row, 0, parent).data().toString();
        return names;
    }

    // Takes the first top-level row as the root of the devices, an order that the DataFolders test
    // checks by name. Each device's chat count is simply its number of child rows.
    QList<Device> devices() const
    {
        QList<Device> found;
        const QModelIndex root = mainModel->index(0, 0);
        for (int row = 0; row < mainModel->rowCount(root); ++row) {
            const QModelIndex device = mainModel->index(row, 0, root);
            found.append({device.data().toString(), mainModel->rowCount(device)});
        }
        return found;
    }

    // Members are destroyed in reverse order, so the translator and the box recorder, declared
    // before the window, are in place before it is built and outlive it.
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    MessageBoxRecorder boxes;
    std::unique_ptr<MainWindow> window;
    MyTreeView* tree = nullptr;
    MyTreeView* list = nullptr;
    ItemModelMain* mainModel = nullptr;
    // Destroyed before the window, which takes the models with it.
    std::vector<std::unique_ptr<modeltest::ModelTesterGuard>> testers;

    void TearDown() override
    {
        testers.clear();
        window.reset();
    }
};

// EXPECT_EQ on two QList<Device> values needs this comparison. It sits in the namespace of Device
// so that argument-dependent lookup finds it from inside Qt and gtest templates.
bool operator==(const Device& a, const Device& b)
{
    return a.name == b.name && a.chats == b.chats;
}

// Used by gtest in failure messages; a device W with two chats prints as W(2).
std::ostream& operator<<(std::ostream& os, const Device& d)
{
    return os << d.name.toStdString() << '(' << d.chats << ')';
}

// One row of the table: how to lay out the data folder, and what the window must then show.
struct FolderCase {
    const char* name;
    // Kept as a function because the table's values are built when the tests are registered,
    // before SetUp has cleared the folder. The test body calls it at the right moment.
    std::function<void()> layOut;
    QStringList localDbs;
    QList<Device> devices;
    int errorBoxes;
};

class DataFolders : public MainWindowTest, public ::testing::WithParamInterface<FolderCase> { };

TEST_P(DataFolders, ShowTheirLocalDatabasesAndVirtualDevices)
{
    const FolderCase& c = GetParam();
    c.layOut();
    build();

    EXPECT_EQ(childNames(QModelIndex()), QStringList({"Devices", "Local Databases"}));
    // Both roots must be expanded even when they have no children, as in the Empty case.
    EXPECT_TRUE(tree->isExpanded(mainModel->index(0, 0)));
    EXPECT_TRUE(tree->isExpanded(mainModel->index(1, 0)));
    EXPECT_EQ(childNames(mainModel->index(1, 0)), c.localDbs);
    EXPECT_EQ(devices(), c.devices);
    // Each box must be an error, and their number must match. In the VirtualDevices case X and Y
    // give one each, so 2; a damaged local database gives 0.
    int errors = 0;
    for (const ShownBox& box : boxes.shown) {
        EXPECT_EQ(box.icon, QMessageBox::Critical) << box.text.toStdString();
        ++errors;
    }
    EXPECT_EQ(errors, c.errorBoxes);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, DataFolders,
    ::testing::Values(FolderCase{"Empty", [] {}, {}, {}, 0},
        FolderCase{"LocalDatabasesInNameOrder",
            [] {
                // B is added before A, so the expected order cannot come from the order of
                // creation. The dot folder and the plain file must not appear at all.
                DataFolder::addLocalDb("B");
                DataFolder::addLocalDb("A");
                DataFolder::addLocalDb(".hidden");
                DataFolder::addLocalDbFile("notes.txt", "not a folder");
                // Nothing is read at construction: a damaged one shows no box yet.
                DataFolder::addLocalDb("C damaged", damagedDb());
            },
            {"A", "B", "C damaged"}, {}, 0},
        FolderCase{"VirtualDevices",
            [] {
                // Added out of name order as well. V has no database and gets a new one without an
                // error, W is readable, and X and Y are the two that fail.
                DataFolder::addVirtualDevice("W", twoChatDb());
                DataFolder::addVirtualDevice("V");
                DataFolder::addVirtualDevice("X", damagedDb());
                DataFolder::addVirtualDevice("Y", ios5Db());
            },
            {}, {{"V", 0}, {"W", 2}, {"X", 0}, {"Y", 0}}, 2}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, VirtualDevicesAreNamedByTheirFolderAndCreateAMissingDatabase)
{
    const QString v = DataFolder::addVirtualDevice("V");
    build();
    // The inner index is the devices root and the outer one its first child. The cast relies on
    // that row being a device, which the type check after it confirms.
    const auto* node = static_cast<const _IOSDeviceItemNode*>(mainModel->index(0, 0, mainModel->index(0, 0)).internalPointer());
    ASSERT_EQ(node->type, ITEMNODE_IOS_DEVICE);
    EXPECT_TRUE(node->isVirtual);
    EXPECT_EQ(node->device->name, "V");
    EXPECT_EQ(node->device->udid, v);
    // A new, empty database in the local schema, as a local database gets.
    EXPECT_EQ(msgfixture::sqlite(DataFolder::smsDbOf(v), "select count(*) from message;"), "0");
    // The new table's own CREATE statement is searched for the column name; indexOf gives -1 when
    // it is absent.
    EXPECT_NE(msgfixture::sqlite(DataFolder::smsDbOf(v), "select sql from sqlite_master where name='message';").indexOf("logic_hash"), -1);
    EXPECT_EQ(mainModel->rootDevices->deviceCount(ITEMNODE_IOS_DEVICE), 1);
}

TEST_F(MainWindowTest, UnreadableVirtualDatabasesShowTheirErrorAndStayAsTheyWere)
{
    const QString x = DataFolder::addVirtualDevice("X", damagedDb());
    const QString y = DataFolder::addVirtualDevice("Y", ios5Db());
    // The bytes are taken before the window exists, so any write during start-up shows in the
    // comparison at the end.
    const QByteArray xBytes = msgfixture::fileBytes(DataFolder::smsDbOf(x));
    const QByteArray yBytes = msgfixture::fileBytes(DataFolder::smsDbOf(y));
    build();
    ASSERT_EQ(boxes.shown.size(), 2);
    for (const ShownBox& box : boxes.shown)
        EXPECT_NE(box.text.indexOf("An Error Occurred."), -1) << box.text.toStdString();
    EXPECT_EQ(msgfixture::fileBytes(DataFolder::smsDbOf(x)), xBytes);
    EXPECT_EQ(msgfixture::fileBytes(DataFolder::smsDbOf(y)), yBytes);
    EXPECT_EQ(devices(), QList<Device>({{"X", 0}, {"Y", 0}}));
}

TEST_F(MainWindowTest, FormHasItsNamesTextsAndSettings)
{
    build();
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_EQ(window->windowTitle(), "Larkspindle Textvault for Mac");
    EXPECT_EQ(window->size(), QSize(1000, 680));
    EXPECT_EQ(window->findChild<QLabel*>("lbSMSCount")->text(), "SMS: 0");
    EXPECT_EQ(window->findChild<QLabel*>("lbChatName")->text(), "Conversations");
    for (const char* name : {"btnSearchHandle", "btnSearchSMS"}) {
        const auto* button = window->findChild<QToolButton*>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->text(), "...");
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    for (const char* name : {"txtHandleKeyword", "txtSMSKeyword"})
        EXPECT_TRUE(window->findChild<QLineEdit*>(name)) << name;
    ASSERT_TRUE(window->findChild<SmsBrowser*>("txtSMS"));
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->indentation(), 5);
    EXPECT_FALSE(list->itemsExpandable());
    EXPECT_TRUE(list->isSortingEnabled());
    const QHeaderView* header = list->header();
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_FALSE(header->sectionsMovable());
    EXPECT_EQ(QList<int>({header->sectionSize(0), header->sectionSize(1), header->sectionSize(2)}), QList<int>({160, 50, 120}));
    const auto* toolBar = window->findChild<QToolBar*>("mainToolBar");
    ASSERT_TRUE(toolBar);
    EXPECT_FALSE(toolBar->isMovable());
    EXPECT_FALSE(toolBar->isFloatable());
    EXPECT_EQ(toolBar->iconSize(), QSize(60, 60));
    for (const char* name : {"splitter", "splitter_2"}) {
        const auto* splitter = window->findChild<QSplitter*>(name);
        ASSERT_TRUE(splitter) << name;
        EXPECT_EQ(splitter->handleWidth(), 1);
        EXPECT_FALSE(splitter->childrenCollapsible());
    }
    for (const char* name : {"verticalLayout_4", "verticalLayout_3", "horizontalLayout_2", "verticalLayout_5",
             "verticalLayout", "horizontalLayout", "verticalLayout_2"}) {
        const auto* layout = window->findChild<QLayout*>(name);
        ASSERT_TRUE(layout) << name;
        EXPECT_EQ(layout->spacing(), 0) << name;
        EXPECT_EQ(layout->contentsMargins(), QMargins(11, 11, 11, 11)) << name;
    }
    // The splitter gets its real sizes only when the window is laid out, so it must be shown
    // before they are read. With sizes of 247 and 743, for example, 3 * 247 is 741, which is 2 off
    // and within the tolerance of 4.
    window->show();
    const QList<int> sizes = window->findChild<QSplitter*>("splitter")->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // 250 to 750, scaled to the room the window leaves.
    EXPECT_NEAR(sizes[1], 3 * sizes[0], 4);
}

TEST_F(MainWindowTest, StatusBarShowsTheStoredLinkAndOpensOnlyWebLinks)
{
    // Written before build(), as the label is expected to hold the text right after construction.
    // The non-ASCII letters show that the file is read as UTF-8.
    DataFolder::writeFile("last-adv", QStringLiteral("<a href=\"http://127.0.0.1/offer\">Grüße</a>").toUtf8());
    build();
    auto* label = window->statusBar()->findChild<QLabel*>("linkLabel");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("<a href=\"http://127.0.0.1/offer\">Grüße</a>"));
    // With openExternalLinks on, QLabel would open links itself and not emit linkActivated, and
    // the window's own choice of schemes would be bypassed.
    EXPECT_FALSE(label->openExternalLinks());
    QStringList opened;
    // The replacement records the request instead of opening anything. It holds a reference to the
    // local list, so it must be taken out again before the test ends.
    g_setPlatformOpener([&](const QString& what) { opened << what; });
    // The signal is emitted directly, so links that the label does not contain can be tried too.
    // Of the five, just the http and https ones may reach the opener.
    for (const char* link : {"http://127.0.0.1/offer", "https://127.0.0.1/x", "file:///etc/passwd", "javascript:alert(1)", "/bin/sh"})
        emit label->linkActivated(QString::fromLatin1(link));
    g_setPlatformOpener({});
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1/offer", "https://127.0.0.1/x"}));
}

// A missing file is a normal state: the label still exists, with no text, and no box is shown.
TEST_F(MainWindowTest, WithoutAStoredLinkTheStatusBarIsEmpty)
{
    build();
    EXPECT_EQ(window->findChild<QLabel*>("linkLabel")->text(), QString());
    EXPECT_TRUE(boxes.shown.isEmpty());
}
}
