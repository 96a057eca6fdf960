// The device backup's decisions without a phone: which files the faked hook keeps, when the
// previous backup is built on, the messages of failed jobs, the temporary backup folder, and
// how the engine's progress and the report's cancel cross between them.
#include "Backup2JobRelay.h"
#include "FakeBackup2ToolHook.h"
#include "backup2tool.h"
#include "data_path_util.h"
#include "device_backup_reuse.h"
#include "device_job_texts.h"
#include "iosbackup_temp.h"

#include "JobRecording.h"
#include "QtPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

// Qt texts in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << text.toStdString();
}

namespace {
const QString kApp = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kGroup = QStringLiteral("11112222-3333-4444-5555-666677778888");
const QString kOther = QStringLiteral("99998888-7777-6666-5555-444433332222");
// Forty hex digits, of which the first two name the subfolder that holds the file, here "3d".
const QString kFileId = QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A property list written by python3's plistlib from a Python literal (None: no file).
void writePlist(const QString& path, const QString& pythonValue, bool binary = true)
{
    // Leaving before the folder is made keeps the cases without any folder valid.
    if (pythonValue.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess python;
    // The value is pasted into the script as code, so it must be a valid Python expression. The
    // path goes in as an argument and needs no quoting; with -c it arrives as argv[1].
    python.start("python3", {"-c",
                                QStringLiteral("import plistlib,sys; open(sys.argv[1],'wb').write(plistlib.dumps(%1, fmt=plistlib.%2))")
                                    .arg(pythonValue, binary ? "FMT_BINARY" : "FMT_XML"),
                                path});
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}
}

struct KeepCase {
    const char* what;
    QString localName;
    QString deviceName;
    bool includeNonAppFiles;
    bool kept;
};

class KeepDecision : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepDecision, KeepsWhatTheProgramNeeds)
{
    const KeepCase& c = GetParam();
    FakeBackup2ToolHook hook;
    hook.includeNonAppFiles = c.includeNonAppFiles;
    // Both containers belong to a known app, but no app is selected, so their files are dropped
    // unless the local name alone decides.
    hook.appContainers.insert("com.example.app", {kApp, kGroup});
    hook.allAppContainers = {kApp, kGroup};
    EXPECT_EQ(hook.isFileIncluded(QDir("/nowhere"), c.localName, c.deviceName), c.kept) << c.what;
}

const QString kUdidDir = QStringLiteral("00008030-001A2B3C4D5E6F70/");
// The first seven rows are kept for their local name, in any letter case, whatever the device path
// or the flag says. The others depend on the first UUID in the device path: a known app container
// is dropped even with non-app files wanted, while an unknown UUID, no UUID or an empty path
// counts as a non-app file and follows the flag.
INSTANTIATE_TEST_SUITE_P(Hook, KeepDecision,
    ::testing::Values(KeepCase{"manifest, capitals", kUdidDir + "MANIFEST.DB", "/x/" + kApp + "/y", true, true},
        KeepCase{"status, any case", kUdidDir + "Snapshot/sTaTuS.PlIsT", "", false, true},
        KeepCase{"info.plist", "Info.plist", "", false, true},
        KeepCase{"manifest.mbdx", kUdidDir + "Manifest.MBDX", "", false, true},
        KeepCase{"manifest.mbdb", kUdidDir + "Manifest.mbdb", "", false, true},
        KeepCase{"manifest.plist", kUdidDir + "Manifest.plist", "", false, true},
        KeepCase{"the fixed file id, inside an app", kUdidDir + "80/80fa782261261e54bb73c0253e5b6beefb6a2f39",
            "/private/var/mobile/Containers/Data/Application/" + kApp + "/Library/x", false, true},
        KeepCase{"app container, upper case", kUdidDir + "3d/" + kFileId,
            "/private/var/mobile/Containers/Data/Application/" + kApp + "/Documents/a", true, false},
        KeepCase{"app container, lower case", kUdidDir + "3d/" + kFileId,
            "/private/var/mobile/Containers/Data/Application/" + kApp.toLower() + "/a", true, false},
        KeepCase{"group container", kUdidDir + "3d/" + kFileId,
            "/private/var/mobile/Containers/Shared/AppGroup/" + kGroup.toLower() + "/b", true, false},
        KeepCase{"unknown UUID", kUdidDir + "3d/" + kFileId, "/private/var/containers/" + kOther + "/c", true, true},
        KeepCase{"no UUID", kUdidDir + "3d/" + kFileId, "/private/var/mobile/Library/SMS/sms.db", true, true},
        KeepCase{"no UUID, non-app files not wanted", kUdidDir + "3d/" + kFileId,
            "/private/var/mobile/Library/SMS/sms.db", false, false},
        KeepCase{"unknown UUID, non-app files not wanted", kUdidDir + "3d/" + kFileId, "/c/" + kOther, false, false},
        KeepCase{"nothing known of the file", kUdidDir + "3d/" + kFileId, "", true, true}));

TEST(Hook, SelectedAppsAndPatternsKeepAppFilesEvenWithoutNonAppFiles)
{
    FakeBackup2ToolHook hook;
    hook.appContainers.insert("com.example.app", {kApp});
    hook.appContainers.insert("com.example.other", {kOther});
    hook.allAppContainers = {kApp, kOther};
    hook.selectedAppIds = {"com.example.app"};
    hook.includePatterns = {QRegularExpression("/Library/SMS/")};
    // The selected app's container is found although the path has it in lower case and the set in
    // upper case.
    EXPECT_TRUE(hook.isFileIncluded(QDir(), "x/" + kFileId, "/a/" + kApp.toLower() + "/b"));
    EXPECT_FALSE(hook.isFileIncluded(QDir(), "x/" + kFileId, "/a/" + kOther + "/b"));
    // The path has no container, so only the pattern on the device path can keep it.
    EXPECT_TRUE(hook.isFileIncluded(QDir(), "x/" + kFileId, "/var/mobile/Library/SMS/sms.db"));
    // With two UUIDs in the path the first one counts, and it is returned in upper case, the form
    // in which the container sets are filled here.
    EXPECT_EQ(FakeBackup2ToolHook::containerUuid("/a/" + kApp.toLower() + "/" + kOther), kApp);
}

TEST(Hook, CopiesAndFolderRequestsSucceedWithoutTouchingTheDisk)
{
    const QString root = testenv::freshDir("hook-nodisk");
    writeFile(root + "/u/a", "a");
    FakeBackup2ToolHook hook;
    QString error;
    // Both calls report success with 0, yet the folder still holds only "a" afterwards.
    EXPECT_EQ(hook.copyFile(QDir(root), "u/a", "u/b", error), 0);
    EXPECT_EQ(hook.mkdir(QDir(root), "u/newdir", error), 0);
    EXPECT_EQ(testenv::entries(root + "/u"), QStringList{"a"});
}

struct ReuseCase {
    const char* what;
    QString status; // Python value of Status.plist, empty for none
    QString manifest; // of Manifest.plist
    const char* manifestDb; // "Manifest.db", "Manifest.mbdb" or ""
    bool makeFolder;
    bool reused;
};

class Reuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(Reuse, BuildsOnlyOnAFinishedBackupOfTheSameVersion)
{
    const ReuseCase& c = GetParam();
    // The counter gives each case its own parent folder. The "udid" folder below it is not created
    // by that, so makeFolder and the files written next decide whether it exists.
    static int runs = 0;
    const QString dir = testenv::freshDir(QStringLiteral("reuse-%1").arg(++runs)) + "/udid";
    if (c.makeFolder)
        QDir().mkpath(dir);
    writePlist(dir + "/Status.plist", c.status);
    // The manifest is written as XML and the status as binary, so the decision has to read both
    // formats.
    writePlist(dir + "/Manifest.plist", c.manifest, false);
    if (*c.manifestDb)
        writeFile(dir + "/" + c.manifestDb, "x");
    EXPECT_EQ(g_deviceBackupReusable(QDir(dir), "14.2"), c.reused) << c.what;
}

const QString kFinished = QStringLiteral("{'SnapshotState': 'finished'}");
const QString kVersion = QStringLiteral("{'Lockdown': {'ProductVersion': '14.2'}}");
// Reuse needs all of these together: a manifest database under either name, the exact state
// 'finished', and the phone's version inside the Lockdown dictionary. Past the two rows without
// files, each refused row breaks one condition and keeps the rest valid. The state is compared
// with its letter case, and a version at the top level does not count.
INSTANTIATE_TEST_SUITE_P(Job, Reuse,
    ::testing::Values(ReuseCase{"no folder", "", "", "", false, false},
        ReuseCase{"empty folder", "", "", "", true, false},
        ReuseCase{"finished, same version", kFinished, kVersion, "Manifest.db", true, true},
        ReuseCase{"Manifest.mbdb in place of Manifest.db", kFinished, kVersion, "Manifest.mbdb", true, true},
        ReuseCase{"no manifest database", kFinished, kVersion, "", true, false},
        ReuseCase{"\"Finished\"", "{'SnapshotState': 'Finished'}", kVersion, "Manifest.db", true, false},
        ReuseCase{"not finished", "{'SnapshotState': 'uploading'}", kVersion, "Manifest.db", true, false},
        ReuseCase{"another version", kFinished, "{'Lockdown': {'ProductVersion': '15.0'}}", "Manifest.db", true, false},
        ReuseCase{"no Lockdown", kFinished, "{'ProductVersion': '14.2'}", "Manifest.db", true, false},
        ReuseCase{"missing Status.plist", "", kVersion, "Manifest.db", true, false},
        ReuseCase{"missing Manifest.plist", kFinished, "", "Manifest.db", true, false},
        ReuseCase{"status not a dictionary", "['finished']", kVersion, "Manifest.db", true, false}));

TEST(Reuse, AnUnreadableOrDamagedPlistCountsAsNotFinished)
{
    const QString dir = testenv::freshDir("reuse-damaged") + "/udid";
    writePlist(dir + "/Manifest.plist", kVersion);
    writeFile(dir + "/Manifest.db", "x");
    // The content starts like a binary property list and then breaks off into garbage, so a check
    // of the header alone would not notice. The manifest and the database are valid, which leaves
    // the status as the only cause of the refusal.
    writeFile(dir + "/Status.plist", "bplist00\xff\xff garbage");
    EXPECT_FALSE(g_deviceBackupReusable(QDir(dir), "14.2"));
    // With a good status the same folder is accepted, which proves that the refusal above came
    // from the damaged file.
    writePlist(dir + "/Status.plist", kFinished);
    EXPECT_TRUE(g_deviceBackupReusable(QDir(dir), "14.2"));
    QFile::setPermissions(dir + "/Status.plist", QFileDevice::Permissions());
    QFile probe(dir + "/Status.plist");
    if (!probe.open(QIODevice::ReadOnly)) { // not when the tests run as root
        EXPECT_FALSE(g_deviceBackupReusable(QDir(dir), "14.2"));
    }
}

// Both message suites share this type. The flag chooses the closing note, and the failure is the
// text the job reported.
struct TextCase {
    const char* what;
    QString failure;
    bool tutorial;
    QString expected;
};

// The advice as it reads without a web host: "How to" and "tutorial" stay plain words with no link
// around them.
const QString kSolutions = QStringLiteral(
    "A:<br/>Step 1) Restart your iPhone.<br/>Step 2) Connect your iPhone to iTunes to backup your iPhone on computer. "
    "<br/>Step 3) Run Larkspindle software to try again. <br/><br/>"
    "B:<br/>Step 1) Delete the lockdown folder from your computer.(How to) <br/>Step 2) Connect your iPhone to iTunes "
    "to backup your iPhone on computer.<br/>Step 3) Run Larkspindle software to try again. <br/>");
const QString kRestartNote = QStringLiteral("<br/><br/>Note: You can restart your device to try again.");
const QString kTutorialNote = QStringLiteral("<br/><br/>Note: You can follow this <b>tutorial</b> to try.");

class BackupText : public ::testing::TestWithParam<TextCase> {};

TEST_P(BackupText, ComposesAdviceAndNote)
{
    // A host left in the environment would turn the plain words into links and change each
    // expected text that contains them.
    qunsetenv("LARKSPINDLE_WEB_HOST");
    EXPECT_EQ(g_deviceBackupErrorMessage(GetParam().failure, GetParam().tutorial), GetParam().expected) << GetParam().what;
}

// The two known failures are found inside a longer text in any letter case and are replaced by a
// fixed heading with the advice. When both occur, the lost connection wins. Any other failure is
// passed on as it is: "&lt;x&gt;" is not escaped a second time. The note at the end follows the
// flag alone.
INSTANTIATE_TEST_SUITE_P(Job, BackupText,
    ::testing::Values(
        TextCase{"connection lost, lower case", "x: connection to device lost (7)", false,
            "Connection to device lost. Please try the following solutions: <br/><br/>" + kSolutions + kRestartNote},
        TextCase{"setup not finished", "Please wait until Setup is finished", true,
            "Failed to connect your iPhone. Please try the following solutions: <br/><br/>" + kSolutions + kTutorialNote},
        TextCase{"both: lost wins", "UNTIL SETUP IS FINISHED; Connection to device lost", false,
            "Connection to device lost. Please try the following solutions: <br/><br/>" + kSolutions + kRestartNote},
        TextCase{"anything else", "error code:-10. &lt;x&gt;", false, "error code:-10. &lt;x&gt;" + kRestartNote},
        TextCase{"anything else, tutorial", "boom", true, "boom" + kTutorialNote}));

class RestoreText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RestoreText, AddsTheTipOrTheNote)
{
    qunsetenv("LARKSPINDLE_WEB_HOST");
    EXPECT_EQ(g_deviceRestoreErrorMessage(GetParam().failure, GetParam().tutorial), GetParam().expected) << GetParam().what;
}

// A failed restore gets no list of solutions, not even for a lost connection. The tutorial line
// starts with "Tip:" here, where the backup message has "Note:".
INSTANTIATE_TEST_SUITE_P(Job, RestoreText,
    ::testing::Values(TextCase{"tip", "MBErrorDomain/205", true, "MBErrorDomain/205<br/><br/>Tip: You can follow this <b>tutorial</b> to try."},
        TextCase{"note", "Connection to device lost", false, "Connection to device lost" + kRestartNote}));

TEST(JobTexts, LinksPointAtTheWebServiceWhenThereIsOne)
{
    // From here on the messages contain links. The checks stop at "pid=", so the value behind it
    // is left open.
    qputenv("LARKSPINDLE_WEB_HOST", "127.0.0.1:9");
    const QString backup = g_deviceBackupErrorMessage("Connection to device lost", true);
    EXPECT_TRUE(backup.contains("(<a href=\"http://127.0.0.1:9/guides/reset-lockdown-in-itunes.php?pid=")) << backup;
    EXPECT_TRUE(backup.contains("\">How to</a>) <br/>")) << backup;
    EXPECT_TRUE(backup.contains("follow this <a href=\"http://127.0.0.1:9/guides/transfer-messages-with-itunes.php?pid="))
        << backup;
    EXPECT_TRUE(backup.endsWith("\"><b>tutorial</b></a> to try.")) << backup;
    // The variable belongs to the whole process, so it is removed again for the tests that follow.
    qunsetenv("LARKSPINDLE_WEB_HOST");
    EXPECT_TRUE(g_deviceRestoreSpoilsBackup("x mberrordomain/205 y"));
    // The number has to be complete: "/20" is only the beginning of "/205" and does not match,
    // while letter case makes no difference in the check before.
    EXPECT_FALSE(g_deviceRestoreSpoilsBackup("MBErrorDomain/20"));
    // The message is shown as markup, so the angle brackets of the identifier must come out
    // escaped.
    EXPECT_EQ(g_deviceUnsafeUdidMessage("../<a>"),
        "The device identifier \"../&lt;a&gt;\" is not valid. Please reconnect your iPhone to try again.");
}

TEST(TempFolder, NamesTheFolderInTheDefaultBaseAndClearsItWithThePathFile)
{
    const QString base = g_defaultSaveDirPath() + "/__larkspindle_iosbk_temp";
    // An empty name stands for the base folder itself, both here and when clearing.
    EXPECT_EQ(iosbackup_temp_dir("").absolutePath(), base);
    EXPECT_EQ(iosbackup_temp_dir("sys").absolutePath(), base + "/sys");
    EXPECT_FALSE(QFileInfo::exists(base)) << "naming creates nothing";

    writeFile(base + "/sys/udid1/Manifest.db", "1");
    writeFile(base + "/other/udid2/Manifest.db", "2");
    const QString pathFile = g_dataSaveDir().filePath("__larkspindle_iosbk_temp.path");
    writeFile(pathFile, "/somewhere");
    // Only the named subfolder goes, together with the path file. The backup under "other" has to
    // survive.
    iosbackup_clear_temp("sys");
    EXPECT_FALSE(QFileInfo::exists(base + "/sys"));
    EXPECT_TRUE(QFileInfo::exists(base + "/other/udid2/Manifest.db"));
    EXPECT_FALSE(QFileInfo::exists(pathFile));

    // This removes the whole base with "other" still in it. The path file is already gone, and its
    // absence must not stop the clearing. The folder that held it remains.
    iosbackup_clear_temp(""); // and without the path file
    EXPECT_FALSE(QFileInfo::exists(base));
    EXPECT_TRUE(g_dataSaveDir().exists());
}

namespace {
// The hook on a real device folder with its catalogue, as a backup leaves them.
class HookFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No usbmuxd answers: the hook learns no apps from a phone.
        qputenv("USBMUXD_SOCKET_ADDRESS", QByteArray("UNIX:") + testenv::home().toUtf8() + "/no-usbmuxd");
        static int runs = 0;
        root = testenv::freshDir(QStringLiteral("hook-folder-%1").arg(++runs));
        dir = root + "/" + udid;
    }
    const QString udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    QString root, dir;
};
}

TEST_F(HookFolder, ListingsComeFromTheCatalogueButKeptFilesFromTheDisk)
{
    QDir().mkpath(dir);
    FakeBackup2ToolHook fresh;
    fresh.includeNonAppFiles = true;
    fresh.allAppContainers = {kApp};
    // The three ids share the prefix "ab", so they land in one folder and one listing shows how
    // each is treated: a file kept on disk, a file kept and later lost, and an app's file that is
    // dropped.
    const QString kept = "ab" + kFileId.mid(2);
    const QString gone = "ab" + QString(38, 'e');
    const QString app = "ab" + QString(38, 'f');
    // Plays the engine's calls for one file in their order: begin enters the name in the
    // catalogue, open decides whether the bytes reach the disk, and end reports the size.
    const auto announce = [&](const QString& f, const QString& d, qint64 size) {
        const QString sub = FakeDNameDb::prefixOf(f);
        const QString local = udid + (sub.isEmpty() ? "" : "/" + sub) + "/" + f;
        fresh.recvFileBegin(QDir(root), udid, local, d);
        QFile file(root + "/" + local);
        QString error;
        // The result is 0 for a dropped file too. The file is then simply left closed, so it has
        // to be tested before writing.
        EXPECT_EQ(fresh.recvFileOpenWrite(QDir(root), local, file, error), 0);
        if (file.isOpen())
            file.write(QByteArray(int(size), 'x'));
        file.close();
        // The full size is reported even when nothing was written. This is how the listing below
        // can give 7 for the app's file.
        fresh.recvFileEnd(QDir(root), local, quint64(size));
    };
    announce(kept, "/var/mobile/Library/SMS/sms.db", 5);
    announce(gone, "/var/mobile/Library/AddressBook/AddressBook.sqlitedb", 6);
    announce(app, "/var/mobile/Containers/Data/Application/" + kApp + "/Documents/a", 7);
    announce("Manifest.db", "", 3);
    EXPECT_TRUE(QFile::exists(dir + "/ab/" + kept));
    EXPECT_FALSE(QFile::exists(dir + "/ab/" + app)) << "an app's file never reaches the disk";
    // Removed behind the hook's back, so the catalogue still has its row.
    ASSERT_TRUE(QFile::remove(dir + "/ab/" + gone));

    QStringList names;
    for (const auto& item : fresh.dirContents(QDir(root), udid + "/ab"))
        names << QStringLiteral("%1 %2").arg(item.name).arg(item.size);
    names.sort();
    // A kept file is listed only while it is on disk, which makes the phone send a lost one again.
    // The dropped app file is listed from the catalogue alone, so it is not requested each time.
    EXPECT_EQ(names, (QStringList{kept + " 5", app + " 7"})) << "the gone file is asked for again";

    names.clear();
    for (const auto& item : fresh.dirContents(QDir(root), udid))
        names << QStringLiteral("%1 %2").arg(item.name).arg(item.type);
    names.sort();
    // Type 1 is a file and type 2 a folder. Manifest.db has no prefix and sits directly in the
    // device folder, while "ab" comes from the prefix of the other ids.
    EXPECT_EQ(names, (QStringList{"Manifest.db 1", "ab 2"}));

    // The real Snapshot folder, but "snapshot" in lower case is a top-level listing.
    QDir().mkpath(dir + "/Snapshot");
    // The copy bypasses the hook and has no row in the catalogue, so the listing below can only
    // have found it on disk.
    QFile::copy(dir + "/Manifest.db", dir + "/Snapshot/Status.plist");
    ASSERT_EQ(fresh.dirContents(QDir(root), udid + "/Snapshot").size(), 1);
    EXPECT_EQ(fresh.dirContents(QDir(root), udid + "/Snapshot").at(0).name, "Status.plist");
    EXPECT_EQ(fresh.dirContents(QDir(root), udid + "/snapshot").size(), 2);

    // A removal inside Snapshot keeps the row; one elsewhere removes it; prefixes are no rows.
    QString error;
    EXPECT_EQ(fresh.removeFile(QDir(root), udid + "/Snapshot/Status.plist", error), 0);
    EXPECT_FALSE(QFile::exists(dir + "/Snapshot/Status.plist"));
    // Adds the row that the next removal has to leave alone. The file itself is already gone from
    // disk, and the removal returns 0 all the same. "SNAPSHOT" in capitals counts as the Snapshot
    // folder here, unlike in a listing.
    fresh.recvFileBegin(QDir(root), udid, udid + "/Snapshot/Status.plist", "");
    EXPECT_EQ(fresh.removeFile(QDir(root), udid + "/SNAPSHOT/Status.plist", error), 0);
    EXPECT_EQ(fresh.removeFile(QDir(root), udid + "/ab/" + kept, error), 0);
    EXPECT_EQ(fresh.removeFile(QDir(root), "../outside/" + kFileId, error), 0);
    EXPECT_FALSE(QFile::exists(dir + "/ab/" + kept));
    names.clear();
    for (const auto& item : fresh.dirContents(QDir(root), udid + "/ab"))
        names << item.name;
    // The kept file has lost its row, and the one deleted earlier has a row but no file, so only
    // the app's file remains.
    EXPECT_EQ(names, QStringList{app});
    EXPECT_EQ(fresh.dnameDb.getDName("Status.plist"), "");
    EXPECT_EQ(fresh.dnameDb.items("").size(), 3) << "Manifest.db, Status.plist and the ab folder";
}

TEST_F(HookFolder, AFolderWithoutManifestDbStartsAFreshCatalogue)
{
    QDir().mkpath(dir);
    {
        // The block ends the hook's life, so its catalogue is closed before the next hook works on
        // the same folder.
        FakeBackup2ToolHook first;
        first.beginThrow(QDir(root), udid);
        // The row is written without any Manifest.db, as when a first backup breaks off early.
        first.recvFileBegin(QDir(root), udid, udid + "/Info.plist", "/x");
    }
    ASSERT_TRUE(QFile::exists(dir + "/dname.sqlite"));
    {
        FakeBackup2ToolHook again;
        again.beginThrow(QDir(root), udid);
        // Without Manifest.db the old catalogue describes no usable backup. It is deleted at the
        // start, and a new one is opened only when the first file arrives.
        EXPECT_FALSE(again.dnameDb.isOpen());
        EXPECT_FALSE(QFile::exists(dir + "/dname.sqlite"));
    }
    {
        FakeBackup2ToolHook withManifest;
        // Receiving a file opens the catalogue by itself, without beginThrow, and leaves the row
        // that the last hook must find.
        withManifest.recvFileBegin(QDir(root), udid, udid + "/Info.plist", "/x");
    }
    writeFile(dir + "/Manifest.db", "x");
    FakeBackup2ToolHook kept;
    kept.beginThrow(QDir(root), udid);
    // The same start with Manifest.db present keeps the catalogue and its rows: "/x" was stored by
    // the hook before.
    EXPECT_TRUE(kept.dnameDb.isOpen());
    EXPECT_EQ(kept.dnameDb.getDName("Info.plist"), "/x");
}

TEST_F(HookFolder, AnUnopenableCatalogueEndsTheBackupWithItsReason)
{
    // Without this file the start would try to delete the catalogue and not open it.
    writeFile(dir + "/Manifest.db", "x");
    // The folder is not empty, so it can be neither opened as a database nor removed like a file.
    QDir().mkpath(dir + "/dname.sqlite/inside"); // a folder where the file should be
    FakeBackup2ToolHook broken;
    // The text of the exception is part of the check, so catching it by type alone would not do.
    try {
        broken.beginThrow(QDir(root), udid);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("open dname.sqlite failed. ")) << error.what();
    }
    FakeBackup2ToolHook refused;
    // A device folder named ".." would lie outside the backup folder. The call throws before a
    // file can be received there.
    EXPECT_THROW(refused.recvFileBegin(QDir(root), "..", "../x", "/d"), std::runtime_error);
}

TEST(JobRelay, PassesTheEnginesTextsAtMostEvery50MsTheLastAlwaysAndCancelsTheEngine)
{
    backup2tool tool("udid", QDir(testenv::freshDir("relay")), nullptr);
    jobrun::RecordingJobReport report;
    QElapsedTimer took;
    took.start();
    {
        // The relay lives only in this block, so it has finished its work before the recorded
        // texts are read below.
        Backup2JobRelay relay(tool, report);
        // The 200 texts come without a pause, far faster than one in 50 ms. The first is shown at
        // once and most of the others are replaced by later ones while they wait.
        for (int i = 1; i <= 200; ++i)
            emit tool.update(i / 2.0, QString(), QStringLiteral("Sending %1 to device...").arg(i));
        // A text held back shows without a further one from the engine.
        QThread::msleep(200);
        EXPECT_EQ(report.shownTexts().last(), "Sending 200 to device...");
        emit tool.update(100, QString(), "Receiving files (size: 1 KB)...");
        emit tool.update(100, QString(), "the last");
        EXPECT_FALSE(tool.isCancel());
        // The engine sends nothing after this, so the relay has to notice the cancel by itself
        // during the wait.
        report.cancelled = true;
        QThread::msleep(200);
        EXPECT_TRUE(tool.isCancel());
    }
    const QStringList texts = report.shownTexts();
    // The limit grows with the time taken, so a slow machine does not fail the test. At 400 ms it
    // is 2 + 8 + 1 = 11 texts, against the 202 that were sent.
    EXPECT_LE(texts.size(), 2 + int(took.elapsed() / 50) + 1) << texts.join(", ");
    EXPECT_EQ(texts.first(), "Sending 1 to device...");
    EXPECT_EQ(texts.last(), "the last");
    EXPECT_EQ(report.shownStates().last().percent, 100);
}
