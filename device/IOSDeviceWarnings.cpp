/*
 * Turns the result of the settings check into one warning box and a yes or no for the caller. The
 * check runs once and reports a single obstacle, so a phone with both settings on shows the
 * encryption box only at a later try, after iCloud backup was turned off.
 */
#include "IOSDeviceWarnings.h"

#include "IOSDevice.h"
#include "Tips.h"

#include <QString>

namespace {
// The texts are shown as they stand: the catalogue has no entry for them.
void refuse(const QString& reason, const QString& picture)
{
    // The two-argument arg fills both places in one pass, so a percent sign in the reason is not
    // taken for a place marker.
    Tips::warning(QStringLiteral("%1<br/><br/><img src=\"%2\"/>").arg(reason, picture));
}
}

bool g_checkiTunesBackupSettingsShown(const IOSDevice& device, bool checkICloud, bool checkEncrypt)
{
    const IOSDevice::BackupSettings found = device.checkiTunesBackupSettings(checkICloud, checkEncrypt);
    if (found == IOSDevice::BackupSettings::ICloudBackupOn) {
        refuse(QStringLiteral(
                   "Failed to transfer data to device. Please turn off iCloud backup on your iPhone to try again."),
            QStringLiteral(":res/close_icloudbk.jpg"));
        return false;
    }
    if (found == IOSDevice::BackupSettings::EncryptionOn) {
        refuse(
            QStringLiteral("Failed to transfer data to device. Your iTunes backup is encrypted. Please run iTunes on "
                           "computer and then uncheck \"Encrypt iPhone backup\" option to try again."),
            QStringLiteral(":res/close_itunesbkenc.jpg"));
        return false;
    }
    return true;
}
