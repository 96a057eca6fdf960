#include "ExportOutputs.h"

#include "data_path_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ExportOutputs::occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool ExportOutputs::makeOutputFolder(const QString& folder)
{
    if (occupied(folder))
        return true;
    // The missing folders from the output folder up to the first that exists, made top-down.
    QList<QString> missing;
    for (QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !occupied(at);
         at = QFileInfo(at).absolutePath()) {
        missing.prepend(at);
        if (QFileInfo(at).isRoot())
            break;
    }
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < missing.size(); ++i)
        folders.append({missing.at(i), i == missing.size() - 1});
    return true;
}

bool ExportOutputs::makeFolder(const QString& folder)
{
    if (!occupied(folder) && QDir().mkdir(folder))
        folders.append({folder, false});
    return QFileInfo(folder).isDir();
}

void ExportOutputs::addFile(const QString& path)
{
    files.insert(path);
}

void ExportOutputs::removeAll()
{
    for (const QString& path : std::as_const(files)) {
        const QFileInfo info(path);
        // isFile() alone follows a link; a link is not ours to judge, so it stays.
        if (info.isFile() && !info.isSymLink())
            QFile::remove(path);
    }
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        const QFileInfo info(folder->path);
        if (!info.isDir() || info.isSymLink())
            continue;
        if (folder->withContents)
            g_delDirCascade(folder->path);
        else
            QDir().rmdir(folder->path);
    }
    files.clear();
    folders.clear();
}
