// The record of a connected or virtual phone, shared by QSharedPointer between the tree's device
// nodes and the device jobs. Its fields are written in the GUI thread before any job reads them.
#pragma once

#include <QDir>
#include <QList>
#include <QString>

class IOSDevice
{
public:
    IOSDevice();
    virtual ~IOSDevice();

    // "ios_cache/" + udid in the data folder, made owner-only (0700) with its missing parents when
    // it does not exist yet; returned whether or not that worked. A virtual device's udid (its
    // folder's path) lands below "ios_cache" as well. Throws std::runtime_error (user-facing text)
    // for a udid that would leave "ios_cache" (a ".." part, a NUL) or names nothing.
    QDir cacheDir() const;
    // The numbers in productVersion: "14.2.1" gives 14, 2, 1; "10.3b4" gives 10, 3, 4.
    QList<int> versionList() const;
    // What checkiTunesBackupSettings found: a transfer to the phone can go ahead, or the setting
    // that stops it.
    enum class BackupSettings { Fine, ICloudBackupOn, EncryptionOn };
    // Reads the phone's backup settings ("com.apple.mobile.backup"). With checkICloud, an iCloud
    // backup that is on gives ICloudBackupOn, and then the encryption is not looked at; with
    // checkEncrypt, an encrypted computer backup gives EncryptionOn. A setting counts only when
    // it is a boolean true. An unreadable domain (phone gone, lockdown refused) gives Fine.
    // Shows nothing (g_checkiTunesBackupSettingsShown in IOSDeviceWarnings.h tells the user).
    // Opens a connection of its own, so a job's thread may call it as well as the GUI thread.
    BackupSettings checkiTunesBackupSettings(bool checkICloud, bool checkEncrypt) const;

    // Lockdown DeviceName; for a virtual device the name of its folder.
    QString name;
    // Device identifier (names the cache folder and the device's backup folder); for a virtual
    // device the path of its folder.
    QString udid;
    // Lockdown ProductVersion, such as "14.2".
    QString productVersion;
    // Lockdown ProductType, such as "iPhone12,1".
    QString productType;
    // The password of the phone's encrypted temporary backup, as the user entered it.
    QString backupPassword;
    // Lower-case region of the phone's locale, for putting phone numbers into international form.
    QString countryCode;
};
