// The iTunes backup chooser offscreen, on backup folders the test lays out in the standard
// backup folder: summaries whose dates disagree with the folders' times, one whose summary
// cannot be opened, and folders added by hand through the toolkit's own folder dialog.
#include "MessageBoxRecorder.h"
#include "ModalDriver.h"
#include "TestEnv.h"

#include "BackupManifest.h"
#include "ItemModelLoadBk.h"
#include "LoadItunesBackupDlg.h"
#include "catalogue.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <sys/time.h>

#include <memory>
#include <ostream>

// Google Test finds this printer through the namespace of QString, the global one, so it has to
// stand outside the unnamed namespace below.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
const QString kExists = QStringLiteral("This iTunes Backup has been listed on the left.");
const QString kSelectOne = QStringLiteral("Need to select an iTunes Backup to continue.");

// Creates the parent folders first, so callers need no order of their own. A failed ASSERT leaves
// only this helper, and the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Sets access and modification time alike, in whole seconds, on a file or a folder. Creating an
// entry in a folder later moves the folder's time again, so its contents must be written before
// this call.
void setTime(const QString& path, qint64 seconds)
{
    const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

// The text needs its final Z: with it Qt reads UTC, without it local time, and the results would
// shift with the machine's time zone. "1970-01-01T00:01:00Z" gives 60.
qint64 utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

// A summary as iTunes writes it, in XML.
QByteArray manifestPlist(const QString& deviceName, const char* isoDate)
{
    // The device name goes in without XML escaping, so it must not hold "&" or "<". Both values
    // are passed to one arg call, so a "%1" inside a name would stay as it is.
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>Date</key><date>%1</date>"
        "<key>IsEncrypted</key><false/>"
        "<key>Lockdown</key><dict><key>DeviceName</key><string>%2</string>"
        "<key>UniqueDeviceID</key><string>0000000000000000000000000000000000000000</string></dict>"
        "</dict></plist>\n")
        .arg(QString::fromLatin1(isoDate), deviceName)
        .toUtf8();
}

struct FolderLayout {
    const char* folder;
    const char* device;
    const char* date; // "Date" of the summary
    const char* statusTime; // the modification time of Status.plist, or null for none
    // The folder's own modification time. Unlike statusTime it is read without a null check, so
    // each layout must give one.
    const char* folderTime;
};

// Scan order (folder times, oldest first): New, Status, EqualA, EqualB, Old. Expected order
// (newest first): Status (its Status.plist wins over its old Date), New, EqualA, EqualB, Old.
const FolderLayout kFolders[] = {
    {"bk-old", "Old Phone", "2020-01-01T08:00:00Z", nullptr, "2024-05-01T00:00:00Z"},
    {"bk-new", "New Phone", "2022-06-01T08:00:00Z", nullptr, "2024-01-01T00:00:00Z"},
    {"bk-status", "Status Phone", "2010-01-01T08:00:00Z", "2023-03-01T12:00:00Z", "2024-02-01T00:00:00Z"},
    {"bk-equal-a", "Equal A", "2021-01-01T08:00:00Z", nullptr, "2024-03-01T00:00:00Z"},
    {"bk-equal-b", "Equal B", "2021-01-01T08:00:00Z", nullptr, "2024-04-01T00:00:00Z"},
};
// The deciding dates run 2023-03, 2022-06, twice 2021-01-01, then 2020. The two equal ones must
// keep their scan order, March before April, so the sort has to be stable. bk-old has the newest
// folder time of the five and still comes last.
const char* const kExpectedOrder[] = {"bk-status", "bk-new", "bk-equal-a", "bk-equal-b", "bk-old"};

// Asks the same platform function as the program, so the tests write where the chooser looks.
// SetUp deletes this folder with its contents, so it must lie in the test's own home.
QString standardFolder()
{
    return g_platformMobileSyncBackupDir();
}

void makeBackup(const QString& path, const FolderLayout& layout, const char* layoutFile = "Manifest.db")
{
    writeFile(path + "/Manifest.plist", manifestPlist(QString::fromUtf8(layout.device), layout.date));
    writeFile(path + "/" + layoutFile, QByteArray());
    if (layout.statusTime) {
        writeFile(path + "/Status.plist", "<plist version=\"1.0\"><dict/></plist>");
        // Only the time of this file matters to the tests; its dictionary is empty.
        setTime(path + "/Status.plist", utc(layout.statusTime));
    }
    // Has to be the last step, because each file created above changes the folder's modification
    // time.
    setTime(path, utc(layout.folderTime));
}

// Answers the toolkit's folder dialog with the folder, as a user who typed it would.
ModalDriver::Answer chooseFolder(const QString& folder)
{
    // The folder is captured by value, since this runs only when the dialog appears, after
    // chooseFolder has returned.
    return [folder](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir::homePath());
        // Typed in full: a selection made in the list would race the dialog's folder reading.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // The line edit carries this object name in Qt's own dialog. A native system dialog would
        // have no such child, and the answer would stop here.
        ASSERT_TRUE(name);
        name->setText(folder);
        // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so QFileDialog's own handling of the typed name still runs.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Each test lays out its folders first and then builds the dialog, whose constructor scans them
// and may already show boxes. Tests interested in later boxes therefore clear the recorder after
// construction.
class ItunesChooserTest : public ::testing::Test {
protected:
    // Cleans up before the test rather than after it, so folders left by an interrupted run do no
    // harm. The standard folder is created again, empty, which is the state the test without
    // backups needs.
    void SetUp() override
    {
        QDir(standardFolder()).removeRecursively();
        QDir(testenv::home() + "/elsewhere").removeRecursively();
        QDir().mkpath(standardFolder());
    }
    // The variable belongs to the whole process, so a value left set would change the warning text
    // in later tests.
    void TearDown() override { qunsetenv("LARKSPINDLE_WEB_HOST"); }

    // Leaves five folders that must be listed, one that must be reported and three that must be
    // passed over without a box.
    void makeStandardBackups()
    {
        for (const FolderLayout& layout : kFolders)
            makeBackup(standardFolder() + "/" + layout.folder, layout);
        // A backup whose summary cannot be opened: it is a folder.
        QDir().mkpath(standardFolder() + "/bk-broken/Manifest.plist");
        writeFile(standardFolder() + "/bk-broken/Manifest.mbdb", QByteArray());
        // Not backups: no summary, no file list, a hidden folder.
        writeFile(standardFolder() + "/no-summary/Manifest.db", QByteArray());
        // The 2025 date is newer than those of the listed backups, so if this folder were listed
        // by mistake it would show at the top.
        writeFile(standardFolder() + "/no-list/Manifest.plist", manifestPlist("No List", "2025-01-01T00:00:00Z"));
        // Complete in its files, so only the leading dot can keep it off the list.
        makeBackup(standardFolder() + "/.hidden", {".hidden", "Hidden", "2025-01-01T00:00:00Z", nullptr,
                                                      "2024-06-01T00:00:00Z"});
        // Set after the contents, as in makeBackup.
        setTime(standardFolder() + "/bk-broken", utc("2024-06-02T00:00:00Z"));
    }

    // The result of findChild is used unchecked, so the view must keep this object name.
    static QTreeView& list(LoadItunesBackupDlg& dialog) { return *dialog.findChild<QTreeView*>("listBackups"); }
    // Reads the path column in row order and keeps the last part of each path, so a test can
    // compare both membership and order in one go.
    static QStringList folders(LoadItunesBackupDlg& dialog)
    {
        QStringList names;
        QAbstractItemModel& model = *list(dialog).model();
        for (int row = 0; row < model.rowCount(); ++row)
            names << QFileInfo(model.index(row, 2).data().toString()).fileName();
        return names;
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const ShownBox& box : boxes.shown)
            texts << box.text;
        return texts;
    }

    // Deleting a QTranslator also uninstalls it, so the fixture holds it until the test body and
    // its dialogs are gone.
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    MessageBoxRecorder boxes;
};

TEST_F(ItunesChooserTest, ListsTheStandardBackupsNewestFirstAndReportsTheUnreadableOne)
{
    makeStandardBackups();
    LoadItunesBackupDlg dialog;

    // Stops the test on a wrong count, because the next lines index the first box. The single box
    // belongs to bk-broken, and the other backups must still be listed after that error.
    ASSERT_EQ(boxes.shown.size(), 1) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.shown[0].text.contains("load " + standardFolder() + "/bk-broken error. "))
        << boxes.shown[0].text.toStdString();
    QStringList expected;
    for (const char* folder : kExpectedOrder)
        expected << QString::fromLatin1(folder);
    EXPECT_EQ(folders(dialog), expected);
    // Nothing is preselected, so a user has to pick a row before loading.
    EXPECT_FALSE(list(dialog).currentIndex().isValid());
    EXPECT_TRUE(dialog.selected.isNull());
    EXPECT_EQ(dialog.objectName(), "LoadItunesBackupDlg");
    EXPECT_EQ(dialog.size(), QSize(600, 400));
}

TEST_F(ItunesChooserTest, GivesEachRoleItsValue)
{
    makeStandardBackups();
    LoadItunesBackupDlg dialog;
    const QAbstractItemModel& model = *list(dialog).model();
    // The cells below are addressed by fixed row and column, so a wrong shape ends the test here.
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 3);

    const QString statusPath = standardFolder() + "/bk-status";
    // Built with the system locale and local time, so the comparison holds on machines with other
    // settings. The time is that of Status.plist, not the 2010 date in the summary.
    const QString statusDate
        = QLocale::system().toString(QDateTime::fromSecsSinceEpoch(utc("2023-03-01T12:00:00Z")), QLocale::ShortFormat);
    struct Cell {
        int row, column;
        QString text;
    } cells[] = {
        {0, 0, "Status Phone-bk-status"}, // no device id in the folder name: the device's name before it
        {0, 1, statusDate},
        {0, 2, statusPath},
        {4, 2, standardFolder() + "/bk-old"},
    };
    for (const Cell& c : cells) {
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), c.text) << c.row << "," << c.column;
        EXPECT_EQ(model.data(index, Qt::ToolTipRole), model.data(index, Qt::DisplayRole));
    }

    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            const QModelIndex index = model.index(row, column);
            const QVariant decoration = index.data(Qt::DecorationRole);
            // Only the name column carries an icon. A missing pixmap would have width 0 and fail
            // too.
            if (column == 0)
                EXPECT_EQ(decoration.value<QPixmap>().width(), 18);
            else
                EXPECT_FALSE(decoration.isValid());
            // Rows alternate: row 0 gives 250, row 1 gives 255, row 2 gives 250 again.
            const int grey = row % 2 ? 255 : 250;
            EXPECT_EQ(index.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(grey, grey, grey));
            // The model fixes only the row height; the width of 0 leaves the columns to the view.
            EXPECT_EQ(index.data(Qt::SizeHintRole).toSize(), QSize(0, 25));
            EXPECT_FALSE(index.data(Qt::FontRole).isValid());
        }
    }
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    const char* titles[] = {"Name", "Backup Date", "Path"};
    for (int section = 0; section < 3; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), titles[section]);
        EXPECT_FALSE(model.headerData(section, Qt::Vertical, Qt::DisplayRole).isValid());
        EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
}

TEST_F(ItunesChooserTest, ListsABackupWithoutADateLast)
{
    makeStandardBackups();
    const QString undated = standardFolder() + "/bk-undated";
    writeFile(undated + "/Manifest.plist",
        "<plist version=\"1.0\"><dict><key>IsEncrypted</key><false/></dict></plist>");
    writeFile(undated + "/Manifest.db", QByteArray());
    // With the oldest folder time it comes first in scan order, so its last place can only come
    // from the missing date.
    setTime(undated, utc("2020-01-01T00:00:00Z"));
    LoadItunesBackupDlg dialog;
    // value gives an empty string when the list is too short, so a missing row fails the check
    // instead of reading past the end.
    EXPECT_EQ(folders(dialog).value(5), "bk-undated");
    EXPECT_EQ(folders(dialog).size(), 6);
}

TEST_F(ItunesChooserTest, SharesTheWidthOfItsColumns)
{
    makeStandardBackups();
    LoadItunesBackupDlg dialog;
    // Qt holds back resize events for hidden widgets, so the dialog is shown before it is resized,
    // and processEvents then delivers what is pending.
    dialog.show();
    dialog.resize(580, 400);
    QApplication::processEvents();
    const QHeaderView& header = *list(dialog).header();
    // The three widths add up to 500 and stand at 40, 25 and 35 percent: 200, 125 and 175.
    EXPECT_EQ(header.sectionSize(0), 200);
    EXPECT_EQ(header.sectionSize(1), 125);
    EXPECT_EQ(header.sectionSize(2), 175);
}

TEST_F(ItunesChooserTest, AddsAFolderByHandOnlyWhenItIsNewAndReadable)
{
    makeStandardBackups();
    const QString good = testenv::home() + "/elsewhere/my backup";
    // Neither Manifest.db nor Manifest.mbdb: a folder added by hand needs only its summary.
    writeFile(good + "/Manifest.plist", manifestPlist("Far Phone", "2021-06-01T00:00:00Z"));
    // The angle brackets check that the path is escaped in the box text: "<empty>" has to come out
    // as "&lt;empty&gt;".
    const QString empty = testenv::home() + "/elsewhere/<empty>";
    QDir().mkpath(empty);

    LoadItunesBackupDlg dialog;
    // Drops the box about bk-broken that the constructor has caused.
    boxes.shown.clear();
    auto* link = dialog.findChild<QLabel*>("lbAddOther");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(),
        "Can't find your iTunes Backup on the list? Please manually import it by clicking <a href=\"#\">HERE</a>.");

    // The cases share one dialog and build on each other: "good again" is a duplicate only because
    // "good" added the folder just before. rows is the count after the step.
    struct Case {
        const char* label;
        QString folder;
        QString box; // empty: no box
        int rows;
    } cases[] = {
        {"listed", standardFolder() + "/bk-new", kExists, 5},
        {"no summary", empty, "load " + testenv::home() + "/elsewhere/&lt;empty&gt; error. Cannot find ", 5},
        {"good", good, QString(), 6},
        {"good again", good, kExists, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        boxes.shown.clear();
        // A fresh driver for each case, so seen lists only the dialogs of that case.
        ModalDriver driver;
        // The answer must be in place before the link is activated, because the folder dialog is
        // modal and the emit below returns only after it has closed.
        driver.expect("QFileDialog", chooseFolder(c.folder));
        emit link->linkActivated("#");
        EXPECT_EQ(driver.seen(), QStringList{"QFileDialog"});
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxTexts().join(" | ").toStdString();
        } else {
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_TRUE(boxes.shown[0].text.contains(c.box)) << boxes.shown[0].text.toStdString();
        }
        EXPECT_EQ(list(dialog).model()->rowCount(), c.rows);
    }
    // The good one sits among the dated ones and is current.
    EXPECT_EQ(folders(dialog).indexOf("my backup"), 2);
    // Checked after "good again", so refusing a duplicate must also leave its row current. Row 2
    // follows from the dates: 2021-06 lies between New Phone at 2022-06 and Equal A at 2021-01.
    EXPECT_EQ(list(dialog).currentIndex().row(), 2);
}

TEST_F(ItunesChooserTest, CancellingTheFolderDialogAddsNothing)
{
    makeStandardBackups();
    LoadItunesBackupDlg dialog;
    boxes.shown.clear();
    ModalDriver driver;
    // Only the rejection counts here: no error box may follow and the five rows must stay.
    driver.expect("QFileDialog", [](QWidget& modal) { static_cast<QDialog&>(modal).reject(); });
    emit dialog.findChild<QLabel*>("lbAddOther")->linkActivated("#");
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(list(dialog).model()->rowCount(), 5);
}

TEST_F(ItunesChooserTest, LoadsOnlyWithARowAndTheChoiceOutlivesTheDialog)
{
    makeStandardBackups();
    QSharedPointer<BackupManifest> chosen;
    {
        LoadItunesBackupDlg dialog;
        boxes.shown.clear();
        ModalDriver driver;
        // Runs inside exec below, while the dialog is open, so one answer can try both ways of
        // loading in turn.
        driver.expect("LoadItunesBackupDlg", [&](QWidget& modal) {
            // No row is current yet, so this press must show a box and leave the dialog open.
            ModalDriver::press(modal, "btnLoad");
            // Had the press closed the dialog, the steps below would have nothing to act on, and
            // the check of chosen after exec would have to show the failure.
            if (!modal.isVisible())
                return;
            EXPECT_EQ(boxTexts(), QStringList{kSelectOne});
            QTreeView& view = *modal.findChild<QTreeView*>("listBackups");
            // Row 1 is bk-new in the expected order. The cell is in the date column, so the double
            // click has to work from the row and not depend on the first column.
            const QModelIndex row1 = view.model()->index(1, 1);
            // Made current before the signal, as a real double click would do; emitting
            // doubleClicked alone moves no selection.
            view.setCurrentIndex(row1);
            emit view.doubleClicked(row1);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(driver.seen(), QStringList{"LoadItunesBackupDlg"});
        // Copies the shared pointer while the dialog still exists. The checks after the block then
        // show that the manifest does not depend on the dialog's lifetime.
        chosen = dialog.selected;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->backupDir.absolutePath(), standardFolder() + "/bk-new");
    EXPECT_EQ(chosen->info.deviceName, "New Phone");
    EXPECT_TRUE(chosen->root.children.isEmpty()); // listed, not parsed
}

TEST_F(ItunesChooserTest, CancelRejectsWithoutAChoice)
{
    makeStandardBackups();
    LoadItunesBackupDlg dialog;
    ModalDriver driver;
    driver.expect("LoadItunesBackupDlg", [](QWidget& modal) {
        QTreeView& view = *modal.findChild<QTreeView*>("listBackups");
        // A row is made current first, so the test shows that cancelling leaves selected null even
        // when a row was picked.
        view.setCurrentIndex(view.model()->index(0, 0));
        ModalDriver::press(modal, "btnCancel");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.selected.isNull());
}

TEST_F(ItunesChooserTest, WarnsBeforeShowingWhenNothingIsFound)
{
    // The order matters: the variable is not cleared between cases, so the one without a host has
    // to run first. here is the text expected right after "please click ".
    struct Case {
        const char* label;
        const char* webHost;
        QString here;
    } cases[] = {
        {"no web host", nullptr, "HERE"},
        {"web host", "127.0.0.1:9",
            "<a href=\"http://127.0.0.1:9/tutorial/access-iphone-backups-on-mac-os-mojave.html?pid="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.webHost)
            qputenv("LARKSPINDLE_WEB_HOST", c.webHost);
        boxes.shown.clear();
        LoadItunesBackupDlg dialog;
        // The warning has come from the constructor, since neither show nor exec is called here.
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
        const QString& text = boxes.shown[0].text;
        EXPECT_TRUE(text.startsWith(
            "Can't find any backups. If you are using MacOS 10.14 or above,  please click " + c.here))
            << text.toStdString();
        // Together with the check of the start this pins both ends of the text; with a host, the
        // value after "pid=" between them stays unchecked.
        EXPECT_TRUE(text.endsWith(c.webHost ? "\">HERE</a>." : "HERE.")) << text.toStdString();
        EXPECT_EQ(list(dialog).model()->rowCount(), 0);
    }
}
}
