/*
 * Tests the file itself, then climbs from its folder towards the backup folder, testing each
 * parent on the way; the throwing form turns a hit into an error that names the path.
 */
#include "BackupFolderFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <stdexcept>

bool BackupFolderFile::isRefused(const QDir& backupDir, const QString& path)
{
    const QFileInfo file(path);
    if (file.isSymLink())
        return true;
    const QString top = QDir::cleanPath(backupDir.absolutePath());
    // The walk stops once the folder is no longer below `top`: for /b/ab/x in backup /b only /b/ab
    // is tested.
    for (QString folder = QDir::cleanPath(file.absolutePath()); folder.startsWith(top + QLatin1Char('/'));
         folder = QFileInfo(folder).path()) {
        if (QFileInfo(folder).isSymLink())
            return true;
    }
    return false;
}

void BackupFolderFile::checkThrow(const QDir& backupDir, const QString& path)
{
    if (isRefused(backupDir, path)) {
        throw std::runtime_error(QCoreApplication::translate("BackupManifest",
            "%1 is refused: a backup folder holds no links.")
                                     .arg(path)
                                     .toStdString());
    }
}
