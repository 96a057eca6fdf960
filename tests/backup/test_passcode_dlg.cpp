// The password dialog of an encrypted backup and its check job, offscreen, on the generated
// backups: the user's typing and clicks are sent to the real widgets, the boxes are answered by a
// MessageBoxRecorder, and every progress dialog and log line is recorded on the way.
#include "BackupManifest.h"
#include "BackupTestSupport.h"
#include "JobTestSupport.h"
#include "MessageBoxRecorder.h"
#include "PasscodeDlg.h"
#include "stylesheet.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QTimer>

#include <memory>

using jobtest::FormState;

namespace {
// Must match the progress dialog's status text exactly, since it is part of the state that the
// tests look for.
const QString kVerifying = QStringLiteral("Verifying. Please wait...");
// What the progress dialog of every check shows: the status at 99, and no way to cancel.
const FormState kChecking{kVerifying, 99, QStringLiteral("Progress:99%"), false};

// Drives the real dialog through its child widgets. The helpers find those by object name, so
// renaming a widget breaks the tests even if the dialog still works.
class PasscodeDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { jobtest::CatalogueEnvironment::install(); }
    static void TearDownTestSuite() { jobtest::CatalogueEnvironment::remove(); }
    // Cleared before each test, so that a value from the caller's environment cannot leak in.
    void SetUp() override { qunsetenv("LARKSPINDLE_WEB_HOST"); }

    // Returns a manifest that knows it is encrypted but is still locked. It opens the generated
    // folder itself, not a copy. The dialog gets a raw pointer to it, so the tests declare the
    // manifest first and it outlives the dialog.
    static std::unique_ptr<BackupManifest> backup(const QString& name)
    {
        auto manifest = std::make_unique<BackupManifest>(backuptest::backupFolder(name));
        manifest->readManifestInfo();
        return manifest;
    }
    static QString password() { return backuptest::expected().value("password").toString(); }

    static QLineEdit* field(PasscodeDlg& dlg) { return dlg.findChild<QLineEdit*>("txtPasscode"); }
    static QPushButton* button(PasscodeDlg& dlg, const char* name) { return dlg.findChild<QPushButton*>(name); }

    // Types the text into the empty field and presses OK, as the user does.
    static void typeAndPressOk(PasscodeDlg& dlg, const QString& text)
    {
        // Needed for a second try in the same dialog; an empty text then sends no keys at all and
        // leaves the field empty.
        field(dlg)->clear();
        QTest::keyClicks(field(dlg), text);
        // The click is handled before this returns, including the check and its boxes, so callers
        // can examine the result on the next line.
        QTest::mouseClick(button(dlg, "btnOK"), Qt::LeftButton);
    }

    // Every box text and log line, to search for the password.
    static QStringList everythingShown(const MessageBoxRecorder& boxes, jobtest::LogRecorder& log)
    {
        QStringList all = log.all();
        for (const ShownBox& box : boxes.shown)
            all.append(box.text);
        return all;
    }
};
}

// Pins down what the style sheet and the layout depend on: object names, window flags, margins,
// and the order of the rows and buttons.
TEST_F(PasscodeDlgTest, IsTheFramelessStyledFormWithItsEnglishTexts)
{
    const auto manifest = backup("encrypted_db");
    PasscodeDlg dlg(manifest.get());
    EXPECT_EQ(dlg.objectName(), "PasscodeDlg"); // the style sheet's selector
    EXPECT_EQ(dlg.size(), QSize(338, 147));
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.windowType(), Qt::Dialog);
    EXPECT_EQ(dlg.styleSheet(), getStyleSheet());
    EXPECT_FALSE(dlg.styleSheet().isEmpty());
    EXPECT_EQ(dlg.windowTitle(), "Dialog");

    EXPECT_EQ(dlg.findChild<QLabel*>("lbTitle2")->text(), "This iTunes Backup is encrypted. Please enter password:");
    EXPECT_EQ(field(dlg)->placeholderText(), "Enter password");
    EXPECT_EQ(field(dlg)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button(dlg, "btnOK")->text(), "OK");
    EXPECT_EQ(button(dlg, "btnCancel")->text(), "Cancel");
    EXPECT_TRUE(dlg.passcode.isEmpty());

    auto* rows = qobject_cast<QVBoxLayout*>(dlg.layout());
    ASSERT_NE(rows, nullptr);
    const QMargins margins = rows->contentsMargins();
    EXPECT_EQ(margins.left(), 12);
    EXPECT_EQ(margins.top(), 15);
    EXPECT_EQ(margins.right(), 12);
    // Title, password field and a widget with the buttons, in this order. The assertion also
    // guards the itemAt calls that follow.
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows->itemAt(0)->widget()->objectName(), "lbTitle2");
    EXPECT_EQ(rows->itemAt(1)->widget(), field(dlg));
    QWidget* buttons = rows->itemAt(2)->widget();
    ASSERT_NE(buttons, nullptr);
    auto* row = qobject_cast<QHBoxLayout*>(buttons->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(row->count(), 3);
    // The expanding spacer comes first in the row, which pushes OK and Cancel to the right edge.
    QSpacerItem* spacer = row->itemAt(0)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(149, 20));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(row->itemAt(1)->widget(), button(dlg, "btnOK"));
    EXPECT_EQ(row->itemAt(2)->widget(), button(dlg, "btnCancel"));
}

TEST_F(PasscodeDlgTest, AnEmptyPasswordIsRefusedWithoutACheck)
{
    const auto manifest = backup("encrypted_db");
    // Answers the modal boxes; without it the warning would wait for a user and block the test.
    MessageBoxRecorder boxes;
    jobtest::ProgressWatcher watcher;
    PasscodeDlg dlg(manifest.get());
    dlg.show();
    typeAndPressOk(dlg, QString());

    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.shown[0].text, "Password is required.");
    // The empty text is caught before the job starts, so the user sees the warning without a
    // progress dialog.
    EXPECT_EQ(watcher.formsShown, 0) << "no check job ran";
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.passcode.isEmpty());
}

TEST_F(PasscodeDlgTest, ARefusedPasswordEmptiesTheFieldAndTheDialogWaitsForTheNext)
{
    const auto manifest = backup("encrypted_db");
    // Tried exactly as typed: blanks are a password, and a trailing blank is not trimmed away.
    const QStringList refused = {"wrong-7Qx", "   ", password() + " ", " " + password()};
    // Recorders and dialog are new for each password, so the counts belong to one try. The
    // manifest is shared, which also shows that a refusal leaves it usable for the next one.
    for (const QString& typed : refused) {
        MessageBoxRecorder boxes;
        jobtest::ProgressWatcher watcher;
        jobtest::LogRecorder log;
        PasscodeDlg dlg(manifest.get());
        dlg.show();
        typeAndPressOk(dlg, typed);

        const std::string what = "password \"" + typed.toStdString() + "\"";
        EXPECT_EQ(watcher.formsShown, 1) << what;
        EXPECT_TRUE(watcher.states.contains(kChecking)) << what;
        ASSERT_EQ(boxes.shown.size(), 1) << what;
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.shown[0].text, "Invalid password.");
        EXPECT_TRUE(field(dlg)->text().isEmpty()) << what;
        EXPECT_TRUE(dlg.isVisible()) << what;
        EXPECT_TRUE(dlg.passcode.isEmpty()) << what;
        // A refused password must not stay in the manifest, where later code would take it for the
        // accepted one.
        EXPECT_TRUE(manifest->passcode.isEmpty()) << what;
        // A text of blanks trims to the empty string, which every line contains, so the search
        // below would fail for no reason.
        if (typed.trimmed().isEmpty())
            continue;
        // Two of the refused texts are the real password with a blank added. Trimming them makes
        // this search cover the real one as well.
        for (const QString& line : everythingShown(boxes, log))
            EXPECT_FALSE(line.contains(typed.trimmed())) << what << ": " << line.toStdString();
    }
}

TEST_F(PasscodeDlgTest, TheRightPasswordAfterAWrongOneIsAcceptedAndUnlocksTheBackup)
{
    const auto manifest = backup("encrypted_db");
    MessageBoxRecorder boxes;
    jobtest::ProgressWatcher watcher;
    PasscodeDlg dlg(manifest.get());
    // Queued before exec, so it runs once the dialog's event loop has started. Both tries fit into
    // one callback because a refusal leaves the dialog open.
    QTimer::singleShot(0, &dlg, [&] {
        typeAndPressOk(dlg, "not the password");
        typeAndPressOk(dlg, password());
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    EXPECT_EQ(dlg.passcode, password());
    EXPECT_EQ(manifest->passcode, password());
    // The single box belongs to the first try; the accepted password closes the dialog without a
    // message.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "Invalid password.");
    EXPECT_EQ(watcher.formsShown, 2) << "one check per try";
    EXPECT_EQ(watcher.states.count(kChecking), 2);

    // Goes one step further than the dialog's result: the messages database can be opened only if
    // the password really unlocked the manifest.
    manifest->parseInfo();
    EXPECT_NE(manifest->smsDb, nullptr);
}

// The right password is typed but never confirmed. Cancel must neither check it nor hand it over.
TEST_F(PasscodeDlgTest, CancelClosesWithRejectedAndNoPassword)
{
    const auto manifest = backup("encrypted_db");
    MessageBoxRecorder boxes;
    jobtest::ProgressWatcher watcher;
    PasscodeDlg dlg(manifest.get());
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClicks(field(dlg), password());
        QTest::mouseClick(button(dlg, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(dlg.passcode.isEmpty());
    EXPECT_TRUE(manifest->passcode.isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(watcher.formsShown, 0);
}

// The password is right here, but the check job fails with an error. The user first sees the job's
// critical box and then the same warning as for a wrong password, and can try again.
TEST_F(PasscodeDlgTest, ADamagedBackupShowsTheCheckJobsErrorThenInvalidPassword)
{
    struct Case {
        const char* backup;
        const char* error;
    };
    // The check breaks at a different point in each case: decrypting the database, unlocking its
    // key, and the keybag's iteration count.
    const Case cases[] = {
        {"encrypted_damaged_db", "IOSiTunesBKSetPasswordThread: BackupManifest::decryptFile: decrypt failed."},
        {"encrypted_bad_manifest_key",
            "IOSiTunesBKSetPasswordThread: The key of this backup's Manifest.db cannot be unlocked with its keybag."},
        {"encrypted_huge_iterations",
            "IOSiTunesBKSetPasswordThread: The keybag of this backup is damaged (the iteration count is too large)."},
    };
    for (const Case& c : cases) {
        const auto manifest = backup(c.backup);
        MessageBoxRecorder boxes;
        jobtest::ProgressWatcher watcher;
        jobtest::LogRecorder log;
        PasscodeDlg dlg(manifest.get());
        dlg.show();
        typeAndPressOk(dlg, password());

        // An assertion, because the lines below index both boxes.
        ASSERT_EQ(boxes.shown.size(), 2) << c.backup;
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical) << c.backup;
        EXPECT_TRUE(boxes.shown[0].text.contains(c.error)) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(boxes.shown[1].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.shown[1].text, "Invalid password.");
        EXPECT_TRUE(watcher.states.contains(kChecking)) << c.backup;
        EXPECT_TRUE(field(dlg)->text().isEmpty());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.passcode.isEmpty());
        // The error text and the log come from a failing job that was given the real password, so
        // neither may quote it.
        for (const QString& line : everythingShown(boxes, log))
            EXPECT_FALSE(line.contains(password())) << c.backup << ": " << line.toStdString();
    }
}

// Calls the manifest without the dialog, on the mbdb layout. A wrong password is just a false
// result here; the "Invalid password." box is the dialog's own.
TEST_F(PasscodeDlgTest, SetPasscodeTellsRightFromWrong)
{
    const auto manifest = backup("encrypted_mbdb");
    MessageBoxRecorder boxes;
    EXPECT_FALSE(manifest->setPasscode("nope"));
    EXPECT_TRUE(manifest->passcode.isEmpty());
    EXPECT_TRUE(manifest->setPasscode(password()));
    EXPECT_EQ(manifest->passcode, password());
    EXPECT_TRUE(boxes.shown.isEmpty());
}
