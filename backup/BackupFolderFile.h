// Backup folders written by iTunes, Finder or the phone hold no symbolic links, so the program
// follows none inside one: a crafted backup could otherwise make it read files from anywhere on
// the computer and copy them into its cache. Checked with lstat; the backup folder itself may be
// reached through a link of the user's.
#pragma once

#include <QDir>
#include <QString>

namespace BackupFolderFile {
// True when `path`, inside `backupDir`, is a symbolic link (dangling or not) or lies below a
// folder of the backup that is one. A missing file is not refused here: its reader reports it.
bool isRefused(const QDir& backupDir, const QString& path);
// Throws std::runtime_error "%1 is refused: a backup folder holds no links."
// when isRefused.
void checkThrow(const QDir& backupDir, const QString& path);
}
