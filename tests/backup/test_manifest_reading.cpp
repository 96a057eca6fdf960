// Reading manifests: one suite of checks run against every generated backup (Manifest.mbdb and
// Manifest.db, plain, WAL-mode and encrypted), then the cases of each format and the damaged
// and hostile ones. Every read must leave the backup folder exactly as it was.
#include "BackupManifest.h"
#include "BackupTestSupport.h"
#include "MBDBParser.h"
#include "Sqlite3DB.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using backuptest::MbdbRecord;

namespace {

// Takes the whole reading path in its required order: manifest info, then the password, then the
// parse. An empty password skips unlocking. A refused password is recorded as a failure but does
// not stop the parse, since ASSERT cannot be used in a function that returns a value.
MBDBParser::MBDBItemMap parseFolder(const QString& folder, const QString& password = {})
{
    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    if (!password.isEmpty()) {
        EXPECT_TRUE(manifest.setPasscodeNoUIThrow(password));
    }
    return MBDBParser::parse(manifest);
}

class EveryFormat : public ::testing::TestWithParam<const char*> { };

TEST_P(EveryFormat, RecordsAsWrittenAndTheFolderUntouched)
{
    const QJsonObject backup = backuptest::expectedBackup(GetParam());
    const QString folder = backuptest::backupFolder(GetParam());
    // Only the mbdb layout is expected to deliver the high inode half and the properties. For
    // Manifest.db both must stay at zero, whatever the expectations list.
    const bool mbdb = !backup.value("db_layout").toBool();
    const auto before = backuptest::fingerprint(folder);

    const MBDBParser::MBDBItemMap map = parseFolder(folder, backup.value("password").toString());

    const QJsonArray records = backup.value("records").toArray();
    EXPECT_EQ(map.items.size(), records.size()) << "rows without a domain are dropped";
    // Worked out from the expected records alone, so an inode taken from a dropped row would show
    // up as a difference in map.maxInode.
    qint64 maxInode = 0;
    for (const QJsonValue& value : records) {
        const QJsonObject r = value.toObject();
        const QString id = r.value("file_id").toString();
        SCOPED_TRACE(r.value("path").toString().toStdString());
        // Stops here because value() would otherwise return a default item and bury the real cause
        // under a row of failed comparisons.
        ASSERT_TRUE(map.items.contains(id));
        const MBDBParser::_MBDBItem& item = map.items.value(id);
        EXPECT_EQ(item.domain.toString(), r.value("domain").toString());
        EXPECT_EQ(item.relativePath.toString(), r.value("path").toString());
        EXPECT_EQ(item.mode, r.value("mode").toInt());
        EXPECT_EQ(item.inodeNumber, r.value("inode").toInteger());
        EXPECT_EQ(item.inodeHigh, mbdb ? quint32(r.value("inode_high").toInt()) : 0u);
        EXPECT_EQ(item.size, r.value("size").toInteger());
        EXPECT_EQ(item.protectionClass, r.value("class").toInt());
        EXPECT_EQ(item.lastModified, r.value("mtime").toInt());
        EXPECT_EQ(item.userId, 501);
        EXPECT_EQ(item.groupId, 501);
        // A null digest in the expectations turns into an empty string, so this comparison cannot
        // tell an absent digest from an empty one. The isValid check after it does.
        EXPECT_EQ(QString::fromLatin1(item.digest.data.toHex()), r.value("digest").toString());
        EXPECT_EQ(item.digest.isValid(), !r.value("digest").isNull());
        EXPECT_EQ(item.target.toString(), r.value("target").toString());
        EXPECT_EQ(item.encryptionKey.isValid(), r.value("has_key").toBool());
        if (item.encryptionKey.isValid()) {
            // 4 bytes of class number followed by the 40-byte wrapped key; the parser leaves the
            // class number on.
            EXPECT_EQ(item.encryptionKey.data.size(), 44);
        }
        EXPECT_EQ(item.properties.size(), mbdb ? r.value("properties").toInt() : 0);
        EXPECT_FALSE(item.isAdded || item.isModified || item.isRemoved);
        maxInode = qMax(maxInode, r.value("inode").toInteger());
    }
    EXPECT_EQ(map.maxInode, maxInode);
    EXPECT_EQ(backuptest::fingerprint(folder), before) << "reading changed the backup folder";
}

// The names select both the backup folder and its entry in the expectations, so a new generated
// backup gets the whole suite by being added here.
INSTANTIATE_TEST_SUITE_P(Generated, EveryFormat,
    ::testing::Values("plain_mbdb", "plain_db", "plain_db_wal", "encrypted_db", "encrypted_db_salt", "encrypted_mbdb"));

// ---------------------------------------------------------------- Manifest.mbdb

MbdbRecord mbdbRecord(const char* domain, const char* path, quint32 inode = 1)
{
    MbdbRecord r;
    r.domain = domain;
    r.path = path;
    r.inode = inode;
    return r;
}

// The folder holds nothing but Manifest.mbdb, so readManifestInfo is left out. Errors from the
// parse pass through to the caller, which the truncation test depends on.
MBDBParser::MBDBItemMap parseMbdbBytes(const QByteArray& bytes)
{
    const QString folder = testenv::freshDir("mbdb-bytes");
    backuptest::writeFile(folder + "/Manifest.mbdb", bytes);
    BackupManifest manifest(folder);
    return MBDBParser::parse(manifest);
}

TEST(Mbdb, HeaderAloneOrOtherHeaderBytes)
{
    // The size must be given: without it the literal would end before its zero byte, leaving 5
    // bytes, which counts as a cut-off header.
    const MBDBParser::MBDBItemMap empty = parseMbdbBytes(QByteArray("mbdb\x05\x00", 6));
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.maxInode, 0);
    const QByteArray other = QByteArray("XYZW\x09\x09", 6) + backuptest::mbdbRecordBytes(mbdbRecord("HomeDomain", "a"));
    EXPECT_EQ(parseMbdbBytes(other).items.size(), 1) << "the header is not checked";
}

TEST(Mbdb, PropertiesInodeHalvesAndSkippedRecords)
{
    MbdbRecord none = mbdbRecord("HomeDomain", "none");
    MbdbRecord many = mbdbRecord("HomeDomain", "many");
    // Property i gets a value of i % 3 bytes: none for 0, one for 199. A count of 200 would turn
    // into -56 if it were read as a signed byte.
    for (int i = 0; i < 200; ++i)
        many.properties.append(qMakePair(QByteArray::number(i), QByteArray(i % 3, 'v')));
    MbdbRecord split = mbdbRecord("HomeDomain", "split", 5);
    split.inodeHigh = 1;
    // Placed in the middle so that the reader must still consume all of its bytes; otherwise the
    // next record would start at the wrong place.
    MbdbRecord noDomain = mbdbRecord("", "lost", 99);
    MbdbRecord after = mbdbRecord("MediaDomain", "after", 6);
    after.target = "/elsewhere";
    // Needs more than 32 bits; cut to 32 it would read back as 0x23456789.
    after.size = 0x123456789LL;

    const MBDBParser::MBDBItemMap map = parseMbdbBytes(backuptest::mbdbBytes({none, many, split, noDomain, after}));
    ASSERT_EQ(map.items.size(), 4);
    // Items are found by the hash of domain and path, so the tests compute the key instead of
    // taking it from the record.
    EXPECT_TRUE(map.items.value(MBDBParser::getFileHashName("HomeDomain", "none")).properties.isEmpty());
    const MBDBParser::_MBDBItem manyItem = map.items.value(MBDBParser::getFileHashName("HomeDomain", "many"));
    ASSERT_EQ(manyItem.properties.size(), 200);
    EXPECT_EQ(manyItem.properties[199].name.toString(), "199");
    EXPECT_EQ(manyItem.properties[199].value.length, 1);
    EXPECT_EQ(manyItem.properties[0].value.length, 0) << "an empty value stays present";
    const MBDBParser::_MBDBItem splitItem = map.items.value(MBDBParser::getFileHashName("HomeDomain", "split"));
    // The halves stay apart: joined into one number they would give 4294967301.
    EXPECT_EQ(splitItem.inodeHigh, 1u);
    EXPECT_EQ(splitItem.inodeNumber, 5);
    const MBDBParser::_MBDBItem afterItem = map.items.value(MBDBParser::getFileHashName("MediaDomain", "after"));
    EXPECT_EQ(afterItem.target.toString(), "/elsewhere") << "the record after a skipped one reads whole";
    EXPECT_EQ(afterItem.size, 0x123456789LL);
    // Both other candidates are larger: 99 from the skipped record, and 4294967301 if the high
    // half of "split" were counted. Only the low halves of kept records matter.
    EXPECT_EQ(map.maxInode, 6) << "a skipped record does not count";
}

TEST(Mbdb, EveryTruncationIsAClearErrorOrAWholeRecordBoundary)
{
    // The digest and the property make some of the cuts fall inside optional fields, not just
    // inside the domain and path.
    MbdbRecord first = mbdbRecord("HomeDomain", "Library/SMS/sms.db", 3);
    first.digest = QByteArray(20, 'd');
    first.properties.append(qMakePair(QByteArray("name"), QByteArray("value")));
    const MbdbRecord second = mbdbRecord("MediaDomain", "x", 4);
    const QByteArray whole = backuptest::mbdbBytes({first, second});
    // The 6 header bytes plus the first record. A file cut exactly here looks like a complete
    // manifest with one record, so no error can be expected.
    const int boundary = 6 + int(backuptest::mbdbRecordBytes(first).size());
    // Runs from the empty file to the whole one. Lengths 0 to 5 cut the header and must fail,
    // while 6 is a valid manifest without records.
    for (int length = 0; length <= whole.size(); ++length) {
        const std::string error = backuptest::errorOf([&] { parseMbdbBytes(whole.left(length)); });
        if (length == 6 || length == boundary || length == whole.size())
            EXPECT_EQ(error, "(no error)") << length;
        else
            EXPECT_NE(error.find("Manifest.mbdb is damaged: it ends in the middle of a record."), std::string::npos)
                << length << ": " << error;
    }
}

TEST(Mbdb, MissingManifestIsAnError)
{
    const QString folder = testenv::freshDir("no-manifest");
    BackupManifest manifest(folder);
    EXPECT_NE(backuptest::errorOf([&] { MBDBParser::parse(manifest); }), "(no error)");
}

// ---------------------------------------------------------------- Manifest.db

void execute(const QString& database, const QString& sql)
{
    // Opened without the create flag, so a mistyped path fails instead of leaving a new empty
    // database. Since it writes, it is meant for copies of the generated backups only.
    Sqlite3DB db;
    db.openThrow(database, SQLITE_OPEN_READWRITE);
    db.executeThrow(sql);
}

TEST(ManifestDb, SaltWithoutAPasswordIsReadAsPlain)
{
    const QString folder = backuptest::copyOfBackup("plain_db", "plain-with-salt");
    // Adds nothing but the salt row. The record count must match the untouched backup's, so a salt
    // alone must not make the reader demand a password.
    execute(folder + "/Manifest.db", "insert into Properties values('salt', x'00112233')");
    EXPECT_EQ(
        parseFolder(folder).items.size(), backuptest::expectedBackup("plain_db").value("records").toArray().size());
}

TEST(ManifestDb, UndecodableDescriptionKeepsOnlyDomainAndPath)
{
    const QString folder = backuptest::copyOfBackup("plain_db", "bad-description");
    // Only the description column changes. Domain and path have columns of their own, so the item
    // is still found under the same hash, while mode, size and digest fall back to their defaults.
    execute(folder + "/Manifest.db",
        "update Files set file=x'62706c6973743030ffff' where relativePath='Library/SMS/sms.db'");
    const MBDBParser::_MBDBItem item
        = parseFolder(folder).items.value(MBDBParser::getFileHashName("HomeDomain", "Library/SMS/sms.db"));
    EXPECT_EQ(item.relativePath.toString(), "Library/SMS/sms.db");
    EXPECT_EQ(item.mode, 0);
    EXPECT_EQ(item.size, 0);
    EXPECT_FALSE(item.digest.isValid());
}

TEST(ManifestDb, DamagedDatabasesAreClearErrors)
{
    struct Case {
        const char* what;
        // Receives the path of the copied Manifest.db and damages it in place; the error beside it
        // need only be part of the message.
        std::function<void(const QString&)> damage;
        const char* error;
    };
    // SQLite itself accepts an empty file as an empty database, so that case needs a check of our
    // own. The cut keeps 4196 bytes, which leaves the header intact, so the loss appears only when
    // later pages are read. The malformed image and missing table messages are SQLite's own texts.
    const Case cases[] = {
        {"not a database", [](const QString& db) { backuptest::writeFile(db, QByteArray(4096, 'x')); },
            "is damaged: it is not an SQLite database."},
        {"empty file", [](const QString& db) { backuptest::writeFile(db, QByteArray()); },
            "is damaged: it is not an SQLite database."},
        {"pages cut off",
            [](const QString& db) { backuptest::writeFile(db, backuptest::fileBytes(db).left(4096 + 100)); },
            "database disk image is malformed"},
        {"no Files table", [](const QString& db) { execute(db, "drop table Files"); }, "no such table: Files"},
        {"a path too long for a record",
            [](const QString& db) {
                // Fills one row with 70000 characters, more than the 65535 that a 16-bit length
                // can express.
                execute(db, "update Files set relativePath=printf('%.*c', 70000, 'x') where rowid=1");
            },
            "longer than a backup record can hold"},
    };
    for (const Case& c : cases) {
        // Copied again for each case, so that the damage of one does not carry over into the next.
        const QString folder = backuptest::copyOfBackup("plain_db", "damaged-db");
        c.damage(folder + "/Manifest.db");
        const std::string error = backuptest::errorOf([&] { parseFolder(folder); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ManifestDb, WalModeAndJournalsAreReadFromACopy)
{
    // WAL mode in the header but no "-wal" beside: a read-only open would still create both side files.
    const QString checkpointed = backuptest::copyOfBackup("plain_db_wal", "wal-checkpointed");
    {
        Sqlite3DB db;
        db.openThrow(checkpointed + "/Manifest.db", SQLITE_OPEN_READWRITE);
        // Moves the logged changes into the database file. Without this, removing the "-wal" file
        // below would lose them and the row count could be wrong.
        db.executeThrow("pragma wal_checkpoint(truncate)");
    }
    QFile::remove(checkpointed + "/Manifest.db-wal");
    QFile::remove(checkpointed + "/Manifest.db-shm");
    // A rollback-mode database with a journal beside it.
    const QString journal = backuptest::copyOfBackup("plain_db", "with-journal");
    // The content is only zeros; the mere presence of a journal must be enough to make the reader
    // work from a copy.
    backuptest::writeFile(journal + "/Manifest.db-journal", QByteArray(512, '\0'));

    // One count serves both folders, as the plain and the WAL-mode backup hold the same number of
    // records.
    const int expectedRows = backuptest::expectedBackup("plain_db").value("records").toArray().size();
    for (const QString& folder : {checkpointed, journal}) {
        const auto before = backuptest::fingerprint(folder);
        BackupManifest manifest(folder);
        EXPECT_EQ(MBDBParser::parse(manifest).items.size(), expectedRows);
        EXPECT_EQ(backuptest::fingerprint(folder), before) << folder.toStdString();
        // The copy lies in the manifest's cache folder. The unchanged fingerprint above confirms
        // that nothing was put into the backup folder.
        const QFileInfo copy(manifest.cacheFolderThrow() + "/Manifest-snapshot.db");
        EXPECT_TRUE(copy.isFile());
        // Qt keeps the permissions of owner, user, group and others in one hex digit each, so the
        // mask picks the last two. 0x6644 would leave 0x0044 and fail; 0x6600 passes.
        EXPECT_EQ(copy.permissions() & 0x0077, 0) << "owner only";
    }
}

TEST(ManifestDb, FolderNamesThatMeanSomethingInAUri)
{
    // In an SQLite URI "?" starts the parameters, "#" starts the fragment and "%20" means a space.
    // Without escaping, the path would be cut at the question mark and name another file.
    const QString folder = backuptest::copyOfBackup("plain_db", "odd ?name#with%20 & 'quotes'");
    const auto before = backuptest::fingerprint(folder);
    EXPECT_EQ(
        parseFolder(folder).items.size(), backuptest::expectedBackup("plain_db").value("records").toArray().size());
    EXPECT_EQ(backuptest::fingerprint(folder), before);
}

TEST(ManifestDb, EncryptedManifestIsReadFromThePlainCopyOnly)
{
    const QJsonObject backup = backuptest::expectedBackup("encrypted_db");
    const QString folder = backuptest::copyOfBackup("encrypted_db", "encrypted-copy");
    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    ASSERT_TRUE(manifest.setPasscodeNoUIThrow(backup.value("password").toString()));
    // Done after unlocking, when the decrypted copy must already exist. A parse that went back to
    // the folder's own Manifest.db would meet this text and fail.
    backuptest::writeFile(folder + "/Manifest.db", "no longer a database");
    EXPECT_EQ(MBDBParser::parse(manifest).items.size(), backup.value("records").toArray().size());
}

}
