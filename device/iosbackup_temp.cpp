/*
 * Names the temporary backup folder and removes it. Clearing asks iosbackup_temp_dir for the path,
 * so it hits the folder handed out for the same sub; an empty sub clears the folders of every use
 * at once.
 */
#include "iosbackup_temp.h"

#include "data_path_util.h"

#include <QFile>

namespace {
const char* const kTempName = "__larkspindle_iosbk_temp";
}

QDir iosbackup_temp_dir(const QString& sub)
{
    QString path = g_defaultSaveDirPath() + QLatin1Char('/') + QLatin1String(kTempName);
    if (!sub.isEmpty())
        path += QLatin1Char('/') + sub;
    return QDir(path);
}

void iosbackup_clear_temp(const QString& sub)
{
    g_delDirCascade(iosbackup_temp_dir(sub).absolutePath());
    // The file's name carries no sub, so clearing one sub removes it for all.
    const QString pathFile = g_dataSaveDir().filePath(QLatin1String(kTempName) + QStringLiteral(".path"));
    if (QFile::exists(pathFile))
        QFile::remove(pathFile);
}
