// The merge job on the generated backups of every layout, reporting into a recording; what it
// wrote is read back by the tests' own reader (read_backup.py), and every failure, cancel and
// refusal is shown to leave the backup folder and the cache's plain copy exactly as they were.
#include "BackupManifest.h"
#include "BackupReader.h"
#include "BackupTestSupport.h"
#include "BackupWriteStep.h"
#include "IOSMergeWAFiles2iTunesBKThread.h"
#include "JobRecording.h"
#include "MBDBParser.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <memory>

using Item = IOSMergeWAFiles2iTunesBKThread::_Item;

namespace {

const QString kPassword = "correct horse";

struct Fixture {
    const char* name;
    bool encrypted;
};
// encrypted_mbdb needs the password for its files, but its manifest is not encrypted, so opening
// it makes no plain copy in the cache.
const Fixture kFixtures[] = {
    {"plain_mbdb", false},
    {"plain_db", false},
    {"encrypted_db", true},
    {"encrypted_db_salt", true},
    {"encrypted_mbdb", true},
};

std::unique_ptr<BackupManifest> openBackup(const QString& folder, bool encrypted)
{
    return backuptest::openBackup(folder, encrypted ? kPassword : QString());
}

// The name alone picks the folder, so local files needed at the same time must have different
// names. A slash turns into a dash there: a/b would go under merge-local-a-b.
QString localFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testenv::freshDir("merge-local-" + QString(name).replace('/', '-')) + "/" + name;
    backuptest::writeFile(path, bytes);
    return path;
}

// The counters start at -1 so that a value not yet taken from the job cannot pass for a real count
// of 0.
struct MergeRun {
    jobrun::Outcome outcome;
    int written = -1;
    int kept = -1;
    int refused = -1;
    int missing = -1;
    QList<int> percents;
};

// Runs one job to its end and collects what it reported. onUpdate gets the report with each
// update, which is how a test cancels midway. The removal list is set before start, and the
// counters and recordings are read only after wait, when the thread no longer changes them.
MergeRun runMerge(BackupManifest& manifest, const QList<Item>& items,
    const std::function<void(jobrun::RecordingJobReport&, const JobProgress&)>& onUpdate = {},
    const QList<Item>& removeItems = {})
{
    MergeRun run;
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    // Declared before the job, so it is destroyed after it and stays valid for as long as the job
    // can report.
    jobrun::RecordingJobReport report {QStringLiteral("job")};
    if (onUpdate)
        report.onUpdate = [&](const JobProgress& now) { onUpdate(report, now); };
    IOSMergeWAFiles2iTunesBKThread job(manifest, items, report);
    job.setRemoveItems(removeItems);
    job.start();
    EXPECT_TRUE(job.wait(60000));
    run.outcome.result = report.ending();
    run.outcome.cancelled = report.cancelled;
    run.outcome.boxes = report.shownBoxes();
    run.outcome.states = report.shownStates();
    run.written = job.written();
    run.kept = job.kept();
    run.refused = job.refused();
    run.missing = job.missing();
    for (const JobProgress& state : run.outcome.states)
        run.percents.append(state.percent);
    return run;
}

// Gives an empty string when no box was shown, so it can be added to a failure message whatever
// the outcome was.
QString errorText(const MergeRun& run)
{
    return run.outcome.boxes.isEmpty() ? QString() : run.outcome.boxes.first().text;
}

QString idOf(const char* domain, const QString& path)
{
    return MBDBParser::getFileHashName(domain, path);
}

// Merges nine items into each layout, covering the results written, kept, missing and refused.
// Records are compared before and after through the separate reader, so an error shared by the
// program's own writer and parser would still show.
TEST(Merge, PutsEachFileInWithItsOwnRecordsKey)
{
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const QString folder = backuptest::copyOfBackup(f.name, QString("merge-%1").arg(f.name));
        const QString password = f.encrypted ? kPassword : QString();

        // A "-wal" record beside sms.db, as a phone's backup has one.
        {
            auto manifest = openBackup(folder, f.encrypted);
            const MergeRun setup = runMerge(
                *manifest, {Item("HomeDomain", localFile("wal", "stale log"), "Library/SMS/sms.db-wal", false, true)});
            ASSERT_EQ(setup.outcome.result, jobrun::Accepted) << errorText(setup).toStdString();
        }
        // The file lies where the data belongs, but no record lists it. Its item below does not
        // allow replacing and is still written: the manifest record decides what exists, not the
        // file on disk.
        const QString orphanTarget = MBDBParser::getBKFilePath(QDir(folder), idOf("HomeDomain", "Library/orphan.txt"), true);
        backuptest::writeFile(orphanTarget, "a file the manifest does not list");
        // Read after the setup merge, so the sms.db-wal record already belongs to the state
        // before.
        const QMap<QString, QJsonObject> before = backuptest::recordsById(backuptest::readBackup(folder, password));

        struct Expect {
            Item item;
            QByteArray bytes; // of the local file
            int protectionClass; // of the record afterwards; 0: no change expected
            bool digest;
        };
        const QByteArray newBytes(20000, 'n');
        const QByteArray smsBytes(9000, 's');
        const QByteArray bookBytes("address book");
        const QByteArray orphanBytes("orphan");
        // The fourth Item argument allows an existing record to be replaced. The last one picks
        // the class of a new record, 4 for true and 3 for false: new.bin becomes class 3 and
        // orphan.txt class 4.
        const QList<Expect> written {
            {Item("HomeDomain", localFile("new.bin", newBytes), "Library/New/Deep/new.bin", false, false), newBytes, 3,
                false},
            // sms.db is class 4 and its flag says 3; the address book is class 3 and its flag says 4:
            // each keeps its record's class.
            {Item("HomeDomain", localFile("sms.db", smsBytes), "Library/SMS/sms.db", true, false), smsBytes, 4, true},
            {Item("HomeDomain", localFile("AddressBook.sqlitedb", bookBytes), "Library/AddressBook/AddressBook.sqlitedb",
                 true, true),
                bookBytes, 3, QString(f.name) == "plain_db"},
            {Item("HomeDomain", localFile("orphan.txt", orphanBytes), "Library/orphan.txt", false, true), orphanBytes, 4,
                true},
        };
        QList<Item> items;
        for (const Expect& e : written)
            items.append(e.item);
        // Five items that must not be written: one whose record exists and may not be replaced,
        // one without a local file, and three bad paths, which climb with .., hold an empty part
        // or name an existing folder. Those three allow replacing, so the path itself is the
        // reason.
        items << Item("MediaDomain", localFile("kept.jpg", "not written"), "Library/SMS/Attachments/0a/IMG_0001.JPG",
            false, false)
              << Item("HomeDomain", testenv::home() + "/no-such-file", "Library/missing.txt", true, false)
              << Item("HomeDomain", localFile("dots", "x"), "../x", true, false)
              << Item("HomeDomain", localFile("double", "x"), "a//b", true, false)
              << Item("HomeDomain", localFile("folder", "x"), "Library/SMS", true, false);

        auto manifest = openBackup(folder, f.encrypted);
        const MergeRun run = runMerge(*manifest, items);
        ASSERT_EQ(run.outcome.result, jobrun::Accepted) << errorText(run).toStdString();
        // 4 + 1 + 1 + 3 accounts for the nine items; the skipped ones do not make the job fail.
        EXPECT_EQ(run.written, 4);
        EXPECT_EQ(run.kept, 1);
        EXPECT_EQ(run.missing, 1);
        EXPECT_EQ(run.refused, 3);

        const QMap<QString, QJsonObject> after = backuptest::recordsById(backuptest::readBackup(folder, password));
        QSet<QString> changed;
        for (const Expect& e : written) {
            SCOPED_TRACE(e.item.relativePath.toStdString());
            const QString id = MBDBParser::getFileHashName(e.item.domain, e.item.relativePath);
            changed.insert(id);
            const QJsonObject r = after.value(id);
            EXPECT_EQ(r.value("contents_sha1").toString(), QString(backuptest::sha1(e.bytes).toHex()));
            EXPECT_EQ(r.value("size").toInt(), e.bytes.size());
            EXPECT_EQ(r.value("class").toInt(), e.protectionClass);
            EXPECT_EQ(r.value("problems").toArray(), QJsonArray());
            // Only encrypted backups have a file key to check: the class it is wrapped for has to
            // agree with the class in the record.
            if (f.encrypted) {
                EXPECT_EQ(r.value("key_class").toInt(), e.protectionClass);
            }
            EXPECT_EQ(r.value("digest").toString(), e.digest ? QString(backuptest::sha1(e.bytes).toHex()) : QString());
        }
        // No item in this run names the log; replacing sms.db makes the job empty it, because its
        // 9 bytes belong to the old database. The default of -1 keeps an absent value from reading
        // as 0.
        const QJsonObject wal = after.value(idOf("HomeDomain", "Library/SMS/sms.db-wal"));
        changed.insert(idOf("HomeDomain", "Library/SMS/sms.db-wal"));
        EXPECT_EQ(wal.value("contents_size").toInt(-1), 0) << "the log beside a replaced database is emptied";
        EXPECT_EQ(wal.value("size").toInt(-1), 0);
        EXPECT_EQ(wal.value("problems").toArray(), QJsonArray());
        // The fixture lists the address book without its folder: the refreshed record gets one.
        for (const QString folderPath : {"Library/New", "Library/New/Deep", "Library/AddressBook"}) {
            // 0x41C0 is 040700 in octal: a directory that only its owner may read, write and
            // enter.
            EXPECT_EQ(after.value(idOf("HomeDomain", folderPath)).value("mode").toInt(), 0x41C0) << folderPath.toStdString();
            changed.insert(idOf("HomeDomain", folderPath));
        }
        // The two loops check both directions: a record outside changed is the same as before, and
        // no record turns up that is in neither set.
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!changed.contains(it.key())) {
                EXPECT_EQ(after.value(it.key()), it.value()) << it.value().value("path").toString().toStdString();
            }
        }
        for (auto it = after.begin(); it != after.end(); ++it) {
            EXPECT_TRUE(before.contains(it.key()) || changed.contains(it.key()))
                << it.value().value("path").toString().toStdString();
        }
        // changed holds eight ids: four written files, the log and three folders. sms.db, the
        // address book and the log had records before, which leaves five new ones.
        EXPECT_EQ(after.size(), before.size() + 5) << "new.bin, three folders and orphan.txt";
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).absoluteFilePath("x")));
    }
}

TEST(Merge, ReportsAQuarterPerItemOfFour)
{
    const QString folder = backuptest::copyOfBackup("plain_db", "merge-percents");
    auto manifest = openBackup(folder, false);
    QList<Item> items;
    for (int i = 0; i < 4; ++i)
        items.append(Item("HomeDomain", localFile(QString("p%1").arg(i), "x"), QString("Library/p%1").arg(i), true, false));
    const MergeRun run = runMerge(*manifest, items);
    EXPECT_EQ(run.outcome.result, jobrun::Accepted);
    // One update comes before the first item and one after each item: i * 100 / 4 for i from 0 to
    // 4.
    EXPECT_EQ(run.percents, QList<int>({0, 25, 50, 75, 100}));
    ASSERT_FALSE(run.outcome.states.isEmpty());
    EXPECT_EQ(run.outcome.states.first().status, "Transferring files...");
    EXPECT_EQ(run.outcome.states.last().text, "File: p3");
}

TEST(Merge, NoValidKeysWithClassThreeOnly)
{
    const QString folder = backuptest::copyOfBackup("encrypted_db", "merge-class3-only");
    {
        auto manifest = openBackup(folder, true);
        MBDBParser::MBDBItemMap map = MBDBParser::parse(*manifest);
        // save2File leaves out records marked this way. Indexing an unknown id would create an
        // empty record instead of failing, so the fixture has to contain this one.
        map.items[idOf("HomeDomain", "Library/SMS/sms.db")].isRemoved = true; // the only class-4 file
        MBDBParser::save2File(map.items.values(), *manifest, map.dropped);
    }
    auto manifest = openBackup(folder, true);
    MBDBParser::ProtectionClsKeyInfo class3;
    MBDBParser::ProtectionClsKeyInfo class4;
    // firstEncryptedItem needs a record of each class and throws when one is absent. class3 is
    // filled all the same, so a filled argument is no proof of success.
    EXPECT_EQ(backuptest::errorOf([&] { manifest->firstEncryptedItem(class3, class4); }),
        "BackupManifest::firstEncryptedItem, no valid keys");
    EXPECT_EQ(class3.fileKey.size(), 32);
    EXPECT_EQ(class3.protectionClass, 3);
    EXPECT_TRUE(class4.fileKey.isEmpty());

    const QJsonObject tree = backuptest::treeDigest(folder);
    // The new file asks for class 3, whose key is available, yet the merge fails: both classes are
    // needed before anything is written.
    const MergeRun run = runMerge(*manifest, {Item("HomeDomain", localFile("k", "x"), "Library/k", true, false)});
    EXPECT_EQ(run.outcome.result, jobrun::Rejected);
    EXPECT_TRUE(errorText(run).contains("BackupManifest::firstEncryptedItem, no valid keys"));
    EXPECT_EQ(backuptest::treeDigest(folder), tree);
}

TEST(Merge, RemovalListDropsRecordsByPrefixIgnoringCase)
{
    const QString folder = backuptest::copyOfBackup("plain_db", "merge-remove");
    auto manifest = openBackup(folder, false);
    // With nothing to merge, a removal list alone is a valid job. library/blobs/blob-81 is a
    // prefix of blob-8191 and blob-8192 when case is ignored, but not of blob-100000. A short
    // entry can thus drop many records.
    const MergeRun run = runMerge(*manifest, {}, {}, {Item("homedomain", QString(), "library/blobs/blob-81", false, false)});
    EXPECT_EQ(run.outcome.result, jobrun::Accepted);
    const QMap<QString, QJsonObject> after = backuptest::recordsById(backuptest::readBackup(folder));
    EXPECT_FALSE(after.contains(idOf("HomeDomain", "Library/Blobs/blob-8191")));
    EXPECT_FALSE(after.contains(idOf("HomeDomain", "Library/Blobs/blob-8192")));
    EXPECT_TRUE(after.contains(idOf("HomeDomain", "Library/Blobs/blob-100000")));
}

// --------------------------------------------------------------------------- all or nothing

struct Snapshot {
    QJsonObject tree;
    // Kept apart from tree because this copy lies in the cache, outside the backup folder. It is
    // empty when the manifest is not encrypted.
    QByteArray plainCopy;
};

Snapshot snapshot(const QString& folder, const BackupManifest& manifest)
{
    return {backuptest::treeDigest(folder),
        manifest.decryptedManifestPath.isEmpty() ? QByteArray() : backuptest::fileBytes(manifest.decryptedManifestPath)};
}

// The order matters: the step names expected in the next test follow it. The items cover a new
// file in a new folder and two replaced records.
QList<Item> allOrNothingItems()
{
    return {
        Item("HomeDomain", localFile("aon-new", "new file"), "Library/Fresh/new.txt", false, true),
        Item("HomeDomain", localFile("aon-sms", QByteArray(5000, 'q')), "Library/SMS/sms.db", true, true),
        Item("HomeDomain", localFile("aon-blob", "blob"), "Library/Blobs/blob-8192", true, false),
    };
}

// The hook is global and its lambdas refer to locals of the test. A failed ASSERT returns past the
// explicit resets, so this destructor keeps a later run from calling a dead lambda.
struct StepHookGuard {
    ~StepHookGuard() { g_setBackupWriteStepHook({}); }
};

// A clean run first records the names of the write steps. The job is then repeated on a new copy
// for each step with that step failing, for cancels at different updates, and once with the
// manifest touched from outside.
TEST(MergeAllOrNothing, EveryStepFailingOrACancelLeavesTheBackupAsItWas)
{
    for (const char* name : {"encrypted_db", "plain_mbdb", "encrypted_mbdb"}) {
        SCOPED_TRACE(name);
        const bool encrypted = QString(name).startsWith("encrypted");
        StepHookGuard guard;

        QStringList steps;
        {
            const QString folder = backuptest::copyOfBackup(name, QString("aon-clean-%1").arg(name));
            auto manifest = openBackup(folder, encrypted);
            g_setBackupWriteStepHook([&](const QString& step) { steps.append(step); });
            const MergeRun clean = runMerge(*manifest, allOrNothingItems());
            g_setBackupWriteStepHook({});
            ASSERT_EQ(clean.outcome.result, jobrun::Accepted) << errorText(clean).toStdString();
        }
        // Staging and the new manifest come before the first commit; the manifest is committed
        // after the files and the plain copy last. That makes 8 steps, or 9 for encrypted_db,
        // whose manifest is encrypted.
        QStringList expectedSteps {"stage Library/Fresh/new.txt", "stage Library/SMS/sms.db",
            "stage Library/Blobs/blob-8192", "manifest", "commit Library/Fresh/new.txt", "commit Library/SMS/sms.db",
            "commit Library/Blobs/blob-8192"};
        expectedSteps << (QString(name).endsWith("mbdb") ? "commit Manifest.mbdb" : "commit Manifest.db");
        if (QString(name) == "encrypted_db")
            expectedSteps << "commit plain copy";
        EXPECT_EQ(steps, expectedSteps);

        int n = 0;
        for (const QString& failing : std::as_const(steps)) {
            SCOPED_TRACE(failing.toStdString());
            const QString folder = backuptest::copyOfBackup(name, QString("aon-%1-%2").arg(name).arg(n++));
            auto manifest = openBackup(folder, encrypted);
            const Snapshot before = snapshot(folder, *manifest);
            // The throw stands for an I/O error at that step. When the commit of blob-8192 fails,
            // the two files before it have already been committed, so the trees match only if
            // those are put back.
            g_setBackupWriteStepHook([&](const QString& step) {
                if (step == failing)
                    throw std::runtime_error("disk full");
            });
            const MergeRun run = runMerge(*manifest, allOrNothingItems());
            g_setBackupWriteStepHook({});
            EXPECT_EQ(run.outcome.result, jobrun::Rejected);
            EXPECT_TRUE(errorText(run).contains("disk full"));
            const Snapshot after = snapshot(folder, *manifest);
            EXPECT_EQ(after.tree, before.tree);
            EXPECT_EQ(after.plainCopy, before.plainCopy);
        }

        for (int cancelAt = 0; cancelAt < 3; ++cancelAt) {
            SCOPED_TRACE(cancelAt);
            const QString folder = backuptest::copyOfBackup(name, QString("aon-cancel-%1-%2").arg(name).arg(cancelAt));
            auto manifest = openBackup(folder, encrypted);
            const Snapshot before = snapshot(folder, *manifest);
            int updates = 0;
            const MergeRun run = runMerge(*manifest, allOrNothingItems(),
                [&](jobrun::RecordingJobReport& report, const JobProgress&) {
                    // The counter is compared before it grows, so cancelAt 0 cancels at the first
                    // update. Later values let the job get further before it has to stop.
                    if (updates++ == cancelAt)
                        report.cancelNow();
                });
            EXPECT_EQ(run.outcome.result, jobrun::Rejected);
            // A cancel ends as Rejected just like a failure, but without a message box.
            EXPECT_TRUE(run.outcome.boxes.isEmpty());
            const Snapshot after = snapshot(folder, *manifest);
            EXPECT_EQ(after.tree, before.tree);
            EXPECT_EQ(after.plainCopy, before.plainCopy);
        }

        // iTunes or Finder writing the manifest while the job runs.
        const QString folder = backuptest::copyOfBackup(name, QString("aon-touched-%1").arg(name));
        auto manifest = openBackup(folder, encrypted);
        const Snapshot before = snapshot(folder, *manifest);
        const QString manifestName = QString(name).endsWith("mbdb") ? "Manifest.mbdb" : "Manifest.db";
        const QDateTime touchedAt = QDateTime::fromSecsSinceEpoch(1234567890);
        // Acts at the manifest step, after staging and before the first commit. Only the
        // modification time changes, not the content, so the time alone has to be enough for the
        // job to notice. setFileTime needs the file to be open.
        g_setBackupWriteStepHook([&](const QString& step) {
            if (step != "manifest")
                return;
            QFile file(folder + "/" + manifestName);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(touchedAt, QFileDevice::FileModificationTime));
        });
        const MergeRun run = runMerge(*manifest, allOrNothingItems());
        g_setBackupWriteStepHook({});
        EXPECT_EQ(run.outcome.result, jobrun::Rejected);
        EXPECT_TRUE(errorText(run).contains("changed while the program was writing")) << errorText(run).toStdString();
        // The job must not undo the outside change, so the expected tree is the old one with the
        // new time. The second field of an entry is the modification time in nanoseconds:
        // 1234567890 seconds become 1234567890000000000.
        QJsonObject expectedTree = before.tree;
        QStringList parts = expectedTree.value(manifestName).toString().split(' ');
        parts[1] = "1234567890000000000";
        expectedTree[manifestName] = parts.join(' ');
        const Snapshot after = snapshot(folder, *manifest);
        EXPECT_EQ(after.tree, expectedTree);
        EXPECT_EQ(after.plainCopy, before.plainCopy);
    }
}

// Unlike ../x, which is counted as refused while other items go through, a parent that names a
// file ends the job with an error. first.txt is valid and comes first, yet it must not stay in the
// backup either.
TEST(MergeAllOrNothing, AParentThatIsAFileFailsTheWholeMerge)
{
    const QString folder = backuptest::copyOfBackup("plain_db", "aon-parent-file");
    auto manifest = openBackup(folder, false);
    const QJsonObject tree = backuptest::treeDigest(folder);
    const MergeRun run = runMerge(*manifest,
        {Item("HomeDomain", localFile("first", "first"), "Library/first.txt", true, false),
            Item("HomeDomain", localFile("inner", "x"), "Library/SMS/sms.db/inner", true, false)});
    EXPECT_EQ(run.outcome.result, jobrun::Rejected);
    EXPECT_TRUE(errorText(run).contains("\"Library/SMS/sms.db\" is not a folder.")) << errorText(run).toStdString();
    EXPECT_EQ(backuptest::treeDigest(folder), tree);
}

// This backup can be opened, but a merge into it is refused. The item itself is ordinary, so the
// refusal comes from the state of the database and not from the request.
TEST(MergeAllOrNothing, AManifestDbInUseIsRefused)
{
    const QString folder = backuptest::copyOfBackup("plain_db_wal", "aon-wal");
    auto manifest = openBackup(folder, false);
    const QJsonObject tree = backuptest::treeDigest(folder);
    const MergeRun run = runMerge(*manifest, {Item("HomeDomain", localFile("w", "x"), "Library/w.txt", true, false)});
    EXPECT_EQ(run.outcome.result, jobrun::Rejected);
    EXPECT_TRUE(errorText(run).contains("is in use"));
    EXPECT_EQ(backuptest::treeDigest(folder), tree);
}

}
