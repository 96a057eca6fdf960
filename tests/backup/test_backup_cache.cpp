// The cache job, reporting into a recording of what its progress dialog would have shown, on the
// generated backups (plain and encrypted, Manifest.mbdb and Manifest.db) and on small
// Manifest.mbdb backups built here for single cases. What the cache manifest holds is read back
// with the `sqlite3` command.
#include "BackupManifest.h"
#include "BackupTestSupport.h"
#include "ITunesCacheSMSThread.h"
#include "JobRecording.h"
#include "JobTestLog.h"
#include "MBDBParser.h"
#include "TestEnv.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using backuptest::MbdbRecord;

namespace {
// The trailing slash lets a phone path be appended directly, as in cache + "/" + kRelay +
// "Library/SMS/sms.db"; the missing leading slash is supplied by the callers.
const QString kRelay = QStringLiteral("file-relay/var/mobile/");
// In octal this is 040755: the directory type bits 0x4000 plus the permissions 0755. The type bits
// are what make a record a folder.
constexpr quint16 kFolderMode = 0x41ED;

// A snapshot of the job and its report, which are both destroyed before the caller looks at it.
// The counters start at -1 so that a value that was not filled in cannot pass for a run that
// copied 0 files.
struct CacheRun {
    int result = -1;
    bool cancelled = false;
    int copied = -1;
    QString cache;
    QList<jobrun::ReportedBox> boxes;
    QList<JobProgress> states;
    QStringList texts;
};

// Runs the cache job the way the program does: report, thread, start, wait, destroy.
// `whileRunning` runs in the test's thread between the start and the wait.
CacheRun runCache(BackupManifest& backup, const QString& cacheFolder = {},
    const std::function<void(jobrun::RecordingJobReport&)>& whileRunning = {})
{
    // The inner block ends the lifetimes before the function returns. The job is declared after
    // the report it refers to, so it is destroyed first, and the tests examine the cache folder
    // after the job's destructor has done its work.
    CacheRun run;
    {
        jobrun::RecordingJobReport report{QString()};
        // An empty folder name selects the constructor without a folder, where the job takes the
        // backup's own cache folder. A name given by the test selects the one that takes a QDir.
        auto job = cacheFolder.isEmpty() ? std::make_unique<ITunesCacheSMSThread>(backup, report)
                                         : std::make_unique<ITunesCacheSMSThread>(backup, QDir(cacheFolder), report);
        job->start();
        // An ASSERT that fails inside the callback returns from the callback alone; the wait below
        // still happens.
        if (whileRunning)
            whileRunning(report);
        // The wait is bounded so that a stuck job fails the test after 20 seconds. The results are
        // read after it, when the job's thread has normally finished and no longer changes them.
        EXPECT_TRUE(job->wait(20000));
        run.result = report.ending();
        run.cancelled = report.cancelled;
        run.copied = job->copiedFiles();
        run.cache = job->cacheDir().absolutePath();
        run.boxes = report.shownBoxes();
        run.states = report.shownStates();
        run.texts = report.shownTexts();
    }
    return run;
}

// Returns a new object, so the manifest is read from disk again. Tests that rewrite a backup
// between two runs have to open it again to see the new records.
std::unique_ptr<BackupManifest> openBackup(const QString& folder, const QString& password = {})
{
    auto backup = std::make_unique<BackupManifest>(folder);
    backup->readManifestInfo();
    // The password is set after the summary was read and before the records are parsed. Plain
    // backups come with an empty password and skip the step.
    if (!password.isEmpty()) {
        EXPECT_TRUE(backup->setPasscodeNoUIThrow(password));
    }
    backup->parseInfo();
    return backup;
}

// Gives one "file_name|last_date" line per row in the default output of `sqlite3`, ordered by file
// name. Trimming drops the final newline, so the text can be compared with lines joined by "\n".
QString manifestRows(const QString& cache)
{
    return QString::fromUtf8(backuptest::run("sqlite3",
                                 {cache + "/manifest.db", "select file_name, last_date from manifest order by 1"}))
        .trimmed();
}

// The name a backed-up file is stored under, and also the file_name of its row in the cache
// manifest.
QString fileId(const QString& domain, const QString& path)
{
    return MBDBParser::getFileHashName(domain, path);
}

// Gives the permission bits, or -1 when the path cannot be examined, so a missing folder fails a
// comparison with 0700 and is not taken for mode 0.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Read with stat: QFileInfo gives -3600 for a time of 0 in the tests' zone (Europe/Berlin).
qint64 mtimeOf(const QString& path)
{
    // A file that is missing gives -1, which keeps it apart from the valid time 0 that one of the
    // tests stores.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

// The fingerprint of the files below the folder, without the folders (whose times change
// whenever a file in them is replaced).
QMap<QString, QString> filePrints(const QString& folder)
{
    QMap<QString, QString> prints = backuptest::fingerprint(folder);
    // Folder keys end with a slash, which is what the filter goes by.
    prints.removeIf([](const auto& entry) { return entry.key().endsWith('/'); });
    return prints;
}

// Every file below the folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and System bring in dot files, pipes and dangling links, so an odd leftover shows up
    // in the comparisons too. Links to folders are not entered.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, and the callers compare with fixed lists.
    files.sort();
    return files;
}

// A folder exists purely as a record: writeBackup needs no contents for it.
MbdbRecord folderRecord(const QByteArray& path)
{
    MbdbRecord record;
    record.domain = "HomeDomain";
    record.path = path;
    record.mode = kFolderMode;
    return record;
}

// The calls in these tests leave the size at 0 even where the contents are longer, such as the 8
// bytes of "messages", so what the job copies must not depend on the recorded size.
MbdbRecord fileRecord(const QByteArray& path, int lastModified, qint64 size = 0)
{
    MbdbRecord record;
    record.domain = "HomeDomain";
    record.path = path;
    record.lastModified = lastModified;
    record.size = size;
    return record;
}

// A plain Manifest.mbdb backup of the records, each file's contents given by its path.
QString writeBackup(const QString& name, const QList<MbdbRecord>& records, const QMap<QByteArray, QByteArray>& contents)
{
    // Contents are stored under the id for HomeDomain, so a record of another domain would find no
    // file here. A record whose path has no entry in `contents` becomes one whose backed-up file
    // is missing.
    QMap<QString, QByteArray> byId;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        byId.insert(fileId("HomeDomain", QString::fromUtf8(it.key())), it.value());
    return backuptest::writeMbdbBackup(name, records, byId);
}

class BackupCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { jobtest::CatalogueEnvironment::install(); }
    static void TearDownTestSuite() { jobtest::CatalogueEnvironment::remove(); }
    // Clears a value inherited from the shell before each test, so the outcome does not depend on
    // the environment the tests were started in.
    void SetUp() override { qunsetenv("LARKSPINDLE_WEB_HOST"); }
};
}

TEST_F(BackupCacheTest, FirstRunCachesTheMessageFilesDecryptedAtTheirPhonePathsAndASecondRunCopiesNothing)
{
    // The message database (HomeDomain) and an attachment (MediaDomain) lie below Library/SMS.
    struct Cached {
        const char* domain;
        const char* path;
    };
    const Cached cached[] = {
        {"HomeDomain", "Library/SMS/sms.db"},
        {"MediaDomain", "Library/SMS/Attachments/0a/IMG_0001.JPG"},
    };
    // The same expectations hold for the five variants; the trace names the one that failed.
    for (const char* name : {"plain_mbdb", "plain_db", "plain_db_wal", "encrypted_db", "encrypted_mbdb"}) {
        SCOPED_TRACE(name);
        const QJsonObject expected = backuptest::expectedBackup(name);
        const QString folder = backuptest::backupFolder(name);
        // Taken before the backup is opened, so the comparison at the end covers the opening and
        // parsing as well as the two runs.
        const QMap<QString, QString> before = backuptest::fingerprint(folder);
        // A value absent from the JSON object reads as an empty string, which openBackup takes as
        // "no password".
        const auto backup = openBackup(folder, expected.value("password").toString());

        const CacheRun first = runCache(*backup);
        EXPECT_EQ(first.result, jobrun::Accepted);
        EXPECT_FALSE(first.cancelled);
        EXPECT_TRUE(first.boxes.isEmpty());
        EXPECT_EQ(first.copied, 2);
        EXPECT_EQ(first.cache, g_dataSaveDir().absoluteFilePath("itunes_cache/" + backup->dirPathMd5()));
        // The three parts of the state are compared as a whole. It may come anywhere in the run,
        // as the order of the states is not checked here.
        EXPECT_TRUE(first.states.contains(JobProgress{"Loading iTunes backup...", 99, "Progress:99%"}));
        for (const char* text : {"Saving SMS...", "Saving sms.db...", "Saving Attachments...", "Saving IMG_0001.JPG..."})
            EXPECT_TRUE(first.texts.contains(text)) << text;

        QStringList rows;
        for (const Cached& c : cached) {
            const QString path = first.cache + "/" + kRelay + c.path;
            // Stays empty if no record matches. The expected checksum is then empty too and cannot
            // equal the 40 hex digits computed from the file, so a wrong path in the table fails
            // instead of passing unnoticed.
            QJsonObject record;
            for (const QJsonValue& r : expected.value("records").toArray()) {
                if (r["domain"] == c.domain && r["path"] == c.path)
                    record = r.toObject();
            }
            EXPECT_EQ(QString::fromLatin1(backuptest::sha1(backuptest::fileBytes(path)).toHex()),
                record["contents_sha1"].toString())
                << c.path;
            // The copy carries the time of the record, not the time at which it was made.
            EXPECT_EQ(mtimeOf(path), record["mtime"].toInt()) << c.path;
            // Built in the form `sqlite3` prints, id and time with a bar between them.
            rows.append(record["file_id"].toString() + "|" + QString::number(record["mtime"].toInt()));
        }
        // The rows were collected in the order of the table, while the query sorts by file name.
        // The ids are hex digits of equal length, so sorting whole lines gives the same order.
        rows.sort();
        EXPECT_EQ(manifestRows(first.cache), rows.join("\n"));
        EXPECT_EQ(QDir(first.cache + "/" + kRelay + "Library").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"SMS"})
            << "nothing but the message and address-book folders";
        // The empty name stands for the cache folder itself. Folders at several depths are checked
        // because each one made on the way must be closed to other users, not just the last.
        for (const QString& made : {QString(), QString("file-relay"), kRelay + "Library", kRelay + "Library/SMS",
                 kRelay + "Library/SMS/Attachments/0a"})
            EXPECT_EQ(modeOf(first.cache + "/" + made), 0700) << made.toStdString();

        // Limited to file-relay, so the cache manifest beside it may be written again without
        // failing the comparison.
        const QMap<QString, QString> cacheAfterFirst = backuptest::fingerprint(first.cache + "/file-relay");
        // Reuses the same backup object and its tree: a run must leave both fit for another run.
        const CacheRun second = runCache(*backup);
        EXPECT_EQ(second.result, jobrun::Accepted);
        EXPECT_EQ(second.copied, 0);
        EXPECT_EQ(second.texts, first.texts) << "the whole tree is walked and every node shown again";
        EXPECT_EQ(backuptest::fingerprint(first.cache + "/file-relay"), cacheAfterFirst);
        EXPECT_EQ(backuptest::fingerprint(folder), before) << "reading a backup never changes it";
    }
}

TEST_F(BackupCacheTest, OnlyFilesWhoseRecordTimeChangedOrWhoseCopyIsGoneAreCopiedAgain)
{
    // The order matters further down, where the message database is changed by its index. Notes
    // lies outside the two folders that are cached, and is there to be left out.
    const QList<MbdbRecord> records = {
        folderRecord("Library"),
        folderRecord("Library/SMS"),
        fileRecord("Library/SMS/sms.db", 1600000000),
        fileRecord("Library/SMS/zero.db", 0), // a time of 0 is stored like any other
        fileRecord("Library/SMS/missing.db", 1600000000), // its backed-up file is missing
        folderRecord("Library/AddressBook"),
        fileRecord("Library/AddressBook/AddressBook.sqlitedb", 1600000001),
        fileRecord("Library/AddressBook/AddressBookImages.sqlitedb", 1600000002),
        folderRecord("Library/Notes"),
        fileRecord("Library/Notes/notes.sqlite", 1600000003),
    };
    QMap<QByteArray, QByteArray> contents = {
        {"Library/SMS/sms.db", "messages, first"},
        {"Library/SMS/zero.db", "zero"},
        {"Library/AddressBook/AddressBook.sqlitedb", "people"},
        {"Library/AddressBook/AddressBookImages.sqlitedb", "faces"},
        {"Library/Notes/notes.sqlite", "notes"},
    };
    const QString folder = writeBackup("bk-times", records, contents);
    // A copy without a row (left by a cache whose manifest was lost) is no proof of being up to
    // date, even where the record's time is 0.
    const auto backup = openBackup(folder);
    // Computed before the first run because the stale copy has to be in place when that run
    // starts.
    const QString cache = g_dataSaveDir().absoluteFilePath("itunes_cache/" + backup->dirPathMd5());
    backuptest::writeFile(cache + "/" + kRelay + "Library/SMS/zero.db", "stale");

    const CacheRun first = runCache(*backup);
    EXPECT_EQ(first.result, jobrun::Accepted);
    // Counts sms.db, zero.db and the two address-book files. The missing file is skipped without
    // failing the run, and the notes are not considered.
    EXPECT_EQ(first.copied, 4);
    const QString library = first.cache + "/" + kRelay + "Library/";
    EXPECT_EQ(filesBelow(library),
        (QStringList{"AddressBook/AddressBook.sqlitedb", "AddressBook/AddressBookImages.sqlitedb", "SMS/sms.db",
            "SMS/zero.db"}));
    // The stale text was replaced: a job that took a missing row for a stored time of 0 would have
    // kept it.
    EXPECT_EQ(backuptest::fileBytes(library + "SMS/zero.db"), "zero");
    EXPECT_EQ(mtimeOf(library + "SMS/zero.db"), 0);
    const QString rowsAfterFirst = manifestRows(first.cache);
    EXPECT_TRUE(rowsAfterFirst.contains(fileId("HomeDomain", "Library/SMS/zero.db") + "|0"));
    EXPECT_FALSE(rowsAfterFirst.contains(fileId("HomeDomain", "Library/SMS/missing.db"))) << "a skipped file has no row";

    // A newly opened backup copies nothing, so what counts as up to date comes from the cache on
    // disk and not from the memory of the earlier object.
    EXPECT_EQ(runCache(*openBackup(folder)).copied, 0);

    // The phone changed its message database.
    QList<MbdbRecord> changed = records;
    // Index 2 is sms.db, after the two folder records. A record inserted ahead of it would shift
    // this to another file.
    changed[2].lastModified = 1600000100;
    contents["Library/SMS/sms.db"] = "messages, second";
    // The same name puts the new state into the same folder, so the next run meets the cache built
    // above and not an empty one.
    writeBackup("bk-times", changed, contents);
    // Taken before the third run, with the one file that is expected to change removed from both
    // sides.
    QMap<QString, QString> others = filePrints(library);
    others.remove("SMS/sms.db");
    const CacheRun third = runCache(*openBackup(folder));
    EXPECT_EQ(third.copied, 1);
    EXPECT_EQ(backuptest::fileBytes(library + "SMS/sms.db"), "messages, second");
    EXPECT_EQ(mtimeOf(library + "SMS/sms.db"), 1600000100);
    QMap<QString, QString> othersAfter = filePrints(library);
    othersAfter.remove("SMS/sms.db");
    EXPECT_EQ(othersAfter, others) << "the files that did not change were not written";
    // The row has to take the new time along with the copy. With the old time left in it, the
    // following run would copy the file once more instead of giving 0.
    EXPECT_TRUE(manifestRows(first.cache).contains(fileId("HomeDomain", "Library/SMS/sms.db") + "|1600000100"));
    EXPECT_EQ(runCache(*openBackup(folder)).copied, 0);

    // A copy that is gone from the cache is made again, though its record did not change.
    ASSERT_TRUE(QFile::remove(library + "AddressBook/AddressBook.sqlitedb"));
    EXPECT_EQ(runCache(*openBackup(folder)).copied, 1);
    EXPECT_EQ(backuptest::fileBytes(library + "AddressBook/AddressBook.sqlitedb"), "people");
}

TEST_F(BackupCacheTest, FoldersInOtherLetterCaseAreFoundAndKeepTheirNames)
{
    // No folder here has the usual spelling, so an exact comparison of names would end with the
    // error for a missing message folder.
    const QString folder = writeBackup("bk-case",
        {folderRecord("library"), folderRecord("library/Sms"), fileRecord("library/Sms/sms.db", 1600000000),
            folderRecord("library/addressBOOK"), fileRecord("library/addressBOOK/AddressBook.sqlitedb", 1600000000)},
        {{"library/Sms/sms.db", "messages"}, {"library/addressBOOK/AddressBook.sqlitedb", "people"}});
    const CacheRun run = runCache(*openBackup(folder));
    EXPECT_EQ(run.result, jobrun::Accepted);
    EXPECT_EQ(run.copied, 2);
    // The top folder is looked up as "Library" although its record says "library". Where the file
    // system tells case apart, this means the job writes that one name in its fixed form, while
    // the names below keep the spelling of their records.
    EXPECT_EQ(filesBelow(run.cache + "/" + kRelay + "Library"),
        (QStringList{"Sms/sms.db", "addressBOOK/AddressBook.sqlitedb"}));
}

TEST_F(BackupCacheTest, ABackupWithoutMessageFolderGivesTheErrorAndLeavesTheCacheAsItWas)
{
    struct Case {
        const char* what;
        QList<MbdbRecord> records;
    };
    // An address book alone is not enough, and neither is a file called sms.db or a folder called
    // SMS in another place: the folder has to be SMS directly below Library.
    const Case cases[] = {
        {"no Library/SMS", {folderRecord("Library"), folderRecord("Library/AddressBook"),
                               fileRecord("Library/AddressBook/AddressBook.sqlitedb", 1600000000)}},
        {"no Library", {folderRecord("Documents"), fileRecord("Documents/sms.db", 1600000000)}},
        {"SMS outside Library", {folderRecord("SMS"), fileRecord("SMS/sms.db", 1600000000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No contents are given, so none of the records has a backed-up file. The cases share one
        // name and therefore one folder and one cache.
        const QString folder = writeBackup("bk-no-sms", c.records, {});
        const auto backup = openBackup(folder);
        // What an earlier run of another state of the backup left.
        const QString cache = g_dataSaveDir().absoluteFilePath("itunes_cache/" + backup->dirPathMd5());
        // This text is no SQLite database. An unchanged fingerprint therefore shows that the job
        // gave up before it replaced or removed the manifest.
        backuptest::writeFile(cache + "/manifest.db", "earlier manifest");
        backuptest::writeFile(cache + "/" + kRelay + "Library/SMS/sms.db", "earlier messages");
        const QMap<QString, QString> before = backuptest::fingerprint(cache);

        const CacheRun run = runCache(*backup);
        EXPECT_EQ(run.result, jobrun::Rejected);
        ASSERT_EQ(run.boxes.size(), 1);
        EXPECT_EQ(run.boxes[0].icon, jobrun::Critical);
        EXPECT_TRUE(run.boxes[0].text.contains("Found no message database file in this iTunes backup."))
            << run.boxes[0].text.toStdString();
        EXPECT_EQ(backuptest::fingerprint(cache), before);
    }
}

TEST_F(BackupCacheTest, ACancelMidwayRemovesTheCopiesAndTheManifestButKeepsTheDeviceFiles)
{
    // a.db comes before b.pipe both in the list and in the alphabet, so one copy is complete when
    // the job reaches the pipe, and sms.db is still to come.
    const QList<MbdbRecord> records = {folderRecord("Library"), folderRecord("Library/SMS"),
        fileRecord("Library/SMS/a.db", 1600000000), fileRecord("Library/SMS/b.pipe", 1600000000),
        fileRecord("Library/SMS/sms.db", 1600000000)};
    const QMap<QByteArray, QByteArray> contents
        = {{"Library/SMS/a.db", "a"}, {"Library/SMS/b.pipe", "b"}, {"Library/SMS/sms.db", "messages"}};
    const QString folder = writeBackup("bk-cancel", records, contents);
    // A device cache with the files of the message store beside the job's own.
    const QString cache = g_dataSaveDir().absoluteFilePath("ios_cache/cancel-udid");
    backuptest::writeFile(cache + "/recycle.db", "salvaged messages");
    backuptest::writeFile(cache + "/ct-phone.db", "contact index");
    // Fills the cache first, so the cancelled run below works on existing copies and an existing
    // manifest.
    EXPECT_EQ(runCache(*openBackup(folder), cache).copied, 3);

    // The phone changed every file; the copy of b.pipe will block in the middle of the run until
    // the test writes into it, so the cancel lands while the job is copying.
    QList<MbdbRecord> changed = records;
    // With the old times the rows would count as up to date and the job would never open the pipe.
    for (MbdbRecord& record : changed)
        record.lastModified += 10;
    writeBackup("bk-cancel", changed, contents);
    // This kind of backup keeps its files directly in the backup folder, under their ids.
    const QString pipe = folder + "/" + fileId("HomeDomain", "Library/SMS/b.pipe");
    ASSERT_TRUE(QFile::remove(pipe));
    // mkfifo fails on a path that exists, hence the removal before it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    const CacheRun run = runCache(
        *openBackup(folder), cache,
        [&](jobrun::RecordingJobReport& report) {
            // Waits (bounded) for the job to open the pipe, cancels while it copies, then lets
            // that one copy finish.
            QDeadlineTimer deadline(10000);
            int fd = -1;
            while (fd < 0 && !deadline.hasExpired()) {
                // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open
                // for reading. A descriptor is therefore proof that the job has begun this copy.
                fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    QThread::msleep(5);
            }
            ASSERT_GE(fd, 0);
            // The cancel has to come before the write. The job is held in its read until then;
            // with the order reversed it could finish the pipe and the rest before the cancel was
            // set.
            report.cancelNow();
            // Two bytes fit into the pipe at once, so this does not block. Closing the descriptor
            // afterwards gives the job its end of file.
            EXPECT_EQ(::write(fd, "b2", 2), 2);
            ::close(fd);
        });
    EXPECT_EQ(run.result, jobrun::Rejected);
    EXPECT_TRUE(run.cancelled);
    EXPECT_TRUE(run.boxes.isEmpty()) << "nothing after the cancel";
    // Confirms that the cancel came during the copying and not before the job had reached the
    // pipe.
    EXPECT_TRUE(run.texts.contains("Saving b.pipe..."));

    // The job object is gone: nothing was committed, nothing made again.
    EXPECT_FALSE(QFileInfo::exists(cache + "/file-relay"));
    // The manifest goes together with the copies. file-relay also held those of the first,
    // completed run, so a cancel costs the whole cache and not just the part written since the
    // start.
    EXPECT_FALSE(QFileInfo::exists(cache + "/manifest.db"));
    EXPECT_EQ(backuptest::fileBytes(cache + "/recycle.db"), "salvaged messages");
    EXPECT_EQ(backuptest::fileBytes(cache + "/ct-phone.db"), "contact index");

    // The next run starts from nothing.
    ASSERT_TRUE(QFile::remove(pipe));
    // The pipe had to be removed first, because opening it for writing without a reader would
    // block the test.
    backuptest::writeFile(pipe, "b");
    EXPECT_EQ(runCache(*openBackup(folder), cache).copied, 3);
}

TEST_F(BackupCacheTest, AFailedCopyRemovesTheCopiesAndTheManifestButNotTheBackupsOwnFiles)
{
    // Works on a copy, because the test damages a file that the generated backup needs for other
    // tests.
    const QString folder = backuptest::copyOfBackup("encrypted_db", "bk-damaged-file");
    const QString password = backuptest::expected().value("password").toString();
    // The attachment comes after sms.db: sms.db is copied, then the attachment does not decrypt.
    const QString attachment
        = MBDBParser::getBKFilePath(QDir(folder), fileId("MediaDomain", "Library/SMS/Attachments/0a/IMG_0001.JPG"), false);
    // 20 bytes are one cipher block of 16 and 4 left over. CBC data must be whole blocks, so the
    // decryption fails at its end, after the job has already started on the file.
    backuptest::writeFile(attachment, backuptest::fileBytes(attachment).left(20));
    const auto backup = openBackup(folder, password);
    // This is the folder the job picks by itself when none is given, as the comparison after the
    // run confirms.
    const QString cache = backup->cacheFolderThrow();
    backuptest::writeFile(cache + "/recycle.db", "salvaged messages");

    // Has to exist before the run to record its lines.
    jobtest::LogRecorder log;
    const CacheRun run = runCache(*backup);
    EXPECT_EQ(run.result, jobrun::Rejected);
    // A failed copy marks the report as cancelled as well, so this flag alone does not tell a
    // failure from a cancel by the user. The box does: a cancel shows none.
    EXPECT_TRUE(run.cancelled);
    // Counts the copy of sms.db, although the cleanup has removed it again by now.
    EXPECT_EQ(run.copied, 1);
    ASSERT_EQ(run.boxes.size(), 1);
    EXPECT_EQ(run.boxes[0].icon, jobrun::Critical);
    EXPECT_TRUE(run.boxes[0].text.contains("BackupManifest::decryptFile: decrypt failed.")) << run.boxes[0].text.toStdString();
    EXPECT_FALSE(run.boxes[0].text.contains(password));
    for (const QString& line : log.all())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();

    EXPECT_EQ(run.cache, cache);
    // The backup object keeps its decrypted manifest in the same folder, so the cleanup has to
    // remove its own entries by name and must not empty the folder.
    EXPECT_FALSE(QFileInfo::exists(cache + "/file-relay"));
    EXPECT_FALSE(QFileInfo::exists(cache + "/manifest.db"));
    EXPECT_TRUE(QFileInfo::exists(cache + "/Manifest-decrypted.db")) << "the backup object's plain manifest stays";
    EXPECT_EQ(backuptest::fileBytes(cache + "/recycle.db"), "salvaged messages");
}

TEST_F(BackupCacheTest, HostileNamesNeverWriteOutsideTheCacheFolder)
{
    // Names that climb, from the manifest: the tree takes none of them.
    const QString folder = writeBackup("bk-hostile",
        {folderRecord("Library"), folderRecord("Library/SMS"), fileRecord("Library/SMS/sms.db", 1600000000),
            fileRecord("Library/SMS/../../../../../../../../escape-a.txt", 1600000000),
            fileRecord("Library/SMS/..", 1600000000), fileRecord("Library/SMS/x\\..\\..\\escape-b.txt", 1600000000)},
        {{"Library/SMS/sms.db", "messages"}, {"Library/SMS/../../../../../../../../escape-a.txt", "a"},
            {"Library/SMS/..", "dots"}, {"Library/SMS/x\\..\\..\\escape-b.txt", "b"}});
    const auto backup = openBackup(folder);

    // And nodes whose names become ".." only once cleaned for the file system, put into the
    // tree by hand: a chain of them would climb one folder per level.
    BackupManifest::_FileNode* sms = nullptr;
    // Looks one level below the top folders for the message folder. The assertion after the loop
    // guards the pointer, which the rest of the test uses.
    for (BackupManifest::_FileNode* library : backup->root.children) {
        for (BackupManifest::_FileNode* child : library->children)
            sms = child->name == "SMS" ? child : sms;
    }
    ASSERT_NE(sms, nullptr);
    MBDBParser::_MBDBItem folderItem;
    // The directory type bits alone are enough to make the node a folder.
    folderItem.mode = 0x4000;
    BackupManifest::_FileNode* parent = sms;
    // Ten levels lead out of everything the test sets up: from SMS, five steps reach the cache
    // folder, nine reach `outer`, and the tenth lies above it.
    for (int level = 0; level < 10; ++level) {
        // The constructor gets the parent, and the node is appended to the parent's children as
        // well; the job's walk goes down through the children.
        auto* climbing = new BackupManifest::_FileNode(parent, folderItem, ".:.");
        parent->children.append(climbing);
        parent = climbing;
    }
    // sms.db is still the first child, as the climbing folders were appended after it. Its item is
    // borrowed so that the planted files have something to copy; with a missing source they would
    // be skipped and the test would prove nothing.
    MBDBParser::_MBDBItem fileItem = sms->children.first()->item; // sms.db, whose backed-up file exists
    parent->children.append(new BackupManifest::_FileNode(parent, fileItem, "escape-c.txt"));
    sms->children.append(new BackupManifest::_FileNode(sms, fileItem, "..\t"));

    const QString outer = testenv::freshDir("hostile-outer");
    // Four folders lie between `outer` and the cache's contents, so a name that climbs just a few
    // steps still lands where the check for outside files sees it.
    const QString cache = outer + "/a/b/c/cache";
    const CacheRun run = runCache(*backup, cache);
    EXPECT_EQ(run.result, jobrun::Accepted);

    QStringList escaped;
    // Searches the whole test home, because a climb of ten levels ends above `outer`, where the
    // second check does not look.
    QDirIterator it(testenv::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith("escape") && !path.startsWith(cache + "/"))
            escaped.append(path);
    }
    EXPECT_TRUE(escaped.isEmpty()) << escaped.join(", ").toStdString();
    const QStringList outside = [&] {
        QStringList files = filesBelow(outer);
        // What remains are the files beside the cache folder, of which there must be none.
        files.removeIf([](const QString& f) { return f.startsWith("a/b/c/cache/"); });
        return files;
    }();
    EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
    // Backslashes are no separators: that name is cleaned into an ordinary one.
    EXPECT_EQ(filesBelow(cache + "/" + kRelay + "Library"), (QStringList{"SMS/sms.db", "SMS/x....escape-b.txt"}));
}

namespace {
// The warnings of the log that contain the text.
QStringList warningsWith(jobtest::LogRecorder& log, const QString& text)
{
    // Lines are chosen by their text alone; their severity is not examined.
    QStringList found = log.all();
    found.removeIf([&](const QString& line) { return !line.contains(text); });
    return found;
}
}

TEST_F(BackupCacheTest, ARecordThatCannotBeCopiedItselfIsSkippedAndTheRestIsCached)
{
    // A name too long for the file system (more than 255 bytes), one exactly at the limit, and a
    // backed-up file that is a link to a file outside the backup.
    const QByteArray tooLong = "Library/SMS/" + QByteArray(300, 'n');
    // The limit applies to one name in bytes, not to the path, and an ASCII letter is one byte.
    // "k" also sorts before "sms.db", as the list below expects.
    const QByteArray atLimit = "Library/SMS/" + QByteArray(255, 'k');
    const QString sentinel = testenv::freshDir("outside") + "/sentinel";
    backuptest::writeFile(sentinel, "secret of the computer");
    const QString folder = writeBackup("bk-bad-records",
        {folderRecord("Library"), folderRecord("Library/SMS"), fileRecord(tooLong, 1600000000),
            fileRecord("Library/SMS/linked.db", 1600000000), fileRecord(atLimit, 1600000000),
            fileRecord("Library/SMS/sms.db", 1600000000)},
        {{tooLong, "long"}, {"Library/SMS/linked.db", "replaced by a link"}, {atLimit, "at the limit"},
            {"Library/SMS/sms.db", "messages"}});
    // The stored file is replaced by the link afterwards, since the link cannot be made while
    // something has its name. The record stays an ordinary file record, so nothing but the file on
    // disk gives it away.
    const QString linked = folder + "/" + fileId("HomeDomain", "Library/SMS/linked.db");
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(sentinel, linked));
    // Taken with the link in place, so the comparison at the end covers the run alone.
    const auto before = backuptest::fingerprint(folder);

    jobtest::LogRecorder log;
    const CacheRun run = runCache(*openBackup(folder));
    EXPECT_EQ(run.result, jobrun::Accepted);
    EXPECT_TRUE(run.boxes.isEmpty());
    // The name at the limit and sms.db are copied; the other two are skipped without a box or a
    // failed run.
    EXPECT_EQ(run.copied, 2);
    const QString sms = run.cache + "/" + kRelay + "Library/SMS";
    EXPECT_EQ(filesBelow(sms), (QStringList {QString(255, 'k'), "sms.db"}));
    EXPECT_EQ(backuptest::fileBytes(sms + "/sms.db"), "messages");
    EXPECT_EQ(warningsWith(log, "too long").size(), 1);
    EXPECT_EQ(warningsWith(log, "is a link").size(), 1);
    // A printed row holds one bar, so counting bars counts rows.
    EXPECT_EQ(manifestRows(run.cache).count('|'), 2) << "skipped records get no row";
    EXPECT_EQ(backuptest::fingerprint(folder), before);
}

TEST_F(BackupCacheTest, LinksInsideTheBackupFolderAreNotFollowed)
{
    // A Manifest.db backup whose file folder of sms.db is a link to a folder outside that holds
    // the same files.
    const QString folder = backuptest::copyOfBackup("plain_db", "bk-linked-folder");
    // A Manifest.db backup sorts its files into folders named after the first two characters of
    // the id, which is the folder replaced here.
    const QString id = fileId("HomeDomain", "Library/SMS/sms.db");
    const QString outside = testenv::freshDir("outside-folder");
    ASSERT_TRUE(QDir().rename(folder + "/" + id.left(2), outside + "/files"));
    // The path of sms.db still leads to its real contents if the link is followed. A check of the
    // file alone would find an ordinary file, so the folders on the way have to be checked too.
    ASSERT_TRUE(QFile::link(outside + "/files", folder + "/" + id.left(2)));

    jobtest::LogRecorder log;
    const CacheRun run = runCache(*openBackup(folder));
    EXPECT_EQ(run.result, jobrun::Accepted);
    EXPECT_FALSE(QFileInfo::exists(run.cache + "/" + kRelay + "Library/SMS/sms.db"));
    // Other files may share the same two characters, so at least one warning is asked for and not
    // an exact number.
    EXPECT_FALSE(warningsWith(log, "is a link").isEmpty());
    EXPECT_FALSE(filesBelow(run.cache + "/" + kRelay + "Library").isEmpty()) << "the other files are cached";
}

TEST_F(BackupCacheTest, AnUnreadableManifestPlistEndsWithItsErrorAndLeavesTheCache)
{
    const QString folder = backuptest::copyOfBackup("encrypted_db", "bk-unreadable");
    // openBackup is not used because the summary must be read a second time by the same object,
    // after its tree was built.
    BackupManifest backup(folder);
    backup.readManifestInfo();
    ASSERT_TRUE(backup.setPasscodeNoUIThrow(backuptest::expected().value("password").toString()));
    backup.parseInfo();
    const QString cache = backup.cacheFolderThrow();
    backuptest::writeFile(cache + "/recycle.db", "salvaged messages");
    // Taken after the parsing, so whatever that step put into the cache belongs to the state that
    // must survive.
    const QMap<QString, QString> cacheBefore = backuptest::fingerprint(cache);

    // The summary is read again once the file was damaged: the tree of the earlier reading stays.
    backuptest::writeFile(folder + "/Manifest.plist", "garbage");
    // parseInfo is not called again. The job thus meets an object with a usable tree and an
    // unreadable summary, and has to stop because of the summary.
    backup.readManifestInfo();
    const CacheRun run = runCache(backup);
    EXPECT_EQ(run.result, jobrun::Rejected);
    ASSERT_EQ(run.boxes.size(), 1);
    EXPECT_TRUE(run.boxes[0].text.contains(folder + "/Manifest.plist cannot be read")) << run.boxes[0].text.toStdString();
    EXPECT_EQ(backuptest::fingerprint(cache), cacheBefore);
}
