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

#include <functional>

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

namespace {
QJsonArray headers(const QJsonObject& download)
{
    return download.value("blocks").toArray();
}

QJsonArray header(int length, int code, int count = 1)
{
    return QJsonArray{length, code, count};
}
}

TEST_F(Backup2Client, DownloadsInTheRawFraming)
{
    const QString dev = kUdid + "/";
    start({{"steps", QJsonArray{mb2::download({dev + "missing", dev + "empty", dev + "full", dev + "over"}),
                         mb2::download({dev + "sub/MANIFEST.DB", dev + "full"}), mb2::process(0)}}});
    writeFile(root + "/" + dev + "empty", {});
    writeFile(root + "/" + dev + "full", pattern(32768, 1));
    writeFile(root + "/" + dev + "over", pattern(32769, 2));
    writeFile(root + "/" + dev + "Manifest-sys.db", pattern(100, 3));
    tool->manifestDbOverride = "Manifest-sys.db";
    EXPECT_EQ(run(backup2tool_op_restore), "");

    const auto files = records("download");
    ASSERT_EQ(files.size(), 6);
    EXPECT_EQ(files[0].value("name").toString(), dev + "missing");
    EXPECT_EQ(headers(files[0]), QJsonArray{header(1, 6)});
    EXPECT_EQ(headers(files[1]), QJsonArray{header(1, 0)});
    EXPECT_EQ(headers(files[2]), (QJsonArray{header(32769, 12), header(1, 0)}));
    EXPECT_EQ(headers(files[3]), (QJsonArray{header(32769, 12), header(2, 12), header(1, 0)}));
    EXPECT_EQ(files[3].value("sha256").toString(),
        QString(QCryptographicHash::hash(pattern(32769, 2), QCryptographicHash::Sha256).toHex()));
    // Any Manifest.db the phone asks for is the override, under the name it asked for.
    EXPECT_EQ(files[4].value("name").toString(), dev + "sub/MANIFEST.DB");
    EXPECT_EQ(files[4].value("sha256").toString(),
        QString(QCryptographicHash::hash(pattern(100, 3), QCryptographicHash::Sha256).toHex()));
    const auto statuses = records("status");
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0].value("code").toInt(), -13);
    EXPECT_EQ(statuses[0].value("text").toString(), "Multi status");
    EXPECT_EQ(QJsonDocument(statuses[0].value("value").toObject()).toJson(QJsonDocument::Compact),
        QJsonDocument(QJsonObject{{dev + "missing", QJsonObject{{"DLFileErrorString", ""}, {"DLFileErrorCode", -6}}}})
            .toJson(QJsonDocument::Compact));
    EXPECT_EQ(statuses[1].value("code").toInt(), 0);
    EXPECT_EQ(statuses[1].value("value").toObject(), QJsonObject{});
    EXPECT_EQ(tool->filesSent, quint64(5));
    EXPECT_EQ(tool->bytesSent, quint64(32768 + 32769 + 100 + 32768));
}

TEST_F(Backup2Client, SendsTheRestoreOptions)
{
    struct Row {
        const char* what;
        std::function<void(_backup2tool_req&)> set;
        QJsonObject options;
    };
    const QList<Row> rows = {
        {"defaults, all five", [](auto&) {},
            {{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true}, {"RestoreShouldReboot", true},
                {"RestoreDontCopyBackup", true}, {"RemoveItemsNotRestored", false}}},
        {"only changed, defaults", [](auto& r) { r.onlyChangedOptions = true; },
            {{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true}, {"RestoreDontCopyBackup", true}}},
        {"only changed, all turned", [](auto& r) {
             r.onlyChangedOptions = true;
             r.restoreSystemFiles = false;
             r.restoreShouldReboot = false;
             r.restoreDontCopyBackup = false;
             r.restorePreserveSettings = false;
             r.removeItemsNotRestored = true;
         },
            {{"RestoreSystemFiles", false}, {"RestorePreserveSettings", false}, {"RestoreShouldReboot", false},
                {"RemoveItemsNotRestored", true}}},
        {"with a password", [](auto& r) {
             r.onlyChangedOptions = true;
             r.password = "s3cret \"pw\"";
         },
            {{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true}, {"RestoreDontCopyBackup", true},
                {"Password", "s3cret \"pw\""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({{"steps", QJsonArray{mb2::process(0)}}});
        _backup2tool_req request(backup2tool_op_restore);
        row.set(request);
        EXPECT_EQ(run(request), "");
        const auto sent = records("request");
        ASSERT_EQ(sent.size(), 1);
        const QJsonObject body = sent[0].value("msg").toArray().at(1).toObject();
        EXPECT_EQ(body.value("MessageName").toString(), "Restore");
        EXPECT_EQ(body.value("Options").toObject(), row.options);
        // A restore never makes the device folder.
        EXPECT_FALSE(QFileInfo::exists(root + "/" + kUdid));
    }
}

TEST_F(Backup2Client, EndsWithTheRightText)
{
    const QString restartAdvice = "Please restart your iPhone to try again.";
    const QString computer = "Insufficient free disk space on drive to back up. Not enough free disk space on your computer.";
    const QString phone = "Insufficient free disk space on device to back up. Not enough free disk space on your Device.";
    const QString purge = "Error: DLMessagePurgeDiskSpace(Insufficient free disk space).";
    struct Row {
        const char* what;
        QJsonObject mb2;
        backup2tool_op op;
        QString text;
        QJsonObject phone = {};
    };
    const QJsonObject purgeSteps{{"steps", QJsonArray{mb2::send({"DLMessagePurgeDiskSpace", QJsonObject{}})}}};
    const QList<Row> rows = {
        {"finished", {{"steps", QJsonArray{mb2::process(0)}}}, backup2tool_op_backup, ""},
        {"Find My iPhone", {{"steps", QJsonArray{mb2::process(105, "Find My iPhone must be disabled to restore.")}}},
            backup2tool_op_restore,
            "error code:-37. Please follow this tutorial to disable \"Find my iPhone\" first and then restart your "
            "iPhone to try again.<br/><br/>Find My iPhone must be disabled to restore."},
        {"100 with a text", {{"steps", QJsonArray{mb2::process(100, "Something odd")}}}, backup2tool_op_backup,
            "error code:-36. " + computer + "<br/><br/>Something odd"},
        {"100 without a text", {{"steps", QJsonArray{mb2::process(100)}}}, backup2tool_op_backup,
            "error code:100. " + restartAdvice},
        {"could not send", {{"steps", QJsonArray{mb2::process(3, "  Could Not Send the data ")}}},
            backup2tool_op_backup,
            "error code:-10. Error attaching to device. Please Keep your iPhone connected and active.<br/><br/>Could "
            "Not Send the data"},
        {"restore folder", {{"steps", QJsonArray{mb2::process(7, "Failed to move the incomplete restore directory into place at path /x")}}},
            backup2tool_op_restore,
            "error code:7. <br/><br/>Please restart your iPhone first.<br/><br/>Failed to move the incomplete restore "
            "directory into place at path /x"},
        {"content and the missing file",
            {{"steps", QJsonArray{mb2::download({kUdid + "/gone.plist"}), mb2::process(4, "", "The content")}}},
            backup2tool_op_restore, "error code:4. <br/><br/>The content gone.plist not exists."},
        {"purge, backup", purgeSteps, backup2tool_op_backup, "error code:-36. " + computer + "<br/><br/>" + purge},
        {"purge, restore", purgeSteps, backup2tool_op_restore, "error code:-36. " + phone + "<br/><br/>" + purge},
        {"unknown message", {{"steps", QJsonArray{mb2::send({"DLMessageFrobnicate<i>", 1})}}}, backup2tool_op_backup,
            "Message can not handle: DLMessageFrobnicate&lt;i&gt;"},
        {"markup in the description", {{"steps", QJsonArray{mb2::process(9, "<b>bold</b> & more")}}},
            backup2tool_op_backup, "error code:9. <br/><br/>&lt;b&gt;bold&lt;/b&gt; &amp; more"},
        {"no common version", {{"hello_error", 1}}, backup2tool_op_backup,
            "Could not perform backup protocol version exchange, error code -8"},
        {"service refused", {}, backup2tool_op_backup,
            "backup2tool: start service com.apple.mobilebackup2 failed. Please restart your iPhone to try again.",
            {{"refused_services", QJsonArray{"com.apple.mobilebackup2"}}}},
        {"phone disconnects before it finished", {{"steps", QJsonArray{mb2::send({"DLMessageDisconnect", "bye"})}}},
            backup2tool_op_backup,
            "backup2tool: the iPhone ended the backup before it was finished. Please restart your iPhone to try again."},
        {"phone disconnects from a restore", {{"steps", QJsonArray{mb2::send({"DLMessageDisconnect", "bye"})}}},
            backup2tool_op_restore, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(row.mb2, row.phone);
        EXPECT_EQ(run(row.op), row.text);
    }
}

TEST_F(Backup2Client, FinishedByStatusPlistWhenThePhoneDisconnects)
{
    const QString dev = kUdid + "/";
    const QByteArray status = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>SnapshotState</key>"
                              "<string>finished</string></dict></plist>";
    start({{"steps", QJsonArray{mb2::upload({mb2::uploadFile("/x", dev + "Status.plist", status)}),
                         mb2::send({"DLMessageDisconnect", "bye"})}}});
    EXPECT_EQ(run(backup2tool_op_backup), "");
}

TEST_F(Backup2Client, RefusesAnUnknownOrUnsafeUdid)
{
    start({{"steps", QJsonArray{mb2::process(0)}}});
    for (const QString& udid : {QString("00008030-0000000000000000"), QString("../evil")}) {
        tool = std::make_unique<backup2tool>(udid, QDir(root), nullptr);
        EXPECT_EQ(run(backup2tool_op_backup), "backup2tool: No device found. Please restart your iPhone to try again.");
    }
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
