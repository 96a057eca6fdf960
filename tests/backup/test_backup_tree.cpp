// The file tree and its index of well-known files, built from records written in code, hostile
// names that must never become nodes, and copying files out of plain and encrypted backups.
#include "BackupManifest.h"
#include "BackupTestSupport.h"
#include "MBDBParser.h"
#include "TestEnv.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using backuptest::MbdbRecord;
using FileNode = BackupManifest::_FileNode;

namespace {

// 0x41ED is the directory type 0x4000 plus permissions 0755.
MbdbRecord dir(const char* domain, const char* path)
{
    MbdbRecord r;
    r.domain = domain;
    r.path = path;
    r.mode = 0x41ED;
    return r;
}

// The mode stays at MbdbRecord's default, which the tests count on not being a folder.
MbdbRecord file(const char* domain, const char* path)
{
    MbdbRecord r;
    r.domain = domain;
    r.path = path;
    return r;
}

// A null node gives null back, so at() can go on walking after a missing step. Names are compared
// exactly, including case.
const FileNode* child(const FileNode* node, const QString& name)
{
    if (!node)
        return nullptr;
    for (const FileNode* c : node->children) {
        if (c->name == name)
            return c;
    }
    return nullptr;
}

// Goes down one level for each name, so "Library/SMS" takes two steps. The root can't be reached
// this way, since an empty path still splits into one empty name. The result points into the
// manifest's own tree and lives no longer than it.
const FileNode* at(const BackupManifest& manifest, const QString& treePath)
{
    const FileNode* node = &manifest.root;
    for (const QString& name : treePath.split('/'))
        node = child(node, name);
    return node;
}

// The names keep the order of the children, so comparing lists checks the order as well. A missing
// node and one without children both give an empty list.
QStringList childNames(const FileNode* node)
{
    QStringList names;
    if (node) {
        for (const FileNode* c : node->children)
            names << c->name;
    }
    return names;
}

// Adds each name before those below it and leaves out the starting node's own. The node must not
// be null.
void collect(const FileNode* node, QStringList& names)
{
    for (const FileNode* c : node->children) {
        names << c->name;
        collect(c, names);
    }
}

// Each test has to call build before it touches manifest, which is null until then.
class Tree : public ::testing::Test {
protected:
    void build(const QList<MbdbRecord>& records)
    {
        folder = backuptest::writeMbdbBackup("tree", records);
        manifest = std::make_unique<BackupManifest>(folder);
        manifest->parseInfo();
    }
    // Shows the path in the backup record, not the place in the tree. A null node becomes
    // "(null)", so a failed lookup shows as a mismatch instead of a crash.
    QString path(const FileNode* node) const { return node ? node->item.relativePath.toString() : "(null)"; }
    QString folder;
    std::unique_ptr<BackupManifest> manifest;
};

TEST_F(Tree, MainDomainsShareTheRootAppsAndOthersGetTopFolders)
{
    // The records are deliberately out of manifest order, with MediaDomain's Media/x ahead of
    // HomeDomain's Media folder. Library/Orphan and Library/Orphan/deep have no records of their
    // own, which leaves file.txt without a parent.
    build({dir("HomeDomain", ""), dir("HomeDomain", "Library"), dir("HomeDomain", "Library/SMS"),
        file("HomeDomain", "Library/SMS/sms.db"), dir("MediaDomain", "Library"), dir("MediaDomain", "Library/SMS"),
        dir("MediaDomain", "Library/SMS/Attachments"), file("MediaDomain", "Media/x"), dir("HomeDomain", "Media"),
        file("HomeDomain", "Media/x"), dir("AppDomain-com.example.app", ""),
        dir("AppDomain-com.example.app", "Documents"), file("AppDomain-com.example.app", "Documents/a.txt"),
        dir("AppDomainGroup-group.com.example", ""), dir("AppDomainPlugin-com.example.share", ""),
        dir("SysContainerDomain-x", ""), file("SysContainerDomain-x", "notes"),
        file("HomeDomain", "Library/Orphan/deep/file.txt")});

    // The expected order is that of the records sorted by domain and path, not that of the list
    // above: file.txt, from Library/Orphan, comes between Library and Media.
    EXPECT_EQ(childNames(&manifest->root),
        (QStringList {"Applications", "AppDomainGroup", "AppDomainPlugin", "Library", "file.txt", "Media",
            "SysContainerDomain-x"}));
    EXPECT_EQ(childNames(at(*manifest, "Library")), QStringList {"SMS"}) << "HomeDomain and MediaDomain share Library";
    EXPECT_EQ(childNames(at(*manifest, "Library/SMS")), (QStringList {"sms.db", "Attachments"}));
    // MediaDomain's record was listed earlier, so "first" means first in manifest order, where
    // HomeDomain precedes MediaDomain.
    EXPECT_EQ(at(*manifest, "Media/x")->item.domain.toString(), "HomeDomain") << "the first record at a path wins";
    ASSERT_TRUE(at(*manifest, "Applications/com.example.app/Documents/a.txt"));
    // No record describes Applications; it is made to hold the app domains, so it has to look like
    // a folder of size 0 by itself.
    EXPECT_TRUE(at(*manifest, "Applications")->item.isFolder());
    EXPECT_EQ(at(*manifest, "Applications")->item.size, 0);
    // The domain is split at its dash into a group folder and a child, whereas
    // SysContainerDomain-x below stays whole as a single top folder.
    EXPECT_EQ(childNames(at(*manifest, "AppDomainGroup")), QStringList {"group.com.example"});
    EXPECT_EQ(childNames(at(*manifest, "SysContainerDomain-x")), QStringList {"notes"})
        << "the domain root has no node";
    EXPECT_EQ(path(at(*manifest, "file.txt")), "Library/Orphan/deep/file.txt") << "no folders are made up";
    // Compares addresses, so the parent must be the very node in this tree and not a copy of it.
    EXPECT_EQ(at(*manifest, "Library/SMS/sms.db")->parent, at(*manifest, "Library/SMS"));

    // A second parseInfo that built again would add the top folders twice.
    const int nodes = manifest->root.children.size();
    manifest->parseInfo();
    EXPECT_EQ(manifest->root.children.size(), nodes) << "built once";
}

TEST_F(Tree, HostileNamesNeverBecomeNodes)
{
    // The bad part may be anywhere: "..", ".", a blank, a name made only of ":*?", an empty part
    // from a double or trailing slash, and the same tricks in the domain. A ".." joined to an
    // output folder would climb out of it. Library and good.txt are there to show that ordinary
    // neighbours survive.
    build({dir("HomeDomain", "Library"), file("HomeDomain", "Library/good.txt"), file("HomeDomain", "../../escape.txt"),
        file("HomeDomain", "Library/../../x"), file("HomeDomain", "./dot"), file("HomeDomain", "Library/./y"),
        dir("HomeDomain", "Library/.."), file("HomeDomain", "Library/ "), file("HomeDomain", "Library/:*?"),
        file("HomeDomain", "Library//double"), file("HomeDomain", "Library/trailing/"), dir("..", ""),
        file("..", "inside"), file("../..", "x"), dir("AppDomain-..", ""), file("AppDomain-..", "f"),
        file("AppDomainx/../..-y", "z"), file(" ", "blank-domain")});

    // The whole tree is walked, because a bad name such as ":*?" would sit below Library and not
    // show among the root's children.
    QStringList names;
    collect(&manifest->root, names);
    EXPECT_EQ(names, (QStringList {"Library", "good.txt"}));
    // Items are keyed by file id, so the 18 counts only because no domain and path pair is
    // repeated in the list.
    EXPECT_EQ(manifest->items.items.size(), 18) << "the records themselves are all read";
}

TEST_F(Tree, IndexOfWellKnownFiles)
{
    MbdbRecord voicemailDir = dir("HomeDomain", "Library/Voicemail");
    // Wanted files are mixed with near misses: an sms.db in the wrong domain, a voicemail number
    // too big for an int, a folder named like a recording and a .txt among the photos. Most parent
    // folders have no record, so the index has to work from each record's domain and path, not
    // from its place in the tree.
    build({file("HomeDomain", "library/sms/SMS.DB"), file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"),
        file("HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb"),
        file("HomeDomain", "Library/Notes/notes.sqlite"), file("HomeDomain", "Library/Calendar/Calendar.sqlitedb"),
        file("HomeDomain", "Library/Calendar/Extras.db"), voicemailDir,
        file("HomeDomain", "Library/Voicemail/voicemail.db"), file("HomeDomain", "Library/Voicemail/12.amr"),
        file("HomeDomain", "Library/Voicemail/99999999999999.amr"), file("HomeDomain", "Library/Safari/Bookmarks.db"),
        file("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"),
        file("WirelessDomain", "Library/CallHistory/call_history.db"),
        file("MediaDomain", "Media/Recordings/Recordings.db"), file("MediaDomain", "Media/Recordings/rec1.m4a"),
        dir("MediaDomain", "Media/Recordings/dir.m4a"), file("MediaDomain", "Library/SMS/sms.db"),
        file("MediaDomain", "Library/SMS/Parts/a/b/12-3.jpg"),
        file("MediaDomain", "Library/SMS/Attachments/0a/IMG_0001.JPG"),
        file("MediaDomain", "Library/SMS/Attachments/0b/x-preview-left.jpg"),
        file("MediaDomain", "Library/SMS/Attachments/0b/x-preview.jpg"),
        dir("MediaDomain", "Library/SMS/Attachments/0c"), file("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG"),
        file("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.mov"),
        file("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0004.txt"),
        file("CameraRollDomain", "Media/PhotoData/MetaData/DCIM/100APPLE/IMG_0001.THM"),
        file("CameraRollDomain", "Media/DCIM/.THMB/x/100APPLE___IMG_0003.png")});
    const BackupManifest& m = *manifest;

    EXPECT_EQ(path(m.smsDb), "library/sms/SMS.DB")
        << "HomeDomain paths match in any case; MediaDomain's does not count";
    EXPECT_EQ(path(m.addressBookDb), "Library/AddressBook/AddressBook.sqlitedb");
    EXPECT_EQ(path(m.addressBookImagesDb), "Library/AddressBook/AddressBookImages.sqlitedb");
    EXPECT_EQ(path(m.notesDb), "Library/Notes/notes.sqlite");
    EXPECT_EQ(path(m.calendarDb), "Library/Calendar/Calendar.sqlitedb");
    EXPECT_EQ(path(m.calendarExtrasDb), "Library/Calendar/Extras.db");
    EXPECT_EQ(path(m.voicemailDb), "Library/Voicemail/voicemail.db");
    EXPECT_EQ(path(m.safariBookmarksDb), "Library/Safari/Bookmarks.db");
    EXPECT_EQ(path(m.callHistoryStore), "Library/CallHistoryDB/CallHistory.storedata");
    EXPECT_EQ(path(m.callHistoryDb), "Library/CallHistory/call_history.db");
    EXPECT_EQ(path(m.recordingsDb), "Media/Recordings/Recordings.db");
    // The key is the number in the file name, 12 for 12.amr. 99999999999999 is beyond the int
    // limit of 2147483647 and must not be wrapped into some other key.
    EXPECT_EQ(m.voicemails.keys(), QList<int> {12}) << "voicemail.db is no voicemail; a number too big is skipped";
    EXPECT_EQ(m.recordings.keys(), QStringList {"rec1.m4a"}) << "folders are no recordings";
    // A part is found by its file name without extension; the folders a/b between are not in the
    // key.
    EXPECT_EQ(path(m.smsParts.value("12-3")), "Library/SMS/Parts/a/b/12-3.jpg");
    // Attachment keys keep the last folder as well as the name without extension, so equal file
    // names in 0a and 0b would not collide.
    EXPECT_EQ(m.smsAttachments.keys(), (QStringList {"0a/IMG_0001", "0b/x-preview", "0b/x-preview-left"}));
    // The device path is the record's path behind /var/mobile/, with the extension removed.
    EXPECT_EQ(path(m.smsFilesByDevicePath.value("/var/mobile/Library/SMS/Attachments/0a/IMG_0001")),
        "Library/SMS/Attachments/0a/IMG_0001.JPG");
    // In manifest order x-preview-left.jpg comes before x-preview.jpg, because '-' (0x2D) sorts
    // before '.' (0x2E). Whatever the earlier file put under the shorter key must give way to the
    // file that really has that name.
    EXPECT_EQ(path(m.smsFilesByDevicePath.value("/var/mobile/Library/SMS/Attachments/0b/x-preview")),
        "Library/SMS/Attachments/0b/x-preview.jpg")
        << "the -preview file takes its key back";
    EXPECT_EQ(path(m.smsFilesByDevicePath.value("/var/mobile/Library/SMS/Attachments/0b/x-preview-left")),
        "Library/SMS/Attachments/0b/x-preview-left.jpg");
    EXPECT_FALSE(m.smsFilesByDevicePath.contains("/var/mobile/Library/SMS/Attachments/0c")) << "folders";
    // The size is asserted first, since calling first() on an empty list is not allowed. Neither
    // thumbnail counts as a photo, although one is a .png with DCIM in its path.
    ASSERT_EQ(m.photos.size(), 1);
    EXPECT_EQ(path(m.photos.first()), "Media/DCIM/100APPLE/IMG_0001.JPG");
    ASSERT_EQ(m.videos.size(), 1);
    EXPECT_EQ(path(m.videos.first()), "Media/DCIM/100APPLE/IMG_0002.mov");
    // IMG_0001 comes from the .THM file's name. For 100APPLE___IMG_0003.png the key is what
    // follows the "___". A thumbnail is indexed even when there is no such photo, as with
    // IMG_0003.
    EXPECT_EQ(m.photoThumbnails.keys(), (QStringList {"IMG_0001", "IMG_0003"}));
}

TEST_F(Tree, UnreadableManifestBuildsNothingAndCanBeRetried)
{
    const QString broken = testenv::freshDir("broken-tree");
    // A six-byte header and a single byte of the first record, too few for even the two-byte
    // length of its domain. The size is given because of the zero bytes.
    backuptest::writeFile(broken + "/Manifest.mbdb", QByteArray("mbdb\x05\x00\x00", 7));
    BackupManifest manifest(broken);
    // errorOf gives "(no error)" when nothing was thrown, so any other text means parseInfo
    // failed.
    EXPECT_NE(backuptest::errorOf([&] { manifest.parseInfo(); }), "(no error)");
    EXPECT_TRUE(manifest.root.children.isEmpty());
    backuptest::writeFile(broken + "/Manifest.mbdb", backuptest::mbdbBytes({file("HomeDomain", "a")}));
    // The same object is used again on purpose: a failed parse must not count as the one build
    // after which parseInfo does nothing.
    manifest.parseInfo();
    EXPECT_EQ(childNames(&manifest.root), QStringList {"a"});
}

// ---------------------------------------------------------------- copying out

struct Progress {
    // Each pair is the total first and the bytes done second.
    QList<QPair<qint64, qint64>> calls;
    // Static so that it can be passed as a plain function pointer; the Progress to fill arrives
    // through self, which must be the pointer given to copyFile.
    static void record(qint64 total, qint64 done, void* self)
    {
        static_cast<Progress*>(self)->calls.append({total, done});
    }
};

class CopyOut : public ::testing::Test {
protected:
    // Copies every file record with contents out of the backup and checks each copy.
    void copyAll(const char* backupName, const BackupManifest& manifest)
    {
        const QJsonObject backup = backuptest::expectedBackup(backupName);
        const QString out = testenv::freshDir(QString("out-") + backupName);
        for (const QJsonValue& value : backup.value("records").toArray()) {
            const QJsonObject r = value.toObject();
            // Records without contents, such as folders, have nothing to compare.
            // Library/stray.bin is left out because its key does not unwrap;
            // FailuresAreErrorsAndLeaveNothing covers it.
            if (r.value("contents_sha1").isNull() || r.value("path").toString() == "Library/stray.bin")
                continue;
            const MBDBParser::_MBDBItem item = manifest.items.items.value(r.value("file_id").toString());
            const QString destination = out + "/" + r.value("path").toString();
            // Nothing here creates the folders of the record's path below out, so the copy has to
            // make them. Each result is checked at once, so a later record with the same path may
            // overwrite it.
            manifest.copyItemThrow(item, destination, nullptr, nullptr);
            EXPECT_EQ(backuptest::sha1(backuptest::fileBytes(destination)).toHex(),
                r.value("contents_sha1").toString().toLatin1())
                << r.value("path").toString().toStdString();
            // The copy must carry the record's modification time, not the time of copying.
            EXPECT_EQ(QFileInfo(destination).lastModified().toSecsSinceEpoch(), r.value("mtime").toInt());
        }
    }
};

TEST_F(CopyOut, PlainBackupsWithProgressAndTimes)
{
    const QString folder = backuptest::backupFolder("plain_mbdb");
    // Taken before the backup is opened and compared at the end, to show that reading and copying
    // change nothing in it.
    const auto before = backuptest::fingerprint(folder);
    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    manifest.parseInfo();
    copyAll("plain_mbdb", manifest);

    Progress progress;
    const QString out = testenv::freshDir("progress");
    manifest.copyFile(manifest.smsDb, out + "/sms.db", &progress, &Progress::record);
    // The file is 8193 bytes, one more than a block of 8192, so there are two calls, the last with
    // done equal to the total.
    EXPECT_EQ(progress.calls, (QList<QPair<qint64, qint64>> {{8193, 8192}, {8193, 8193}}));
    // A null node, as when the backup has no such file, is quietly skipped: no error and no empty
    // file.
    manifest.copyFile(nullptr, out + "/none", &progress, &Progress::record);
    EXPECT_FALSE(QFileInfo::exists(out + "/none"));
    EXPECT_EQ(backuptest::fingerprint(folder), before);
}

TEST_F(CopyOut, EncryptedBackupsDecryptEveryFile)
{
    const QString password = backuptest::expected().value("password").toString();
    for (const char* name : {"encrypted_db", "encrypted_mbdb"}) {
        const QString folder = backuptest::backupFolder(name);
        const auto before = backuptest::fingerprint(folder);
        BackupManifest manifest(folder);
        manifest.readManifestInfo();
        // Given after readManifestInfo and before parseInfo. It is an assertion because without
        // the keys every copy below would fail as well.
        ASSERT_TRUE(manifest.setPasscodeNoUIThrow(password));
        manifest.parseInfo();
        copyAll(name, manifest);
        EXPECT_EQ(backuptest::fingerprint(folder), before) << name;
    }
}

TEST_F(CopyOut, FailuresAreErrorsAndLeaveNothing)
{
    const QString password = backuptest::expected().value("password").toString();
    // Works on a copy of the backup, because one of its files is cut short and then deleted below.
    const QString folder = backuptest::copyOfBackup("encrypted_db", "copy-failures");
    const QString out = testenv::freshDir("copy-failures-out");
    // This one never gets the password and never builds a tree; it is handed a record read by the
    // unlocked manifest.
    BackupManifest locked(folder);
    locked.readManifestInfo();
    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    ASSERT_TRUE(manifest.setPasscodeNoUIThrow(password));
    manifest.parseInfo();
    const auto item = [&](const char* domain, const char* path) {
        return manifest.items.items.value(MBDBParser::getFileHashName(domain, path));
    };
    const MBDBParser::_MBDBItem sms = item("HomeDomain", "Library/SMS/sms.db");

    EXPECT_NE(backuptest::errorOf([&] {
        manifest.copyItemThrow(item("HomeDomain", "Library/stray.bin"), out + "/stray", nullptr, nullptr);
    }).find("can not decrypt Library/stray.bin"),
        std::string::npos)
        << "a key that does not unwrap is never a copy of the encrypted bytes";
    EXPECT_NE(backuptest::errorOf([&] { locked.copyItemThrow(sms, out + "/locked", nullptr, nullptr); }).find("can not decrypt"),
        std::string::npos)
        << "no password given";

    // With false the path is only looked up and no folder is made in the backup.
    const QString backedUp = MBDBParser::getBKFilePath(QDir(folder), sms.backupFileName(), false);
    // An ordinary file in the place of a folder makes any destination below it impossible to
    // create.
    backuptest::writeFile(out + "/blocker", "a file where a folder should be");
    // rfind from position 0 returning 0 means the message starts with this text. The case runs
    // while the source is still whole, so only the destination can be at fault.
    EXPECT_EQ(backuptest::errorOf([&] {
        manifest.copyItemThrow(sms, out + "/blocker/sms.db", nullptr, nullptr);
    }).rfind("can not create " + (out + "/blocker/sms.db").toStdString(), 0),
        0u);
    // AES works in blocks of 16 bytes and 100 is 6 blocks and 4 bytes, so the cut file can't be
    // decrypted to its end.
    backuptest::writeFile(backedUp, backuptest::fileBytes(backedUp).left(100));
    EXPECT_NE(backuptest::errorOf([&] { manifest.copyItemThrow(sms, out + "/cut", nullptr, nullptr); }).find("decrypt failed"),
        std::string::npos);
    QFile::remove(backedUp);
    EXPECT_EQ(backuptest::errorOf([&] {
        manifest.copyItemThrow(sms, out + "/gone", nullptr, nullptr);
    }).rfind("can not open " + backedUp.toStdString(), 0),
        0u);
    // Hidden entries are listed too, so a temporary file whose name starts with a dot would also
    // be found.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {"blocker"})
        << "no partial or temporary file is left";

    // A plain backup: unreadable source and uncreatable destination.
    BackupManifest plain(backuptest::backupFolder("plain_db"));
    plain.readManifestInfo();
    plain.parseInfo();
    // The id depends only on domain and path, so the one from the encrypted backup finds the same
    // file here.
    const MBDBParser::_MBDBItem plainSms = plain.items.items.value(sms.backupFileName());
    EXPECT_EQ(backuptest::errorOf([&] {
        plain.copyItemThrow(plainSms, out + "/blocker/x", nullptr, nullptr);
    }).rfind("can not create ", 0),
        0u);
    MBDBParser::_MBDBItem ghost = plainSms;
    // A new path gives a new id, and with it the name of a backup file that does not exist, while
    // the other fields stay those of a real record.
    ghost.relativePath.setVal("Library/SMS/not-there.db");
    EXPECT_EQ(
        backuptest::errorOf([&] { plain.copyItemThrow(ghost, out + "/ghost", nullptr, nullptr); }).rfind("can not open ", 0), 0u);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {"blocker"});
}

}
