// Keybags: where each item goes, that damaged data is never read past, and unlocking with the
// password against keybags written by make_backups.py (hashlib's PBKDF2, openssl's key wrap).
#include "BackupTestSupport.h"
#include "Pbkdf2.h"
#include "PlistCFType.h"
#include "QOpenSSLEVPAES.h"
#include "_KeybagInfo.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QtEndian>

namespace {

// Four big-endian bytes, the form the keybag data uses for item lengths as well as for integer
// values: u32(3) gives 00 00 00 03.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Builds one keybag item: the tag, the value's length as four bytes, then the value, so
// item("SALT", "salt") is 12 bytes long. Exactly four bytes are read from the tag pointer, so a
// tag must not be shorter than that.
QByteArray item(const char* tag, const QByteArray& value)
{
    return QByteArray(tag, 4) + u32(quint32(value.size())) + value;
}

// Reads the plist again on each call, so a test can unlock and change its bag without affecting
// another test.
QByteArray generatedKeybag(const QString& backup)
{
    const QByteArray plist = backuptest::fileBytes(backuptest::backupFolder(backup) + "/Manifest.plist");
    return PlistCFType::createCFPropertyList(plist).get("BackupKeyBag").CFDataBytes();
}

TEST(ParseKeybag, AttributesThenClassRecords)
{
    // The order of the items is what is tested. The first UUID belongs to the keybag, each later
    // one starts a record, and CLAS gives the number the record is filed under. ITER stands inside
    // the first record on purpose.
    const QByteArray data = item("VERS", u32(4)) + item("UUID", "bag-uuid") + item("WRAP", u32(0))
        + item("SALT", "salt") + item("UUID", "first") + item("CLAS", u32(3)) + item("WRAP", u32(2))
        + item("WPKY", "wrapped-3") + item("ITER", u32(10)) + item("UUID", "second") + item("KTYP", u32(0))
        + item("CLAS", u32(4)) + item("WPKY", "wrapped-4") + item("UUID", "orphan") + item("WRAP", u32(2));
    const _KeybagInfo bag = parseKeybag(data);
    EXPECT_EQ(bag.attributes.value("UUID"), "bag-uuid");
    EXPECT_EQ(bag.attributes.value("WRAP"), u32(0)) << "the first WRAP is the keybag's";
    EXPECT_EQ(bag.attributes.value("SALT"), "salt");
    EXPECT_EQ(bag.attributes.value("ITER"), u32(10)) << "non-record tags are attributes wherever they stand";
    EXPECT_EQ(bag.attributes.value("VERS"), u32(4));
    ASSERT_EQ(bag.classKeys.keys(), (QList<int> {3, 4})) << "a record without CLAS is not kept";
    EXPECT_EQ(bag.classKeys[3].value("UUID"), "first");
    EXPECT_EQ(bag.classKeys[3].getInt32("WRAP"), 2u);
    EXPECT_EQ(bag.classKeys[3].value("WPKY"), "wrapped-3");
    EXPECT_EQ(bag.classKeys[4].value("UUID"), "second");
    EXPECT_EQ(bag.classKeys[4].value("WPKY"), "wrapped-4");
    // The orphan's WRAP comes after class 4's items. Its absence here shows that the orphan's UUID
    // ended the class 4 record instead of adding to it.
    EXPECT_FALSE(bag.classKeys[4].contains("WRAP"));
    EXPECT_EQ(bag.classKeys[4].getInt32("WRAP"), 0u) << "absent tag";
}

TEST(ParseKeybag, LaterRecordOfAClassWins)
{
    const QByteArray data = item("UUID", "bag") + item("UUID", "a") + item("CLAS", u32(2)) + item("WPKY", "old")
        + item("UUID", "b") + item("CLAS", u32(2)) + item("WPKY", "new");
    const _KeybagInfo bag = parseKeybag(data);
    ASSERT_EQ(bag.classKeys.size(), 1);
    EXPECT_EQ(bag.classKeys[2].value("WPKY"), "new");
    EXPECT_EQ(bag.classKeys[2].value("UUID"), "b");
}

TEST(ParseKeybag, DamagedDataStopsTheParse)
{
    // Each case puts these two whole items before the damage. They must survive, the broken item
    // must add nothing, and the parse must not throw.
    const QByteArray good = item("UUID", "bag") + item("SALT", "s");
    struct Case {
        const char* what;
        QByteArray data;
    };
    // The first case claims 5 bytes where 2 are left. 0xFFFFFFFF becomes -1 as a signed 32-bit
    // number and can wrap a 32-bit offset, so a careless bounds check would let it through. The
    // third case gives its size explicitly to keep the trailing zero byte.
    const Case cases[] = {
        {"length past the end", good + QByteArray("ITER") + u32(5) + "ab"},
        {"huge length", good + QByteArray("ITER") + u32(0xFFFFFFFF) + "abcd"},
        {"half an item header", good + QByteArray("ITER\x00", 5)},
        {"a tag alone", good + QByteArray("IT")},
    };
    for (const Case& c : cases) {
        const _KeybagInfo bag = parseKeybag(c.data);
        // The keys are compared in sorted order, which is why SALT comes first although UUID was
        // parsed first.
        EXPECT_EQ(bag.attributes.keys(), (QStringList {"SALT", "UUID"})) << c.what;
        EXPECT_TRUE(bag.classKeys.isEmpty()) << c.what;
    }
    // Without a keybag WRAP first, the record's WRAP is taken as the keybag's.
    const _KeybagInfo noBagWrap
        = parseKeybag(item("UUID", "bag") + item("UUID", "r") + item("CLAS", u32(1)) + item("WRAP", u32(2)));
    EXPECT_EQ(noBagWrap.attributes.value("WRAP"), u32(2));
    EXPECT_FALSE(noBagWrap.classKeys[1].contains("WRAP"));
    EXPECT_TRUE(parseKeybag(QByteArray()).attributes.isEmpty());

    // The size of 2 must be given, because the literal starts with a zero byte and would otherwise
    // count as empty. A short value has to read as 0, never as a number completed from bytes
    // beyond its end.
    _KeybagPros shortTag;
    shortTag.insert("CLAS", QByteArray("\x00\x03", 2));
    EXPECT_EQ(shortTag.getInt32("CLAS"), 0u) << "shorter than 4 bytes";
}

// Gives the tests the password and class keys recorded when the backups were generated, so results
// are compared with values our own unlocking did not produce.
class Unlock : public ::testing::Test {
protected:
    // Class numbers are JSON object keys and so are looked up as text. A class that is not listed
    // gives an empty key instead of an error.
    QByteArray classKey(const QString& backup, int cls)
    {
        return QByteArray::fromHex(backuptest::expectedBackup(backup)
                                       .value("class_keys")
                                       .toObject()
                                       .value(QString::number(cls))
                                       .toString()
                                       .toLatin1());
    }
    const QByteArray password = backuptest::expected().value("password").toString().toUtf8();
};

TEST_F(Unlock, RightPasswordUnwrapsEveryPasswordWrappedClass)
{
    for (const QString backup : {"encrypted_db", "encrypted_mbdb"}) {
        _KeybagInfo bag = parseKeybag(generatedKeybag(backup));
        ASSERT_EQ(bag.classKeys.keys(), (QList<int> {1, 2, 3, 4, 5})) << backup.toStdString();
        // A successful unlock stores each unwrapped key in the bag itself, under KEY. It therefore
        // has to run before unwrapKeyForClass, and the bag cannot be const. Class 5 staying locked
        // does not make the unlock fail.
        ASSERT_TRUE(unlockWithPasscode(password, bag)) << backup.toStdString();
        for (int cls : {1, 2, 3, 4})
            EXPECT_EQ(bag.classKeys[cls].value("KEY"), classKey(backup, cls))
                << backup.toStdString() << " class " << cls;
        EXPECT_FALSE(bag.classKeys[5].contains("KEY")) << "WRAP 1: not wrapped with the password";

        // The file key is wrapped with the recorded class key, not with the one in the bag, so
        // getting it back proves that the bag's key is right.
        const QByteArray fileKey(32, 'f');
        const QByteArray wrapped = QOpenSSLEVPAES::aeswrap(classKey(backup, 3), fileKey, true);
        EXPECT_EQ(unwrapKeyForClass(bag, 3, wrapped), fileKey);
        // Key wrapping adds 8 bytes, so the wrapped key has 40 bytes, or 44 with the class number
        // in front. The caller must strip those first 4 bytes.
        EXPECT_TRUE(unwrapKeyForClass(bag, 3, u32(3) + wrapped).isEmpty()) << "class bytes left on";
        EXPECT_TRUE(unwrapKeyForClass(bag, 9, wrapped).isEmpty()) << "a class the keybag lacks";
        EXPECT_TRUE(unwrapKeyForClass(bag, 5, wrapped).isEmpty()) << "a class that was not unlocked";
        // Key wrapping has a built-in integrity check, so a wrong class key is noticed and gives
        // an empty result instead of 32 wrong bytes.
        EXPECT_TRUE(unwrapKeyForClass(bag, 4, wrapped).isEmpty()) << "another class's key";
    }
}

TEST_F(Unlock, WrongPasswordFailsAndLeavesNoKey)
{
    _KeybagInfo bag = parseKeybag(generatedKeybag("encrypted_db"));
    EXPECT_FALSE(unlockWithPasscode("wrong horse", bag));
    // The first class is 1, which the right password does unlock, so a missing KEY here is due to
    // the wrong password.
    EXPECT_FALSE(bag.classKeys.first().contains("KEY"));
    EXPECT_FALSE(unlockWithPasscode(QByteArray(), bag));
}

TEST_F(Unlock, OneStageUnlessBothSha256AttributesArePresent)
{
    // DPIC without DPSL: the password key is the single PBKDF2-HMAC-SHA1 stage.
    const QByteArray salt("0123456789abcdefghij");
    // The 3 rounds must match the ITER value in the keybag below, or the right password would
    // fail.
    const QByteArray passwordKey = g_pbkdf2Hmac(Pbkdf2Digest::Sha1, password, salt, 3, 32);
    const QByteArray key(32, 'c');
    // DPIC stands alone here. If it triggered a second stage, the derived key would differ from
    // passwordKey and the unlock would fail. The record's WRAP of 3 still counts as wrapped with
    // the password, as 2 does.
    const QByteArray data = item("UUID", "bag") + item("WRAP", u32(0)) + item("SALT", salt) + item("ITER", u32(3))
        + item("DPIC", u32(7)) + item("UUID", "r") + item("CLAS", u32(1)) + item("WRAP", u32(3))
        + item("WPKY", QOpenSSLEVPAES::aeswrap(passwordKey, key, true));
    _KeybagInfo bag = parseKeybag(data);
    ASSERT_TRUE(unlockWithPasscode(password, bag));
    EXPECT_EQ(bag.classKeys[1].value("KEY"), key);
}

TEST_F(Unlock, KeybagsThatCannotCheckAPasswordAreRefused)
{
    // A count far beyond any phone's is refused at once rather than worked through for hours.
    _KeybagInfo huge = parseKeybag(generatedKeybag("encrypted_huge_iterations"));
    // The exception alone would not show that the count is checked before the derivation starts;
    // the time limit does.
    QElapsedTimer timer;
    timer.start();
    try {
        unlockWithPasscode(password, huge);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The keybag of this backup is damaged (the iteration count is too large).");
    }
    EXPECT_LT(timer.elapsed(), 1000);

    // The 40 bytes are no real wrapped key. That does not matter, because the bad iteration count
    // must be reported before any class key is unwrapped.
    const QByteArray record
        = item("UUID", "r") + item("CLAS", u32(1)) + item("WRAP", u32(2)) + item("WPKY", QByteArray(40, 'w'));
    struct Case {
        const char* what;
        QByteArray data;
        const char* error;
    };
    // A one-byte ITER reads as 0 through getInt32, so it ends in the same error as a missing one.
    // The empty keybag lacks both a count and a class key but reports the class key, which fixes
    // the order of the two checks.
    const Case cases[] = {
        {"no ITER", item("UUID", "bag") + item("WRAP", u32(0)) + item("SALT", "s") + record,
            "The keybag of this backup is damaged (no iteration count)."},
        {"ITER 0", item("UUID", "bag") + item("WRAP", u32(0)) + item("SALT", "s") + item("ITER", u32(0)) + record,
            "The keybag of this backup is damaged (no iteration count)."},
        {"short ITER", item("UUID", "bag") + item("WRAP", u32(0)) + item("SALT", "s") + item("ITER", "\x01") + record,
            "The keybag of this backup is damaged (no iteration count)."},
        {"no password-wrapped class", item("UUID", "bag") + item("SALT", "s") + item("ITER", u32(1)),
            "The keybag of this backup is damaged (no class key is protected by the password)."},
        {"empty keybag", QByteArray(),
            "The keybag of this backup is damaged (no class key is protected by the password)."},
    };
    for (const Case& c : cases) {
        _KeybagInfo bag = parseKeybag(c.data);
        try {
            unlockWithPasscode(password, bag);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error) << c.what;
        }
    }
}

}
