// The message commands of the main window offscreen, each triggered through its action or its
// context-menu entry: backup into a local database, export, print preview and deletion, with
// the choosers, the file dialog and the preview answered by the modal driver and the boxes by
// the message-box hook. What the commands wrote or removed is checked in the files themselves
// (the sqlite3 command, pdfinfo).
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"
#include "_ChatSessionItemNode.h"
#include "_MsgChat.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>

#include <functional>
#include <memory>
#include <ostream>

// Defined outside the unnamed namespace because gtest finds PrintTo through the namespace of the
// argument's type, and Qt's types are in the global one here.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// The brackets keep entries apart that contain spaces or commas: A and B print as [A] [B].
void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '[' << texts.join(QStringLiteral("] [")).toStdString() << ']';
}

namespace {
// Expected counts are derived from this. It must stay above 5, since a test selects row 5, and
// leave both conversations with messages.
constexpr int kMessages = 12;

// A phone database with two conversations and twelve messages, made by the probe once.
QString genDb()
{
    static const QString path = [] {
        const QString made = testenv::freshDir("gen") + "/sms.db";
        // The fixed seed is passed so that each run of the suite asks the probe for the same data.
        // A failure is reported once, by the test that first needs the file.
        const auto run = probetest::run(LARK_PROBE,
            {"gen-db", made, "--messages", QString::number(kMessages), "--chats", "2", "--attachments", "0", "--seed", "5"});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return made;
    }();
    return path;
}

// A valid 16-byte SQLite header, 15 characters and a NUL, followed by 4080 bytes of filler: the
// file looks like a database at its start but has no usable content.
QString damagedDb()
{
    const QString path = testenv::freshDir("damaged") + "/sms.db";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4080, '\x5a'));
    return path;
}

// Takes the folder of a database, not the file; smsDbOf gives the file's path inside it.
QString sqlite(const QString& folder, const QString& sql)
{
    return msgfixture::sqlite(DataFolder::smsDbOf(folder), sql);
}

// toInt gives 0 for text that is not a number, so the tests compare with a known count where they
// can instead of relying on 0.
int messageCount(const QString& folder)
{
    return sqlite(folder, "select count(*) from message;").toInt();
}

// The default answer. The recorder below asks for an answer only for questions, so this says Yes
// to each of them.
bool isYes(const ShownBox& box)
{
    return box.icon == QMessageBox::Question;
}

// Adds to the window fixture the lookup of tree nodes by name, the triggering of commands, and the
// answers to boxes. Answers are registered before the command that needs them, because the command
// does not return until its dialogs are closed.
class JobsTest : public windowtest::WindowTest {
protected:
    // Searches direct children only and compares names exactly, so "Foo" and "foo" are different
    // nodes. Null means there is no such node, which tests also use to check that one has been
    // removed.
    AbsTreeItemModel::_ItemNode* child(const AbsTreeItemModel::_ItemNode* parent, const QString& name) const
    {
        for (AbsTreeItemModel::_ItemNode* node : parent->children) {
            if (node->name == name)
                return node;
        }
        return nullptr;
    }
    AbsTreeItemModel::_ItemNode* localDb(const QString& name) const { return child(mainModel->rootLocalDbs, name); }
    AbsTreeItemModel::_ItemNode* device(const QString& name) const { return child(mainModel->rootDevices, name); }
    QStringList localDbNames() const { return childNames(localDbsRoot()); }

    // This overload hides the base class's select, hence the qualified call inside. A null node
    // fails here, before the model is asked for its index.
    void select(const AbsTreeItemModel::_ItemNode* node)
    {
        ASSERT_TRUE(node);
        WindowTest::select(mainModel->indexOfItemNode(node));
    }
    void selectChatOf(const AbsTreeItemModel::_ItemNode* database)
    {
        ASSERT_TRUE(database);
        // first() needs a non-empty list. Callers select the database itself beforehand, so that
        // its chats are in the tree by now.
        ASSERT_FALSE(database->children.isEmpty());
        select(database->children.first());
    }
    void selectRows(const QList<int>& rows)
    {
        // Select without Clear adds to what is already selected, and the Rows flag widens the
        // column 0 index to the whole row.
        for (int row : rows)
            list->selectionModel()->select(smsModel->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        settle();
    }
    // Null when nothing is current. The result is compared by address, so a match means the very
    // same node and not just one of the same name.
    const AbsTreeItemModel::_ItemNode* current() const
    {
        const QModelIndex index = tree->currentIndex();
        return index.isValid() ? static_cast<const AbsTreeItemModel::_ItemNode*>(index.internalPointer()) : nullptr;
    }

    // One of the File menu's entries (the five main actions are the tool bar's too).
    void trigger(const QString& text)
    {
        QAction* action = menuAction("File", text);
        ASSERT_TRUE(action);
        // QAction::trigger does nothing on a disabled action; without this check, a test that
        // expects nothing to happen could pass for the wrong reason.
        ASSERT_TRUE(action->isEnabled()) << text.toStdString();
        action->trigger();
        settle();
    }
    // A right click in the view, then the entry of the context menu that opens.
    void contextEntry(MyTreeView* view, const QString& text)
    {
        // The answer is registered before the click that opens the menu. The text is captured by
        // value because the handler runs later.
        driver->expectPopup([text](QMenu& menu) { ModalDriver::choose(menu, text); });
        if (view == tree)
            rightClickTree();
        else
            rightClickList();
        settle();
    }

    // The chooser's answer: the name typed and confirmed.
    void answerLocalDb(const QString& name)
    {
        // The name is captured by value, since the handler runs when the command opens the
        // chooser, after this method has returned. The text is typed and not picked, so it may
        // name a database that does not exist yet.
        driver->expect("LocalDbSelForm", [name](QWidget& modal) {
            modal.findChild<QComboBox*>("cbLocalDbNames")->setEditText(name);
            ModalDriver::press(modal, "btnOK");
        });
    }

    // Collects over the whole test, in the order shown, so a second command's boxes come after
    // those of the first.
    QStringList boxTexts(QMessageBox::Icon icon) const
    {
        QStringList texts;
        for (const ShownBox& box : answers.shown) {
            if (box.icon == icon)
                texts << box.text;
        }
        return texts;
    }

    // Yes to every question unless a test says otherwise.
    std::function<bool(const ShownBox&)> yes = isYes;
    // Called for each box before it is answered, while the command is still waiting; empty unless
    // a test sets it. It is declared before the recorder, whose callback reads it, so it is also
    // destroyed after it.
    std::function<void(const ShownBox&)> onBox;
    // Answers in place of the fixture's recorder, which says OK to every box.
    MessageBoxRecorder answers{[this](const ShownBox& box) {
        if (onBox)
            onBox(box);
        if (box.icon == QMessageBox::Question)
            return int(yes(box) ? QMessageBox::Yes : QMessageBox::No);
        return int(QMessageBox::Ok);
    }};
};

// ---- Backup ------------------------------------------------------------------------------

TEST_F(JobsTest, BackupMakesANewDatabaseAndMergesANameInOtherLetterCase)
{
    DataFolder::addVirtualDevice("Phone", genDb());
    build();
    driver->expect("ProgressForm");
    select(device("Phone"));
    answerLocalDb("Saved");
    trigger("Backup SMS to Local Database");
    settle();

    const QString folder = g_localDbDir().absoluteFilePath("Saved");
    EXPECT_EQ(messageCount(folder), kMessages);
    ASSERT_EQ(localDbNames(), QStringList{"Saved"});
    const AbsTreeItemModel::_ItemNode* saved = localDb("Saved");
    EXPECT_EQ(saved->children.size(), 2);
    // The window moves to the new database after the backup, so the count text checked next
    // belongs to the copy and not to the phone.
    EXPECT_EQ(current(), saved);
    EXPECT_EQ(countText(), QStringLiteral("SMS: %1").arg(kMessages));
    EXPECT_EQ(boxTexts(QMessageBox::Information), QStringList{QStringLiteral("Successfully Backup %1 SMS to local Database.").arg(kMessages)});
    EXPECT_EQ(driver->seen(), QStringList({"LocalDbSelForm", "ProgressForm"}));

    // Another letter case merges into the same database and folder.
    select(device("Phone"));
    answerLocalDb("SAVED");
    trigger("Backup SMS to Local Database");
    settle();
    EXPECT_EQ(localDbNames(), QStringList{"Saved"});
    // The folder is listed on disk as well, since a second folder there would not have to show in
    // the tree.
    EXPECT_EQ(QDir(g_localDbDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Saved"});
    // The second backup brings in the same messages again, and the count stays at 12: messages
    // already present are not stored twice.
    EXPECT_EQ(messageCount(folder), kMessages);
    EXPECT_EQ(current(), localDb("Saved"));
}

TEST_F(JobsTest, BackupTakesTheExactNameBeforeOneInOtherLetterCase)
{
    DataFolder::addVirtualDevice("Phone", genDb());
    const QString upper = DataFolder::addLocalDb("Foo");
    const QString lower = DataFolder::addLocalDb("foo");
    build();
    // "Foo" sorts first, so a search that ignored letter case and took the first match would
    // choose the wrong one. The two folders can only exist side by side on a case-sensitive file
    // system.
    ASSERT_EQ(localDbNames(), QStringList({"Foo", "foo"}));
    driver->expect("ProgressForm");
    select(device("Phone"));
    answerLocalDb("foo");
    trigger("Backup SMS to Local Database");
    settle();
    EXPECT_EQ(messageCount(lower), kMessages);
    // Neither folder had a database to begin with, so the file's absence shows that the backup did
    // not touch "Foo".
    EXPECT_FALSE(QFile::exists(DataFolder::smsDbOf(upper)));
    EXPECT_EQ(current(), localDb("foo"));
}

TEST_F(JobsTest, BackupOfOneChatFromItsContextMenuProposesTheDeviceName)
{
    DataFolder::addVirtualDevice("Phone", genDb());
    build();
    driver->expect("ProgressForm");
    // The device's messages are read when the device itself is first shown.
    select(device("Phone"));
    selectChatOf(device("Phone"));
    const int shown = int(smsModel->messages.size());
    // The chat must hold some but not all of the messages; otherwise the final count could not
    // tell a backup of one chat from a backup of the whole device.
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, kMessages);
    // The name is left as proposed and only confirmed, so the backup's folder comes from the
    // proposal itself.
    driver->expect("LocalDbSelForm", [](QWidget& modal) {
        EXPECT_EQ(modal.findChild<QComboBox*>("cbLocalDbNames")->currentText(), "Phone_Backup");
        ModalDriver::press(modal, "btnOK");
    });
    contextEntry(tree, "Backup SMS with this contact to Local Database");
    settle();
    EXPECT_EQ(messageCount(g_localDbDir().absoluteFilePath("Phone_Backup")), shown);
}

// Large enough that the backup is still running when its form shows.
QString largeDb()
{
    static const QString path = [] {
        const QString made = testenv::freshDir("large") + "/sms.db";
        // The bound at the end of the cancel test is this same 20000, so the two must change
        // together.
        const auto run = probetest::run(LARK_PROBE,
            {"gen-db", made, "--messages", "20000", "--chats", "3", "--attachments", "0", "--seed", "9"});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return made;
    }();
    return path;
}

TEST_F(JobsTest, ACancelledBackupKeepsTheNewDatabaseNodeAndShowsNothingMore)
{
    DataFolder::addVirtualDevice("Phone", largeDb());
    build();
    select(device("Phone"));
    // Kept to show that a cancelled backup does not move the selection, unlike one that completes.
    const AbsTreeItemModel::_ItemNode* phone = current();
    answerLocalDb("Saved");
    // Pressing Cancel leads to a question, which the default answer confirms; the test then checks
    // that this was the only question.
    driver->expect("ProgressForm", [](QWidget& form) { ModalDriver::press(form, "btnCancel"); });
    trigger("Backup SMS to Local Database");
    settle();
    EXPECT_EQ(boxTexts(QMessageBox::Question), QStringList{"Are You Sure You Want To Cancel?"});
    EXPECT_TRUE(boxTexts(QMessageBox::Information).isEmpty());
    EXPECT_TRUE(boxTexts(QMessageBox::Critical).isEmpty());
    ASSERT_EQ(localDbNames(), QStringList{"Saved"});
    // The node was added for the new database, but its chats were not loaded into the tree.
    EXPECT_TRUE(localDb("Saved")->children.isEmpty());
    EXPECT_EQ(current(), phone);
    // How far the job got depends on timing, so only an upper bound is checked; any smaller count
    // will do.
    EXPECT_LT(messageCount(g_localDbDir().absoluteFilePath("Saved")), 20000);
}

TEST_F(JobsTest, BackupOfSelectedRowsTakesOnlyThoseRows)
{
    DataFolder::addVirtualDevice("Phone", genDb());
    build();
    driver->expect("ProgressForm");
    select(device("Phone"));
    selectRows({1, 2, 5});
    // The guids are read before the backup, because a completed backup makes the new database
    // current and the list then shows other messages.
    const QString chosen = QStringLiteral("%1,%2,%3")
                               .arg(smsModel->messages[1]->guid, smsModel->messages[2]->guid, smsModel->messages[5]->guid);
    answerLocalDb("Three");
    contextEntry(list, "Backup Selected SMS to Local Database");
    settle();
    const QString folder = g_localDbDir().absoluteFilePath("Three");
    EXPECT_EQ(messageCount(folder), 3);
    // The query gives no order, so both lists are sorted before they are compared.
    QStringList guids = sqlite(folder, "select guid from message;").split('\n');
    guids.sort();
    QStringList expected = chosen.split(',');
    expected.sort();
    EXPECT_EQ(guids, expected);
}

// ---- Export ------------------------------------------------------------------------------

struct ExportCase {
    // Serves as the test's name, so it may hold only letters, digits and underscores; it also
    // names the output folder.
    const char* label;
    const char* typed;
    const char* filter;
    // What the folder holds afterwards; a name ending in "/" is a folder of per-chat files
    // with that suffix.
    QStringList made;
    // Empty when the export is a single file. Otherwise the first entry of made is opened as a
    // folder and the files in it with this suffix are counted.
    const char* perChatSuffix;
};

void PrintTo(const ExportCase& c, std::ostream* os)
{
    *os << c.label;
}

class Exports : public JobsTest, public ::testing::WithParamInterface<ExportCase> { };

TEST_P(Exports, BuildTheNameFromTheChoiceAndWriteIt)
{
    const ExportCase& c = GetParam();
    DataFolder::addLocalDb("Family", genDb());
    build();
    const QString out = testenv::freshDir(QStringLiteral("export-%1").arg(c.label));
    select(localDb("Family"));
    driver->expect("ProgressForm");
    const QString filterText = QString::fromLatin1(c.filter);
    // Captures by reference, which works because the dialog opens and closes inside the trigger
    // call below, while these locals still exist.
    driver->expect("QFileDialog", [&](QWidget& modal) {
        EXPECT_EQ(ModalDriver::fileFilters(modal),
            QStringList({"Text Files(*.txt)", "Doc Files(*.doc)", "CSV Files(*.csv)", "PDF Files(*.pdf)", "HTML Files(*.html)"}));
        EXPECT_EQ(modal.windowTitle(), "Please select Save Path for SMS.");
        ModalDriver::chooseFile(modal, out + "/" + c.typed, filterText);
    });
    trigger("Export SMS to File");
    settle();
    EXPECT_EQ(testenv::entries(out), c.made);
    EXPECT_EQ(boxTexts(QMessageBox::Information), QStringList{QStringLiteral("Successfully exported %1 SMS.").arg(kMessages)});
    // Tests the first character: the terminating NUL of an empty suffix sends the case to the
    // single-file branch.
    if (*c.perChatSuffix) {
        const QDir folder(out + "/" + c.made.first());
        const QStringList files = folder.entryList({QStringLiteral("*") + c.perChatSuffix}, QDir::Files);
        // One file for each of the two conversations; the folder's full listing is printed if the
        // number differs.
        EXPECT_EQ(files.size(), 2) << testenv::entries(folder.path()).join(' ').toStdString();
        if (QString(c.perChatSuffix) == ".pdf") {
            for (const QString& file : files) {
                QProcess pdfinfo;
                // A separate program reads the PDF, so the check does not depend on the code that
                // wrote it. It must be on the PATH.
                pdfinfo.start("pdfinfo", {folder.filePath(file)});
                ASSERT_TRUE(pdfinfo.waitForFinished(30000));
                EXPECT_EQ(pdfinfo.exitCode(), 0) << file.toStdString();
                // Asks for a page count that starts with 1 to 9: "Pages: 12" passes and "Pages: 0"
                // does not.
                EXPECT_NE(QString::fromUtf8(pdfinfo.readAllStandardOutput()).indexOf(QRegularExpression("Pages:\\s+[1-9]")), -1);
            }
        }
    } else {
        QFile written(out + "/" + c.made.first());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_GT(written.size(), 0);
    }
}

// The suffix is added only where none was typed: "x" becomes "x.txt", while "x.log" stays as it
// is. PDF and HTML make a folder named after the part before the first dot, so "a.b.pdf" becomes
// "a-pdf" and "x" becomes "x-html".
INSTANTIATE_TEST_SUITE_P(Table, Exports,
    ::testing::Values(ExportCase{"text", "x", "Text Files(*.txt)", {"x.txt"}, ""},
        ExportCase{"text_other_suffix", "x.log", "Text Files(*.txt)", {"x.log"}, ""},
        ExportCase{"doc", "x", "Doc Files(*.doc)", {"x.doc"}, ""},
        ExportCase{"csv", "x", "CSV Files(*.csv)", {"x.csv"}, ""},
        ExportCase{"pdf_two_dots", "a.b.pdf", "PDF Files(*.pdf)", {"a-pdf"}, ".pdf"},
        ExportCase{"html", "x", "HTML Files(*.html)", {"x-html"}, ".html"}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.label); });

TEST_F(JobsTest, ExportAsksBeforeReplacingAnExistingBuiltName)
{
    DataFolder::addLocalDb("Family", genDb());
    build();
    const QString out = testenv::freshDir("export-existing");
    // The file has the built name, while the dialog is given just "x". The question therefore has
    // to come from the window once it has added the suffix.
    QFile existing(out + "/x.txt");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    // Closing writes the buffered text out, so the file is complete before the export looks at it.
    existing.close();
    select(localDb("Family"));
    const auto chooseX = [&](QWidget& modal) { ModalDriver::chooseFile(modal, out + "/x", "Text Files(*.txt)"); };
    driver->expect("QFileDialog", chooseX);

    yes = [](const ShownBox&) { return false; };
    trigger("Export SMS to File");
    settle();
    ASSERT_EQ(boxTexts(QMessageBox::Question), QStringList{"x.txt already exists.<br/>Do you want to replace it?"});
    EXPECT_EQ(msgfixture::fileBytes(out + "/x.txt"), QByteArray("keep me"));
    // Only the file dialog was opened: after No, the job's progress form never appears.
    EXPECT_EQ(driver->seen(), QStringList{"QFileDialog"});

    yes = isYes;
    driver->expect("ProgressForm");
    trigger("Export SMS to File");
    settle();
    // Two in all, because the refused question of the first attempt is still in the record.
    EXPECT_EQ(boxTexts(QMessageBox::Question).size(), 2);
    EXPECT_NE(msgfixture::fileBytes(out + "/x.txt"), QByteArray("keep me"));
    EXPECT_EQ(testenv::entries(out), QStringList{"x.txt"});
}

TEST_F(JobsTest, ExportIntoAFolderThatCannotBeMadeGivesTheJobsErrorAndLeavesNothing)
{
    DataFolder::addLocalDb("Family", genDb());
    build();
    const QString out = testenv::freshDir("export-blocked");
    // A plain file takes the name that the PDF export builds for its folder from "x", so the
    // folder cannot be created.
    QFile blocker(out + "/x-pdf");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("a file where the folder should be");
    blocker.close();
    select(localDb("Family"));
    // The progress form is expected because this failure is found by the running job, not before
    // it starts.
    driver->expect("ProgressForm");
    driver->expect("QFileDialog", [&](QWidget& modal) { ModalDriver::chooseFile(modal, out + "/x", "PDF Files(*.pdf)"); });
    trigger("Export SMS to File");
    settle();
    EXPECT_EQ(boxTexts(QMessageBox::Critical).size(), 1);
    EXPECT_TRUE(boxTexts(QMessageBox::Information).isEmpty());
    EXPECT_EQ(testenv::entries(out), QStringList{"x-pdf"});
    EXPECT_EQ(msgfixture::fileBytes(out + "/x-pdf"), QByteArray("a file where the folder should be"));
}

TEST_F(JobsTest, CommandsOnADatabaseWithoutMessagesShowNothing)
{
    DataFolder::addLocalDb("Empty");
    build();
    select(localDb("Empty"));
    contextEntry(tree, "Export SMS to File");
    contextEntry(tree, "Print SMS");
    trigger("Export SMS to File");
    // Covers all three commands above: no chooser, progress form or preview was opened.
    EXPECT_TRUE(driver->seen().isEmpty());
    EXPECT_TRUE(answers.shown.isEmpty());
}

// ---- Print preview -----------------------------------------------------------------------

TEST_F(JobsTest, PrintPreviewOpensWithPagesAndCloses)
{
    DataFolder::addLocalDb("Family", genDb());
    build();
    select(localDb("Family"));
    // Starts at -1, so the check fails too if the preview never opened and the handler did not
    // run.
    int pages = -1;
    driver->expect("", [&](QWidget& modal) {
        pages = ModalDriver::previewPageCount(modal);
        EXPECT_EQ(modal.windowTitle(), "Print SMS");
        // The command waits in the preview until it is closed, so without this the trigger call
        // would not return.
        modal.close();
    });
    trigger("Print SMS");
    settle();
    EXPECT_GE(pages, 1);
    EXPECT_EQ(driver->seen().size(), 1);
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// ---- A device removed while its messages are in use ------------------------------------------

// What the window does when a phone goes: the display first, then the node.
void removeDevice(MainWindow& window, ItemModelMain& model, const AbsTreeItemModel::_ItemNode* node)
{
    // The list and the message text are emptied before the node is removed, so that neither still
    // shows messages of a device that is gone.
    qobject_cast<ItemModelSms*>(window.findChild<MyTreeView*>("treeViewSMS")->model())->loadSMS({});
    window.findChild<SmsBrowser*>("txtSMS")->clearHtml();
    model.removeNode(node);
}

TEST_F(JobsTest, ADeviceRemovedWhileThePreviewIsOpenLeavesItsPagesPaintable)
{
    DataFolder::addVirtualDevice("Phone", genDb());
    build();
    select(device("Phone"));
    int pagesAfter = -1;
    driver->expect("", [&](QWidget& modal) {
        // Runs while the print command is still waiting in its preview, so the messages it was
        // started with lose their node in the middle of the command.
        removeDevice(*window, *mainModel, device("Phone"));
        // Painting again after the removal is the point of the test: the pages have to draw
        // without the device's node.
        ModalDriver::repaintPreview(modal);
        settle();
        pagesAfter = ModalDriver::previewPageCount(modal);
        modal.close();
    });
    trigger("Print SMS");
    settle();
    EXPECT_FALSE(device("Phone"));
    EXPECT_GE(pagesAfter, 1);
}

TEST_F(JobsTest, ADeviceRemovedWhileTheBackupRunsLetsTheJobComplete)
{
    DataFolder::addVirtualDevice("Phone", genDb());
    build();
    select(device("Phone"));
    // May be called from both places below. The node is looked up again each time, so the second
    // call finds nothing and does nothing.
    const auto removeOnce = [this] {
        if (device("Phone"))
            removeDevice(*window, *mainModel, device("Phone"));
    };
    // While the job runs when the driver sees its form in time; else from the success box,
    // which shows while the form is still open.
    driver->expect("ProgressForm", [&](QWidget&) { removeOnce(); });
    onBox = [&](const ShownBox& box) {
        if (box.icon == QMessageBox::Information)
            removeOnce();
    };
    answerLocalDb("Saved");
    trigger("Backup SMS to Local Database");
    settle();
    EXPECT_FALSE(device("Phone"));
    // The complete count shows that the job kept what it needed after its source had left the
    // tree.
    EXPECT_EQ(messageCount(g_localDbDir().absoluteFilePath("Saved")), kMessages);
    EXPECT_EQ(current(), localDb("Saved"));
}

// ---- Deletion ----------------------------------------------------------------------------

TEST_F(JobsTest, DeleteSelectedRemovesTheRowsAfterYesOnly)
{
    const QString folder = DataFolder::addLocalDb("Family", genDb());
    build();
    select(localDb("Family"));
    ASSERT_EQ(smsModel->messages.size(), kMessages);
    selectRows({0, 3});
    // The row ids are noted now, because the rows move up in the list once the messages are
    // deleted.
    const QString doomed = QStringLiteral("%1,%2").arg(smsModel->messages[0]->rowid).arg(smsModel->messages[3]->rowid);

    yes = [](const ShownBox&) { return false; };
    contextEntry(list, "Delete Selected SMS");
    EXPECT_EQ(boxTexts(QMessageBox::Question), QStringList{"Confirm to delete the selected SMS?"});
    EXPECT_EQ(messageCount(folder), kMessages);
    // After No, the job does not start, so no form is seen.
    EXPECT_TRUE(driver->seen().isEmpty());

    yes = isYes;
    driver->expect("ProgressForm");
    contextEntry(list, "Delete Selected SMS");
    settle();
    EXPECT_EQ(messageCount(folder), kMessages - 2);
    EXPECT_EQ(sqlite(folder, QStringLiteral("select count(*) from message where rowid in (%1);").arg(doomed)), "0");
    // The links between chats and messages must go too, or they would point at messages that no
    // longer exist.
    EXPECT_EQ(sqlite(folder, QStringLiteral("select count(*) from chat_message_join where message_id in (%1);").arg(doomed)), "0");
    EXPECT_EQ(smsModel->messages.size(), kMessages - 2);
    EXPECT_EQ(countText(), QStringLiteral("SMS: %1").arg(kMessages - 2));
    // Deleting rows keeps the database current and reloads the list, unlike deleting a chat or a
    // database, which leaves nothing current.
    EXPECT_EQ(current(), localDb("Family"));
    EXPECT_EQ(boxTexts(QMessageBox::Information), QStringList{"Successfully Deleted 2 SMS."});
}

TEST_F(JobsTest, DeleteSelectedRowsWinsOverTheCurrentChat)
{
    const QString folder = DataFolder::addLocalDb("Family", genDb());
    build();
    select(localDb("Family"));
    selectChatOf(localDb("Family"));
    // A chat is current and a row in it is selected, so the command has two possible targets. The
    // question's text and the count, down by just one, show which was taken.
    const int inChat = int(smsModel->messages.size());
    const AbsTreeItemModel::_ItemNode* chat = current();
    selectRows({0});
    driver->expect("ProgressForm");
    // The File menu's "Delete SMS" with a row selected deletes only that row.
    trigger("Delete SMS");
    settle();
    EXPECT_EQ(boxTexts(QMessageBox::Question), QStringList{"Confirm to delete the selected SMS?"});
    EXPECT_EQ(messageCount(folder), kMessages - 1);
    // Compared by address: the chat's node was kept and not replaced when its list was reloaded.
    EXPECT_EQ(current(), chat);
    EXPECT_EQ(smsModel->messages.size(), inChat - 1);
}

TEST_F(JobsTest, DeleteChatRemovesItsMessagesAndItsNode)
{
    const QString folder = DataFolder::addLocalDb("Family", genDb());
    build();
    select(localDb("Family"));
    selectChatOf(localDb("Family"));
    const auto* chat = static_cast<const _ChatSessionItemNode*>(current());
    // The cast above holds only for a node of this type, so this is checked before the chat's own
    // fields are read.
    ASSERT_EQ(chat->type, ITEMNODE_CHAT_SESSION);
    // Copied out now because the node is gone after the deletion. A node can stand for several
    // merged chats; the check below that the list is as long as this one chat's messages shows
    // that it holds no others.
    const qint64 chatId = chat->chatMerge.chats.first()->rowid;
    const int inChat = sqlite(folder, QStringLiteral("select count(*) from chat_message_join where chat_id=%1;").arg(chatId)).toInt();
    ASSERT_GT(inChat, 0);
    ASSERT_EQ(smsModel->messages.size(), inChat);

    yes = [](const ShownBox&) { return false; };
    contextEntry(tree, "Delete SMS with this contact");
    EXPECT_EQ(boxTexts(QMessageBox::Question), QStringList{"Confirm to delete SMS with this contact?"});
    EXPECT_EQ(messageCount(folder), kMessages);
    // The node pointer may still be used here since the deletion was refused; after the confirmed
    // one below it is not touched again.
    EXPECT_EQ(current(), chat);

    yes = isYes;
    driver->expect("ProgressForm");
    contextEntry(tree, "Delete SMS with this contact");
    settle();
    EXPECT_EQ(messageCount(folder), kMessages - inChat);
    EXPECT_EQ(sqlite(folder, QStringLiteral("select count(*) from chat where rowid=%1;").arg(chatId)), "0");
    EXPECT_EQ(localDb("Family")->children.size(), 1);
    // With its node removed, nothing takes the chat's place: no current row, no selection and an
    // empty list.
    EXPECT_FALSE(tree->currentIndex().isValid());
    EXPECT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(smsModel->messages.isEmpty());

    // The rest of the database still shows.
    select(localDb("Family"));
    EXPECT_EQ(smsModel->messages.size(), kMessages - inChat);
}

TEST_F(JobsTest, DeleteAllRemovesTheFolderAndTheNodeAndNamesTheDatabase)
{
    // The angle brackets are part of the folder's name. They must come out escaped in the success
    // box, where they would otherwise be read as markup.
    const QString folder = DataFolder::addLocalDb("Fam <ily>", genDb());
    const QString other = DataFolder::addLocalDb("Other", genDb());
    build();
    select(localDb("Fam <ily>"));

    yes = [](const ShownBox&) { return false; };
    // The refused attempt goes through the File menu and the confirmed one through the context
    // menu, so both ways to the command are covered.
    trigger("Delete SMS");
    EXPECT_EQ(boxTexts(QMessageBox::Question), QStringList{"Confirm to delete this Database?"});
    EXPECT_TRUE(QFile::exists(DataFolder::smsDbOf(folder)));
    EXPECT_EQ(localDbNames(), QStringList({"Fam <ily>", "Other"}));

    yes = isYes;
    contextEntry(tree, "Delete this Database");
    // The whole folder must be gone, not only the database file in it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(localDbNames(), QStringList{"Other"});
    EXPECT_EQ(boxTexts(QMessageBox::Information), QStringList{"Successfully Deleted Database Fam &lt;ily&gt;."});
    EXPECT_TRUE(smsModel->messages.isEmpty());
    EXPECT_FALSE(tree->currentIndex().isValid());
    // The neighbouring database and the folder that holds them all must survive, which guards
    // against deleting one level too high.
    EXPECT_EQ(messageCount(other), kMessages);
    EXPECT_TRUE(QFileInfo(g_localDbDir().absolutePath()).isDir());
}

// ---- Bad input ---------------------------------------------------------------------------

TEST_F(JobsTest, ADamagedLocalDatabaseGivesItsErrorAndKeepsTheDisplay)
{
    DataFolder::addLocalDb("Family", genDb());
    const QString broken = DataFolder::addLocalDb("Broken", damagedDb());
    // Taken before the window is built, so a write at start-up would be noticed as well as one on
    // selection.
    const QByteArray before = msgfixture::fileBytes(DataFolder::smsDbOf(broken));
    build();
    select(localDb("Family"));
    ASSERT_EQ(smsModel->messages.size(), kMessages);
    select(localDb("Broken"));
    EXPECT_EQ(boxTexts(QMessageBox::Critical).size(), 1);
    // The list and its count still show "Family", which was loaded before: a failed read does not
    // clear the display.
    EXPECT_EQ(smsModel->messages.size(), kMessages);
    EXPECT_EQ(countText(), QStringLiteral("SMS: %1").arg(kMessages));
    EXPECT_EQ(msgfixture::fileBytes(DataFolder::smsDbOf(broken)), before);
}
}
