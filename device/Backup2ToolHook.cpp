#include "Backup2ToolHook.h"

#include "data_path_util.h"
#include "path_contain.h"

#include <QFileInfo>

const char* const Backup2ToolHook::kInvalidPath = "invalid path";

namespace {
const QDir::Filters kListed = QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot;

bool existsOrIsLink(const QFileInfo& info)
{
    return info.exists() || info.isSymLink();
}

// A link is taken as a file: it is never descended into, and a link target is replaced, not
// written through, so nothing outside the root is read or changed.
int copy_recursive(const QString& source, const QString& target, QString& error)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (from.isSymLink())
        return 0;
    if (from.isFile()) {
        if (to.isDir() && !to.isSymLink()) {
            error = QStringLiteral("Destination is a folder.");
            return QFileDevice::CopyError;
        }
        if (existsOrIsLink(to))
            QFile::remove(to.absoluteFilePath());
        QDir().mkpath(to.absolutePath());
        QFile file(source);
        if (!file.copy(target)) {
            error = file.errorString();
            return file.error();
        }
        return 0;
    }
    if (from.isDir()) {
        // A folder copied into itself would grow under the copy without end.
        if ((to.absoluteFilePath() + QLatin1Char('/')).startsWith(from.absoluteFilePath() + QLatin1Char('/'))) {
            error = QStringLiteral("Destination is inside the source.");
            return QFileDevice::CopyError;
        }
        if (to.isSymLink())
            QFile::remove(to.absoluteFilePath());
        else if (to.isFile()) {
            error = QStringLiteral("Destination is a file.");
            return QFileDevice::CopyError;
        }
        if (!to.exists())
            QDir().mkpath(to.absoluteFilePath());
        const QFileInfoList entries = QDir(source).entryInfoList(kListed, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            const int result = copy_recursive(entry.absoluteFilePath(), target + QLatin1Char('/') + entry.fileName(), error);
            if (result != 0)
                return result;
        }
    }
    return 0;
}

// What stands at a path goes whole: a folder tree (g_delDirCascade keeps hidden entries and
// removes links without following them), anything else as a file.
void removeWhatIsThere(const QFileInfo& info)
{
    if (info.isDir() && !info.isSymLink())
        g_delDirCascade(info.absoluteFilePath());
    else if (existsOrIsLink(info))
        QFile::remove(info.absoluteFilePath());
}
}

Backup2ToolHook::~Backup2ToolHook() = default;

QString Backup2ToolHook::pathOf(const QDir& root, const QString& name)
{
    const QString rootPath = root.absolutePath();
    const QString path = g_containedPath(rootPath, name);
    if (path.isEmpty())
        return {};
    // Every folder between the root and the entry must be a real folder, not a link.
    int at = rootPath.size() + (rootPath.endsWith(QLatin1Char('/')) ? 0 : 1);
    for (int slash = path.indexOf(QLatin1Char('/'), at); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        if (QFileInfo(path.left(slash)).isSymLink())
            return {};
    }
    return path;
}

void Backup2ToolHook::beginThrow(QDir, const QString&)
{
}

bool Backup2ToolHook::onHandleMsgContinue(QDir, const QString&, const PlistCFType&, int&, QString&)
{
    return true;
}

QList<Backup2ToolHook::DirItem> Backup2ToolHook::dirContents(QDir root, const QString& name)
{
    QList<DirItem> items;
    const QString path = pathOf(root, name);
    if (path.isEmpty() || QFileInfo(path).isSymLink())
        return items;
    for (const QFileInfo& entry : QDir(path).entryInfoList(kListed, QDir::NoSort)) {
        DirItem item;
        item.name = entry.fileName();
        item.type = entry.isDir() ? 2 : 1;
        item.size = entry.size();
        item.modified = entry.lastModified();
        items.append(item);
    }
    return items;
}

void Backup2ToolHook::recvFileBegin(QDir, const QString&, const QString&, const QString&)
{
}

int Backup2ToolHook::recvFileOpenWrite(QDir, const QString&, QFile& file, QString& error)
{
    const QFileInfo info(file.fileName());
    QDir().mkpath(info.absolutePath());
    // Writing through a link would change its target, wherever that is.
    if (info.isSymLink())
        QFile::remove(info.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return file.error();
    }
    return 0;
}

void Backup2ToolHook::recvFileEnd(QDir, const QString&, quint64)
{
}

int Backup2ToolHook::moveFile(QDir root, const QString& source, const QString& target, QString& error)
{
    const QString from = pathOf(root, source);
    const QString to = pathOf(root, target);
    if (from.isEmpty() || to.isEmpty()) {
        error = QString::fromLatin1(kInvalidPath);
        return QFileDevice::RenameError;
    }
    if (!existsOrIsLink(QFileInfo(from)))
        return 0;
    const QFileInfo targetInfo(to);
    removeWhatIsThere(targetInfo);
    QDir().mkpath(targetInfo.absolutePath());
    QFile file(from);
    if (!file.rename(to)) {
        error = file.errorString();
        return file.error();
    }
    return 0;
}

int Backup2ToolHook::removeFile(QDir root, const QString& name, QString&)
{
    const QString path = pathOf(root, name);
    if (!path.isEmpty())
        removeWhatIsThere(QFileInfo(path));
    return 0;
}

int Backup2ToolHook::copyFile(QDir root, const QString& source, const QString& target, QString& error)
{
    const QString from = pathOf(root, source);
    const QString to = pathOf(root, target);
    if (from.isEmpty() || to.isEmpty()) {
        error = QString::fromLatin1(kInvalidPath);
        return QFileDevice::CopyError;
    }
    return copy_recursive(from, to, error);
}

int Backup2ToolHook::mkdir(QDir root, const QString& name, QString&)
{
    const QString path = pathOf(root, name);
    if (!path.isEmpty() && !existsOrIsLink(QFileInfo(path)))
        QDir().mkpath(path);
    return 0;
}
