// The probe's device-backup and device-restore against the fake phone: the figures of a first
// and a second backup of one phone (the second answered from the catalogue), the catalogue's
// listing checked by python3's sqlite3, then a restore sending Manifest-sys.db.
#include "FakePhone.h"
#include "ProbeRun.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

namespace {
// Backs up one fake phone twice into the same folder and then restores from it, checking the
// probe's tab-separated figures at each step. The second backup depends on the catalogue left by
// the first, and the restore on the files both left on disk, so the steps cannot be reordered.
// Expected byte counts are worked out from the real files, since the manifests' sizes are not
// fixed.
const QString kUdid = FakePhone::kUdid;
const QString kApp = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

probetest::ProbeRun probe(const QStringList& arguments)
{
    return probetest::run(QStringLiteral(LARK_PROBE), arguments, 60000);
}

// Returns void because ASSERT_TRUE can only be used in such a function; a failure leaves put, not
// the calling test.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Path and statement travel as arguments, so neither needs quoting inside the script. Columns are
// joined by tabs and rows by newlines, the same shape as the probe's listing, so the two can be
// compared as text.
QString sqlite(const QString& db, const QString& sql)
{
    QProcess python;
    python.start("python3", {"-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                   "print('\\n'.join('\\t'.join(str(v) for v in r) for r in c.execute(sys.argv[2])))",
                                db, sql});
    python.waitForFinished(20000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}
}

TEST(ProbeDeviceJobs, TwoBackupsThenARestore)
{
    const QString tree = testenv::freshDir("probe-jobs-tree");
    put(tree + "/HomeDomain/Library/SMS/sms.db", QByteArray(70000, 's'));
    put(tree + "/AppDomain-com.example.app/Documents/a.txt", QByteArray(900, 'a'));
    const QString out = testenv::freshDir("probe-jobs-out");
    const QString dir = out + "/" + kUdid;
    const QJsonObject entry{{"paired", true}, {"mb2", QJsonObject{{"scenario", "backup"}, {"tree", tree}}},
        {"apps", QJsonArray{QJsonObject{{"id", "com.example.app"}, {"container", kApp}}}}};
    {
        // Lives in an inner block so that this fake is gone before the restore starts another one
        // with the same udid.
        FakePhone fake({FakePhone::phone(kUdid, entry)});
        ASSERT_TRUE(fake.isRunning());
        const auto first = probe({"device-backup", kUdid, out, "--list"});
        ASSERT_EQ(first.status, 0) << first.err.toStdString();
        QStringList lines = first.out.trimmed().split('\n');
        // Five summary lines and, because of --list, one line for each of the five catalogued
        // files.
        ASSERT_EQ(lines.size(), 10) << first.out.toStdString();
        EXPECT_EQ(lines[0], "folder\t" + dir);
        EXPECT_EQ(lines[1], "reused\tno");
        // The two files of the tree plus Manifest.db, Manifest.plist and Status.plist.
        EXPECT_TRUE(lines[2].startsWith("received\t5\t")) << lines[2].toStdString();
        EXPECT_EQ(lines[3], "catalogued\t5\t4");
        // Then the rows by name, as the catalogue holds them.
        const QStringList rows = lines.mid(5);
        EXPECT_EQ(rows.join('\n'), sqlite(dir + "/dname.sqlite", "select f, incl, size, d from dname order by f"));
        QStringList disk;
        qint64 bytes = 0;
        for (const char* name : {"Manifest.db", "Manifest.plist", "Status.plist"})
            bytes += QFileInfo(dir + "/" + name).size();
        bytes += 70000;
        // Four files: the three above and sms.db with its 70000 bytes. The app's 900 bytes are not
        // in the sum.
        EXPECT_EQ(lines[4], QStringLiteral("on-disk\t4\t%1").arg(bytes));

        const auto second = probe({"device-backup", kUdid, out});
        ASSERT_EQ(second.status, 0) << second.err.toStdString();
        lines = second.out.trimmed().split('\n');
        // Without --list the summary stands alone.
        ASSERT_EQ(lines.size(), 5) << second.out.toStdString();
        EXPECT_EQ(lines[1], "reused\tyes");
        // Three instead of five: the two files of the tree are no longer counted as received,
        // while the catalogue's figures below stay the same.
        EXPECT_TRUE(lines[2].startsWith("received\t3\t")) << lines[2].toStdString();
        EXPECT_EQ(lines[3], "catalogued\t5\t4");

        // A missing argument gives status 2, a udid that is refused gives 1.
        EXPECT_EQ(probe({"device-backup", kUdid}).status, 2);
        EXPECT_EQ(probe({"device-backup", "../x", out}).status, 1);
    }

    // The restore's byte count below includes Manifest-sys.db in place of Manifest.db, so the copy
    // must be there before the probe runs.
    QFile::copy(dir + "/Manifest.db", dir + "/Manifest-sys.db");
    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}, {"mb2", QJsonObject{{"scenario", "restore"}}}})});
    ASSERT_TRUE(fake.isRunning());
    const auto restore = probe({"device-restore", kUdid, out});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    // The phone asks for the three backup files and the kept file; the app's file is not there.
    qint64 sent = 0;
    for (const char* name : {"Status.plist", "Manifest.plist", "Manifest-sys.db"})
        sent += QFileInfo(dir + "/" + name).size();
    EXPECT_EQ(restore.out.trimmed(), QStringLiteral("sent\t4\t%1").arg(sent + 70000));
    EXPECT_EQ(probe({"device-restore", kUdid}).status, 2);
}
