// The boxes of device_ui against the fake phone: a refusing backup setting shows its reason and
// picture once, as a warning, and stops the transfer; a fine or unreadable one shows nothing.
#include "FakePhone.h"
#include "MessageBoxRecorder.h"

#include "IOSDevice.h"
#include "IOSDeviceWarnings.h"

#include <gtest/gtest.h>

// Runs the backup-settings check once per table row against phones that differ only in their
// com.apple.mobile.backup value. Each pass gives a new IOSDevice just a udid, calls the check
// while a MessageBoxRecorder is alive, and then compares both the returned answer and the recorded
// box with the row.
TEST(DeviceWarnings, BackupSettingsBoxes)
{
    const QString iCloudOn = "ICLOUD-ON-0001";
    const QString iCloudText = "ICLOUD-TEXT-0001";
    const QString encrypted = "ENCRYPTED-0001";
    const QString noSettings = "NO-SETTINGS-0001";
    const QString fine = "FINE-0001";
    // Takes a QJsonValue rather than an object so that a null can stand in for settings that are
    // not there.
    const auto backup = [](const QJsonValue& settings) {
        return QJsonObject{{"paired", true}, {"values", QJsonObject{{"com.apple.mobile.backup", settings}}}};
    };
    FakePhone fake({
        FakePhone::phone(iCloudOn, backup(QJsonObject{{"CloudBackupEnabled", true}, {"WillEncrypt", true}})),
        FakePhone::phone(iCloudText, backup(QJsonObject{{"CloudBackupEnabled", "true"}})),
        FakePhone::phone(encrypted, backup(QJsonObject{{"CloudBackupEnabled", false}, {"WillEncrypt", true}})),
        FakePhone::phone(noSettings, backup(QJsonValue())),
        FakePhone::phone(fine, backup(QJsonObject{{"CloudBackupEnabled", false}, {"WillEncrypt", false}})),
    });
    ASSERT_TRUE(fake.isRunning());
    const QString iCloudBox = "Failed to transfer data to device. Please turn off iCloud backup on your iPhone to try "
                              "again.<br/><br/><img src=\":res/close_icloudbk.jpg\"/>";
    const QString encryptBox = "Failed to transfer data to device. Your iTunes backup is encrypted. Please run iTunes "
                               "on computer and then uncheck \"Encrypt iPhone backup\" option to try again.<br/><br/>"
                               "<img src=\":res/close_itunesbkenc.jpg\"/>";
    // The two check flags choose which setting may refuse: the encrypted phone passes with true,
    // false but is refused with true, true. The text "true" for CloudBackupEnabled does not count
    // as switched on, so that phone passes.
    const struct
    {
        QString udid;
        bool checkICloud, checkEncrypt;
        bool passes;
        QString box; // empty: none
    } cases[] = {
        {iCloudOn, true, false, false, iCloudBox},
        // Both refuse; the iCloud box alone is shown.
        {iCloudOn, true, true, false, iCloudBox},
        {iCloudOn, false, false, true, {}},
        {iCloudText, true, true, true, {}},
        {encrypted, true, false, true, {}},
        {encrypted, true, true, false, encryptBox},
        {noSettings, true, true, true, {}},
        {fine, true, true, true, {}},
        {"UNKNOWN-0001", true, true, true, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so boxes of an earlier row cannot be counted here.
        MessageBoxRecorder boxes;
        IOSDevice device;
        device.udid = c.udid;
        EXPECT_EQ(g_checkiTunesBackupSettingsShown(device, c.checkICloud, c.checkEncrypt), c.passes)
            << c.udid.toStdString();
        // Has to be an ASSERT, because shown[0] is read below and would be out of range on an
        // empty list.
        ASSERT_EQ(boxes.shown.size(), c.box.isEmpty() ? 0 : 1) << c.udid.toStdString();
        if (!c.box.isEmpty()) {
            EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
            EXPECT_EQ(boxes.shown[0].text, c.box);
            EXPECT_EQ(boxes.shown[0].buttons, int(QMessageBox::Ok));
        }
    }
    fake.everyLockdownRequestLabelled();
}
