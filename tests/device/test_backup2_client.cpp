// The mobilebackup2 client against the fake phone, through the real libimobiledevice: requests,
// the message loop's endings and errors, the file messages' framing both ways, hostile input,
// cancelling, and a phone that goes away.
#include "Backup2Fixture.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>

#include <functional>

// The shortest complete run: one DLMessageProcessMessage with ErrorCode 0 ends it, and the empty
// text returned by run() means success. The checks then follow what the client said in order: one
// hello offering protocol versions 2.0 and 2.1, and one request that names the operation and the
// phone.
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
// Makes repeatable test bytes without storing them. The i >> 8 term makes neighbouring 256-byte
// stretches differ: with seed 1, byte 0 is 7 and byte 256 is 8. Without it the bytes would repeat
// every 256, and a lost or doubled stretch of that size in the middle would only show in the
// length. As it is they repeat after 65536 bytes.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// Creates the parent folders and replaces what the file held. The ASSERT macros need a function
// returning void, and they leave only this helper: the failure is recorded, but the calling test
// runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives a marker text for a file that cannot be opened, so that a missing file and an empty one
// compare differently. The empty file among the phone's files depends on this.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The name a file has in the backup: the SHA-1, in hex, of domain, hyphen and relative path. Only
// the first slash separates the domain, the later ones stay in the path.
// "HomeDomain/Library/SMS/sms.db" is hashed as "HomeDomain-Library/SMS/sms.db" and gives
// 3d0d7e5f..., which the backup keeps in the subfolder "3d", the first two digits.
QString fileId(const QString& domainAndPath)
{
    const QString domain = domainAndPath.section('/', 0, 0);
    const QString path = domainAndPath.section('/', 1);
    return QCryptographicHash::hash((domain + "-" + path).toUtf8(), QCryptographicHash::Sha1).toHex();
}

// The phone's files: "Domain/relative/path" -> contents.
QMap<QString, QByteArray> phoneFiles()
{
    // The sizes are the edge cases: nothing at all, exactly 32768 bytes, one byte more, and a
    // megabyte that needs many blocks. The part before the first slash is the domain, which
    // fileId() relies on.
    return {
        {"HomeDomain/Library/SMS/sms.db", pattern(5000, 1)},
        {"HomeDomain/Library/empty.txt", {}},
        {"MediaDomain/Library/SMS/Attachments/0a/10/deep/nested/photo.jpg", pattern(1 << 20, 2)},
        {"AppDomain-com.example.app/Documents/block.bin", pattern(32768, 3)},
        {"AppDomainGroup-group.com.example/Library/over.bin", pattern(32769, 4)},
    };
}

// The app and its group have to match the two app domains among phoneFiles(): "AppDomain-" is
// followed by the id, and "AppDomainGroup-" by a key of "group_containers".
const QJsonArray kApps{QJsonObject{{"id", "com.example.app"}, {"container", "6A1F0C2E-1111-4222-8333-000000000001"},
    {"group_containers", QJsonObject{{"group.com.example", "6A1F0C2E-1111-4222-8333-000000000002"}}}}};
}

// Two runs against the same fake and the same backup root, so the second one finds what the first
// one left. The first must bring every file and the second only the difference. The records of
// both runs pile up, which is why the later checks count from a remembered position.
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
    // The phone's five files plus the three metadata files checked just below make 8. The second
    // run expects 1 + 3 = 4, so the counter has to start again at zero with each run and not go on
    // to 12.
    EXPECT_EQ(tool->filesReceived, quint64(files.size() + 3));
    for (const char* name : {"Manifest.db", "Manifest.plist", "Status.plist"})
        EXPECT_TRUE(QFileInfo::exists(device + "/" + name)) << name;
    // A folder named Snapshot must not be left in the device folder once a run has finished.
    EXPECT_FALSE(QFileInfo::exists(device + "/Snapshot"));
    // The mask picks three bits, all of which must be off: reading for the group, and reading and
    // entering for others. The remaining group and other bits are not looked at.
    EXPECT_EQ(QFileInfo(device).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    // The phone asks for the free space once, and the answer must be exactly 2^40 bytes whatever
    // disk the test runs on. A double holds that number without rounding.
    const auto free = records("free_space");
    ASSERT_EQ(free.size(), 1);
    EXPECT_EQ(free[0].value("value").toDouble(), 1099511627776.0);
    for (const QJsonObject& status : records("status"))
        EXPECT_EQ(status.value("code").toInt(), 0) << QJsonDocument(status).toJson().toStdString();
    // One run starts the backup service once, and the request for it must carry the escrow bag.
    const auto starts = fake->lockdownRequests("StartService", kUdid);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].value("Service").toString(), "com.apple.mobilebackup2");
    EXPECT_TRUE(starts[0].contains("EscrowBag"));
    EXPECT_TRUE(disconnected());

    // What the device folder holds now is what the next run's first listing must tell the phone.
    QJsonObject onDisk;
    // Folders become a fixed marker and files their size as text. The listing the phone gets is
    // brought to the same form further down, so the two can be compared as whole objects.
    for (const QFileInfo& entry : QDir(device).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        onDisk.insert(entry.fileName(), entry.isDir() ? QJsonValue("DLFileTypeDirectory")
                                                      : QJsonValue(QString::number(entry.size())));
    }
    // Taken before the second run because the status records of the first one stay in the list.
    // With n statuses so far, the second run's free space answer is at index n and its listing at
    // n + 1.
    const int statusesBefore = records("status").size();

    // Second run: one file changed in size, one gone from the phone; only the change is sent and
    // the gone file is removed.
    files["HomeDomain/Library/SMS/sms.db"] = pattern(6000, 5);
    QFile::remove(tree + "/HomeDomain/Library/empty.txt");
    writeFile(tree + "/HomeDomain/Library/SMS/sms.db", files["HomeDomain/Library/SMS/sms.db"]);
    EXPECT_EQ(run(backup2tool_op_backup), "");
    EXPECT_EQ(tool->filesReceived, quint64(1 + 3));
    // The second run's answers: free space, then the listing of the device folder.
    const QJsonObject listing = records("status").value(statusesBefore + 1).value("value").toObject();
    // Keeps from each listed entry only the kind or the size, in the form used for onDisk. The
    // modification date is left out of the comparison and only has to be there.
    QJsonObject listed;
    for (auto it = listing.begin(); it != listing.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        listed.insert(it.key(), entry.value("DLFileType").toString() == "DLFileTypeDirectory"
                ? QJsonValue("DLFileTypeDirectory")
                : QJsonValue(QString::number(entry.value("DLFileSize").toInteger())));
        EXPECT_TRUE(entry.contains("DLFileModificationDate")) << it.key().toStdString();
    }
    // Comparing whole objects also catches an entry that is missing from the listing or one that
    // should not be in it, not just a wrong size.
    EXPECT_EQ(listed, onDisk);
    const QString smsId = fileId("HomeDomain/Library/SMS/sms.db");
    EXPECT_EQ(readFile(device + "/" + smsId.left(2) + "/" + smsId), files["HomeDomain/Library/SMS/sms.db"]);
    const QString goneId = fileId("HomeDomain/Library/empty.txt");
    EXPECT_FALSE(QFileInfo::exists(device + "/" + goneId.left(2) + "/" + goneId));
}

namespace {
// What the fake noted about the blocks of one downloaded file, in the order they came; compare it
// with arrays built from header().
QJsonArray headers(const QJsonObject& download)
{
    return download.value("blocks").toArray();
}

// The expected note of one block. The length counts the code byte as well as the data, so a block
// without data has length 1 and one with 32768 bytes has 32769.
QJsonArray header(int length, int code, int count = 1)
{
    return QJsonArray{length, code, count};
}
}

// Checks how files are cut into blocks on their way to the phone, and the status that closes each
// list. The first list mixes a missing file with an empty one, one of exactly a full block and one
// a byte longer; the second has only files that can be sent.
TEST_F(Backup2Client, DownloadsInTheRawFraming)
{
    const QString dev = kUdid + "/";
    start({{"steps", QJsonArray{mb2::download({dev + "missing", dev + "empty", dev + "full", dev + "over"}),
                         mb2::download({dev + "sub/MANIFEST.DB", dev + "full"}), mb2::process(0)}}});
    writeFile(root + "/" + dev + "empty", {});
    writeFile(root + "/" + dev + "full", pattern(32768, 1));
    writeFile(root + "/" + dev + "over", pattern(32769, 2));
    writeFile(root + "/" + dev + "Manifest-sys.db", pattern(100, 3));
    // The override names a file in the device folder. The phone will ask for "sub/MANIFEST.DB",
    // which does not exist, so the substitution must ignore both the case of the name and the
    // folder in front of it.
    tool->manifestDbOverride = "Manifest-sys.db";
    EXPECT_EQ(run(backup2tool_op_restore), "");

    const auto files = records("download");
    // Four names from the first list and two from the second. The missing file has a record too,
    // since it is answered inside the stream.
    ASSERT_EQ(files.size(), 6);
    EXPECT_EQ(files[0].value("name").toString(), dev + "missing");
    // A missing file is a single block with code 6 and no text, while the empty file below is a
    // single block with code 0, the normal end of a file. The phone can tell the two apart only by
    // this code.
    EXPECT_EQ(headers(files[0]), QJsonArray{header(1, 6)});
    EXPECT_EQ(headers(files[1]), QJsonArray{header(1, 0)});
    // Exactly 32768 bytes fit one data block (code 12, length 32768 + 1), followed by the end
    // block. No empty data block may come between them.
    EXPECT_EQ(headers(files[2]), (QJsonArray{header(32769, 12), header(1, 0)}));
    // 32769 bytes are cut into 32768 and 1, which gives the lengths 32769 and 2, and then the end
    // block.
    EXPECT_EQ(headers(files[3]), (QJsonArray{header(32769, 12), header(2, 12), header(1, 0)}));
    EXPECT_EQ(files[3].value("sha256").toString(),
        QString(QCryptographicHash::hash(pattern(32769, 2), QCryptographicHash::Sha256).toHex()));
    // Any Manifest.db the phone asks for is the override, under the name it asked for.
    EXPECT_EQ(files[4].value("name").toString(), dev + "sub/MANIFEST.DB");
    EXPECT_EQ(files[4].value("sha256").toString(),
        QString(QCryptographicHash::hash(pattern(100, 3), QCryptographicHash::Sha256).toHex()));
    const auto statuses = records("status");
    ASSERT_EQ(statuses.size(), 2);
    // One failed file turns the answer for the whole list into -13, although the other three were
    // sent. The value names only the file that failed, with its own code -6.
    EXPECT_EQ(statuses[0].value("code").toInt(), -13);
    EXPECT_EQ(statuses[0].value("text").toString(), "Multi status");
    EXPECT_EQ(QJsonDocument(statuses[0].value("value").toObject()).toJson(QJsonDocument::Compact),
        QJsonDocument(QJsonObject{{dev + "missing", QJsonObject{{"DLFileErrorString", ""}, {"DLFileErrorCode", -6}}}})
            .toJson(QJsonDocument::Compact));
    EXPECT_EQ(statuses[1].value("code").toInt(), 0);
    EXPECT_EQ(statuses[1].value("value").toObject(), QJsonObject{});
    // Three files of the first list and two of the second; the missing one does not count. The
    // bytes are the contents alone, 98405 in all, without lengths and codes, and "full" counts
    // both times it was sent.
    EXPECT_EQ(tool->filesSent, quint64(5));
    EXPECT_EQ(tool->bytesSent, quint64(32768 + 32769 + 100 + 32768));
}

// Each row changes a request that starts from its defaults, runs a restore, and compares the
// complete Options object the phone received. An option too many therefore fails just like a
// missing or a wrong one.
TEST_F(Backup2Client, SendsTheRestoreOptions)
{
    struct Row {
        const char* what;
        std::function<void(_backup2tool_req&)> set;
        QJsonObject options;
    };
    // With onlyChangedOptions an option is left out at one particular value, which need not be the
    // default of the request. RestoreShouldReboot is left out when true, RemoveItemsNotRestored
    // and RestoreDontCopyBackup when false. RestoreDontCopyBackup is therefore sent at its
    // default, true. RestoreSystemFiles and RestorePreserveSettings appear at either value.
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
             // The space and the quotes must reach the phone as they are, with no quoting added
             // and none removed.
             r.password = "s3cret \"pw\"";
         },
            {{"RestoreSystemFiles", true}, {"RestorePreserveSettings", true}, {"RestoreDontCopyBackup", true},
                {"Password", "s3cret \"pw\""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new start for each row, so that the records hold the one request of this row and the
        // count below can be exactly 1.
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

// Covers the last text a run returns, which is what the user reads. Each row scripts how the phone
// ends the conversation. The comparison is of the whole text, so a change of wording in the client
// has to be made here too.
TEST_F(Backup2Client, EndsWithTheRightText)
{
    const QString restartAdvice = "Please restart your iPhone to try again.";
    const QString computer = "Insufficient free disk space on drive to back up. Not enough free disk space on your computer.";
    const QString phone = "Insufficient free disk space on device to back up. Not enough free disk space on your Device.";
    const QString purge = "Error: DLMessagePurgeDiskSpace(Insufficient free disk space).";
    // `mb2` scripts the backup service and `phone` sets up the phone around it. `phone` comes last
    // and has a default, so that only the row with the refused service needs to give it.
    struct Row {
        const char* what;
        QJsonObject mb2;
        backup2tool_op op;
        QString text;
        QJsonObject phone = {};
    };
    // Shared by a backup row and a restore row: the same message must blame the computer's disk in
    // a backup and the phone's disk in a restore.
    const QJsonObject purgeSteps{{"steps", QJsonArray{mb2::send({"DLMessagePurgeDiskSpace", QJsonObject{}})}}};
    // The phone's code is not always the one shown. 105 becomes -37, 100 becomes -36 if a text
    // comes with it but stays 100 without one, and "Could Not Send" turns 3 into -10, with the
    // spaces around the text trimmed. Other codes pass unchanged. Text from the phone is escaped
    // before it is joined to the client's own markup. A disconnect is an error for an unfinished
    // backup but a normal end for a restore.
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

// The counterpart to the row where the phone disconnects too early: no DLMessageProcessMessage
// comes here either, but the uploaded Status.plist has the SnapshotState "finished", and that is
// enough for the disconnect to count as success.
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
    // The first udid is well formed but belongs to no phone of the fake. The second would lead out
    // of the root if it were used as a folder name. Both must end with the same text.
    for (const QString& udid : {QString("00008030-0000000000000000"), QString("../evil")}) {
        tool = std::make_unique<backup2tool>(udid, QDir(root), nullptr);
        EXPECT_EQ(run(backup2tool_op_backup), "backup2tool: No device found. Please restart your iPhone to try again.");
    }
    // The refusal has to come before a device folder is made in the root.
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Feeds the client sizes, codes and paths that no proper phone would send. Beside the root lies a
// sentinel folder, and after every row it must be exactly as it was. Some rows end the run with an
// error, others only have the single message refused and the run goes on to its normal end.
TEST_F(Backup2Client, WithstandsHostileInput)
{
    const QString dev = kUdid + "/";
    const QString lost = "Error attaching to device. Please Keep your iPhone connected and active. ";
    struct Row {
        const char* what;
        QJsonArray steps;
        QString text;
        // The client's status responses as "code text".
        QStringList statuses;
        QString file = {};
        QByteArray contents = {};
    };
    // Builds an upload of one file from blocks written by hand, each a code and its data in hex,
    // so that a row can use codes and orders that an ordinary upload does not have.
    const auto blocks = [&](const QString& local, std::initializer_list<QJsonArray> list) {
        QJsonArray all;
        for (const QJsonArray& one : list)
            all.append(one);
        return mb2::upload({QJsonObject{{"device", "/private/var/mobile/x"}, {"local", local}, {"blocks", all}}});
    };
    const auto hex = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); };
    // Gives "/../sentinel/keep". Simply appended to the root it would reach the sentinel beside
    // it, so a client that only looked for a leading ".." would miss it.
    const QString absoluteSentinel = "/" + QString("..") + "/sentinel/keep";
    // The limits lie between neighbouring rows: a name of 4096 bytes is taken, 4097 ends the run.
    // A code byte is read as signed, so 0xF0 is reported as 240 - 256 = -16. A remote error ends
    // the run only when it comes before any data; after data the file keeps what arrived. Bad
    // paths end an upload, give -10 for a move and -14 for a copy, while removals, new folders and
    // listings are answered with 0 and have no effect.
    const QList<Row> rows = {
        {"a phone-side name of 4096 bytes", {mb2::upload({mb2::uploadFile(QString(4096, 'd'), dev + "n4096", "abc")}),
                                                mb2::process(0)},
            "", {"0 "}, dev + "n4096", "abc"},
        {"a name of 4097 bytes", {mb2::upload({mb2::uploadFile(QString(4097, 'd'), dev + "n4097", "abc")})},
            "backup2tool::recvFileNamesThrow: too large filename length (4097)!", {}},
        {"an invalid code", {blocks(dev + "bad", {QJsonArray{5, ""}})}, "backup2tool::recvFileThrow: invalid code 5.", {}},
        {"a negative invalid code", {blocks(dev + "bad", {QJsonArray{0xF0, "41"}})},
            "backup2tool::recvFileThrow: invalid code -16.", {}},
        {"a remote error first", {blocks(dev + "err", {QJsonArray{11, hex("boom <x>")}})},
            "Please restart your iPhone to try again. backup2tool::recvFileThrow: remote error. boom &lt;x&gt;", {}},
        {"a remote error after data", {blocks(dev + "half", {QJsonArray{12, hex("hi")}, QJsonArray{11, hex("oops")}}),
                                          mb2::process(0)},
            "", {"0 "}, dev + "half", "hi"},
        {"a huge block, then the phone goes",
            {mb2::send({"DLMessageUploadFiles", QJsonObject{}, 1.0, 5}),
                mb2::raw(mb2::element("/x") + mb2::element((dev + "huge").toUtf8()) + QByteArray::fromHex("fffffff00c")
                    + QByteArray(100000, 'z')),
                QJsonObject{{"close", true}}},
            lost + "backup2tool::recvFileThrow: recv null data.", {}},
        {"an upload out of the root", {mb2::upload({mb2::uploadFile("/x", "../sentinel/keep", "evil")})},
            "backup2tool::recvFileThrow: Write ../sentinel/keep failed. invalid path", {}},
        {"an upload to an absolute name", {mb2::upload({mb2::uploadFile("/x", absoluteSentinel, "evil")})},
            "backup2tool::recvFileThrow: Write " + absoluteSentinel + " failed. invalid path", {}},
        {"downloads out of the root", {mb2::download({"../sentinel/keep", absoluteSentinel, dev + "../../sentinel/keep"}),
                                          mb2::process(0)},
            "", {"-13 Multi status"}},
        {"a move out of the root",
            {mb2::send({"DLMessageMoveItems", QJsonObject{{"../sentinel/keep", dev + "stolen"}}, QJsonObject{}, 1.0}),
                QJsonObject{{"status", true}}, mb2::process(0)},
            "", {"-10 invalid path"}},
        {"a copy out of the root",
            {mb2::send({"DLMessageCopyItem", "../sentinel/keep", dev + "copied", QJsonObject{}}),
                QJsonObject{{"status", true}}, mb2::process(0)},
            "", {"-14 invalid path"}},
        {"a copy into the sentinel",
            {mb2::send({"DLMessageCopyItem", dev + "mine", "../sentinel/keep", QJsonObject{}}),
                QJsonObject{{"status", true}}, mb2::process(0)},
            "", {"-14 invalid path"}},
        {"removals out of the root",
            {mb2::send({"DLMessageRemoveItems", QJsonArray{"../sentinel", "../sentinel/keep", "/"}, QJsonObject{}, 1.0}),
                QJsonObject{{"status", true}}, mb2::process(0)},
            "", {"0 "}},
        {"a folder out of the root",
            {mb2::send({"DLMessageCreateDirectory", "../sentinel/new", QJsonObject{}, 1.0}),
                QJsonObject{{"status", true}}, mb2::process(0)},
            "", {"0 "}},
        {"a listing out of the root",
            {mb2::send({"DLContentsOfDirectory", "../sentinel", QJsonObject{}}), QJsonObject{{"status", true}},
                mb2::process(0)},
            "", {"0 "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({{"steps", row.steps}});
        const QString sentinel = QFileInfo(root).absolutePath() + "/sentinel";
        writeFile(sentinel + "/keep", "sentinel");
        // The source for the row that copies into the sentinel. It has to exist, so that the
        // refusal can only come from the target.
        writeFile(root + "/" + dev + "mine", "mine");
        EXPECT_EQ(run(backup2tool_op_backup), row.text);
        QStringList statuses;
        for (const QJsonObject& status : records("status")) {
            // Code and text are joined by a space even when the text is empty, which is why the
            // rows expect "0 " with a space at the end.
            statuses << QString::number(status.value("code").toInt()) + " " + status.value("text").toString();
            // An object in an answer must be empty, so the listing outside the root cannot give
            // away the sentinel's names. The -13 answer is exempt because its value holds the
            // errors of the single files.
            if (status.value("value").isObject() && !row.statuses.value(0).startsWith("-13")) {
                EXPECT_EQ(status.value("value").toObject(), QJsonObject{});
            }
        }
        EXPECT_EQ(statuses, row.statuses);
        if (!row.file.isEmpty()) {
            EXPECT_EQ(readFile(root + "/" + row.file), row.contents);
        }
        // The exact list shows that nothing was added and nothing removed, and the next check that
        // the file was not overwritten.
        EXPECT_EQ(QDir(sentinel).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
        EXPECT_EQ(readFile(sentinel + "/keep"), "sentinel");
        // A path outside the root is answered just like a missing file, with one code 6 block and
        // no data, so the phone gets no bytes and cannot tell whether the file exists.
        for (const QJsonObject& sent : records("download"))
            EXPECT_EQ(headers(sent), QJsonArray{header(1, 6)});
    }
}

namespace {
// Cancels the run when the phone begins its n-th file, or right after it ended the n-th.
class CancellingHook : public Backup2ToolHook
{
public:
    // Not owned. It is set after construction, because the tool takes the hook in its constructor
    // and so has to be made second.
    backup2tool* tool = nullptr;
    // Both positions count from 1, and the counters are raised before they are compared. 0
    // therefore never matches and switches that trigger off.
    int beginAt = 0;
    int endAt = 0;
    int begun = 0;
    int ended = 0;

    void recvFileBegin(QDir, const QString&, const QString&, const QString&) override
    {
        if (++begun == beginAt)
            tool->cancel();
    }
    void recvFileEnd(QDir, const QString&, quint64) override
    {
        if (++ended == endAt)
            tool->cancel();
    }
};
}

TEST_F(Backup2Client, CancelsBetweenTheFilesAndBlocksOfAnUpload)
{
    const QString dev = kUdid + "/";
    struct Row {
        const char* what;
        int beginAt;
        int endAt;
    };
    // The numbers are beginAt and endAt. Cancelling at the start of the second file and at the end
    // of the first must leave the same result: one complete file received, and an empty text,
    // since a cancel is not an error.
    for (const Row& row : {Row{"before the blocks of the second file", 2, 0}, Row{"after the first file", 0, 1}}) {
        SCOPED_TRACE(row.what);
        start({{"steps", QJsonArray{mb2::upload({mb2::uploadFile("/a", dev + "a", pattern(100000, 1)),
                                         mb2::uploadFile("/b", dev + "b", pattern(100000, 2)),
                                         mb2::uploadFile("/c", dev + "c", pattern(100000, 3))}),
                             mb2::process(0)}}});
        auto hook = QSharedPointer<CancellingHook>::create();
        tool = std::make_unique<backup2tool>(kUdid, QDir(root), hook);
        hook->tool = tool.get();
        hook->beginAt = row.beginAt;
        hook->endAt = row.endAt;
        EXPECT_EQ(run(backup2tool_op_backup), "");
        EXPECT_EQ(tool->filesReceived, quint64(1));
        EXPECT_EQ(readFile(root + "/" + dev + "a"), pattern(100000, 1));
        // Cancelled at the beginning of file 2, two files have begun. Cancelled at the end of file
        // 1, the second must not even begin.
        EXPECT_EQ(hook->begun, row.beginAt ? 2 : 1);
        // The phone hears no answer to its upload; it sees the connection end.
        EXPECT_EQ(waitFor("closed", 1).size(), 1);
        // Looked at only after the fake has recorded the closed connection, so an answer still on
        // its way could not be missed.
        EXPECT_TRUE(records("status").isEmpty());
    }
}

TEST_F(Backup2Client, CancelsADownloadBeforeItsNextBlock)
{
    const QString dev = kUdid + "/";
    start({{"steps", QJsonArray{mb2::download({dev + "a", dev + "b", dev + "c"}), mb2::process(0)}}});
    for (const char* name : {"a", "b", "c"})
        writeFile(root + "/" + dev + name, pattern(100000, 1));
    int sending = 0;
    // The direct connection runs the lambda inside the emitting call, so the cancel is in force
    // before the client goes on to the next block. The tool as context object ends the connection
    // together with the tool. The second "Sending " text belongs to file b, and a must already be
    // complete by then.
    QObject::connect(tool.get(), &backup2tool::update, tool.get(),
        [&](double, const QString&, const QString& status2) {
            if (status2.startsWith("Sending ") && ++sending == 2)
                tool->cancel();
        },
        Qt::DirectConnection);
    EXPECT_EQ(run(backup2tool_op_restore), "");
    EXPECT_EQ(tool->filesSent, quint64(1));
    // Exactly the size of file a: no byte of b may be counted after the cancel.
    EXPECT_EQ(tool->bytesSent, quint64(100000));
    EXPECT_EQ(waitFor("closed", 1).size(), 1);
    const auto files = records("download");
    // At least one and not exactly one: whether the file that was broken off gets a record of its
    // own is left open, and only the first is checked.
    ASSERT_GE(files.size(), 1);
    EXPECT_EQ(files[0].value("size").toInt(), 100000);
    // No end of the list, no status response.
    EXPECT_TRUE(records("download_end").isEmpty());
    EXPECT_TRUE(records("status").isEmpty());
}

// A name the phone asks for reaches the progress text as text: the dialog's labels take markup.
TEST_F(Backup2Client, ShowsThePhonesFileNamesEscaped)
{
    const QString dev = kUdid + "/";
    start({{"steps", QJsonArray{mb2::download({dev + "<b>x&y"}), mb2::process(0)}}});
    // The file has the raw name on disk. Escaping is for display only and must not change the path
    // the client opens.
    writeFile(root + "/" + dev + "<b>x&y", "abc");
    QStringList shown;
    QObject::connect(tool.get(), &backup2tool::update, tool.get(),
        [&](double, const QString&, const QString& status2) { shown.append(status2); }, Qt::DirectConnection);
    EXPECT_EQ(run(backup2tool_op_restore), "");
    // Looks for one whole progress text, not a part of one. It shows the file name without the
    // device folder.
    EXPECT_TRUE(shown.contains("Sending &lt;b&gt;x&amp;y to device...")) << shown.join('|').toStdString();
}

TEST_F(Backup2Client, ForgetsACancelMadeBeforeTheRun)
{
    start({{"steps", QJsonArray{mb2::upload({mb2::uploadFile("/a", kUdid + "/a", "abc")}), mb2::process(0)}}});
    // Nothing is running yet, so this must have no effect: the run that follows receives its file,
    // answers the upload and ends normally.
    tool->cancel();
    EXPECT_EQ(run(backup2tool_op_backup), "");
    EXPECT_EQ(tool->filesReceived, quint64(1));
    EXPECT_EQ(records("status").size(), 1);
}

TEST_F(Backup2Client, EndsSoonWhenThePhoneVanishes)
{
    const QString dev = kUdid + "/";
    const QString lost = "Error attaching to device. Please Keep your iPhone connected and active. ";
    // The two names that open each file in an upload stream: the phone's own path, then the name
    // below the backup root.
    const QByteArray names = mb2::element("/private/var/mobile/a") + mb2::element((dev + "a").toUtf8());
    const QJsonObject uploadMessage = mb2::send({"DLMessageUploadFiles", QJsonObject{}, 1.0, 100});
    const QJsonObject close{{"close", true}};
    struct Row {
        const char* what;
        QJsonArray steps;
        QString text;
    };
    // Each row stops the stream at another point of the framing. In "inside a block" the length
    // 0x1000 promises the code and 4095 bytes, but only 3 follow. In "while a name is awaited" the
    // first file is complete, and its end block makes the client wait for the next name. The error
    // text tells which of the two readers noticed the loss.
    const QList<Row> rows = {
        {"inside a file", {uploadMessage, mb2::raw(names + mb2::block(12, "abc")), close},
            lost + "backup2tool::recvFileThrow: recv null data."},
        {"inside a block", {uploadMessage, mb2::raw(names + QByteArray::fromHex("000010000c") + "abc"), close},
            lost + "backup2tool::recvFileThrow: recv null data."},
        {"while a name is awaited", {uploadMessage, mb2::raw(names + mb2::block(12, "abc") + mb2::block(0)), close},
            lost + "backup2tool::recvFileNamesThrow: could not read filename."},
        {"inside a name length", {uploadMessage, mb2::raw(QByteArray::fromHex("0000")), close},
            lost + "backup2tool::recvFileNamesThrow: could not read filename."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({{"steps", row.steps}});
        // The right text alone is not enough: a client that kept waiting for a phone that has gone
        // might give it much later, so each run must also end within 10 seconds.
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(run(backup2tool_op_backup), row.text);
        EXPECT_LT(timer.elapsed(), 10000);
    }
    // Between messages the library's own receive reports the loss.
    start({{"steps", QJsonArray{close}}});
    QElapsedTimer timer;
    timer.start();
    // Only the beginning is compared, because the number in the brackets comes from the library.
    EXPECT_TRUE(run(backup2tool_op_backup).startsWith("ERROR: Could not receive from mobilebackup2 ("));
    EXPECT_LT(timer.elapsed(), 10000);
}

namespace {
// Opens nothing, and answers moves with the numbers it is given, one per call.
class ScriptedHook : public Backup2ToolHook
{
public:
    // Used up from the front, one for each move asked for. Once the list is empty, moves succeed
    // with 0.
    QList<int> moveResults;
    QStringList calls;

    // Reports success but leaves the QFile closed. The client must then still read the file's
    // blocks from the stream and drop them, or it would take them for the next name.
    int recvFileOpenWrite(QDir, const QString& name, QFile&, QString&) override
    {
        calls << "open " + name;
        return 0;
    }
    void recvFileEnd(QDir, const QString& name, quint64 bytes) override
    {
        calls << QStringLiteral("end %1 %2").arg(name).arg(bytes);
    }
    int moveFile(QDir, const QString& source, const QString&, QString& error) override
    {
        calls << "move " + source;
        const int result = moveResults.isEmpty() ? 0 : moveResults.takeFirst();
        if (result != 0)
            error = "failed " + source;
        return result;
    }
    // Fails every time, with a text that names the file, to show that the client carries on with
    // the next removal.
    int removeFile(QDir, const QString& name, QString& error) override
    {
        calls << "remove " + name;
        error = "not removed " + name;
        return 5;
    }
};
}

// A hook can replace the client's file operations, and what it returns decides the answer the
// phone gets. The script goes through uploads, both move messages and a removal, and the hook's
// log shows which calls were made and in which order.
TEST_F(Backup2Client, PassesHookResultsToThePhone)
{
    const QString dev = kUdid + "/";
    const QJsonObject moves{{dev + "1", dev + "a"}, {dev + "2", dev + "b"}, {dev + "3", dev + "c"}};
    const QJsonObject status{{"status", true}};
    start({{"steps", QJsonArray{
                         QJsonObject{{"upload", QJsonArray{}}},
                         mb2::upload({mb2::uploadFile("/x", dev + "dropped", pattern(70000, 1))}),
                         mb2::send({"DLMessageMoveItems", moves, QJsonObject{}, 1.0}), status,
                         mb2::send({"DLMessageMoveFiles", moves, QJsonObject{}, 1.0}), status,
                         mb2::send({"DLMessageRemoveItems", QJsonArray{dev + "x", "", dev + "y"}, QJsonObject{}, 1.0}),
                         status, mb2::process(0)}}});
    auto hook = QSharedPointer<ScriptedHook>::create();
    // The first move message takes 0 and 2 and stops there, so its third move is never asked for.
    // The second message takes the remaining 0, 0 and 10 and fails at its third move.
    hook->moveResults = {0, 2, 0, 0, 10};
    tool = std::make_unique<backup2tool>(kUdid, QDir(root), hook);
    EXPECT_EQ(run(backup2tool_op_backup), "");
    QStringList statuses;
    for (const QJsonObject& record : records("status"))
        statuses << QString::number(record.value("code").toInt()) + " " + record.value("text").toString();
    // An empty upload; the dropped file; moves stopped at their first failure (2 is -6, 10 is
    // -10); every removal tried, the code always 0.
    EXPECT_EQ(statuses, (QStringList{"0 ", "0 ", "-6 failed " + dev + "2", "-10 failed " + dev + "3",
                            "0 not removed " + dev + "y"}));
    // The dropped file still ends with its full 70000 bytes counted. The empty name in the removal
    // list never reaches the hook, and of the two failed removals the status above carries the
    // text of the last.
    EXPECT_EQ(hook->calls, (QStringList{"open " + dev + "dropped", "end " + dev + "dropped 70000", "move " + dev + "1",
                               "move " + dev + "2", "move " + dev + "1", "move " + dev + "2", "move " + dev + "3", "remove " + dev + "x",
                               "remove " + dev + "y"}));
    // Since the hook opened nothing, the client must not write the file by itself either.
    EXPECT_FALSE(QFileInfo::exists(root + "/" + dev + "dropped"));
}
