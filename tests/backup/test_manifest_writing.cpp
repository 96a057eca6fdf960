// Writing a backup's manifest: records for files put into a backup, the MBFile archive, the
// "file" column cipher, and save2File on every layout, checked by the tests' own reader.
#include "BackupManifest.h"
#include "BackupReader.h"
#include "BackupTestSupport.h"
#include "MBDBParser.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using _MBDBItem = MBDBParser::_MBDBItem;
using MBDBItemMap = MBDBParser::MBDBItemMap;
using KeyInfo = MBDBParser::ProtectionClsKeyInfo;

namespace {

// Given both to the parser and to the tests' own reader, so the two open the same encrypted backup
// independently of each other.
const QString kPassword = "correct horse";

// Sets the value through setVal, so a test's digest or key counts as present. A field that was
// never set is what the isValid checks further down expect to be invalid.
MBDBParser::_MBDBBinary binary(const QByteArray& bytes)
{
    MBDBParser::_MBDBBinary value;
    value.setVal(bytes);
    return value;
}

// Fills in the identity of a record and nothing more. Flags, times, owner, digest and key keep
// their defaults until a test sets them.
_MBDBItem record(const QString& domain, const QString& path, quint16 mode, qint64 inode)
{
    _MBDBItem item;
    item.domain = binary(domain.toUtf8());
    item.relativePath = binary(path.toUtf8());
    item.mode = mode;
    item.inodeNumber = inode;
    return item;
}

// Builds the map through store instead of inserting into items. The tests then take maxInode from
// the finished map, so the inode numbers they expect are relative to what store left there.
MBDBItemMap mapOf(const QList<_MBDBItem>& items)
{
    MBDBItemMap map;
    for (const _MBDBItem& item : items)
        map.store(item);
    return map;
}

// Makes a source file with a fixed modification time, because appendFile takes the record's times
// from it. Each name gets a fresh folder of its own.
QString localFile(const QString& name, const QByteArray& bytes, qint64 mtime)
{
    const QString path = testenv::freshDir("local-" + name) + "/" + name;
    backuptest::writeFile(path, bytes);
    QFile file(path);
    // setFileTime needs an open file. ReadWrite keeps the bytes just written, while WriteOnly by
    // itself would truncate them.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
    return path;
}

// The wrapped bytes are merely copied into records and compared, so the tests never need a key
// that can really be unwrapped here.
KeyInfo keyInfo(int protectionClass, const QByteArray& wrapped)
{
    KeyInfo key;
    key.protectionClass = protectionClass;
    key.wrappedKey = binary(wrapped);
    return key;
}

// Runs one source file and one target path against maps that already hold different parts of the
// path, then checks the new records, the flags and the inode counter.
TEST(AppendFile, RecordsTheFileAndItsMissingFolders)
{
    const QString described = localFile("sms.db", QByteArray(100, 'x'), 1700000000);
    // The two keys have the same length but a different fill byte, so the final comparison shows
    // which class's key ended up in the record.
    const KeyInfo class3 = keyInfo(3, QByteArray(44, '3'));
    const KeyInfo class4 = keyInfo(4, QByteArray(44, '4'));
    const _MBDBItem library = record("HomeDomain", "Library", 0x41ED, 5);
    const _MBDBItem smsFolder = record("HomeDomain", "Library/SMS", 0x41ED, 6);
    // Same domain and path as the Library folder, but with a file's mode. It makes the walk up the
    // path meet a parent that is not a folder.
    const _MBDBItem libraryFile = record("HomeDomain", "Library", 0x81A4, 5);
    // User 77 differs from the 501 that new records get, so the test can tell an updated record
    // from one that was rebuilt from scratch.
    _MBDBItem existing = record("HomeDomain", "Library/SMS/sms.db", 0x81A4, 7);
    existing.protectionClass = 4;
    existing.userId = 77;

    struct Case {
        const char* name;
        QList<_MBDBItem> before;
        bool classNone;
        const char* domain;
        qint64 size;
        bool ok;
        // Folders are numbered from the file upwards. On an empty map Library/SMS gets maxInode +
        // 1, Library gets + 2 and the file, added last, gets + 3.
        QStringList addedInOrder; // paths of records marked added, by inode number
        QStringList modified;
    };
    // Two cases are easy to misread. When Library is a file, Library/SMS has already been added by
    // the time the call fails, and it stays in the map: a failure does not roll back. An empty
    // domain is no error: the call returns true and adds nothing.
    const Case cases[] = {
        {"no folders", {}, true, "HomeDomain", 0, true, {"Library/SMS", "Library", "Library/SMS/sms.db"}, {}},
        {"Library present", {library}, false, "HomeDomain", 0, true, {"Library/SMS", "Library/SMS/sms.db"}, {}},
        {"all present", {library, smsFolder}, false, "HomeDomain", 42, true, {"Library/SMS/sms.db"}, {}},
        {"parent is a file", {libraryFile}, true, "HomeDomain", 0, false, {"Library/SMS"}, {}},
        {"empty domain", {library}, true, "", 0, true, {}, {}},
        {"existing record", {library, smsFolder, existing}, true, "HomeDomain", 0, true, {}, {"Library/SMS/sms.db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MBDBItemMap map = mapOf(c.before);
        // Taken before the call, because appendFile advances the counter in the map it is given.
        const qint64 maxBefore = map.maxInode;
        QString error;
        const bool ok = MBDBParser::appendFile(
            map, c.classNone, described, c.domain, "Library/SMS/sms.db", c.size, &class3, &class4, &error);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, "MBDBParser::appendFile(Library/SMS/sms.db) error. \"Library\" is not a folder.");
        }

        QList<_MBDBItem> added;
        QStringList modified;
        for (const _MBDBItem& item : map.items) {
            if (item.isAdded)
                added.append(item);
            if (item.isModified)
                modified.append(item.relativePath.toString());
            // A record is either new or changed. The writer tells an insert from an update by
            // these flags, so one carrying both would be ambiguous.
            EXPECT_FALSE(item.isAdded && item.isModified);
        }
        // The map is keyed by the hash of domain and path, so its iteration order says nothing
        // about the order of adding. The inode numbers bring that order back.
        std::sort(added.begin(), added.end(), [](const _MBDBItem& a, const _MBDBItem& b) {
            return a.inodeNumber < b.inodeNumber;
        });
        QStringList addedPaths;
        // Holds for folders and file alike: a folder that had to be created also takes the
        // modification time of the local file for its three times.
        for (int i = 0; i < added.size(); ++i) {
            addedPaths.append(added[i].relativePath.toString());
            EXPECT_EQ(added[i].inodeNumber, maxBefore + 1 + i) << "inodes number upwards";
            EXPECT_EQ(added[i].domain.toString(), "HomeDomain");
            EXPECT_EQ(added[i].inodeHigh, 0u);
            EXPECT_EQ(added[i].userId, 501);
            EXPECT_EQ(added[i].groupId, 501);
            EXPECT_EQ(added[i].lastModified, 1700000000);
            EXPECT_EQ(added[i].lastStatusChange, 1700000000);
            EXPECT_EQ(added[i].birth, 1700000000);
        }
        EXPECT_EQ(addedPaths, c.addedInOrder);
        EXPECT_EQ(modified, c.modified);
        // The counter moves by one per added record, also in the failing case, where one folder
        // was added. An update of an existing record leaves it alone.
        EXPECT_EQ(map.maxInode, maxBefore + added.size());

        // Looks the file up under the domain it should have, so the empty-domain case proves that
        // nothing was stored there either.
        const auto file = map.items.constFind(MBDBParser::getFileHashName("HomeDomain", "Library/SMS/sms.db"));
        if (!c.ok || QString(c.domain).isEmpty()) {
            EXPECT_EQ(file, map.items.cend());
            continue;
        }
        ASSERT_NE(file, map.items.cend());
        // A created folder carries no content: no size, class, digest or key. Its mode is 0x41C0,
        // not the 0x41ED of the folders the cases start with.
        for (const _MBDBItem& folder : added) {
            if (folder.isFolder()) {
                EXPECT_EQ(folder.mode, 0x41C0);
                EXPECT_EQ(folder.size, 0);
                EXPECT_EQ(folder.protectionClass, 0);
                EXPECT_FALSE(folder.digest.isValid());
                EXPECT_FALSE(folder.encryptionKey.isValid());
            }
        }
        // A size of 0 asks for the local file's own length, here 100 bytes. A positive size such
        // as 42 is taken as given, even though it differs from the file.
        EXPECT_EQ(file->size, c.size > 0 ? c.size : 100);
        EXPECT_EQ(file->lastModified, 1700000000);
        // An update keeps the record's inode, owner and class. Size, time, digest and key are
        // checked outside this branch because they are replaced in both situations.
        if (file->isModified) {
            EXPECT_EQ(file->inodeNumber, 7) << "an existing record keeps its inode";
            EXPECT_EQ(file->userId, 77);
            EXPECT_EQ(file->protectionClass, 4);
        } else {
            EXPECT_EQ(file->mode, 0x81A4);
            // classNone chooses class 4 and its key; without it the record gets class 3 and the
            // class 3 key.
            EXPECT_EQ(file->protectionClass, c.classNone ? 4 : 3);
        }
        const QByteArray sha1 = backuptest::sha1(QByteArray(100, 'x'));
        // The SHA-1 of the contents is recorded for classNone alone. A class 3 record must have no
        // digest, which is compared here as an empty array.
        EXPECT_EQ(file->digest.isValid() ? file->digest.data : QByteArray(), c.classNone ? sha1 : QByteArray());
        EXPECT_EQ(file->encryptionKey.data, (c.classNone ? class4 : class3).wrappedKey.data);
    }
}

// An unreadable source is no failure. The size comes from the argument, the digest stays invalid
// although classNone would ask for one, and null is accepted for both keys and for the error text.
TEST(AppendFile, WithoutKeysLeavesTheKeyAndAnUnreadableFileGivesNoDigest)
{
    MBDBItemMap map;
    ASSERT_TRUE(MBDBParser::appendFile(
        map, true, "/nonexistent/file", "HomeDomain", "a.txt", 5, nullptr, nullptr, nullptr));
    // value returns a temporary; binding it to a const reference keeps it alive until the end of
    // the test.
    const _MBDBItem& item = map.items.value(MBDBParser::getFileHashName("HomeDomain", "a.txt"));
    EXPECT_EQ(item.size, 5);
    EXPECT_FALSE(item.digest.isValid());
    EXPECT_FALSE(item.encryptionKey.isValid());
}

// The archive as plistlib reads it: the order of the top and MBFile keys, the objects' kinds
// and every reference.
const char* const kDescribeArchive = R"(
import json, plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a["$objects"]
def show(v):
    if isinstance(v, plistlib.UID): return {"uid": v.data}
    if isinstance(v, bytes): return {"data": v.hex()}
    if isinstance(v, dict): return {"dict": [[k, show(x)] for k, x in v.items()]}
    if isinstance(v, list): return [show(x) for x in v]
    return v
print(json.dumps({"top": list(a.keys()), "archiver": a["$archiver"], "version": a["$version"],
                  "root": a["$top"]["root"].data, "objects": [show(o) for o in objs]}))
)";

// Digest and key are optional objects in the middle of the archive, so their presence shifts the
// number of each object behind them. The test walks through the four combinations and checks every
// reference.
TEST(MbFilePlist, FourDigestAndKeyCombinationsAsPlistlibReadsThem)
{
    // Bit 0 switches the digest on and bit 1 the encryption key, so combination 3 has both.
    for (int combination = 0; combination < 4; ++combination) {
        const bool d = combination & 1;
        const bool e = combination & 2;
        SCOPED_TRACE(combination);
        // Inode and size lie above the 32-bit range, so a writer that cut them to 32 bits would be
        // caught.
        _MBDBItem item = record("HomeDomain", "Library/SMS/sms.db", 0x81A4, 5000000000LL);
        item.size = 6000000000LL;
        item.userId = 501;
        item.groupId = 20;
        // Three different times, so that a mix-up between the three time fields shows.
        item.lastModified = 1600000001;
        item.lastStatusChange = 1600000002;
        item.birth = 1600000003;
        item.protectionClass = 3;
        if (d)
            item.digest = binary(QByteArray(20, 'd'));
        if (e)
            item.encryptionKey = binary(QByteArray(44, 'k'));

        const QJsonObject archive = QJsonDocument::fromJson(
            backuptest::run("python3", {"-c", kDescribeArchive}, MBDBParser::mbFilePlist(item)))
                                        .object();
        EXPECT_EQ(archive.value("top").toArray(), QJsonArray({"$archiver", "$objects", "$top", "$version"}));
        EXPECT_EQ(archive.value("archiver").toString(), "NSKeyedArchiver");
        EXPECT_EQ(archive.value("version").toInt(), 100000);
        EXPECT_EQ(archive.value("root").toInt(), 1);
        const QJsonArray objects = archive.value("objects").toArray();
        // Null, file, path and the MBFile class make 4 objects. A digest adds one, a key adds two:
        // the data object and its class. With both there are 7, numbered 0 to 6.
        ASSERT_EQ(objects.size(), 4 + d + 2 * e);
        EXPECT_EQ(objects[0].toString(), "$null");
        EXPECT_EQ(objects[2].toString(), "Library/SMS/sms.db");
        const auto uid = [](int n) { return QJsonValue(QJsonObject {{"uid", n}}); };
        // Dictionaries arrive as lists of pairs because a QJsonObject would sort its keys and hide
        // the written order. The class reference names the last object: 3 with neither option, 6
        // with both.
        QJsonArray file {QJsonArray {"$class", uid(3 + d + 2 * e)}, QJsonArray {"Birth", 1600000003}};
        if (d)
            file.append(QJsonArray {"Digest", uid(3)});
        // The key follows the digest if there is one, so its reference is 3 or 4.
        if (e)
            file.append(QJsonArray {"EncryptionKey", uid(3 + d)});
        // Inode and size are written as doubles since they exceed an int; both values are exact in
        // a double.
        for (const QJsonValue& field : QJsonArray {QJsonArray {"Flags", 0}, QJsonArray {"GroupID", 20},
                 QJsonArray {"InodeNumber", 5000000000.0}, QJsonArray {"LastModified", 1600000001},
                 QJsonArray {"LastStatusChange", 1600000002}, QJsonArray {"Mode", 0x81A4},
                 QJsonArray {"ProtectionClass", 3}, QJsonArray {"RelativePath", uid(2)},
                 QJsonArray {"Size", 6000000000.0}, QJsonArray {"UserID", 501}})
            file.append(field);
        EXPECT_EQ(objects[1].toObject().value("dict").toArray(), file);
        // The digest is a bare data object, whereas the key below is wrapped in an object with a
        // class of its own.
        if (d) {
            EXPECT_EQ(objects[3].toObject().value("data").toString(), QString(QByteArray(20, 'd').toHex()));
        }
        if (e) {
            // With a digest the key is object 4 and its class object 5; without one they are 3 and
            // 4.
            const QJsonArray key = objects[3 + d].toObject().value("dict").toArray();
            EXPECT_EQ(key, (QJsonArray {QJsonArray {"$class", uid(4 + d)},
                               QJsonArray {"NS.data", QJsonObject {{"data", QString(QByteArray(44, 'k').toHex())}}}}));
            EXPECT_EQ(objects[4 + d].toObject().value("dict").toArray(),
                (QJsonArray {QJsonArray {"$classes", QJsonArray {"NSMutableData", "NSData", "NSObject"}},
                    QJsonArray {"$classname", "NSMutableData"}}));
        }
        EXPECT_EQ(objects.last().toObject().value("dict").toArray(),
            (QJsonArray {QJsonArray {"$classes", QJsonArray {"MBFile", "NSObject"}}, QJsonArray {"$classname", "MBFile"}}));
    }
}

// The function takes no IV, so equal output from openssl with the IV below proves which one it
// uses, as well as the mode and the padding.
TEST(EncryptFileDesc, MatchesOpensslAndRefusesOtherKeySizes)
{
    const QByteArray iv = QByteArray::fromHex("9e4c7b2af1d86e35a0c9b47d2e8f613b");
    for (int keySize : {16, 24, 32}) {
        // The lengths surround the padding's edges. 0 and 15 bytes give 16, a full block of 16
        // gives 32, and 8193 gives 8208.
        for (int length : {0, 15, 16, 8193}) {
            SCOPED_TRACE(QString("key %1, %2 bytes").arg(keySize).arg(length).toStdString());
            const QByteArray key(keySize, char(0x40 + length % 7));
            QByteArray plain(length, Qt::Uninitialized);
            // The pattern repeats after 256 bytes, so neighbouring blocks differ and a swapped or
            // repeated block cannot go unnoticed.
            for (int i = 0; i < length; ++i)
                plain[i] = char(i * 31 + 7);
            const QByteArray expected = backuptest::run("openssl",
                {"enc", QString("-aes-%1-cbc").arg(keySize * 8), "-K", key.toHex(), "-iv", iv.toHex()}, plain);
            const QByteArray encrypted = MBDBParser::encryptFileDescThrow(plain, key);
            EXPECT_EQ(encrypted, expected);
            // PKCS#7 padding adds at least one byte, hence a whole extra block when the length is
            // already a multiple of 16.
            EXPECT_EQ(encrypted.size(), (length / 16 + 1) * 16);
            EXPECT_EQ(MBDBParser::decryptFileDescThrow(encrypted, key), plain);
        }
    }
    // 20 bytes fit none of the three AES key sizes, and the call must throw instead of padding or
    // cutting the key.
    EXPECT_EQ(backuptest::errorOf([] { MBDBParser::encryptFileDescThrow("x", QByteArray(20, 'k')); }),
        "MBDBParser::encryptFileDescThrow, invalid key size.");
}

// --------------------------------------------------------------------------- save2File

struct Opened {
    // Held by pointer so the manifest keeps its address when an Opened is moved. save2File needs
    // it together with the map that was parsed from it.
    std::unique_ptr<BackupManifest> manifest;
    MBDBItemMap map;
};

// The order matters: readManifestInfo tells whether the backup is encrypted, and the password has
// to be set before parse can read an encrypted manifest.
Opened openBackup(const QString& folder, const QString& password)
{
    Opened opened {std::make_unique<BackupManifest>(folder), {}};
    opened.manifest->readManifestInfo();
    // A plain backup ignores the password, so a caller may pass one for any backup.
    if (opened.manifest->info.isEncrypted) {
        EXPECT_TRUE(opened.manifest->setPasscodeNoUIThrow(password));
    }
    opened.map = MBDBParser::parse(*opened.manifest);
    return opened;
}

// Lists paths containing the ".lark-" mark, which a finished save must not leave behind in the
// backup or in the cache.
QStringList leftovers(const QString& folder)
{
    QStringList found;
    const QJsonObject tree = backuptest::treeDigest(folder);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (it.key().contains(".lark-"))
            found.append(it.key());
    }
    return found;
}

// Used for the rewritten record alone. Untouched records are compared with their object count
// included, since their archive must not be rewritten. The parameter is a copy, so the caller's
// record stays whole.
QJsonObject withoutContents(QJsonObject record)
{
    record.remove("objects"); // the writer lays out every archive its own way
    return record;
}

struct Fixture {
    const char* name;
    bool encrypted;
    // True for a Manifest.db, false for a Manifest.mbdb.
    bool dbLayout;
};
const Fixture kFixtures[] = {
    {"plain_mbdb", false, false},
    {"plain_db", false, true},
    {"encrypted_db", true, true},
    {"encrypted_db_salt", true, true},
    {"encrypted_mbdb", true, false},
};

// Makes one removal, one change and one addition in a single save, then compares the backup before
// and after with the tests' own reader, record by record.
TEST(Save2File, WritesExactlyTheFlaggedChanges)
{
    const QString notes = MBDBParser::getFileHashName("AppDomain-com.example.app", "Documents/notes.txt");
    const QString removed = MBDBParser::getFileHashName("HomeDomain", "Library/Blobs/blob-8191");
    const QString newFolder = MBDBParser::getFileHashName("HomeDomain", "Library/New");
    const QString newFile = MBDBParser::getFileHashName("HomeDomain", "Library/New/new.txt");
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const QString folder = backuptest::copyOfBackup(f.name, QString("save-%1").arg(f.name));
        const QString password = f.encrypted ? kPassword : QString();
        const QMap<QString, QJsonObject> before = backuptest::recordsById(backuptest::readBackup(folder, password));
        Opened opened = openBackup(folder, password);
        // Remembered before the save; it is empty for a backup that has no decrypted copy, and the
        // cache check at the end is then skipped.
        const QString plainCopy = opened.manifest->decryptedManifestPath;

        // The [] operator would silently insert an empty record for an unknown id, so each fixture
        // has to contain both of these files.
        opened.map.items[removed].isRemoved = true;
        opened.map.items[notes].size = 4242;
        opened.map.items[notes].isModified = true;
        // Borrows the wrapped key of an existing record, so an encrypted backup gets a key of its
        // own kind. Plain backups pass null instead.
        const KeyInfo class3 = keyInfo(3, opened.map.items[notes].encryptionKey.data);
        const QString local = localFile("new.txt", "new contents", 1650000000);
        const qint64 maxInode = opened.map.maxInode;
        ASSERT_TRUE(MBDBParser::appendFile(opened.map, false, local, "HomeDomain", "Library/New/new.txt", 0,
            f.encrypted ? &class3 : nullptr, nullptr, nullptr));
        // The whole map goes in, unflagged records included; the flags decide what is written, and
        // the dropped count tells whether a rewrite would lose records.
        MBDBParser::save2File(opened.map.items.values(), *opened.manifest, opened.map.dropped);

        const QJsonObject reading = backuptest::readBackup(folder, password);
        EXPECT_EQ(reading.value("db_layout").toBool(), f.dbLayout);
        const QMap<QString, QJsonObject> after = backuptest::recordsById(reading);
        // Library is already there, so the addition brings two records, the folder Library/New and
        // the file: minus 1 plus 2.
        EXPECT_EQ(after.size(), before.size() + 1) << "one removed, two added";
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() == removed) {
                EXPECT_FALSE(after.contains(removed));
            } else if (it.key() == notes) {
                // The old record with the new size is the complete expectation, so a change to any
                // other field fails.
                QJsonObject expected = withoutContents(it.value());
                expected["size"] = 4242;
                EXPECT_EQ(withoutContents(after.value(notes)), expected);
            } else {
                EXPECT_EQ(after.value(it.key()), it.value()) << it.value().value("path").toString().toStdString();
            }
        }
        const QJsonObject folderRecord = after.value(newFolder);
        EXPECT_EQ(folderRecord.value("mode").toInt(), 0x41C0);
        // The missing folder is numbered before the file, so it gets the first free inode and the
        // file the second.
        EXPECT_EQ(folderRecord.value("inode").toDouble(), double(maxInode + 1));
        const QJsonObject fileRecord = after.value(newFile);
        EXPECT_EQ(fileRecord.value("path").toString(), "Library/New/new.txt");
        EXPECT_EQ(fileRecord.value("mode").toInt(), 0x81A4);
        EXPECT_EQ(fileRecord.value("inode").toDouble(), double(maxInode + 2));
        EXPECT_EQ(fileRecord.value("size").toInt(), 12);
        EXPECT_EQ(fileRecord.value("class").toInt(), 3);
        EXPECT_EQ(fileRecord.value("uid").toInt(), 501);
        EXPECT_EQ(fileRecord.value("mtime").toInt(), 1650000000);
        // The file was added without classNone, so it has a class 3 entry and no digest.
        EXPECT_TRUE(fileRecord.value("digest").isNull());
        EXPECT_EQ(fileRecord.value("key").toString(), f.encrypted ? QString(class3.wrappedKey.data.toHex()) : QString());
        if (f.dbLayout) {
            EXPECT_EQ(folderRecord.value("flags").toInt(), 2);
            EXPECT_EQ(fileRecord.value("flags").toInt(), 1);
            // The same count as in the archive test: 4 objects without digest and key, 6 with a
            // key.
            EXPECT_EQ(fileRecord.value("objects").toInt(), f.encrypted ? 6 : 4);
        }
        EXPECT_EQ(leftovers(folder), QStringList());
        if (!plainCopy.isEmpty()) {
            // The cache's plain copy is the new manifest: decrypting afresh gives the same bytes.
            const QByteArray cached = backuptest::fileBytes(plainCopy);
            // The cached bytes are read before this, because opening again may write to the same
            // path.
            Opened again = openBackup(folder, password);
            EXPECT_EQ(backuptest::fileBytes(again.manifest->decryptedManifestPath), cached);
            EXPECT_EQ(leftovers(QFileInfo(plainCopy).absolutePath()), QStringList());
        }
    }
}

TEST(Save2File, NothingFlaggedWritesNothing)
{
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const QString folder = backuptest::copyOfBackup(f.name, QString("unflagged-%1").arg(f.name));
        Opened opened = openBackup(folder, f.encrypted ? kPassword : QString());
        // Taken after opening, so that the comparison covers the save and nothing else.
        const QJsonObject tree = backuptest::treeDigest(folder);
        MBDBParser::save2File(opened.map.items.values(), *opened.manifest, opened.map.dropped);
        EXPECT_EQ(backuptest::treeDigest(folder), tree);
    }
}

TEST(Save2File, RefusalsLeaveTheFolderAsItWas)
{
    struct Case {
        const char* name;
        const char* backup;
        // Runs after the backup is opened and parsed, so the save meets a state that changed
        // behind its back.
        std::function<void(Opened&)> damage;
        const char* error; // a part of the text
    };
    const Case cases[] = {
        {"WAL manifest", "plain_db_wal", [](Opened&) {}, "is in use"},
        {"journal beside", "plain_db",
            [](Opened& o) { backuptest::writeFile(o.manifest->backupDir.absoluteFilePath("Manifest.db-journal"), "j"); },
            "is in use"},
        {"update of a missing row", "plain_db",
            [](Opened& o) {
                // Flagged as modified but without a row in the database. The save must stop
                // instead of inserting it or passing over it.
                _MBDBItem ghost = record("HomeDomain", "Library/none", 0x81A4, 1);
                ghost.isModified = true;
                o.map.items.insert(ghost.backupFileName(), ghost);
            },
            "has no row for Library/none"},
        {"plain copy missing", "encrypted_db",
            [](Opened& o) { QFile::remove(o.manifest->decryptedManifestPath); }, "plain copy"},
        {"records dropped", "plain_mbdb", [](Opened& o) { o.map.dropped = 1; }, "Rewriting it would lose them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = backuptest::copyOfBackup(c.backup, QString("refused-%1").arg(c.name).replace(' ', '-'));
        Opened opened = openBackup(folder, kPassword);
        // Without a flagged record a save could have nothing to write and never reach the refusal.
        // In the missing-row case this valid update must not survive either.
        opened.map.items.begin()->isModified = true;
        c.damage(opened);
        // Taken after the damage, since the journal case itself puts a file into the folder.
        const QJsonObject tree = backuptest::treeDigest(folder);
        const std::string error
            = backuptest::errorOf([&] { MBDBParser::save2File(opened.map.items.values(), *opened.manifest, opened.map.dropped); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(backuptest::treeDigest(folder), tree);
    }
}

// Of three records one is kept: the one without a domain and the second copy of "a" are both
// counted as dropped. save2File refuses to rewrite an mbdb with such a count.
TEST(ManifestReading, CountsTheRecordsItLeavesOut)
{
    backuptest::MbdbRecord a;
    a.domain = "HomeDomain";
    a.path = "a";
    backuptest::MbdbRecord noDomain;
    noDomain.path = "b";
    const QString folder = backuptest::writeMbdbBackup("dropped", {a, noDomain, a});
    BackupManifest manifest(folder);
    const MBDBItemMap map = MBDBParser::parse(manifest);
    EXPECT_EQ(map.items.size(), 1);
    EXPECT_EQ(map.dropped, 2);
}

}
