// The restore manifest: rows added to copies of the generated backups' Manifest.db (plain, and
// the plain copy of an encrypted one) are kept or dropped by the keep rule; the written file is
// read back with the sqlite3 command (decrypted first with the openssl command).
#include "BackupManifest.h"
#include "BackupReader.h"
#include "BackupTestSupport.h"
#include "BackupWriteStep.h"
#include "MBDBParser.h"
#include "Sqlite3DB.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <memory>

namespace {

const QString kPassword = "correct horse";
// An id the keep rule knows by itself. It is kept even when its domain is not listed, but a file
// entry still needs its file in the backup.
const QString kPurplebuddy = "80fa782261261e54bb73c0253e5b6beefb6a2f39";

// Runs in a process of its own, so it sees what has reached the disk. Trimming removes the final
// newline, which lets a count be compared as plain text.
QString sqliteOut(const QString& path, const QString& sql)
{
    return QString::fromUtf8(backuptest::run("sqlite3", {path, sql})).trimmed();
}

std::unique_ptr<BackupManifest> openBackup(const QString& folder, bool encrypted)
{
    return backuptest::openBackup(folder, encrypted ? kPassword : QString());
}

// The destination as a plain database file.
QString plainOf(const BackupManifest& manifest, const QString& destination)
{
    // Without a database key the destination was never encrypted and can be read directly.
    if (manifest.manifestDbKey.isEmpty())
        return destination;
    // Decrypted into a file beside the destination, so the file under test stays as the save left
    // it.
    const QString plain = destination + ".check";
    backuptest::writeFile(plain,
        backuptest::run("openssl",
            {"enc", "-d", "-aes-256-cbc", "-K", manifest.manifestDbKey.toHex(), "-iv", QString(32, '0'), "-in",
                destination}));
    return plain;
}

// One row of the Files table with its expected fate under both settings of keepOthers.
struct Row {
    const char* name;
    QString fileId; // empty: NULL
    QString domain;
    int flags;
    bool present; // a backed-up file at the id's place
    bool keptWithOthers; // keepOthers true, keepDomains {"KeepDomain"}
    bool keptAlone; // keepOthers false, the same keepDomains
};

// Pads to 40 hex digits, the length of a SHA-1 file id: hexId(2) is 39 zeros and a 2.
QString hexId(int n)
{
    return QString("%1").arg(n, 40, 16, QLatin1Char('0'));
}

TEST(RestoreManifest, KeepRuleOnPlainAndEncryptedManifests)
{
    // The rule as these rows show it: a row whose id is NULL or very short stays, a link goes, and
    // a file entry needs its backed-up file. What passes is kept for a fixed id in either letter
    // case or a listed domain. keepOthers adds the rest, except apps outside com.apple.
    const QList<Row> rows {
        {"file present", hexId(1), "HomeDomain", 1, true, true, false},
        {"file missing, listed domain", hexId(2), "KeepDomain", 1, false, false, false},
        {"file present, listed domain", hexId(3), "KeepDomain", 1, true, true, true},
        {"fixed id, file missing", kPurplebuddy, "HomeDomain", 1, false, false, false},
        {"fixed id upper case, folder", kPurplebuddy.toUpper(), "HomeDomain", 2, false, true, true},
        {"folder", hexId(4), "HomeDomain", 2, false, true, false},
        {"Apple app", hexId(5), "AppDomain-com.apple.mobilesafari", 1, true, true, false},
        {"other app", hexId(6), "AppDomain-com.example.app", 1, true, false, false},
        {"other app, listed? no", hexId(7), "appdomain-org.example", 2, false, false, false},
        {"link", hexId(8), "HomeDomain", 4, false, false, false},
        {"NULL fileid", QString(), "HomeDomain", 4, false, true, true},
        {"two-byte fileid", "ab", "HomeDomain", 4, false, true, true},
        {"not an id, a path", "../../escaped", "HomeDomain", 1, false, false, false},
    };
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const QString folder = backuptest::copyOfBackup(encrypted ? "encrypted_db" : "plain_db",
            encrypted ? "rm-encrypted" : "rm-plain");
        auto manifest = openBackup(folder, encrypted);
        // For an encrypted backup the rows go into the decrypted copy, because that is what the
        // save reads; the encrypted Manifest.db stays untouched.
        const QString db = encrypted ? manifest->decryptedManifestPath : folder + "/Manifest.db";
        // A file where the path-like id would point: only an id names a backed-up file.
        backuptest::writeFile(QDir::cleanPath(folder + "/../../../escaped"), "x");
        // Starts from an empty table, so the counts below concern these rows alone.
        QString sql = "delete from Files;";
        for (const Row& r : rows) {
            sql += QString("insert into Files(fileID, domain, relativePath, flags, file) values(%1, '%2', '', %3, x'');")
                       .arg(r.fileId.isNull() ? "NULL" : "'" + r.fileId + "'", r.domain)
                       .arg(r.flags);
            // A backed-up file lies in a folder named after the first two characters of its id.
            // For the path-like id that would be "../../../escaped", where a file was put above,
            // so the row is dropped for its form and not for a missing file.
            if (r.present)
                backuptest::writeFile(folder + "/" + r.fileId.left(2) + "/" + r.fileId, "backed up");
        }
        sqliteOut(db, sql);

        // Both runs read the same source. The second one finds the full number of rows again,
        // which shows that filtering happens in a copy.
        for (const bool keepOthers : {true, false}) {
            SCOPED_TRACE(keepOthers ? "keepOthers" : "listed only");
            const QString destination = folder + QString("/Manifest-sys-%1.db").arg(keepOthers);
            const BackupManifest::_RestoreRows counts
                = manifest->saveManifestDbAsThrow(keepOthers, {"KeepDomain"}, destination, {});
            const QString plain = plainOf(*manifest, destination);
            // ifnull is needed because joining NULL with a text gives NULL in SQL, and the row
            // would come out as an empty line.
            const QStringList kept = sqliteOut(plain, "select ifnull(fileID, 'NULL') || ' ' || domain from Files;")
                                         .split('\n', Qt::SkipEmptyParts);
            int expectedKept = 0;
            for (const Row& r : rows) {
                const QString& id = r.fileId;
                const bool expected = keepOthers ? r.keptWithOthers : r.keptAlone;
                // A bool adds 0 or 1. Of the 13 rows, 7 are kept with keepOthers and 4 without.
                expectedKept += expected;
                EXPECT_EQ(kept.contains((id.isNull() ? "NULL" : id) + " " + r.domain), expected) << r.name;
            }
            // Catches a surplus row that the search by name would miss.
            EXPECT_EQ(kept.size(), expectedKept);
            EXPECT_EQ(counts.before, rows.size());
            EXPECT_EQ(counts.kept, expectedKept);
            // The work files are gone after success; the second could hold a plain copy of an
            // encrypted manifest.
            EXPECT_FALSE(QFileInfo::exists(destination + ".tmp"));
            EXPECT_FALSE(QFileInfo::exists(destination + "-decrypt"));
        }
    }
}

TEST(RestoreManifest, ASecondRunReplacesAndAFailureKeepsTheOldDestination)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const QString folder = backuptest::copyOfBackup(encrypted ? "encrypted_db" : "plain_db",
            encrypted ? "rm2-encrypted" : "rm2-plain");
        auto manifest = openBackup(folder, encrypted);
        const QString destination = testenv::freshDir(encrypted ? "rm2-out-e" : "rm2-out-p") + "/Manifest-sys.db";
        // Left by an older version beside the destination.
        backuptest::writeFile(destination + "-decrypt", "stale plain copy");
        const auto first = manifest->saveManifestDbAsThrow(true, {}, destination, {});
        EXPECT_GT(first.kept, 0);
        EXPECT_FALSE(QFileInfo::exists(destination + "-decrypt"));
        // The callback gets the database before the destination is finished, so the table it
        // creates has to turn up in the saved file, after encryption too.
        const auto second = manifest->saveManifestDbAsThrow(false, {}, destination,
            [](Sqlite3DB* db) { db->executeThrow("create table hooked(x)"); });
        EXPECT_LT(second.kept, first.kept);
        EXPECT_EQ(sqliteOut(plainOf(*manifest, destination), "select count(*) from Files;"), QString::number(second.kept));
        EXPECT_EQ(sqliteOut(plainOf(*manifest, destination), "select count(*) from sqlite_master where name='hooked';"), "1");

        const QByteArray old = backuptest::fileBytes(destination);
        // Stops the save at each of these steps in turn. Up to the replacement the old destination
        // must stay byte for byte the same, and the temporary file must be removed.
        for (const char* step : {"restore-manifest copy", "restore-manifest filter", "restore-manifest vacuum",
                 "restore-manifest replace"}) {
            SCOPED_TRACE(step);
            g_setBackupWriteStepHook([&](const QString& now) {
                if (now == step)
                    throw std::runtime_error("stopped");
            });
            EXPECT_EQ(backuptest::errorOf([&] { manifest->saveManifestDbAsThrow(true, {}, destination, {}); }), "stopped");
            // The hook is global and refers to the loop's variable, so it has to be cleared before
            // the next round. errorOf catches the exception, which makes sure this line is
            // reached.
            g_setBackupWriteStepHook({});
            EXPECT_EQ(backuptest::fileBytes(destination), old);
            EXPECT_FALSE(QFileInfo::exists(destination + ".tmp"));
        }

        // A destination that cannot be replaced (a folder with something in it).
        const QString blocked = testenv::freshDir(encrypted ? "rm2-blocked-e" : "rm2-blocked-p") + "/Manifest-sys.db";
        // Writing a file below the path turns the destination into a folder that is not empty, so
        // the final replacement fails without a hook.
        backuptest::writeFile(blocked + "/inside", "x");
        // errorOf gives "(no error)" when nothing was thrown, so any other text means that the
        // save reported the failure.
        EXPECT_NE(backuptest::errorOf([&] { manifest->saveManifestDbAsThrow(true, {}, blocked, {}); }), "(no error)");
        EXPECT_EQ(backuptest::fileBytes(blocked + "/inside"), "x");
        EXPECT_FALSE(QFileInfo::exists(blocked + ".tmp"));
    }
}

TEST(RestoreManifest, WalManifestLosesNothingAndMbdbIsRefused)
{
    const QString folder = backuptest::copyOfBackup("plain_db_wal", "rm-wal");
    auto manifest = openBackup(folder, false);
    const QJsonObject tree = backuptest::treeDigest(folder);
    const QString destination = testenv::freshDir("rm-wal-out") + "/Manifest-sys.db";
    const auto counts = manifest->saveManifestDbAsThrow(true, {}, destination, {});
    // Rows that are still in the write-ahead log must be counted as well; copying the main file
    // alone could miss them.
    EXPECT_EQ(counts.before, backuptest::expectedBackup("plain_db_wal").value("records").toArray().size());
    EXPECT_GT(counts.kept, 0);
    // Reading must not merge the log into the database or leave files beside it: the backup folder
    // stays exactly as it was.
    EXPECT_EQ(backuptest::treeDigest(folder), tree);

    const QString mbdb = backuptest::copyOfBackup("plain_mbdb", "rm-mbdb");
    auto old = openBackup(mbdb, false);
    // The older layout has no database to filter. The error names Manifest.mbdb, and no
    // destination file is created.
    EXPECT_NE(backuptest::errorOf([&] { old->saveManifestDbAsThrow(true, {}, mbdb + "/Manifest-sys.db", {}); })
                  .find("Manifest.mbdb"),
        std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(mbdb + "/Manifest-sys.db"));
}

}
