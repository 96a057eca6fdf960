// The program's start in-process, through the same function as main: the conversion of old
// local databases before the event loop, the storage warning, the loop's result and the
// teardown. The progress dialog is real (answered by the modal driver); message boxes are
// recorded. Old databases are made with the sqlite3 command.
#include "DataFolder.h"
#include "MessageBoxRecorder.h"
#include "ModalDriver.h"
#include "MsgDbFixture.h"
#include "TestEnv.h"

#include "AppStartup.h"
#include "MainWindow.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
const QString kRestart = QStringLiteral("Successfully updated local database. Please restart software.");

// An old single-file database: the view "view_sms" over a table of rows (the body's cipher text
// does not matter to the start-up).
QString oldDb(const QString& name, const QString& extraSql = {})
{
    const QString path = g_localDbDir().absoluteFilePath(name);
    msgfixture::sqlite(path,
        "CREATE TABLE sms (address TEXT, person TEXT, body BLOB, date INTEGER, is_send INTEGER);"
        "INSERT INTO sms VALUES ('+49 151 1234-5678', 'Ann', X'00112233', 978307700, 0);"
        "CREATE VIEW view_sms AS SELECT address, person, body, date, is_send FROM sms;"
            + extraSql);
    return path;
}

// What the run saw when the event loop would have started.
struct AtLoop {
    bool called = false;
    bool windowVisible = false;
    int boxes = -1;
};

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFolder::clear();
        DataFolder::isolateWindow();
    }

    // Runs the start-up; the loop answers `loopResult` at once unless `loop` is given.
    int start(std::function<int(MainWindow&)> loop = {})
    {
        AppStartupHooks hooks;
        hooks.isWritable = [this](const QString& folder) {
            ++writableAsked;
            EXPECT_EQ(folder, g_defaultSaveDirPath());
            return writable;
        };
        hooks.runLoop = [this, loop](MainWindow& window) {
            atLoop.called = true;
            atLoop.windowVisible = window.isVisible();
            atLoop.boxes = int(boxes.shown.size());
            return loop ? loop(window) : loopResult;
        };
        return g_runApplication(hooks);
    }

    MessageBoxRecorder boxes;
    ModalDriver modals;
    bool writable = true;
    int writableAsked = 0;
    int loopResult = 17;
    AtLoop atLoop;
};

TEST_F(Startup, OnlyFoldersNeedNoConversion)
{
    DataFolder::addLocalDb("A");
    EXPECT_EQ(start(), 17);
    EXPECT_TRUE(modals.seen().isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(writableAsked, 1);
    EXPECT_TRUE(atLoop.called);
    EXPECT_TRUE(atLoop.windowVisible);
}

TEST_F(Startup, AnOldDatabaseIsConvertedAndTheProgramClosesAfterTheRestartRequest)
{
    oldDb("family.db");
    bool cancelable = true;
    modals.expect("ProgressForm", [&](QWidget& form) { cancelable = form.findChild<QPushButton*>("btnCancel")->isEnabled(); });
    bool closedByLoop = false;
    // The real loop: the queued close must end it by itself.
    const int result = start([&](MainWindow& window) {
        const int r = QApplication::exec();
        closedByLoop = !window.isVisible();
        return r == 0 ? 23 : r;
    });
    EXPECT_EQ(result, 23);
    EXPECT_TRUE(closedByLoop);
    EXPECT_EQ(modals.seen(), QStringList({"ProgressForm"}));
    EXPECT_FALSE(cancelable);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.shown[0].text, kRestart);
    EXPECT_EQ(writableAsked, 0);
    EXPECT_TRUE(QFileInfo(g_localDbDir().absoluteFilePath("family.db")).isDir());
    EXPECT_EQ(msgfixture::sqlite(msgfixture::smsDbPath(QDir(g_localDbDir().absoluteFilePath("family.db"))),
                  "select count(*) from message;"),
        "1");
}

TEST_F(Startup, JunkAndHiddenFilesLetTheProgramRunAsUsual)
{
    const QString junk = DataFolder::addLocalDbFile("notes.txt", "not a database");
    DataFolder::addLocalDbFile(".DS_Store", "finder");
    modals.expect("ProgressForm");
    EXPECT_EQ(start(), 17);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(writableAsked, 1);
    EXPECT_TRUE(atLoop.windowVisible);
    EXPECT_EQ(msgfixture::fileBytes(junk), QByteArray("not a database"));
}

TEST_F(Startup, OnlyAHiddenFileShowsNoProgress)
{
    DataFolder::addLocalDbFile(".DS_Store", "finder");
    EXPECT_EQ(start(), 17);
    EXPECT_TRUE(modals.seen().isEmpty());
}

TEST_F(Startup, AFailedConversionShowsItsErrorAndKeepsTheDataForTheNextStart)
{
    // The view names a table that is gone: reading it fails half-way into the conversion.
    const QString path = oldDb("broken.db", "CREATE TABLE gone (x); CREATE VIEW view_gone AS SELECT * FROM gone;"
                                            "DROP VIEW view_sms; CREATE VIEW view_sms AS SELECT x AS address, x AS person,"
                                            " x AS body, x AS date, x AS is_send FROM gone; DROP TABLE gone;");
    const QByteArray before = msgfixture::fileBytes(path);
    modals.expect("ProgressForm");
    EXPECT_EQ(start(), 17);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(writableAsked, 1);
    EXPECT_TRUE(atLoop.windowVisible);
    // Under its own name or as the ".__tmp" the next start picks up again, byte for byte.
    const QString kept = QFileInfo(path).isFile() ? path : path + ".__tmp";
    EXPECT_EQ(msgfixture::fileBytes(kept), before) << testenv::entries(g_localDbDir().path()).join(' ').toStdString();
}

TEST_F(Startup, ANotWritableBaseFolderWarnsOnceAfterTheWindowShowsAndBeforeTheLoop)
{
    writable = false;
    bool windowShownAtBox = false;
    MessageBoxRecorder watching([&](const ShownBox&) {
        for (QWidget* top : QApplication::topLevelWidgets())
            windowShownAtBox |= qobject_cast<MainWindow*>(top) && top->isVisible();
        return int(QMessageBox::Ok);
    });
    EXPECT_EQ(start(), 17);
    ASSERT_EQ(watching.shown.size(), 1);
    EXPECT_EQ(watching.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(watching.shown[0].text, "Please allow Larkspindle to access storage on Mac. How to?");
    EXPECT_TRUE(windowShownAtBox);
    EXPECT_TRUE(atLoop.called);
}

TEST_F(Startup, ClosingTheWindowEndsTheLoopAndTearsDown)
{
    QPointer<MainWindow> built;
    const int result = start([&](MainWindow& window) {
        built = &window;
        QTimer::singleShot(0, &window, &QWidget::close);
        return QApplication::exec() + 40;
    });
    EXPECT_EQ(result, 40);
    EXPECT_TRUE(built.isNull());
    // The catalogue went with the run: texts show their source again.
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "Messages: 0"), "Messages: 0");
}
}
