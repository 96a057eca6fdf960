// Lockdown values against the fake phone: reading whole domains and single keys, writing, the
// failures, and what the backup-settings check finds (its boxes: test_device_warnings.cpp).
#include "FakePhone.h"

#include "IOSDevice.h"
#include "iDevice.h"
#include "mobiledevice_info.h"

#include <gtest/gtest.h>

// The tests describe phones as JSON, start a FakePhone with them, call the device layer, and then
// compare both the returned value and the requests the fake received. Stored values sit in a
// "values" object keyed by domain. Requests are kept in order of arrival, so last() directly after
// a call gives that call's request. PrintTo is found by gtest and turns a BackupSettings result
// into a word when a comparison fails.
void PrintTo(IOSDevice::BackupSettings found, std::ostream* os)
{
    // Indexed by the enum's integer value, so the order has to match the order of BackupSettings,
    // and a new enumerator needs a name here as well.
    const char* names[] = {"Fine", "ICloudBackupOn", "EncryptionOn"};
    *os << names[int(found)];
}

namespace {
const QString kUdid = FakePhone::kUdid;

// The result is the "values" field of a phone with a single domain, whose name becomes the only
// key.
QJsonObject values(const char* domain, const QJsonObject& entries)
{
    return {{domain, entries}};
}
}

TEST(DeviceLockdown, ReadsDomainsAndKeys)
{
    // Only DeviceName and Locale are given here. ProductVersion and ProductType, checked below,
    // come from the fake's own defaults, so the given values add to the defaults and do not
    // replace them.
    FakePhone fake({FakePhone::phone(kUdid,
        {{"paired", true},
            {"values",
                QJsonObject{{"", QJsonObject{{"DeviceName", QString::fromUtf8("Zoë’s iPhone")}}},
                    {"com.apple.international", QJsonObject{{"Locale", "de_CH"}}}}}})});
    ASSERT_TRUE(fake.isRunning());

    const PlistCFType all = mobiledevice_info(kUdid, {}, {});
    ASSERT_TRUE(all.isCFDictionary());
    EXPECT_EQ(all.get("DeviceName").CFStringQString(), QString::fromUtf8("Zoë’s iPhone"));
    EXPECT_EQ(all.get("ProductVersion").CFStringQString(), "14.2");
    EXPECT_EQ(all.get("ProductType").CFStringQString(), "iPhone12,1");
    EXPECT_EQ(all.get("UniqueDeviceID").CFStringQString(), kUdid);
    // A whole read names neither domain nor key.
    const QJsonObject wholeRead = fake.lockdownRequests("GetValue").last();
    EXPECT_FALSE(wholeRead.contains("Domain"));
    EXPECT_FALSE(wholeRead.contains("Key"));

    EXPECT_EQ(mobiledevice_info(kUdid, "com.apple.international", "Locale").CFStringQString(), "de_CH");
    EXPECT_EQ(fake.lockdownRequests("GetValue").last().value("Domain"), "com.apple.international");
    const PlistCFType backup = mobiledevice_info(kUdid, "com.apple.mobile.backup", {});
    ASSERT_TRUE(backup.isCFDictionary());
    // The argument is the fallback, chosen opposite to the expected value: a missing entry would
    // come back as true and fail the check.
    EXPECT_FALSE(backup.get("CloudBackupEnabled").CFNumberBool(true));

    // A missing key, a missing domain, an unknown udid and a null device all give a null
    // reference, so a caller cannot tell these cases apart by the result.
    EXPECT_EQ(mobiledevice_info(kUdid, "com.apple.international", "NoSuchKey").ref(), nullptr);
    EXPECT_EQ(mobiledevice_info(kUdid, "com.example.nosuchdomain", {}).ref(), nullptr);
    EXPECT_EQ(mobiledevice_info("UNKNOWN-0001", {}, {}).ref(), nullptr);
    EXPECT_EQ(mobiledevice_info(static_cast<iDevice*>(nullptr), {}, {}).ref(), nullptr);
    // Each read opened a session of its own and closed it again.
    EXPECT_EQ(fake.lockdownRequests("StartSession").size(), fake.lockdownRequests("StopSession").size());
    fake.everyLockdownRequestLabelled();
}

TEST(DeviceLockdown, WritesACopyOfTheValue)
{
    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}})});
    ASSERT_TRUE(fake.isRunning());

    PlistCFType setting = PlistCFType::createCFDictionary();
    setting.put("DisableTethered", PlistCFType::createCFBoolean(true));
    ASSERT_TRUE(mobiledevice_set(kUdid, "com.apple.mobile.tethered_sync", "com.apple.Contacts", setting));
    // The caller's value is untouched and still usable.
    EXPECT_TRUE(setting.get("DisableTethered").CFNumberBool(false));

    const QJsonObject sent = fake.lockdownRequests("SetValue").last();
    EXPECT_EQ(sent.value("Domain"), "com.apple.mobile.tethered_sync");
    EXPECT_EQ(sent.value("Key"), "com.apple.Contacts");
    EXPECT_EQ(sent.value("Value").toObject(), QJsonObject({{"DisableTethered", true}}));
    // This read is a new call by udid, so it shows that the fake stored the value under that
    // domain and key, beyond having received the request.
    const PlistCFType readBack = mobiledevice_info(kUdid, "com.apple.mobile.tethered_sync", "com.apple.Contacts");
    EXPECT_TRUE(readBack.get("DisableTethered").CFNumberBool(false));

    // These four calls fail before a SetValue request goes out: an unknown udid, a null value, a
    // null device and a device that was never opened. The count below therefore stays at the one
    // write made above.
    EXPECT_FALSE(mobiledevice_set("UNKNOWN-0001", "d", "k", setting));
    EXPECT_FALSE(mobiledevice_set(kUdid, "d", "k", PlistCFType()));
    EXPECT_FALSE(mobiledevice_set(static_cast<iDevice*>(nullptr), "d", "k", setting));
    iDevice unopened(kUdid);
    EXPECT_FALSE(mobiledevice_set(&unopened, "d", "k", setting));
    EXPECT_EQ(fake.lockdownRequests("SetValue").size(), 1);

    // Without a session the phone refuses the write; the result says so.
    iDevice plain(kUdid);
    // Both calls return 0 on success, and the device has to be opened before lockdown can connect
    // through it. With these steps done, the refusal below comes from the phone's answer and not
    // from a missing connection.
    ASSERT_EQ(plain.newDevice(), 0);
    ASSERT_EQ(plain.lockdown(), 0);
    EXPECT_FALSE(mobiledevice_set(&plain, "com.apple.mobile.tethered_sync", "com.apple.Calendars", setting));
    fake.everyLockdownRequestLabelled();
}

TEST(DeviceLockdown, BackupSettingsCheck)
{
    using Found = IOSDevice::BackupSettings;
    const QString iCloudOn = "ICLOUD-ON-0001";
    const QString iCloudText = "ICLOUD-TEXT-0001";
    const QString encrypted = "ENCRYPTED-0001";
    const QString noSettings = "NO-SETTINGS-0001";
    // The phones differ in their backup domain: both settings on, the iCloud setting as text,
    // encryption alone, and a JSON null where the domain's object would be.
    FakePhone fake({
        FakePhone::phone(iCloudOn,
            {{"paired", true},
                {"values", values("com.apple.mobile.backup", {{"CloudBackupEnabled", true}, {"WillEncrypt", true}})}}),
        FakePhone::phone(iCloudText,
            {{"paired", true}, {"values", values("com.apple.mobile.backup", {{"CloudBackupEnabled", "true"}})}}),
        FakePhone::phone(encrypted,
            {{"paired", true},
                {"values", values("com.apple.mobile.backup", {{"CloudBackupEnabled", false}, {"WillEncrypt", true}})}}),
        FakePhone::phone(
            noSettings, {{"paired", true}, {"values", QJsonObject{{"com.apple.mobile.backup", QJsonValue()}}}}),
    });
    ASSERT_TRUE(fake.isRunning());
    // The same phone appears with different switches, because a setting counts only when its check
    // is asked for. The first phone has both settings on, yet gives EncryptionOn when iCloud is
    // not checked and Fine when neither is.
    const struct
    {
        QString udid;
        bool checkICloud, checkEncrypt;
        Found found;
    } cases[] = {
        {iCloudOn, true, false, Found::ICloudBackupOn},
        // The iCloud refusal comes first; the encryption is then not looked at.
        {iCloudOn, true, true, Found::ICloudBackupOn},
        {iCloudOn, false, true, Found::EncryptionOn},
        {iCloudOn, false, false, Found::Fine},
        // Only a boolean counts: the text "true" does not.
        {iCloudText, true, true, Found::Fine},
        {encrypted, true, false, Found::Fine},
        {encrypted, true, true, Found::EncryptionOn},
        {noSettings, true, true, Found::Fine},
        {"UNKNOWN-0001", true, true, Found::Fine},
    };
    for (const auto& c : cases) {
        // Only the udid is filled in, so the check must work without any other field of the
        // record.
        IOSDevice device;
        device.udid = c.udid;
        // Several rows share a phone and the fake keeps all requests of the test. Without the
        // count from before the call, the second row for a phone could pass on the first row's
        // reads.
        const int readsBefore = fake.lockdownRequests("GetValue", c.udid).size();
        EXPECT_EQ(device.checkiTunesBackupSettings(c.checkICloud, c.checkEncrypt), c.found)
            << c.udid.toStdString() << " " << c.checkICloud << c.checkEncrypt;
        // The whole domain is read, whatever is checked.
        const QList<QJsonObject> reads = fake.lockdownRequests("GetValue", c.udid);
        // The fake does not know this udid and so has no request to show; the check still answers
        // Fine. For the others, ASSERT_GT also protects last(), which must not be called on an
        // empty list.
        if (c.udid != "UNKNOWN-0001") {
            ASSERT_GT(reads.size(), readsBefore) << c.udid.toStdString();
            EXPECT_EQ(reads.last().value("Domain"), "com.apple.mobile.backup");
            EXPECT_FALSE(reads.last().contains("Key"));
        }
    }
    fake.everyLockdownRequestLabelled();
}
