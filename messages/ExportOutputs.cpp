#include "ExportOutputs.h"

#include "data_path_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace {
// Over whatever is at `to`, in one step (QFile::rename refuses to replace a file).
bool renameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
}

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

bool ExportOutputs::setAside(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return true;
    // A unique hidden name in the same folder, so the rename never leaves the file system.
    QTemporaryFile reserved(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    reserved.setAutoRemove(false);
    if (!reserved.open())
        return false;
    const QString hiddenAt = reserved.fileName();
    reserved.close();
    if (!renameOver(path, hiddenAt)) {
        QFile::remove(hiddenAt);
        return false;
    }
    setAsideFiles.append({path, hiddenAt});
    return true;
}

void ExportOutputs::keep()
{
    for (const SetAside& file : std::as_const(setAsideFiles))
        QFile::remove(file.hiddenAt);
    files.clear();
    setAsideFiles.clear();
    folders.clear();
}

void ExportOutputs::removeAll()
{
    for (const QString& path : std::as_const(files)) {
        const QFileInfo info(path);
        // isFile() alone follows a link; a link is not ours to judge, so it stays.
        if (info.isFile() && !info.isSymLink())
            QFile::remove(path);
    }
    for (const SetAside& file : std::as_const(setAsideFiles))
        renameOver(file.hiddenAt, file.path);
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
    setAsideFiles.clear();
    folders.clear();
}
