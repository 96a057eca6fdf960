/*
 * Judges a backup folder in two stages, presence of files first and their content second.
 * Status.plist is read only when the needed files exist, and Manifest.plist only after a finished
 * status, so the first failed test answers and spares the later reads.
 */
#include "device_backup_reuse.h"

#include "PlistCFType.h"

#include <QFile>

namespace {
// The phone writes these property lists small; a huge one is not a backup's.
constexpr qint64 kMaxPlistBytes = 16 * 1024 * 1024;

PlistCFType readPlist(const QString& path)
{
    QFile file(path);
    // The size is tested before readAll, so an oversized file never reaches memory; one of exactly
    // 16 MiB still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlistBytes)
        return PlistCFType();
    return PlistCFType::createCFPropertyList(file.readAll());
}
}

bool g_deviceBackupReusable(const QDir& deviceDir, const QString& productVersion)
{
    if (!deviceDir.exists() || !deviceDir.exists(QStringLiteral("Status.plist"))
        || !(deviceDir.exists(QStringLiteral("Manifest.mbdb")) || deviceDir.exists(QStringLiteral("Manifest.db")))
        || !deviceDir.exists(QStringLiteral("Manifest.plist")))
        return false;
    const PlistCFType status = readPlist(deviceDir.filePath(QStringLiteral("Status.plist")));
    if (status.get(QStringLiteral("SnapshotState")).CFStringQString() != QLatin1String("finished"))
        return false;
    const PlistCFType manifest = readPlist(deviceDir.filePath(QStringLiteral("Manifest.plist")));
    return manifest.get(QStringLiteral("Lockdown")).get(QStringLiteral("ProductVersion")).CFStringQString() == productVersion;
}
