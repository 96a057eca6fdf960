// The window's commands around backups, offscreen: the import of a backup in the standard backup
// folder (made by make_import_backups.py, plain and encrypted, of an iOS 5 and an iOS 6 phone)
// into a local database, the cache and folder commands through the opener hook, the export into
// a backup on the computer and the transfer to a phone against the fake phone. What the commands
// wrote is read back independently: the probe's reader and the sqlite3 command for local
// databases, backup_messages.py and read_backup.py for backups, the fake's record for the restore.
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include "FakePhone.h"
#include "IOSDevice.h"
#include "IOS5MessageDb.h"
#include "IOS6MessageDb.h"
#include "ItemModelMain.h"
#include "_IOSDeviceItemNode.h"
#include "data_path_util.h"
#include "iosbackup_temp.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeView>

#include <limits>



namespace {
// The text here also stands as a literal in the ImportsABackup table; both have to match the
// password the generated encrypted backups were made with.
const QString kPassword = QStringLiteral("correct horse");

// The database with 30 messages in 3 chats that the generated iOS 6 backups are filled from. The
// static initialiser runs on the first call only, so later calls in the process return the same
// file; tests compare with it and must not write to it.
QString ios6Db()
{
    static const QString path = [] {
        const QString made = testenv::freshDir("gen6") + "/sms.db";
        const auto run = probetest::run(LARK_PROBE,
            {"gen-db", made, "--messages", "30", "--chats", "3", "--attachments", "0", "--seed", "7"});
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and this
        // lambda has to return the path.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return made;
    }();
    return path;
}

// The iOS 5 counterpart of ios6Db(), built once per process from an SQL fixture instead of the
// generator.
QString ios5Db()
{
    static const QString path = msgfixture::smsDbPath(msgfixture::phoneFolder("ios5", msgfixture::fixtureSql("ios5.sql")));
    return path;
}

// The generated backups, made once per process and copied into the standard folder per test.
QString generatedBackups()
{
    // Passing ios5Db() and ios6Db() builds both databases first. The backups then hold the same
    // messages as those two files, which is why tests can take the source databases as the
    // expected content.
    static const QString folder = [] {
        const QString out = testenv::freshDir("import-backups");
        QProcess script;
        script.start("python3", {LARK_MAKE_IMPORT_BACKUPS, out, "ios5", ios5Db(), "ios6", ios6Db()});
        // QProcess would give up after 30 seconds by default; making all the backups gets two
        // minutes.
        EXPECT_TRUE(script.waitForFinished(120000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        return out;
    }();
    return folder;
}

// Copies a folder with everything below it, empty folders included. The target must not hold files
// of the same names, since QFile::copy() refuses to overwrite. A failed copy ends only the current
// level of the recursion, though the test is marked as failed.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    // Without NoDotAndDotDot the recursion would enter the folder itself and its parent; without
    // Hidden, dot files would be missing from the copy.
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isDir())
            copyFolder(entry.absoluteFilePath(), to + "/" + entry.fileName());
        else
            ASSERT_TRUE(QFile::copy(entry.absoluteFilePath(), to + "/" + entry.fileName()));
    }
}

// Counts every row, whether or not it belongs to a chat, and gives the number as text as the
// command prints it; callers convert it.
QString messageCount(const QString& smsDb)
{
    return msgfixture::sqlite(smsDb, "select count(*) from message;");
}

// The messages the program's readers find in the database, as `larkspindle-probe read` gives
// them: all of them, and those that belong to a chat (only those can be kept in a local database).
struct ReadCount {
    int all = 0;
    int inChats = 0;
};
// Runs the probe and counts the entries of the "messages" array in its JSON. Output that cannot be
// parsed gives 0 for both counts, so a caller that compares two results should also require one of
// them to be above 0.
ReadCount readMessages(const QString& smsDb, bool local)
{
    QStringList arguments{"read", smsDb, "--json"};
    if (local)
        arguments << "--local";
    const auto run = probetest::run(LARK_PROBE, arguments);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ReadCount count;
    for (const QJsonValue message : QJsonDocument::fromJson(run.out.toUtf8()).object().value("messages").toArray()) {
        ++count.all;
        // A message outside every chat reads with chat 0.
        if (message.toObject().value("chat").toInteger() != 0)
            ++count.inChats;
    }
    return count;
}

// A smaller database, 9 messages in 2 chats, that tests add as the local database "Family". It has
// another seed than ios6Db() because the merge tests expect each guid of both databases exactly
// once, so the two must share none.
QString familyDb()
{
    static const QString path = [] {
        const QString made = testenv::freshDir("family") + "/sms.db";
        const auto run = probetest::run(LARK_PROBE,
            {"gen-db", made, "--messages", "9", "--chats", "2", "--attachments", "0", "--seed", "8"});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return made;
    }();
    return path;
}

// The messages in a backup's sms.db, read by backup_messages.py, in row order.
struct BackupRow {
    QString guid;
    // Compared only with other dates from the same backup, so its unit does not matter here.
    qint64 date = 0;
};
// An empty password means a plain backup and is left off the command line. The script prints one
// line per message, the guid, a tab and the date; a line without a readable date would give 0.
QList<BackupRow> backupRows(const QString& folder, const QString& password)
{
    QProcess script;
    QStringList arguments{LARK_BACKUP_MESSAGES, folder};
    if (!password.isEmpty())
        arguments << password;
    script.start("python3", arguments);
    EXPECT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    QList<BackupRow> rows;
    for (const QString& line : QString::fromUtf8(script.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        rows.append({line.section('\t', 0, 0), line.section('\t', 1, 1).toLongLong()});
    return rows;
}

// Keeps the row order and any duplicates, so the result serves both for comparing whole lists and
// for counting how often a guid occurs.
QStringList backupGuids(const QString& folder, const QString& password)
{
    QStringList guids;
    for (const BackupRow& row : backupRows(folder, password))
        guids << row.guid;
    return guids;
}

// Ordered by ROWID to match the row order of backupRows(); a list from here can be compared
// directly with one from backupGuids().
QStringList dbGuids(const QString& smsDb)
{
    return msgfixture::sqlite(smsDb, "select guid from message order by ROWID;").split('\n', Qt::SkipEmptyParts);
}

// Tests put backups and databases in place, call build(), queue the answers to the coming dialogs
// with the driver and only then run the command. The dialogs come up while the command runs, so an
// answer queued after trigger() would be too late.
class ItunesWindowTest : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A backup left by an earlier test would give the chooser a second row, and
        // answerChooserAndPassword() insists on exactly one. The cache goes as well, so that an
        // import starts without data from a backup of the same name.
        QDir(g_platformMobileSyncBackupDir()).removeRecursively();
        QDir(g_dataSaveDir().absoluteFilePath("itunes_cache")).removeRecursively();
        // Records the path instead of opening anything on the desktop. The lambda holds a pointer
        // to this fixture, so it has to be taken out again in TearDown().
        g_setPlatformOpener([this](const QString& path) { opened << path; });
    }
    void TearDown() override
    {
        g_setPlatformOpener({});
        WindowTest::TearDown();
    }

    // Puts a generated backup alone into the standard backup folder.
    QString installBackup(const QString& name)
    {
        // Nothing is removed here: the backup is alone only because SetUp() emptied the folder. A
        // test that installs a second backup has to empty it again first.
        const QString folder = g_platformMobileSyncBackupDir() + "/" + name;
        copyFolder(generatedBackups() + "/" + name, folder);
        return folder;
    }

    // The chooser picks its only row; the password dialog (when it comes) gets the password.
    void answerChooserAndPassword(const QString& password)
    {
        driver->expect("LoadItunesBackupDlg", [](QWidget& modal) {
            auto* view = modal.findChild<QTreeView*>("listBackups");
            ASSERT_TRUE(view);
            ASSERT_EQ(view->model()->rowCount(), 1);
            view->setCurrentIndex(view->model()->index(0, 0));
            ModalDriver::press(modal, "btnLoad");
        });
        // Queued for plain backups too, where the dialog does not come; a test that cares whether
        // it was shown asks driver->seen().
        driver->expect("PasscodeDlg", [password](QWidget& modal) {
            // An empty password stands for pressing Cancel, so this helper cannot enter an empty
            // password.
            if (password.isEmpty()) {
                ModalDriver::press(modal, "btnCancel");
                return;
            }
            modal.findChild<QLineEdit*>("txtPasscode")->setText(password);
            ModalDriver::press(modal, "btnOK");
        });
        // Announced without a handler: nothing is pressed in the progress form, it has to finish
        // and close by itself.
        driver->expect("ProgressForm");
    }
    // The local-database question: records the proposed name and confirms it.
    void answerLocalDb(QString* proposed)
    {
        // The lambda writes through the pointer when the form opens, so the caller's string must
        // live until the command is done. If the form never comes the string stays empty and the
        // caller's comparison fails.
        driver->expect("LocalDbSelForm", [proposed](QWidget& modal) {
            *proposed = modal.findChild<QComboBox*>("cbLocalDbNames")->currentText();
            ModalDriver::press(modal, "btnOK");
        });
    }
    // The texts without markup, in the order the boxes were shown. Index i here is the same box as
    // boxes.shown[i], which tests use to check text and icon together.
    QStringList shownBoxes() const
    {
        QStringList texts;
        for (const ShownBox& box : boxes.shown)
            texts << windowtest::plainText(box.text);
        return texts;
    }
    // A missing entry ends only this helper; the test goes on and also fails at its own checks.
    // The call to settle() comes before the caller looks at boxes, files or the tree.
    void trigger(const QString& menuTitle, const QString& text)
    {
        QAction* action = menuAction(menuTitle, text);
        ASSERT_TRUE(action);
        action->trigger();
        settle();
    }
    // Searches the direct children of the local databases root and returns null when none has the
    // name, so it serves as an existence check as well as a way to get a node to select.
    AbsTreeItemModel::_ItemNode* localDb(const QString& name) const
    {
        for (AbsTreeItemModel::_ItemNode* node : mainModel->rootLocalDbs->children) {
            if (node->name == name)
                return node;
        }
        return nullptr;
    }

    // The paths handed to the opener, in call order. A test that runs several commands clears it
    // between them.
    QStringList opened;
};

// One import: the backup folder's name, the password (empty for a plain backup) and the database
// the backup was made from.
struct ImportCase {
    const char* backup;
    const char* password;
    // A function and not a path, because the parameters are built while the tests are being
    // registered. Calling ios5Db() there would start the generators before any test runs and
    // outside every test.
    QString (*source)();
};

class ImportsABackup : public ItunesWindowTest, public ::testing::WithParamInterface<ImportCase> { };

TEST_P(ImportsABackup, IntoANewLocalDatabaseNamedAfterThePhone)
{
    const ImportCase& c = GetParam();
    installBackup(c.backup);
    build();
    QString proposed;
    answerChooserAndPassword(QString::fromLatin1(c.password));
    answerLocalDb(&proposed);
    trigger("File", "Import SMS from iTunes Backup to Local Database");

    // The part before the dash names the phone: "ios5-plain" gives "ios5", so the proposed
    // database is "Phone ios5_Backup".
    const QString device = QString::fromLatin1(c.backup).section('-', 0, 0);
    EXPECT_EQ(proposed, "Phone " + device + "_Backup");
    // The box reports all messages read, while the local database can keep only those in a chat.
    // The two numbers may differ, so each check uses its own count.
    const ReadCount read = readMessages(c.source(), false);
    EXPECT_EQ(shownBoxes(), QStringList{"Successfully Backup " + QString::number(read.all) + " SMS to local Database."});
    const QString local = DataFolder::smsDbOf(g_localDbDir().absoluteFilePath(proposed));
    // Without this, two empty results would satisfy the next check with 0 equal to 0.
    EXPECT_GT(read.inChats, 0);
    EXPECT_EQ(readMessages(local, true).all, read.inChats);
    EXPECT_TRUE(localDb(proposed));
}

INSTANTIATE_TEST_SUITE_P(Backups, ImportsABackup,
    ::testing::Values(ImportCase{"ios5-plain", "", ios5Db}, ImportCase{"ios5-encrypted", "correct horse", ios5Db},
        ImportCase{"ios6-plain", "", ios6Db}, ImportCase{"ios6-encrypted", "correct horse", ios6Db}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so
        // "ios5-plain" becomes "ios5_plain".
        QString name = QString::fromLatin1(info.param.backup);
        return name.replace('-', '_').toStdString();
    });

TEST_F(ItunesWindowTest, ImportsIntoTheCurrentLocalDatabase)
{
    installBackup("ios6-plain");
    DataFolder::addLocalDb("Family", familyDb());
    build();
    ASSERT_TRUE(localDb("Family"));
    // The current node decides what the form proposes: with "Family" selected it is that name and
    // not one made from the phone's.
    WindowTest::select(mainModel->indexOfItemNode(localDb("Family")));
    QString proposed;
    answerChooserAndPassword(QString());
    answerLocalDb(&proposed);
    driver->expectPopup([](QMenu& menu) { ModalDriver::choose(menu, "Import SMS from iTunes Backup to this Local Database"); });
    rightClickTree();
    settle();

    EXPECT_EQ(proposed, "Family");
    // Both numbers are read from the source files after the import, which works because the import
    // writes to the database in the local folder and not to familyDb(). With 9 and 30 rows the
    // merged database must have 39.
    const int before = messageCount(familyDb()).toInt();
    const int added = messageCount(ios6Db()).toInt();
    EXPECT_EQ(messageCount(DataFolder::smsDbOf(g_localDbDir().absoluteFilePath("Family"))).toInt(), before + added);
    // No second database may appear beside the one imported into.
    EXPECT_EQ(childNames(localDbsRoot()), QStringList{"Family"});
}

TEST_F(ItunesWindowTest, ACancelledPasswordOrAFailedCacheWritesNothing)
{
    installBackup("ios6-encrypted");
    build();
    // The empty password makes the helper press Cancel in the password dialog.
    answerChooserAndPassword(QString());
    trigger("File", "Import SMS from iTunes Backup to Local Database");
    EXPECT_TRUE(boxes.shown.isEmpty()) << shownBoxes().join(" | ").toStdString();
    // The exact list matters: no progress form and no local database form follow, so the command
    // stopped at the password, before any job.
    EXPECT_EQ(driver->seen(), (QStringList{"LoadItunesBackupDlg", "PasscodeDlg"}));
    EXPECT_TRUE(testenv::entries(g_localDbDir().absolutePath()).isEmpty());

    // A backup without its message database: the cache job's error, then nothing more.
    QDir(g_platformMobileSyncBackupDir()).removeRecursively();
    const QString folder = installBackup("ios6-plain");
    const QString smsId = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    // A backup keeps each file in a folder named after the first two characters of its id, here
    // "3d". The ASSERT makes sure the database was really there; otherwise the error below could
    // have another cause.
    ASSERT_TRUE(QFile::remove(folder + "/" + smsId.left(2) + "/" + smsId));
    boxes.shown.clear();
    answerChooserAndPassword(QString());
    trigger("File", "Import SMS from iTunes Backup to Local Database");
    ASSERT_EQ(boxes.shown.size(), 1) << shownBoxes().join(" | ").toStdString();
    // The only box is the error, so no success message follows it, and the local database folder
    // is still empty.
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(testenv::entries(g_localDbDir().absolutePath()).isEmpty());
}

TEST_F(ItunesWindowTest, OpensTheCacheAndDatabaseFolders)
{
    const QString virtualFolder = DataFolder::addVirtualDevice("Y", ios6Db());
    build();
    auto phone = QSharedPointer<IOSDevice>::create();
    phone->udid = "00008030001A2B3C4D5E602E";
    phone->name = "Plugged";
    // This node's database lies in the virtual device's folder on purpose. The expected path is
    // still ios_cache plus the udid, which shows that for a phone the command goes by the device
    // and not by the database's folder.
    _IOSDeviceItemNode* plugged = mainModel->addIOSDevice(
        QSharedPointer<AbsMessageDb>(new IOS6MessageDb(QDir(virtualFolder), _CountryInfo(), false)), phone, false);
    settle();

    for (const AbsTreeItemModel::_ItemNode* node : mainModel->rootDevices->children) {
        WindowTest::select(mainModel->indexOfItemNode(node));
        driver->expectPopup([](QMenu& menu) { ModalDriver::choose(menu, "View Cache Files"); });
        rightClickTree();
        settle();
    }
    // The paths come in the order of the tree's children: the virtual device read at startup, then
    // the phone added after it.
    EXPECT_EQ(opened,
        (QStringList{QDir(virtualFolder).absolutePath(), g_dataSaveDir().absoluteFilePath("ios_cache/" + plugged->device->udid)}));
    EXPECT_TRUE(boxes.shown.isEmpty()) << shownBoxes().join(" | ").toStdString();

    opened.clear();
    trigger("File", "Open Database Folder");
    EXPECT_EQ(opened, QStringList{g_localDbDir().absolutePath()});
}

TEST_F(ItunesWindowTest, ClearsTheDeviceCachesOnlyWithoutAConnectedPhone)
{
    DataFolder::addVirtualDevice("Y", ios6Db());
    const QDir data = g_dataSaveDir();
    // One file in each cache: the clear command has to remove the first and leave the second.
    const QStringList made = {"ios_cache/phone/file-relay/x.db", "itunes_cache/abc/manifest.db"};
    for (const QString& file : made)
        DataFolder::writeFile(file, "x");
    DataFolder::writeFile("__larkspindle_iosbk_temp.path", "elsewhere");
    const QDir temp = iosbackup_temp_dir("sys");
    QDir().mkpath(temp.absoluteFilePath("phone"));
    build();

    // A connected phone in the tree: nothing goes.
    auto phone = QSharedPointer<IOSDevice>::create();
    phone->udid = "00008030001A2B3C4D5E602E";
    phone->name = "Plugged";
    // The node carries no database; its presence under the devices root is enough to stop the
    // command.
    _IOSDeviceItemNode* plugged = mainModel->addIOSDevice(QSharedPointer<AbsMessageDb>(), phone, false);
    trigger("Tools", "Clear Cache files");
    EXPECT_EQ(shownBoxes(), QStringList{"To delete and clear the cache files, please disconnect your phone first."});
    EXPECT_TRUE(data.exists("ios_cache/phone/file-relay/x.db"));
    EXPECT_TRUE(temp.exists("phone"));

    // The virtual device "Y" is still in the tree and does not count as a connected phone, so the
    // same command now goes ahead.
    mainModel->removeNode(plugged);
    boxes.shown.clear();
    trigger("Tools", "Clear Cache files");
    EXPECT_EQ(shownBoxes(), QStringList{"Successfully cleared cache files."});
    EXPECT_FALSE(data.exists("ios_cache"));
    EXPECT_FALSE(data.exists("__larkspindle_iosbk_temp.path"));
    EXPECT_FALSE(temp.exists());
    // The limits of the command: the cache of computer backups and the virtual device's data must
    // survive.
    EXPECT_TRUE(data.exists("itunes_cache/abc/manifest.db"));
    EXPECT_TRUE(data.exists("virtual_ios/Y"));
}

// ---- Export into a backup on the computer ----------------------------------------------

TEST_F(ItunesWindowTest, ExportsTheChosenMessagesIntoAnEncryptedBackup)
{
    const QString folder = installBackup("ios6-encrypted");
    DataFolder::addLocalDb("Family", familyDb());
    build();
    WindowTest::select(mainModel->indexOfItemNode(localDb("Family")));
    // Has to be read before the export, which changes this same backup in place.
    const QStringList before = backupGuids(folder, kPassword);
    // Shows that the script opens the backup with this password and finds the source's messages in
    // the same order. Without that, the counts after the export would prove little.
    ASSERT_EQ(before, dbGuids(ios6Db()));

    answerChooserAndPassword(kPassword);
    driver->expectPopup([](QMenu& menu) { ModalDriver::choose(menu, "Export SMS to iTunes Backup"); });
    rightClickTree();
    settle();

    const QStringList chosen = dbGuids(DataFolder::smsDbOf(g_localDbDir().absoluteFilePath("Family")));
    EXPECT_EQ(shownBoxes(), QStringList{QStringLiteral("Successfully recovered %1 SMS to iPhone.").arg(chosen.size())});
    const QStringList after = backupGuids(folder, kPassword);
    // The size rules out extra rows and the loop rules out lost or doubled ones. With 30 messages
    // in the backup and 9 chosen, 39 must remain, each guid once.
    EXPECT_EQ(after.size(), before.size() + chosen.size());
    for (const QString& guid : chosen + before)
        EXPECT_EQ(after.count(guid), 1) << guid.toStdString();
}

// ---- Transfer to a phone: the refusals that come before any job ------------------------

TEST_F(ItunesWindowTest, TheTransferOffersNoVirtualDevice)
{
    DataFolder::addVirtualDevice("Y", ios6Db());
    DataFolder::addLocalDb("Family", familyDb());
    build();
    WindowTest::select(mainModel->indexOfItemNode(localDb("Family")));
    // Starts at -1 so that a form that never opened is told apart from one that offered 0 devices.
    int offered = -1;
    driver->expect("DataSourceSelForm", [&offered](QWidget& modal) {
        auto* devices = modal.findChild<QComboBox*>("cbDevice");
        offered = devices->count();
        // Confirm only warns without a device; the chooser stays until closed.
        ModalDriver::press(modal, "btnOK");
        ModalDriver::press(modal, "btnClose");
    });
    driver->expectPopup([](QMenu& menu) {
        QAction* entry = ModalDriver::entry(menu, "Transfer SMS from Database to iPhone");
        ASSERT_TRUE(entry);
        // Enabled by hand, so that the test reaches the form whatever state the menu gave the
        // entry.
        entry->setEnabled(true);
        ModalDriver::choose(menu, "Transfer SMS from Database to iPhone");
    });
    rightClickTree();
    settle();
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(shownBoxes(), QStringList{"Need to select a Device to continue."});
}

// ---- Transfer to a phone, against the fake phone ------------------------------------------

// The window's watcher listens to no usbmuxd (it never reconnects), so the phone reaches the
// window only as the node the test adds, beside the program's backup of it in the temporary
// backup folder; the device record, the settings check and the restore talk to the fake.
class TransferTest : public ItunesWindowTest {
protected:
    void SetUp() override
    {
        ItunesWindowTest::SetUp();
        // startPhone() copies a backup to this place, and copyFolder() cannot write over files
        // left by an earlier test.
        QDir(iosbackup_temp_dir("sys").absolutePath()).removeRecursively();
    }
    void TearDown() override
    {
        // The base fixture is torn down while the fake phone still runs; the phone goes last.
        ItunesWindowTest::TearDown();
        fake.reset();
    }
    // Add local databases and set ios5Target and restoreExtra before this call, since it builds
    // the window and reads both members. Fields of the device, such as productType or
    // backupPassword, are changed after it, because the device is created here.
    void startPhone(const QString& backup, const QJsonObject& values = {})
    {
        // The folder bears the phone's udid, which ties the backup to the device node added below.
        phoneBackup = iosbackup_temp_dir("sys").absoluteFilePath(kUdid);
        copyFolder(generatedBackups() + "/" + backup, phoneBackup);
        build();
        QJsonObject mb2 = restoreExtra;
        // Inserted after the copy of restoreExtra, so a test can add to the configuration but not
        // change the scenario.
        mb2.insert("scenario", "restore");
        QJsonObject entry{{"paired", true}, {"mb2", mb2}};
        if (!values.isEmpty())
            entry.insert("values", values);
        fake = std::make_unique<FakePhone>(QJsonArray{FakePhone::phone(kUdid, entry)});
        ASSERT_TRUE(fake->isRunning());
        device = QSharedPointer<IOSDevice>::create();
        device->udid = kUdid;
        device->name = "Fake iPhone";
        device->productType = "iPhone12,1";
        // The test of the Manifest.mbdb refusal looks for this version in the error text, so the
        // two must change together.
        device->productVersion = "14.2";
        device->countryCode = "US";
        const QString cache = testenv::freshDir("phone-cache");
        // The cache folder is new and empty. What counts is the class of the database, which
        // ios5Target switches to reach the refusal of an iOS 5 phone.
        QSharedPointer<AbsMessageDb> database;
        if (ios5Target)
            database.reset(new IOS5MessageDb(QDir(cache), _CountryInfo()));
        else
            database.reset(new IOS6MessageDb(QDir(cache), _CountryInfo(), false));
        mainModel->addIOSDevice(database, device, false);
        settle();
    }
    // Needs a local database named "Family" and a phone from startPhone(). The form is confirmed
    // without choosing a device, as that phone is the one it offers. Tests that reach a job queue
    // "ProgressForm" themselves before calling this.
    void transferFamily()
    {
        WindowTest::select(mainModel->indexOfItemNode(localDb("Family")));
        driver->expect("DataSourceSelForm", [](QWidget& modal) { ModalDriver::press(modal, "btnOK"); });
        driver->expectPopup([](QMenu& menu) { ModalDriver::choose(menu, "Transfer SMS from Database to iPhone"); });
        rightClickTree();
        settle();
    }
    // The options of the restore request the phone received (an empty object without one).
    QJsonObject restoreOptions() const
    {
        // Takes the first record of kind "request"; its message is an array with the request
        // object at index 1. A shorter array or a missing key gives an empty object, not a crash.
        for (const QJsonObject& record : fake->received("mobilebackup2", kUdid)) {
            if (record.value("kind").toString() == "request")
                return record.value("msg").toArray().at(1).toObject().value("Options").toObject();
        }
        return {};
    }
    // The files the phone fetched during a restore. Tests take an empty list as the sign that no
    // restore began.
    QList<QJsonObject> downloads() const
    {
        QList<QJsonObject> files;
        for (const QJsonObject& record : fake->received("mobilebackup2", kUdid)) {
            if (record.value("kind").toString() == "download")
                files << record;
        }
        return files;
    }

    const QString kUdid = QString::fromLatin1(FakePhone::kUdid);
    bool ios5Target = false;
    QJsonObject restoreExtra; // more of the fake's restore configuration
    std::unique_ptr<FakePhone> fake;
    // Shared with the node in the window's tree, so a field changed by a test after startPhone()
    // is what the command sees.
    QSharedPointer<IOSDevice> device;
    QString phoneBackup;
};

TEST_F(TransferTest, RestoresThePhonesBackupWithTheChosenMessagesMergedIn)
{
    DataFolder::addLocalDb("Family", familyDb());
    startPhone("ios6-plain");
    driver->expect("ProgressForm");
    transferFamily();

    const QStringList chosen = dbGuids(DataFolder::smsDbOf(g_localDbDir().absoluteFilePath("Family")));
    QStringList texts = shownBoxes();
    // The notes box comes before the restore and the result after it; a failure would replace the
    // second text.
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Notes:")) << texts[0].toStdString();
    EXPECT_EQ(texts[1],
        QStringLiteral("Successfully recovered %1 SMS to iPhone. Now please disconnect your iPhone from computer.")
            .arg(chosen.size()));
    EXPECT_FALSE(driver->seen().contains("PasscodeDlg"));

    // The phone asked for Manifest.db and got the restore manifest's bytes.
    QFile manifest(phoneBackup + "/Manifest-sys.db");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QString sha256 = QCryptographicHash::hash(manifest.readAll(), QCryptographicHash::Sha256).toHex();
    // Without this flag the test would also pass if the phone never asked for the manifest, as the
    // loop would then check nothing.
    bool sentManifest = false;
    for (const QJsonObject& file : downloads()) {
        // The phone asks for "Manifest.db" below its udid, while the bytes come from
        // "Manifest-sys.db" in the backup folder.
        if (file.value("name").toString() == kUdid + "/Manifest.db") {
            EXPECT_EQ(file.value("sha256").toString(), sha256);
            sentManifest = true;
        }
    }
    EXPECT_TRUE(sentManifest);

    // The whole object is compared, so an additional option, such as a password for this plain
    // backup, fails the test.
    EXPECT_EQ(restoreOptions(), (QJsonObject{{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true},
                                    {"RestoreDontCopyBackup", true}}));

    const QList<BackupRow> rows = backupRows(phoneBackup, QString());
    QStringList after;
    for (const BackupRow& row : rows)
        after << row.guid;
    for (const QString& guid : chosen + dbGuids(ios6Db()))
        EXPECT_EQ(after.count(guid), 1) << guid.toStdString();
    // The chosen messages follow one another in date order.
    qint64 previous = std::numeric_limits<qint64>::min();
    int seen = 0;
    for (const BackupRow& row : rows) {
        // Messages already on the phone lie outside the order check; only the merged ones have to
        // ascend, and equal dates are allowed.
        if (!chosen.contains(row.guid))
            continue;
        EXPECT_GE(row.date, previous) << row.guid.toStdString();
        previous = row.date;
        ++seen;
    }
    // Shows that the order check above really met every chosen message.
    EXPECT_EQ(seen, chosen.size());
}

// The fake reads only a plain restore manifest, so these runs end at the restore's error; what
// matters here is which password opened the backup before it.
struct KeptPassword {
    const char* label;
    QString kept;
    bool dialog;
};

class KeptPasswords : public TransferTest, public ::testing::WithParamInterface<KeptPassword> { };

TEST_P(KeptPasswords, OpenTheBackupOrBringTheDialog)
{
    const KeptPassword& c = GetParam();
    DataFolder::addLocalDb("Family", familyDb());
    startPhone("ios6-encrypted");
    device->backupPassword = c.kept;
    driver->expect("ProgressForm");
    // Queued in every case, so that an unexpected dialog is answered and then reported by the
    // check on driver->seen().
    driver->expect("PasscodeDlg", [](QWidget& modal) {
        modal.findChild<QLineEdit*>("txtPasscode")->setText(kPassword);
        ModalDriver::press(modal, "btnOK");
    });
    transferFamily();
    EXPECT_EQ(driver->seen().contains("PasscodeDlg"), c.dialog);
    // Whatever was kept before, the device ends up with the password that opened the backup: a
    // wrong or missing one is replaced by the one typed.
    EXPECT_EQ(device->backupPassword, kPassword);
    EXPECT_FALSE(downloads().isEmpty()) << "no restore";
    EXPECT_EQ(restoreOptions(), (QJsonObject{{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true},
                                    {"RestoreDontCopyBackup", true}, {"Password", kPassword}}));
}

INSTANTIATE_TEST_SUITE_P(Passwords, KeptPasswords,
    ::testing::Values(KeptPassword{"right", kPassword, false}, KeptPassword{"wrong", "wrong", true},
        KeptPassword{"none", QString(), true}),
    [](const auto& info) { return std::string(info.param.label); });

// One refused target. The flag ios5 gives the phone an iOS 5 database, and iCloud makes the fake
// report that cloud backup is switched on.
struct Refusal {
    const char* label;
    const char* productType;
    bool ios5;
    bool iCloud;
    QString box; // the start of the one box shown
    QMessageBox::Icon icon;
};

class Refusals : public TransferTest, public ::testing::WithParamInterface<Refusal> { };

TEST_P(Refusals, EndAfterTheirBoxBeforeAnyJob)
{
    const Refusal& c = GetParam();
    DataFolder::addLocalDb("Family", familyDb());
    // Set before startPhone(), which reads it; the product type follows after, once the device
    // exists.
    ios5Target = c.ios5;
    startPhone("ios6-plain",
        c.iCloud ? QJsonObject{{"com.apple.mobile.backup", QJsonObject{{"CloudBackupEnabled", true}}}} : QJsonObject{});
    device->productType = c.productType;
    QProcess tree;
    // Describes the whole backup folder as one value through read_backup.py, so that comparing two
    // runs shows any change. The process object can be used again because each run is waited for
    // and its output read to the end.
    const auto fingerprint = [&] {
        tree.start("python3", {LARK_READ_BACKUP, "tree", phoneBackup});
        EXPECT_TRUE(tree.waitForFinished(60000));
        return tree.readAllStandardOutput();
    };
    const QByteArray before = fingerprint();
    transferFamily();
    ASSERT_EQ(boxes.shown.size(), 1) << shownBoxes().join(" | ").toStdString();
    EXPECT_EQ(boxes.shown[0].icon, c.icon);
    EXPECT_TRUE(shownBoxes()[0].startsWith(c.box)) << shownBoxes()[0].toStdString();
    EXPECT_EQ(fingerprint(), before);
    EXPECT_TRUE(downloads().isEmpty());
    // No progress form was seen, so the refusal came before any job started.
    EXPECT_FALSE(driver->seen().contains("ProgressForm"));
}

INSTANTIATE_TEST_SUITE_P(Targets, Refusals,
    ::testing::Values(Refusal{"ipad_answered_no", "iPad8,1", false, false,
                          "You can transfer iMessage only to an iPad/iPod. Want to continue?", QMessageBox::Question},
        Refusal{"ios5", "iPhone4,1", true, false, "Failed to recover. Only iOS 6 or above is supported.",
            QMessageBox::Warning},
        Refusal{"icloud_backup", "iPhone12,1", false, true, "Failed to transfer data to device.", QMessageBox::Warning}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransferTest, APhoneWhoseBackupListsItsFilesInManifestMbdbIsRefusedBeforeAnyChange)
{
    DataFolder::addLocalDb("Family", familyDb());
    startPhone("ios6-mbdb");
    QProcess tree;
    const auto fingerprint = [&] {
        tree.start("python3", {LARK_READ_BACKUP, "tree", phoneBackup});
        EXPECT_TRUE(tree.waitForFinished(60000));
        return tree.readAllStandardOutput();
    };
    const QByteArray before = fingerprint();
    transferFamily();
    const QStringList texts = shownBoxes();
    // One box more than in the Refusals cases: this refusal comes only after a first box has been
    // shown.
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_EQ(boxes.shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(texts[1].contains("(iOS 14.2)")) << texts[1].toStdString();
    EXPECT_EQ(fingerprint(), before);
    EXPECT_TRUE(downloads().isEmpty());
}

TEST_F(TransferTest, AFolderInTheWayOfTheRestoreManifestEndsBeforeTheRestore)
{
    DataFolder::addLocalDb("Family", familyDb());
    startPhone("ios6-plain");
    // The restore manifest is written through a work file beside it; a folder holding a file
    // cannot be removed to make room for it.
    ASSERT_TRUE(QDir().mkpath(phoneBackup + "/Manifest-sys.db.tmp"));
    QFile blocker(phoneBackup + "/Manifest-sys.db.tmp/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Opening the file for writing already created it; it stays empty, which is enough to keep the
    // folder from being removed.
    blocker.close();
    driver->expect("ProgressForm");
    transferFamily();
    const QStringList texts = shownBoxes();
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_EQ(boxes.shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(texts[1].contains("RestoreMessages2IOS: ")) << texts[1].toStdString();
    EXPECT_TRUE(downloads().isEmpty());
    // The failed write leaves nothing under the final name that could pass for a finished
    // manifest.
    EXPECT_FALSE(QFileInfo::exists(phoneBackup + "/Manifest-sys.db"));
}

TEST_F(TransferTest, APhoneUnpluggedDuringTheChainLeavesTheTreeAfterIt)
{
    DataFolder::addLocalDb("Family", familyDb());
    // The phone ends the restore with an error, as one pulled out does; its removal reaches the
    // window while the chain runs (here while the notes box is open) and waits for its end.
    restoreExtra.insert("process_error", QJsonObject{{"ErrorCode", 1}, {"ErrorDescription", "Device gone"}});
    startPhone("ios6-plain");
    // Stays at -1 if the notes box never came, so the check below cannot pass without the removal
    // having been sent.
    int nodesAfterRemoval = -1;
    // Records the boxes of this run in place of the fixture's recorder, so the checks read
    // answered.shown and not boxes.shown. It is needed to act while a box is open, in the middle
    // of the chain.
    MessageBoxRecorder answered([&](const ShownBox& box) {
        if (box.text.startsWith("Notes:")) {
            window->iosDeviceDisconnected(kUdid);
            nodesAfterRemoval = int(mainModel->rootDevices->children.size());
        }
        return int(QMessageBox::Ok);
    });
    driver->expect("ProgressForm");
    transferFamily();
    settle();

    // The phone's node was still in the tree right after the disconnect, and the last check finds
    // it gone once the chain has ended.
    EXPECT_EQ(nodesAfterRemoval, 1);
    ASSERT_EQ(answered.shown.size(), 2);
    EXPECT_EQ(answered.shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(answered.shown[1].text.contains("Device gone")) << answered.shown[1].text.toStdString();
    EXPECT_FALSE(downloads().isEmpty());
    EXPECT_TRUE(mainModel->rootDevices->children.isEmpty());
}
}
