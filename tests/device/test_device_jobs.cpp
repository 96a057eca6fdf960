// The device backup and restore jobs against the fake phone (the real libimobiledevice on its
// side), behind a real offscreen progress dialog as the main window runs them: start, exec,
// waitForThread with the jobs' grace. Files on disk and the catalogue are read back by SQLite's
// own C interface; what the phone received comes from the fake's record.
#include "FakePhone.h"
#include "MessageBoxRecorder.h"
#include "JobTestLog.h"
#include "JobRecording.h"

#include "FakeBackup2ToolHook.h"
#include "IOSMobileBackupThread.h"
#include "IOSMobileRestoreThread.h"
#include "ProgressForm.h"
#include "backup2tool.h"
#include "device_job_texts.h"

#include "QtPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <map>

// Qt texts in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << text.toStdString();
}

namespace {
// Container identifiers that the fake reports for com.example.app and for its group; startFake
// puts them into the app list.
const QString kApp = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kGroup = QStringLiteral("11112222-3333-4444-5555-666677778888");

// Creates the missing folders and replaces a file that is already there, which is how a test
// changes a file of the phone. It returns void because ASSERT_TRUE needs that; a failed assertion
// leaves only this function, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The name a file has in the backup: SHA-1 of domain, hyphen and relative path as 40 lowercase
// hexadecimal digits, for example of "HomeDomain-Library/SMS/sms.db".
QString fileId(const QString& domain, const QString& relative)
{
    return QString::fromLatin1(QCryptographicHash::hash((domain + "-" + relative).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// f -> incl of every row, through a connection of SQLite's own.
std::map<QString, int> catalogueRows(const QString& path)
{
    std::map<QString, int> rows;
    sqlite3* db = nullptr;
    // A catalogue that cannot be opened or lacks the table gives an empty map, which the
    // comparison with the expected rows then reports.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select f, incl from dname", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                rows[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))] = sqlite3_column_int(st, 1);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

// What is left of a run once its form and job are gone. The -1 in exec is neither Accepted nor
// Rejected, so a run that never got to exec cannot pass for either.
struct Ran {
    int exec = -1;
    bool cancelled = false;
    qint64 endedAfterMs = 0; // from the form's close to the thread's end
    quint64 filesReceived = 0;
    quint64 filesSent = 0;
    QStringList errors; // texts of the error boxes
};

class DeviceJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { jobtest::CatalogueEnvironment::install(); }
    static void TearDownTestSuite() { jobtest::CatalogueEnvironment::remove(); }

    void SetUp() override
    {
        static int runs = 0;
        base = testenv::freshDir(QStringLiteral("jobs-%1").arg(++runs));
        tree = base + "/tree";
        root = base + "/root";
        // Three places to keep apart: tree holds the phone's files, root is the folder for all
        // backups, and dir is this phone's backup inside root, which the jobs fill or delete.
        dir = root + "/" + udid;
        QDir().mkpath(root);
        // Two files of the phone itself and two that belong to an app and its group. With a
        // readable app list the first two are kept and the others dropped. The sizes differ so
        // that files can be told apart.
        writeFile(tree + "/HomeDomain/Library/SMS/sms.db", QByteArray(5000, 's'));
        writeFile(tree + "/HomeDomain/Library/AddressBook/AddressBook.sqlitedb", QByteArray(3000, 'a'));
        writeFile(tree + "/AppDomain-com.example.app/Documents/a.txt", QByteArray(700, 'p'));
        writeFile(tree + "/AppDomainGroup-group.example/Library/b.txt", QByteArray(800, 'g'));
        // A new device for each test, because tests change its version or its udid.
        device = QSharedPointer<IOSDevice>::create();
        device->udid = udid;
        device->productVersion = "14.2";
    }
    void TearDown() override
    {
        // Errors that the fake recorded about itself fail the test here, so a broken scenario is
        // not taken for a fault of the job. startFake replaces the fake, so only the last one's
        // record is read.
        if (fake) {
            for (const QJsonObject& r : fake->received("mobilebackup2", udid)) {
                if (r.value("kind").toString() == "error")
                    ADD_FAILURE() << "the fake failed: " << r.value("text").toString().toStdString();
            }
        }
    }

    void startFake(const QJsonObject& mb2, const QJsonObject& extra = {})
    {
        // The old fake must be gone before the next is built; a plain assignment would start the
        // second while the first still runs.
        fake.reset();
        // The caller's entries go in first: paired and mb2 then override them, while the default
        // app list is added only if the caller gave none.
        QJsonObject entry = extra;
        entry.insert("paired", true);
        entry.insert("mb2", mb2);
        if (!entry.contains("apps"))
            entry.insert("apps", QJsonArray{QJsonObject{{"id", "com.example.app"}, {"container", kApp},
                                     {"group_containers", QJsonObject{{"group.example", kGroup}}}}});
        fake = std::make_unique<FakePhone>(QJsonArray{FakePhone::phone(udid, entry)});
        ASSERT_TRUE(fake->isRunning());
    }
    QJsonObject backupScenario(const QJsonObject& more = {}) const
    {
        // The same order here: scenario and tree win over anything in more.
        QJsonObject mb2 = more;
        mb2.insert("scenario", "backup");
        mb2.insert("tree", tree);
        return mb2;
    }

    // Runs the job the main window's way and answers the boxes; `during` runs in the GUI
    // thread every 20 ms while the form is up.
    template <typename Job>
    Ran runBehindForm(std::function<std::unique_ptr<Job>(ProgressForm&)> make,
        std::function<void(ProgressForm&)> during = {})
    {
        Ran ran;
        // Installed before the job starts and answering Yes to each box, so that no box waits for
        // a user. The texts are kept for the errors gathered below.
        MessageBoxRecorder boxes([](const ShownBox&) { return int(QMessageBox::Yes); });
        ProgressForm form{QString()};
        // Declared after the form because the job is built with a reference to it: the job is then
        // destroyed first.
        std::unique_ptr<Job> job = make(form);
        QTimer poll;
        if (during) {
            QObject::connect(&poll, &QTimer::timeout, &form, [&] { during(form); });
            poll.start(20);
        }
        // The thread runs while exec keeps the GUI thread's event loop going; exec returns when
        // the form closes.
        job->start();
        ran.exec = form.exec();
        // The callback is meant only for the time the form is up, so the timer stops before the
        // wait below.
        poll.stop();
        QElapsedTimer closed;
        closed.start();
        form.waitForThread(*job, true, Job::kCancelGrace);
        ran.endedAfterMs = closed.elapsed();
        ran.cancelled = form.cancelled;
        // The counters belong to the job's engine, so they are read only after the wait for its
        // thread.
        ran.filesReceived = job->engine().filesReceived;
        ran.filesSent = job->engine().filesSent;
        // Only boxes with the critical icon count as errors; questions and notices are left out,
        // so a cancelled run can still have an empty list.
        for (const ShownBox& box : boxes.shown) {
            if (box.icon == QMessageBox::Critical)
                ran.errors << box.text;
        }
        return ran;
    }
    // The first and the later backups use this same call. What makes them differ is what lies in
    // dir, the device's version and the scenario of the fake started before.
    Ran backup()
    {
        return runBehindForm<IOSMobileBackupThread>([&](ProgressForm& form) {
            return std::make_unique<IOSMobileBackupThread>(true, device, true, QDir(root), form);
        });
    }

    const QString udid = QString::fromLatin1(FakePhone::kUdid);
    QString base, tree, root, dir;
    QSharedPointer<IOSDevice> device;
    std::unique_ptr<FakePhone> fake;
};

// Built from the same domains and paths as the files that SetUp writes into the tree; a path
// changed there must change here too.
const QString kSmsId = fileId("HomeDomain", "Library/SMS/sms.db");
const QString kBookId = fileId("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
const QString kAppId = fileId("AppDomain-com.example.app", "Documents/a.txt");
const QString kGroupId = fileId("AppDomainGroup-group.example", "Library/b.txt");

// A backup file lies in a sub-folder named by the first two characters of its identifier:
// "ab12..." is found at "ab/ab12...".
QString onDisk(const QString& dir, const QString& id)
{
    return dir + "/" + id.left(2) + "/" + id;
}
}

TEST_F(DeviceJobs, ReadsAppAndGroupContainersThroughBrowse)
{
    startFake(backupScenario());
    FakeBackup2ToolHook hook;
    hook.readAppuids(udid);
    // The app's own container and its group's are joined under the app's identifier, so one lookup
    // covers both.
    EXPECT_EQ(hook.appContainers.value("com.example.app"), (QSet<QString>{kApp, kGroup}));
    EXPECT_EQ(hook.allAppContainers, (QSet<QString>{kApp, kGroup}));
    ASSERT_FALSE(fake->received("installation_proxy", udid).isEmpty());
    EXPECT_EQ(fake->received("installation_proxy", udid).at(0).value("Command").toString(), "Browse");

    // A phone that refuses the service leaves both sets empty, and the backup after it must still
    // succeed.
    startFake(backupScenario(), {{"refused_services", QJsonArray{"com.apple.mobile.installation_proxy"}}});
    FakeBackup2ToolHook refused;
    refused.readAppuids(udid);
    EXPECT_TRUE(refused.appContainers.isEmpty());
    EXPECT_TRUE(refused.allAppContainers.isEmpty());
    // Then every file is kept.
    const Ran ran = backup();
    ASSERT_EQ(ran.exec, QDialog::Accepted) << ran.errors.join("\n");
    // Here the app's and the group's file are on disk too, whereas the next test, with a readable
    // app list, finds them dropped.
    for (const QString& id : {kSmsId, kBookId, kAppId, kGroupId})
        EXPECT_TRUE(QFile::exists(onDisk(dir, id))) << id;
}

TEST_F(DeviceJobs, TheSecondBackupIsAnsweredFromTheCatalogue)
{
    const QString afc = base + "/afc";
    // A restore list left over on the phone, which the job has to remove before it backs up.
    writeFile(afc + "/iTunesRestore/RestoreApplications.plist", "<plist/>");
    startFake(backupScenario(), {{"afc_root", afc}});
    Ran ran = backup();
    ASSERT_EQ(ran.exec, QDialog::Accepted) << ran.errors.join("\n");
    EXPECT_FALSE(ran.cancelled);
    EXPECT_EQ(ran.filesReceived, 7u) << "four files of the phone, three of the backup";
    for (const char* own : {"Manifest.db", "Manifest.plist", "Status.plist"})
        EXPECT_TRUE(QFile::exists(dir + "/" + own)) << own;
    EXPECT_TRUE(QFile::exists(onDisk(dir, kSmsId)));
    EXPECT_TRUE(QFile::exists(onDisk(dir, kBookId)));
    // The phone did send the app's and the group's file, as the count of 7 shows, but they are not
    // stored.
    EXPECT_FALSE(QFile::exists(onDisk(dir, kAppId)));
    EXPECT_FALSE(QFile::exists(onDisk(dir, kGroupId)));
    // The last number is incl: 1 for a file that is kept, 0 for one that was dropped. Dropped
    // files need their rows as well, since the next backup is answered from them.
    const std::map<QString, int> expected{{kSmsId, 1}, {kBookId, 1}, {kAppId, 0}, {kGroupId, 0}, {"Manifest.db", 1},
        {"Manifest.plist", 1}, {"Status.plist", 1}};
    EXPECT_EQ(catalogueRows(dir + "/dname.sqlite"), expected) << "the Snapshot removal keeps the rows";
    // The phone's leftover restore list went first.
    EXPECT_FALSE(QFile::exists(afc + "/iTunesRestore/RestoreApplications.plist"));
    // That the file is missing on disk is not enough: the fake's record must also show the request
    // that named it. The loop searches the whole JSON text of each operation, whatever field holds
    // the path.
    bool removed = false;
    for (const QJsonObject& op : fake->received("afc", udid))
        removed = removed || QJsonDocument(op).toJson().contains("/iTunesRestore/RestoreApplications.plist");
    EXPECT_TRUE(removed);

    // Nothing but one changed file and one kept file deleted on disk: only they come again.
    writeFile(tree + "/HomeDomain/Library/SMS/sms.db", QByteArray(6000, 't'));
    ASSERT_TRUE(QFile::remove(onDisk(dir, kBookId)));
    startFake(backupScenario());
    ran = backup();
    ASSERT_EQ(ran.exec, QDialog::Accepted) << ran.errors.join("\n");
    // The app's and the group's file are missing on disk as well but do not come again: their incl
    // is 0. The address book has incl 1 and is missing, so it does. That makes 1 + 1 + 3 = 5.
    EXPECT_EQ(ran.filesReceived, 5u) << "the changed file, the deleted one and the backup's three";
    EXPECT_EQ(QFileInfo(onDisk(dir, kSmsId)).size(), 6000);
    EXPECT_TRUE(QFile::exists(onDisk(dir, kBookId)));
    EXPECT_EQ(catalogueRows(dir + "/dname.sqlite"), expected);

    // Another iOS version: the folder goes, the phone backs up in full.
    device->productVersion = "15.0";
    startFake(backupScenario());
    ran = backup();
    ASSERT_EQ(ran.exec, QDialog::Accepted) << ran.errors.join("\n");
    // Nothing in the tree has changed since the last run, so 7 instead of the backup's own three
    // shows that the old catalogue was no longer used.
    EXPECT_EQ(ran.filesReceived, 7u);
}

TEST_F(DeviceJobs, AFailureDeletesOnlyTheDeviceFolder)
{
    // Three neighbours that must survive: another phone's folder in root, a file in root and a
    // file beside root. They show a deletion that reaches one or two levels too high.
    const QString sibling = root + "/00008030-0000000000000001/Manifest.db";
    const QString beside = root + "/notes.txt";
    const QString besideRoot = base + "/beside-root.txt";
    writeFile(sibling, "other phone");
    writeFile(beside, "beside");
    writeFile(besideRoot, "outside");
    writeFile(tree + "/MediaDomain/big.bin", QByteArray(200000, 'm'));

    startFake(backupScenario({{"vanish_after", 1}}));
    Ran ran = backup();
    EXPECT_EQ(ran.exec, QDialog::Rejected);
    EXPECT_TRUE(ran.cancelled);
    // Exactly one box may report the loss. Two texts are accepted for a phone that goes away, but
    // the note about the tutorial has to follow in either case.
    ASSERT_EQ(ran.errors.size(), 1);
    EXPECT_TRUE(ran.errors[0].contains("Please restart your iPhone to try again.") || ran.errors[0].contains("Error attaching"))
        << ran.errors[0];
    EXPECT_TRUE(ran.errors[0].contains("Note: You can follow this <b>tutorial</b> to try.")) << ran.errors[0];
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(QFile::exists(sibling));
    EXPECT_TRUE(QFile::exists(beside));
    EXPECT_TRUE(QFile::exists(besideRoot));

    startFake(backupScenario({{"process_error", QJsonObject{{"ErrorCode", 17}, {"ErrorDescription", "Disk <gone>"}}}}));
    ran = backup();
    EXPECT_EQ(ran.exec, QDialog::Rejected);
    ASSERT_EQ(ran.errors.size(), 1);
    // The phone's own description must arrive with its angle brackets escaped: the message is rich
    // text, where a bare bracketed word would be read as a tag and vanish. The expected text comes
    // from the same function that composes message texts for the jobs.
    const QString composed = g_deviceBackupErrorMessage("error code:17. <br/><br/>Disk &lt;gone&gt;", true);
    EXPECT_TRUE(ran.errors[0].contains(composed)) << ran.errors[0].toStdString() << "\n" << composed.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(QFile::exists(sibling));
    EXPECT_TRUE(QFile::exists(beside));
}

TEST_F(DeviceJobs, CancelDuringAnUploadEndsTheThreadWellWithinTheGrace)
{
    // 40 times 32768 makes 1310720 bytes; together with the fake's pace this keeps the upload
    // going long enough for Cancel to fall into the middle of it.
    writeFile(tree + "/MediaDomain/big.bin", QByteArray(40 * 32768, 'm'));
    startFake(backupScenario({{"pace", 0.25}, {"batch", 1}}));
    jobtest::LogRecorder log;
    bool pressed = false;
    const Ran ran = runBehindForm<IOSMobileBackupThread>(
        [&](ProgressForm& form) { return std::make_unique<IOSMobileBackupThread>(true, device, true, QDir(root), form); },
        [&](ProgressForm& form) {
            // Polled every 20 ms. The label shows that files are arriving, so the click cannot
            // come before the upload has begun, and pressed keeps it to one click.
            if (!pressed && form.findChild<QLabel*>("lbProgress")->text().startsWith("Receiving files")) {
                // Set before the click, because a click that runs an event loop of its own would
                // let the timer call this again.
                pressed = true;
                form.findChild<QPushButton*>("btnCancel")->click();
            }
        });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(ran.exec, QDialog::Rejected);
    EXPECT_TRUE(ran.cancelled);
    // Cancelling is the user's wish and not a failure, so no critical box may appear.
    EXPECT_TRUE(ran.errors.isEmpty()) << ran.errors.join("\n");
    EXPECT_LT(ran.endedAfterMs, 10000);
    // A log line about terminating would mean that the thread was stopped by force after the grace
    // had run out, instead of ending by itself.
    for (const QString& line : log.all())
        EXPECT_FALSE(line.contains("terminat", Qt::CaseInsensitive)) << line;
}

TEST_F(DeviceJobs, RestoreSendsTheOverrideAsManifestDbWithTheOptionsAndPassword)
{
    writeFile(dir + "/Status.plist", "status");
    writeFile(dir + "/Manifest.plist", "manifest");
    // Differs from the override on purpose, so that the hash below tells which of the two files
    // was sent.
    writeFile(dir + "/Manifest.db", "not the one");
    {
        sqlite3* db = nullptr;
        // The override is a real SQLite database whose Files table is empty. It is closed before
        // it is hashed, so the bytes on disk are final.
        ASSERT_EQ(sqlite3_open((dir + "/Manifest-sys.db").toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "create table Files(fileID TEXT, domain TEXT, relativePath TEXT, flags INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QFile sys(dir + "/Manifest-sys.db");
    ASSERT_TRUE(sys.open(QIODevice::ReadOnly));
    // Taken before any restore runs; the phone has to receive exactly these bytes.
    const QString sysSha = QString::fromLatin1(QCryptographicHash::hash(sys.readAll(), QCryptographicHash::Sha256).toHex());
    const QString password = "s3cret-Pa55word";

    startFake({{"scenario", "restore"}});
    jobtest::LogRecorder log;
    // Used for all three restores, each time with a new job. The override and the password are set
    // while the job is being made, which runBehindForm does before it starts the thread.
    const auto restore = [&] {
        return runBehindForm<IOSMobileRestoreThread>([&](ProgressForm& form) {
            auto job = std::make_unique<IOSMobileRestoreThread>(true, device, QDir(root), true, form);
            job->manifestDbOverride = "Manifest-sys.db";
            job->setBackupPasscode(password);
            return job;
        });
    };
    Ran ran = restore();
    ASSERT_EQ(ran.exec, QDialog::Accepted) << ran.errors.join("\n");
    QString manifestSha;
    QJsonObject options;
    // The fake notes each file it downloaded with its name and hash, and each request with its
    // message. The file must go out under the name Manifest.db although its bytes come from
    // Manifest-sys.db.
    for (const QJsonObject& r : fake->received("mobilebackup2", udid)) {
        if (r.value("kind") == "download" && r.value("name").toString() == udid + "/Manifest.db")
            manifestSha = r.value("sha256").toString();
        // The message is an array whose second element holds the Options. If that is missing, the
        // conversions give an empty object and the comparison below fails.
        if (r.value("kind") == "request")
            options = r.value("msg").toArray().at(1).toObject().value("Options").toObject();
    }
    EXPECT_EQ(manifestSha, sysSha);
    // The whole object is compared, so an additional option fails the test just as a missing one
    // does.
    EXPECT_EQ(options, (QJsonObject{{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true},
                           {"RestoreDontCopyBackup", true}, {"Password", password}}));
    // The password has to reach the phone but must not show up in any log line; the recorder has
    // been listening since before the job started.
    for (const QString& line : log.all())
        EXPECT_FALSE(line.contains(password)) << line;

    // Another failure keeps the folder; "MBErrorDomain/205" in any letter case deletes it.
    startFake({{"scenario", "restore"}, {"process_error", QJsonObject{{"ErrorCode", 1}, {"ErrorDescription", "Other trouble"}}}});
    ran = restore();
    EXPECT_EQ(ran.exec, QDialog::Rejected);
    ASSERT_EQ(ran.errors.size(), 1);
    EXPECT_TRUE(ran.errors[0].contains("Other trouble<br/><br/>Tip: You can follow this <b>tutorial</b> to try.")) << ran.errors[0];
    // Unlike a failed backup, a failed restore leaves the folder alone, since it is the source and
    // can be used again.
    EXPECT_TRUE(QFileInfo::exists(dir + "/Manifest-sys.db"));

    // The domain is written in lower case here, which must be recognised all the same.
    startFake({{"scenario", "restore"},
        {"process_error", QJsonObject{{"ErrorCode", 205}, {"ErrorDescription", "mberrordomain/205 restore failed"}}}});
    ran = restore();
    EXPECT_EQ(ran.exec, QDialog::Rejected);
    // Only this phone's folder goes; root, its parent, stays.
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(QFileInfo::exists(root));
}

TEST_F(DeviceJobs, AUdidThatCouldNameAnotherFolderIsRefusedWithNothingTouched)
{
    startFake(backupScenario());
    writeFile(root + "/keep/Manifest.db", "x");
    writeFile(base + "/outside.txt", "y");
    // Joined to root + "/keep", the job's folder, ".." would mean root itself and the empty name
    // the whole of keep, while the other two would reach a nested or a neighbouring folder.
    for (const QString& bad : {QString(".."), QString("a/b"), QString("../root"), QString()}) {
        device->udid = bad;
        // Runs without a progress form: the job gets a plain report, and the outcome holds its
        // result and its boxes.
        const jobrun::Outcome backup = jobrun::run([&](JobReport& report) {
            return std::make_unique<IOSMobileBackupThread>(false, device, true, QDir(root + "/keep"), report);
        });
        EXPECT_EQ(backup.result, jobrun::Rejected) << bad;
        const jobrun::Outcome restore = jobrun::run([&](JobReport& report) {
            return std::make_unique<IOSMobileRestoreThread>(false, device, QDir(root + "/keep"), true, report);
        });
        EXPECT_EQ(restore.result, jobrun::Rejected) << bad;
        // Stops the test if there is no box, because the next line reads the first one.
        ASSERT_EQ(backup.boxes.size(), 1);
        EXPECT_TRUE(backup.boxes[0].text.contains("is not valid")) << backup.boxes[0].text;
    }
    EXPECT_TRUE(QFile::exists(root + "/keep/Manifest.db"));
    EXPECT_TRUE(QFile::exists(base + "/outside.txt"));
    // The complete listing shows that the refused jobs have not added anything either, such as a
    // new folder.
    EXPECT_EQ(testenv::entries(root + "/keep"), QStringList{"Manifest.db"});
    // The refusal has to come before any contact with the phone. The backup service is asked for
    // without a udid, so that a request under one of the bad names would not be missed.
    EXPECT_TRUE(fake->received("afc", udid).isEmpty());
    EXPECT_TRUE(fake->received("mobilebackup2").isEmpty());
}
