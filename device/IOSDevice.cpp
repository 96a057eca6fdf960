/*
 * Answers questions about one phone from its record: where its cached data lives, which version
 * numbers it runs and whether its backup settings stop a transfer. Each answer is worked out at
 * the call from udid or productVersion, and nothing is kept between calls. Only the folder lookup
 * throws; settings that cannot be read count as no obstacle.
 */
#include "IOSDevice.h"

#include "data_path_util.h"
#include "mobiledevice_info.h"
#include "path_contain.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace {
// Like the backup caches: the copies of a phone's messages are for this user alone.
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}

IOSDevice::IOSDevice() = default;

IOSDevice::~IOSDevice() = default;

QDir IOSDevice::cacheDir() const
{
    // Concatenated rather than joined, so that a virtual device's absolute path stays below
    // "ios_cache" too; the containment then refuses any ".." that would climb out.
    const QDir data = g_dataSaveDir();
    const QString folder = g_containedPath(data.absolutePath(), QStringLiteral("ios_cache/") + udid);
    // An empty udid or "." resolves to "ios_cache" itself, the parent of the devices' folders;
    // taking it would mix one device's cache with all the others.
    if (folder.isEmpty() || folder == QDir::cleanPath(data.absoluteFilePath(QStringLiteral("ios_cache")))) {
        throw std::runtime_error(
            QCoreApplication::translate("IOSDevice", "The device identifier \"%1\" cannot name a folder.")
                .arg(udid)
                .toStdString());
    }
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        // mkdir makes a single level, so the parents must exist first; a virtual device's path can
        // bring several of them.
        if (!QDir().mkpath(parent) || !QDir().mkdir(folder, kOwnerOnlyFolder))
            qWarning("IOSDevice::cacheDir: cannot create %s", qUtf8Printable(folder));
    }
    return QDir(folder);
}

QList<int> IOSDevice::versionList() const
{
    // The dot is optional so that digits after a letter count too. Group 1 leaves it out, because
    // toInt would turn ".3" into 0.
    static const QRegularExpression number(QStringLiteral("\\.?(\\d+)"));
    QList<int> numbers;
    auto it = number.globalMatch(productVersion);
    while (it.hasNext())
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}

IOSDevice::BackupSettings IOSDevice::checkiTunesBackupSettings(bool checkICloud, bool checkEncrypt) const
{
    const PlistCFType settings = mobiledevice_info(udid, QStringLiteral("com.apple.mobile.backup"), QString());
    if (!settings.isCFDictionary())
        return BackupSettings::Fine;
    if (checkICloud && settings.get(QStringLiteral("CloudBackupEnabled")).CFNumberBool(false))
        return BackupSettings::ICloudBackupOn;
    if (checkEncrypt && settings.get(QStringLiteral("WillEncrypt")).CFNumberBool(false))
        return BackupSettings::EncryptionOn;
    return BackupSettings::Fine;
}
