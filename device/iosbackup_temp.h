// The temporary device backups: "__larkspindle_iosbk_temp" in the default base folder (before
// any redirection of the data folder), a sub-folder per use ("sys" for the main window), and in
// it one device folder per udid, each holding a backup and its catalogue.
#pragma once

#include <QDir>
#include <QString>

// The folder, followed by "/" and `sub` when `sub` is not empty. Nothing is created.
QDir iosbackup_temp_dir(const QString& sub);
// Deletes that folder with everything in it, then the file "__larkspindle_iosbk_temp.path" in
// the data folder when it is there.
void iosbackup_clear_temp(const QString& sub);
