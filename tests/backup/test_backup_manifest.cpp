// The backup folder: its summary, display name, folder hash and the password, including where
// the plain copy of an encrypted Manifest.db goes (owner-only, never into the backup) and that
// open, unlock and parse leave the backup folder byte for byte as it was.
#include "BackupManifest.h"
#include "BackupTestSupport.h"
#include "MBDBParser.h"
#include "TestEnv.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

namespace {

const QString kUdid = "00008030001A2B3C4D5E602E";

// readManifestInfo alone fills info: the encrypted backup needs no password for its summary, and
// parseInfo is not involved.
TEST(ManifestInfo, SummaryOfGeneratedBackups)
{
    BackupManifest plain(backuptest::backupFolder("plain_db"));
    plain.readManifestInfo();
    EXPECT_EQ(plain.info.udid, kUdid);
    EXPECT_EQ(plain.info.deviceName, "Test iPhone");
    EXPECT_EQ(plain.info.productType, "iPhone12,1");
    EXPECT_EQ(plain.info.productVersion, "14.4");
    EXPECT_EQ(plain.info.serialNumber, "F2LXXXXXXXXX");
    EXPECT_FALSE(plain.info.isEncrypted);
    EXPECT_TRUE(plain.info.backupKeyBag.isEmpty());
    // The date is converted to UTC before the comparison, so the result does not depend on the
    // local time zone.
    EXPECT_EQ(plain.info.date.toUTC(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc()));

    BackupManifest withStatus(backuptest::backupFolder("plain_mbdb"));
    withStatus.readManifestInfo();
    EXPECT_EQ(withStatus.info.date.toSecsSinceEpoch(), 1600000000) << "Status.plist's time wins";

    BackupManifest encrypted(backuptest::backupFolder("encrypted_db"));
    encrypted.readManifestInfo();
    EXPECT_TRUE(encrypted.info.isEncrypted);
    EXPECT_FALSE(encrypted.info.backupKeyBag.isEmpty());
    // This is the key as stored, still locked: 44 bytes here, while the unlocked manifestDbKey in
    // the Password tests has 32. Its presence says nothing about an accepted password.
    EXPECT_EQ(encrypted.info.manifestKey.size(), 44);
}

TEST(ManifestInfo, DisplayNameFromFolderAndDevice)
{
    struct Case {
        const char* backup;
        const char* displayName;
    };
    // The part after the device name does not come from info.date: plain_mbdb shows
    // 20210304-050607 here, while the test above reads its date as 1600000000, which is in
    // September 2020.
    const Case cases[] = {
        {"plain_db", "Test iPhone"},
        {"plain_mbdb", "Test iPhone-20210304-050607"},
        {"plain_db_wal", "Test iPhone-MyBackup"},
    };
    for (const Case& c : cases) {
        BackupManifest manifest(backuptest::backupFolder(c.backup));
        manifest.readManifestInfo();
        EXPECT_EQ(manifest.displayName, c.displayName);
    }
    // Without a udid the folder name is kept whole behind the device name.
    const QString folder = testenv::freshDir("no-udid");
    // DeviceName is the one value present. The absent IsEncrypted, udid and date have to fall back
    // to defaults instead of making the file count as unreadable.
    backuptest::writeFile(folder + "/Manifest.plist",
        "<plist version=\"1.0\"><dict><key>Lockdown</key><dict><key>DeviceName</key>"
        "<string>Phone</string></dict></dict></plist>");
    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    EXPECT_EQ(manifest.displayName, "Phone-no-udid");
    EXPECT_FALSE(manifest.info.isEncrypted) << "no IsEncrypted";
    EXPECT_FALSE(manifest.info.date.isValid());
}

// Separates two failures: an absent Manifest.plist throws from readManifestInfo, while one that
// cannot be parsed does not throw there.
TEST(ManifestInfo, MissingOrUnreadableManifestPlist)
{
    const QString folder = testenv::freshDir("no-plist");
    BackupManifest missing(folder);
    const QString text
        = "Cannot find " + folder + "/Manifest.plist<br/>If you are using MacOS 10.14 or above,  please click ";
    // The host is looked up when the message is built, not when the object is made: the same
    // object gives a link while the variable is set and a plain HERE once it is unset.
    qputenv("LARKSPINDLE_WEB_HOST", "help.example.org");
    EXPECT_EQ(backuptest::errorOf([&] { missing.readManifestInfo(); }),
        (text + "<a href=\"http://help.example.org/tutorial/access-iphone-backups-on-mac-os-mojave.html\">HERE</a>.")
            .toStdString());
    qunsetenv("LARKSPINDLE_WEB_HOST");
    EXPECT_EQ(backuptest::errorOf([&] { missing.readManifestInfo(); }), (text + "HERE.").toStdString()) << "no host, no link";

    backuptest::writeFile(folder + "/Manifest.plist", "\x00\x01 not a property list");
    BackupManifest garbage(folder);
    garbage.readManifestInfo();
    EXPECT_TRUE(garbage.info.udid.isEmpty()) << "a file that does not parse leaves the defaults";
    EXPECT_EQ(garbage.displayName, "no-plist") << "no udid and no device name: the folder name";
}

// A property list written by Python's plistlib from a Python literal.
QByteArray pythonPlist(const QString& value, const QString& format)
{
    // The value is pasted into the script as source, so it has to be a valid Python literal, and
    // format has to name a plistlib constant. dumps returns bytes, hence sys.stdout.buffer, which
    // passes a binary plist through unchanged.
    return backuptest::run("python3",
        {"-c", "import plistlib, sys; sys.stdout.buffer.write(plistlib.dumps(" + value + ", fmt=plistlib." + format + "))"});
}

// readManifestInfo takes the bad file without an error and marks it Unreadable; the calls after it
// have to throw. The backup can so be listed, but its content stays out of reach while it is
// unknown whether the files are encrypted.
TEST(ManifestInfo, AnUnreadableManifestPlistRefusesEveryUseOfTheBackup)
{
    struct Case {
        const char* name;
        QByteArray plist;
    };
    // Three cases are well-formed plists with unusable content: an array at the top, a string
    // where a boolean belongs, and a NUL inside DeviceName. In the last, IsEncrypted is a proper
    // True, yet the whole file counts as unreadable.
    const Case cases[] = {
        {"seven bytes of garbage", "garbage"},
        {"an array", pythonPlist("['IsEncrypted', False]", "FMT_XML")},
        {"IsEncrypted not a boolean", pythonPlist("{'IsEncrypted': 'no', 'Lockdown': {}}", "FMT_BINARY")},
        {"a string holding NUL", pythonPlist("{'IsEncrypted': True, 'Lockdown': {'DeviceName': 'a\\0b'}}", "FMT_BINARY")},
    };
    const QString password = backuptest::expected().value("password").toString();
    for (const char* backup : {"encrypted_db", "encrypted_mbdb"}) {
        for (const Case& c : cases) {
            const std::string what = std::string(backup) + ", " + c.name;
            const QString folder = backuptest::copyOfBackup(backup, QString("unreadable-") + backup);
            const QString plistPath = folder + "/Manifest.plist";
            backuptest::writeFile(plistPath, c.plist);
            const QString out = testenv::freshDir("unreadable-out");
            // Taken after the bad plist is written, so the final comparison covers just what the
            // calls in between do.
            const auto before = backuptest::fingerprint(folder);

            BackupManifest manifest(folder);
            manifest.readManifestInfo();
            // Still listed, with the default fields.
            EXPECT_EQ(manifest.info.reading, BackupManifest::_InfoPlist::Reading::Unreadable) << what;
            EXPECT_TRUE(manifest.info.udid.isEmpty()) << what;
            EXPECT_EQ(manifest.displayName, QString("unreadable-") + backup) << what;

            const std::string refused = (plistPath + " cannot be read").toStdString();
            // rfind with position 0 can match only at index 0, so a result of 0 means that the
            // message starts with this text; otherwise it is npos. The rest of the message is left
            // open.
            EXPECT_EQ(backuptest::errorOf([&] { manifest.checkReadableThrow(); }).rfind(refused, 0), 0u) << what;
            // The password is the right one, so the plist has to be the reason, and it has to
            // throw rather than return false as for a wrong password.
            EXPECT_EQ(backuptest::errorOf([&] { manifest.setPasscodeNoUIThrow(password); }).rfind(refused, 0), 0u)
                << what;
            EXPECT_EQ(backuptest::errorOf([&] { manifest.parseInfo(); }).rfind(refused, 0), 0u) << what;
            EXPECT_TRUE(manifest.root.children.isEmpty()) << what;

            // Not even a record read elsewhere is handed out as a plain file.
            BackupManifest readable(backuptest::backupFolder(backup));
            readable.readManifestInfo();
            ASSERT_TRUE(readable.setPasscodeNoUIThrow(password));
            readable.parseInfo();
            ASSERT_NE(readable.smsDb, nullptr);
            // The record comes from the intact backup, but copyFile is called on the unreadable
            // one: it has to judge its own state, not where the record was read.
            EXPECT_EQ(backuptest::errorOf([&] { manifest.copyFile(readable.smsDb, out + "/sms.db", nullptr, nullptr); })
                          .rfind(refused, 0),
                0u)
                << what;
            EXPECT_FALSE(QFileInfo::exists(out + "/sms.db")) << what;
            EXPECT_EQ(backuptest::fingerprint(folder), before) << what;
        }
    }
}

// parseInfo works here without readManifestInfo, but copyFile does not: until the plist is read,
// info.isEncrypted says nothing about the files.
TEST(ManifestInfo, NoPlainCopyBeforeTheSummaryWasRead)
{
    BackupManifest manifest(backuptest::backupFolder("plain_mbdb"));
    manifest.parseInfo();
    ASSERT_NE(manifest.smsDb, nullptr);
    const QString out = testenv::freshDir("unread-out");
    EXPECT_EQ(backuptest::errorOf([&] { manifest.copyFile(manifest.smsDb, out + "/sms.db", nullptr, nullptr); }),
        "can not copy Library/SMS/sms.db. The backup's Manifest.plist has not been read.");
    EXPECT_FALSE(QFileInfo::exists(out + "/sms.db"));
}

TEST(ManifestInfo, ManifestsAndFilesThatAreLinksAreRefused)
{
    // Each manifest file in turn is moved out of the backup and replaced by a link to it.
    struct Case {
        const char* backup;
        const char* file;
    };
    const Case cases[] = {
        {"plain_db", "Manifest.plist"},
        {"plain_db", "Manifest.db"},
        {"plain_mbdb", "Manifest.mbdb"},
        {"encrypted_db", "Manifest.db"},
    };
    const QString password = backuptest::expected().value("password").toString();
    for (const Case& c : cases) {
        const std::string what = std::string(c.backup) + ", " + c.file;
        const QString folder = backuptest::copyOfBackup(c.backup, "linked-manifest");
        const QString outside = testenv::freshDir("linked-manifest-target") + "/" + c.file;
        const QString inside = folder + "/" + c.file;
        // The link leads to the genuine file, so reading through it would work and the link itself
        // is the only reason to refuse.
        ASSERT_TRUE(QDir().rename(inside, outside));
        ASSERT_TRUE(QFile::link(outside, inside));
        const std::string refused = (inside + " is refused: a backup folder holds no links.").toStdString();

        BackupManifest manifest(folder);
        // The first call that throws ends the lambda, and errorOf returns its message. The test
        // fixes the text of the refusal, not which of the three calls gives it.
        const std::string error = backuptest::errorOf([&] {
            manifest.readManifestInfo();
            if (manifest.info.isEncrypted)
                manifest.setPasscodeNoUIThrow(password);
            manifest.parseInfo();
        });
        EXPECT_EQ(error, refused) << what;
        EXPECT_TRUE(manifest.root.children.isEmpty()) << what;
    }

    // A backed-up file that is a link to a file elsewhere on the computer is not copied out.
    const QString folder = backuptest::copyOfBackup("plain_mbdb", "linked-file");
    const QString sentinel = testenv::freshDir("linked-file-target") + "/sentinel";
    backuptest::writeFile(sentinel, "secret of the computer");
    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    manifest.parseInfo();
    ASSERT_NE(manifest.smsDb, nullptr);
    // The data file is swapped for a link only after parseInfo, so no check made while parsing can
    // catch it; copyFile has to look at the file when it copies.
    const QString data = MBDBParser::getBKFilePath(QDir(folder), manifest.smsDb->item.backupFileName(), false);
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_TRUE(QFile::link(sentinel, data));
    const QString out = testenv::freshDir("linked-file-out") + "/sms.db";
    EXPECT_EQ(backuptest::errorOf([&] { manifest.copyFile(manifest.smsDb, out, nullptr, nullptr); }),
        (data + " is refused: a backup folder holds no links.").toStdString());
    EXPECT_FALSE(QFileInfo::exists(out));
}

// The hash names the backup's cache folder (see cacheFolder below), so a trailing slash, a dot
// part or a step up and back down must not change it.
TEST(BackupFolder, PathHashAndBackupFolders)
{
    const QString folder = testenv::freshDir("hash me");
    // The path travels as an argument and not inside the script, so its space needs no quoting;
    // end='' keeps a newline out of the result.
    const QByteArray md5 = backuptest::run(
        "python3", {"-c", "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest(), end='')", folder});
    for (const QString& spelling : {folder, folder + "/", folder + "/./", folder + "/../hash me"})
        EXPECT_EQ(BackupManifest(spelling).dirPathMd5(), QString::fromLatin1(md5)) << spelling.toStdString();

    const QList<QDir> dirs = BackupManifest::iTunesBackupDirs();
    ASSERT_EQ(dirs.size(), 1);
    EXPECT_EQ(dirs.first().absolutePath(), testenv::home() + "/.local/share/MobileSync/Backup");
}

class Password : public ::testing::Test {
protected:
    const QString password = backuptest::expected().value("password").toString();

    // Builds the path from the hash because decryptedManifestPath is empty after a refusal; a test
    // can so still look for a plain copy left behind.
    QString cacheFolder(const BackupManifest& manifest)
    {
        return g_dataSaveDir().absoluteFilePath("itunes_cache/" + manifest.dirPathMd5());
    }
};

// A wrong password is a false return, not an exception. The test works on the generated backup
// itself and not on a copy, so the fingerprints also guard the folder that other tests read.
TEST_F(Password, WrongThenRightAndTheFolderStaysAsItWas)
{
    const QJsonObject backup = backuptest::expectedBackup("encrypted_db");
    const QString folder = backuptest::backupFolder("encrypted_db");
    const auto before = backuptest::fingerprint(folder);

    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    EXPECT_FALSE(manifest.setPasscodeNoUIThrow("wrong horse"));
    EXPECT_TRUE(manifest.passcode.isEmpty());
    EXPECT_TRUE(manifest.keybag.classKeys.isEmpty()) << "a refused attempt keeps no keybag";
    EXPECT_TRUE(manifest.decryptedManifestPath.isEmpty());

    ASSERT_TRUE(manifest.setPasscodeNoUIThrow(password));
    EXPECT_EQ(manifest.passcode, password);
    EXPECT_EQ(manifest.manifestDbKey.size(), 32);
    EXPECT_EQ(manifest.decryptedManifestPath, cacheFolder(manifest) + "/Manifest-decrypted.db");
    EXPECT_EQ(backuptest::sha1(backuptest::fileBytes(manifest.decryptedManifestPath)).toHex(),
        backup.value("manifest_plain_sha1").toString().toLatin1());
    // The mask keeps Qt's user, group and other bits and drops the separate owner bits above them.
    // 0x0700 gives the user read, write and enter and the rest nothing; 0x0600 on the file is read
    // and write.
    EXPECT_EQ(QFileInfo(cacheFolder(manifest)).permissions() & 0x0777, 0x0700);
    EXPECT_EQ(QFileInfo(manifest.decryptedManifestPath).permissions() & 0x0777, 0x0600);
    // QDir::Hidden makes the listing include dot files, so a leftover under a hidden name would
    // show up too.
    EXPECT_EQ(QDir(cacheFolder(manifest)).entryList(QDir::Files | QDir::Hidden), QStringList {"Manifest-decrypted.db"})
        << "no temporary file is left";

    // A later refused attempt keeps what the accepted one set.
    const QByteArray key = manifest.manifestDbKey;
    EXPECT_FALSE(manifest.setPasscodeNoUIThrow("another wrong"));
    EXPECT_EQ(manifest.passcode, password);
    EXPECT_EQ(manifest.manifestDbKey, key);
    EXPECT_FALSE(manifest.keybag.classKeys.value(3).value("KEY").isEmpty());

    manifest.parseInfo();
    EXPECT_EQ(manifest.items.items.size(), backup.value("records").toArray().size());
    EXPECT_EQ(backuptest::fingerprint(folder), before) << "open, unlock and parse changed the backup folder";
}

// Unlocking succeeds although there is no key and no plain copy for the manifest. Empty
// manifestDbKey and decryptedManifestPath are therefore no sign of failure; the return value is.
TEST_F(Password, OlderBackupsWithoutAnEncryptedManifest)
{
    BackupManifest manifest(backuptest::backupFolder("encrypted_mbdb"));
    manifest.readManifestInfo();
    ASSERT_TRUE(manifest.setPasscodeNoUIThrow(password));
    EXPECT_TRUE(manifest.manifestDbKey.isEmpty());
    EXPECT_TRUE(manifest.decryptedManifestPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cacheFolder(manifest) + "/Manifest-decrypted.db"));
}

TEST_F(Password, DamageIsAnErrorAndNothingIsKept)
{
    struct Case {
        const char* backup;
        const char* error;
    };
    // The password is right in each case, so the failure has to be thrown and not look like a
    // wrong password. The last case fails only in the closing step of decryption, after the keybag
    // was unlocked, and must still end with empty fields and no file.
    const Case cases[] = {
        {"encrypted_bad_manifest_key", "The key of this backup's Manifest.db cannot be unlocked with its keybag."},
        {"encrypted_huge_iterations", "The keybag of this backup is damaged (the iteration count is too large)."},
        {"encrypted_damaged_db",
            "BackupManifest::decryptFile: decrypt failed. QOpenSSLEVPAES::finalAll, EVP_CipherFinal return false."},
    };
    for (const Case& c : cases) {
        const QString folder = backuptest::backupFolder(c.backup);
        const auto before = backuptest::fingerprint(folder);
        BackupManifest manifest(folder);
        manifest.readManifestInfo();
        const std::string error = backuptest::errorOf([&] { manifest.setPasscodeNoUIThrow(password); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.backup << ": " << error;
        EXPECT_TRUE(manifest.passcode.isEmpty()) << c.backup;
        EXPECT_TRUE(manifest.keybag.classKeys.isEmpty()) << c.backup;
        EXPECT_TRUE(manifest.manifestDbKey.isEmpty()) << c.backup;
        EXPECT_TRUE(manifest.decryptedManifestPath.isEmpty()) << c.backup;
        EXPECT_FALSE(QFileInfo::exists(cacheFolder(manifest) + "/Manifest-decrypted.db")) << c.backup;
        EXPECT_EQ(backuptest::fingerprint(folder), before) << c.backup;
    }
}

TEST_F(Password, DecryptionThatIsNotADatabaseIsRefused)
{
    // A Manifest.db that decrypts with valid padding into something else: another file's bytes.
    const QString folder = backuptest::copyOfBackup("encrypted_db", "swapped-manifest");
    const QString blob = folder + "/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    // probe unlocks the intact copy just to obtain the real manifestDbKey. Encrypting the junk
    // with it makes the key and padding right and only the content wrong.
    BackupManifest probe(folder);
    probe.readManifestInfo();
    ASSERT_TRUE(probe.setPasscodeNoUIThrow(password));
    const QByteArray manifestKey = probe.manifestDbKey;
    backuptest::writeFile(folder + "/plain-junk", QByteArray(5000, 'j'));
    BackupManifest::encryptFileThrow(folder + "/plain-junk", folder + "/Manifest.db", manifestKey);

    BackupManifest manifest(folder);
    manifest.readManifestInfo();
    EXPECT_NE(backuptest::errorOf([&] { manifest.setPasscodeNoUIThrow(password); }).find("does not decrypt into a database"),
        std::string::npos);
    EXPECT_TRUE(manifest.passcode.isEmpty());
    // The successful unlock by probe wrote its plain copy to this same path, since both objects
    // hash the same folder. The refused unlock therefore has to leave no older copy there either.
    EXPECT_FALSE(QFileInfo::exists(cacheFolder(manifest) + "/Manifest-decrypted.db"));
    EXPECT_TRUE(QFileInfo::exists(blob));
}

}
