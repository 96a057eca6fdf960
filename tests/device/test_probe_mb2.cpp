// The probe's mb2-backup and mb2-restore against the fake phone: a backup of the phone's tree
// that backup-info reads, then a restore of that folder, file by file as the phone received it.
#include "FakePhone.h"
#include "ProbeRun.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {
// Carries a small tree from the fake phone into a backup folder and back, then compares hashes of
// what the phone received with the bytes first written. The backup must finish before backup-info
// and the restore, which both read its folder. A second test pins the exit statuses: 1 for a phone
// that is not found, 2 for a wrong command line.
const QString kUdid = FakePhone::kUdid;

probetest::ProbeRun probe(const QStringList& arguments)
{
    return probetest::run(QStringLiteral(LARK_PROBE), arguments, 60000);
}

// Byte i is (i * 13 + seed) & 0xFF, so seed 1 begins 1, 14, 27 and the run repeats after 256
// bytes. Different seeds keep the files' contents apart, so a mix-up changes the hashes. The loop
// fills every byte, which makes the uninitialized start harmless.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    return bytes;
}
}

TEST(ProbeMb2, BackupThenRestore)
{
    const QString tree = testenv::freshDir("probe-mb2-tree");
    // Sizes of 70000, 0 and 32769 bytes; the empty file has to make both trips too.
    const QMap<QString, QByteArray> files = {
        {"HomeDomain/Library/SMS/sms.db", pattern(70000, 1)},
        {"HomeDomain/Library/SMS/empty", {}},
        {"MediaDomain/Library/SMS/Attachments/00/01/a.jpg", pattern(32769, 2)},
    };
    qint64 bytes = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(tree + "/" + it.key()).absolutePath());
        QFile file(tree + "/" + it.key());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
        bytes += it.value().size();
    }
    const QString out = testenv::freshDir("probe-mb2-out");
    {
        FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}, {"mb2", QJsonObject{{"scenario", "backup"}, {"tree", tree}}}})});
        ASSERT_TRUE(fake.isRunning());
        const auto backup = probe({"mb2-backup", kUdid, out});
        ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
        // The three files, then Manifest.db, Manifest.plist and Status.plist.
        const QStringList lines = backup.out.split('\n');
        // Two lines of output; the third piece is the empty text after the last newline.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith("received\t6\t")) << lines[0].toStdString();
        // The third field is the byte count. It exceeds the tree's 102769 bytes because the three
        // backup files are counted as well.
        EXPECT_GT(lines[0].section('\t', 2).toLongLong(), bytes);
        EXPECT_EQ(lines[1], "folder\t" + out + "/" + kUdid);
        fake.everyLockdownRequestLabelled();
    }
    const auto info = probe({"backup-info", out + "/" + kUdid});
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(kUdid)) << info.out.toStdString();

    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}, {"mb2", QJsonObject{{"scenario", "restore"}}}})});
    ASSERT_TRUE(fake.isRunning());
    const auto restore = probe({"mb2-restore", kUdid, out});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    // Keyed by name, so the size checked below counts distinct files.
    QMap<QString, QString> received;
    for (const QJsonObject& record : fake.received("mobilebackup2", kUdid)) {
        if (record.value("kind").toString() == "download")
            received.insert(record.value("name").toString(), record.value("sha256").toString());
    }
    EXPECT_EQ(received.size(), 3 + files.size());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString domain = it.key().section('/', 0, 0);
        // A backup names a file by the SHA-1 of its domain, a dash and its path within the domain,
        // here for example HomeDomain-Library/SMS/sms.db. The file lies in a folder named after
        // the first two hex digits.
        const QString id = QCryptographicHash::hash((domain + "-" + it.key().section('/', 1)).toUtf8(),
            QCryptographicHash::Sha1).toHex();
        // The expected hash comes from the bytes in memory, so this covers the backup and the
        // restore together. A name that was not received gives an empty string and fails.
        EXPECT_EQ(received.value(kUdid + "/" + id.left(2) + "/" + id),
            QString(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex()))
            << it.key().toStdString();
    }
    EXPECT_TRUE(restore.out.startsWith(QStringLiteral("sent\t%1\t").arg(3 + files.size()))) << restore.out.toStdString();
}

TEST(ProbeMb2, FailuresAndBadArguments)
{
    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}})});
    ASSERT_TRUE(fake.isRunning());
    const auto unknown = probe({"mb2-backup", "00008030-0000000000000000", testenv::freshDir("probe-mb2-none")});
    EXPECT_EQ(unknown.status, 1);
    // Compared whole, so any additional line on standard error fails the test.
    EXPECT_EQ(unknown.err, "larkspindle-probe: backup2tool: No device found. Please restart your iPhone to try again.\n");
    EXPECT_EQ(probe({"mb2-backup", kUdid}).status, 2);
    // An unknown option is refused even though the udid and folder are both given.
    EXPECT_EQ(probe({"mb2-restore", kUdid, "dir", "--frobnicate"}).status, 2);
    EXPECT_EQ(probe({"mb2-restore", kUdid}).status, 2);
}
