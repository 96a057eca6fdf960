// The mobilebackup2 client against the fake phone, through the real libimobiledevice: requests,
// the message loop's endings and errors, the file messages' framing both ways, hostile input,
// cancelling, and a phone that goes away.
#include "Backup2Fixture.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>

TEST_F(Backup2Client, FinishesOnTheProcessMessage)
{
    start({{"steps", QJsonArray{QJsonObject{{"send", QJsonArray{"DLMessageProcessMessage", QJsonObject{{"ErrorCode", 0}}}}}}}});
    EXPECT_EQ(run(backup2tool_op_backup), "");
    const auto hello = records("hello");
    ASSERT_EQ(hello.size(), 1);
    EXPECT_EQ(hello[0].value("msg").toArray().at(1).toObject().value("SupportedProtocolVersions").toArray(),
        (QJsonArray{2.0, 2.1}));
    const auto request = records("request");
    ASSERT_EQ(request.size(), 1);
    const QJsonObject body = request[0].value("msg").toArray().at(1).toObject();
    EXPECT_EQ(body.value("MessageName").toString(), "Backup");
    EXPECT_EQ(body.value("TargetIdentifier").toString(), kUdid);
    EXPECT_TRUE(disconnected());
}

namespace {
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QString fileId(const QString& domainAndPath)
{
    const QString domain = domainAndPath.section('/', 0, 0);
    const QString path = domainAndPath.section('/', 1);
    return QCryptographicHash::hash((domain + "-" + path).toUtf8(), QCryptographicHash::Sha1).toHex();
}

// The phone's files: "Domain/relative/path" -> contents.
QMap<QString, QByteArray> phoneFiles()
{
    return {
        {"HomeDomain/Library/SMS/sms.db", pattern(5000, 1)},
        {"HomeDomain/Library/empty.txt", {}},
        {"MediaDomain/Library/SMS/Attachments/0a/10/deep/nested/photo.jpg", pattern(1 << 20, 2)},
        {"AppDomain-com.example.app/Documents/block.bin", pattern(32768, 3)},
        {"AppDomainGroup-group.com.example/Library/over.bin", pattern(32769, 4)},
    };
}

const QJsonArray kApps{QJsonObject{{"id", "com.example.app"}, {"container", "6A1F0C2E-1111-4222-8333-000000000001"},
    {"group_containers", QJsonObject{{"group.com.example", "6A1F0C2E-1111-4222-8333-000000000002"}}}}};
}

TEST_F(Backup2Client, BacksUpATreeAndThenOnlyWhatChanged)
{
    const QString tree = testenv::freshDir("backup2-tree");
    QMap<QString, QByteArray> files = phoneFiles();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(tree + "/" + it.key(), it.value());
    start({{"scenario", "backup"}, {"tree", tree}, {"batch", 2}}, {{"apps", kApps}});

    EXPECT_EQ(run(backup2tool_op_backup), "");
    const QString device = root + "/" + kUdid;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString id = fileId(it.key());
        EXPECT_EQ(readFile(device + "/" + id.left(2) + "/" + id), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(tool->filesReceived, quint64(files.size() + 3));
    for (const char* name : {"Manifest.db", "Manifest.plist", "Status.plist"})
        EXPECT_TRUE(QFileInfo::exists(device + "/" + name)) << name;
    EXPECT_FALSE(QFileInfo::exists(device + "/Snapshot"));
    EXPECT_EQ(QFileInfo(device).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    const auto free = records("free_space");
    ASSERT_EQ(free.size(), 1);
    EXPECT_EQ(free[0].value("value").toDouble(), 1099511627776.0);
    for (const QJsonObject& status : records("status"))
        EXPECT_EQ(status.value("code").toInt(), 0) << QJsonDocument(status).toJson().toStdString();
    const auto starts = fake->lockdownRequests("StartService", kUdid);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].value("Service").toString(), "com.apple.mobilebackup2");
    EXPECT_TRUE(starts[0].contains("EscrowBag"));
    EXPECT_TRUE(disconnected());

    // Second run: one file changed in size, one gone from the phone; only the change is sent and
    // the gone file is removed.
    files["HomeDomain/Library/SMS/sms.db"] = pattern(6000, 5);
    QFile::remove(tree + "/HomeDomain/Library/empty.txt");
    writeFile(tree + "/HomeDomain/Library/SMS/sms.db", files["HomeDomain/Library/SMS/sms.db"]);
    EXPECT_EQ(run(backup2tool_op_backup), "");
    EXPECT_EQ(tool->filesReceived, quint64(1 + 3));
    const QString smsId = fileId("HomeDomain/Library/SMS/sms.db");
    EXPECT_EQ(readFile(device + "/" + smsId.left(2) + "/" + smsId), files["HomeDomain/Library/SMS/sms.db"]);
    const QString goneId = fileId("HomeDomain/Library/empty.txt");
    EXPECT_FALSE(QFileInfo::exists(device + "/" + goneId.left(2) + "/" + goneId));
}
