/*
 * Replaces files by renaming prepared copies over them, and keeps enough notes to put the folders
 * back as they were. A caller makes folders and asks for staged names, writes the contents itself,
 * queues the swaps, commits and then finishes. Four lists carry the state between these calls:
 * folder times, made folders, staged names and swaps. The rollback works through them with the
 * swaps first and the folder times last. Once finish has run, a later rollback, the destructor's
 * included, does nothing.
 */
#include "BackupCommit.h"

#include "BackupWriteStep.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Reads errno, so it has to run before another call can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void throwText(const char* text, const QString& path, const QString& reason)
{
    throw std::runtime_error(QCoreApplication::translate("BackupManifest", text).arg(path, reason).toStdString());
}

// A name beside `path` that nothing uses yet.
QString freshSibling(const QString& path, const char* kind)
{
    for (;;) {
        // The number is padded to eight hex digits: 0x2ab with kind "new" beside a.db gives
        // a.db.lark-new-000002ab. Staying in the same folder lets rename move the file without
        // copying it.
        const QString name = QStringLiteral("%1.lark-%2-%3")
                                 .arg(path, QLatin1String(kind))
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // exists() follows links and reports a dangling one as absent, so links are asked about
        // separately.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

// The staged contents reach the disk before any name points at them, so a crash after the
// swaps never leaves a named but empty file.
void syncThrow(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    // Taken before close, which may overwrite errno.
    const QString reason = ok ? QString() : systemError();
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throwText(QT_TRANSLATE_NOOP("BackupManifest", "write %1 failed. %2"), path, reason);
}

// Asks the system to make the renames inside a folder durable. Errors are dropped, because the
// swaps are already in place by then.
void syncQuietly(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeQuietly(const QString& path)
{
    // ENOENT is expected: a staged file that was swapped in no longer exists under its staged
    // name.
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        qWarning() << "BackupCommit: cannot remove" << path << systemError();
}
}

BackupCommit::~BackupCommit()
{
    // Also undoes a commit that succeeded but was never followed by finish().
    rollback();
}

// Must run before anything is created in the folder, since a new entry changes its modification
// time. The first time noted for a folder is kept, as a later one could already be the program's
// own doing.
void BackupCommit::noteFolderTime(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (m_madeFolders.contains(clean))
        return; // goes again on undo
    for (const FolderTime& known : m_folderTimes) {
        if (known.folder == clean)
            return;
    }
    struct stat st {};
    if (::stat(native(clean).constData(), &st) != 0)
        return;
    // Both times are kept as nanoseconds: 5 s and 20 ns become 5000000020.
    m_folderTimes.append({clean, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        qint64(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec});
}

// Works from the top down. With /b present and /b/x/y wanted, the call for /b/x notes the time of
// /b and makes /b/x, then /b/x/y is made inside it.
void BackupCommit::makeFolderThrow(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean)
        makeFolderThrow(parent);
    noteFolderTime(parent);
    if (::mkdir(native(clean).constData(), 0755) != 0)
        throwText(QT_TRANSLATE_NOOP("BackupManifest", "can not create %1. %2"), clean, systemError());
    m_madeFolders.append(clean);
}

QString BackupCommit::stagedPathThrow(const QString& target)
{
    noteFolderTime(QFileInfo(target).absolutePath());
    const QString staged = freshSibling(target, "new");
    // Listed before the caller creates the file, so that a half-written one is removed on undo as
    // well.
    m_staged.append(staged);
    return staged;
}

// Touches nothing on disk; the order of these calls is the order of the swaps.
void BackupCommit::addSwap(
    const QString& target, const QString& staged, const QString& step, const std::function<void()>& check)
{
    Swap swap;
    swap.target = target;
    swap.staged = staged;
    swap.step = step;
    swap.check = check;
    m_swaps.append(swap);
}

void BackupCommit::swapThrow(Swap& swap)
{
    // The hook and the check come before any change, so a throw from either leaves this target as
    // it was.
    g_backupWriteStep(swap.step);
    if (swap.check)
        swap.check();
    const QByteArray target = native(swap.target);
    struct stat st {};
    // lstat looks at the entry itself, so even a dangling link counts as an existing target.
    if (::lstat(target.constData(), &st) == 0) {
        const QString aside = freshSibling(swap.target, "old");
        // A hard link keeps the target under its name until the rename replaces it in one
        // step; folders on file systems without links fall back to moving it aside first.
        if (::link(target.constData(), native(aside).constData()) != 0
            && ::rename(target.constData(), native(aside).constData()) != 0)
            throwText(QT_TRANSLATE_NOOP("BackupManifest", "can not write %1. %2"), swap.target, systemError());
        // Set only after the old file has its second name, because rollback takes a non-empty
        // aside as a file to bring back.
        swap.aside = aside;
    }
    if (::rename(native(swap.staged).constData(), target.constData()) != 0) {
        const QString reason = systemError();
        // The target may be gone (moved aside); bring it back before reporting.
        if (!swap.aside.isEmpty() && ::rename(native(swap.aside).constData(), target.constData()) == 0)
            swap.aside.clear();
        throwText(QT_TRANSLATE_NOOP("BackupManifest", "can not write %1. %2"), swap.target, reason);
    }
    swap.swapped = true;
}

void BackupCommit::commitThrow()
{
    try {
        // Syncing everything before the first swap lets a write error surface while all targets
        // are still untouched.
        for (const Swap& swap : std::as_const(m_swaps))
            syncThrow(swap.staged);
        // By reference: swapThrow records aside and swapped in the list itself, where rollback and
        // finish read them.
        for (Swap& swap : m_swaps)
            swapThrow(swap);
        // A set, so that a folder holding several targets is synced once.
        QSet<QString> folders;
        for (const Swap& swap : std::as_const(m_swaps))
            folders.insert(QFileInfo(swap.target).absolutePath());
        for (const QString& folder : std::as_const(folders))
            syncQuietly(folder);
    } catch (...) {
        rollback();
        throw;
    }
}

void BackupCommit::finish()
{
    const bool swappedAny = std::any_of(m_swaps.cbegin(), m_swaps.cend(), [](const Swap& s) { return s.swapped; });
    if (!swappedAny) {
        // Nothing was put in place: the folder goes back to exactly how it was.
        rollback();
        m_finished = true;
        return;
    }
    for (const Swap& swap : std::as_const(m_swaps)) {
        if (!swap.aside.isEmpty())
            removeQuietly(swap.aside);
    }
    for (const QString& staged : std::as_const(m_staged))
        removeQuietly(staged); // staged files that were never swapped in; the others are gone
    m_swaps.clear();
    m_staged.clear();
    m_madeFolders.clear();
    m_folderTimes.clear();
    m_finished = true;
}

void BackupCommit::rollback()
{
    if (m_finished)
        return;
    // Backwards, so that a target swapped twice ends with its earliest contents.
    for (auto it = m_swaps.rbegin(); it != m_swaps.rend(); ++it) {
        const QByteArray target = native(it->target);
        if (!it->aside.isEmpty()) {
            if (::rename(native(it->aside).constData(), target.constData()) != 0)
                qWarning() << "BackupCommit: cannot restore" << it->target << systemError();
        } else if (it->swapped) {
            // No file stood here before the swap, so the new one is removed.
            removeQuietly(it->target);
        }
    }
    m_swaps.clear();
    for (const QString& staged : std::as_const(m_staged))
        removeQuietly(staged);
    m_staged.clear();
    // Deepest first: rmdir takes only empty folders, and parents were listed before their
    // children.
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it) {
        if (::rmdir(native(*it).constData()) != 0)
            qWarning() << "BackupCommit: cannot remove" << *it << systemError();
    }
    m_madeFolders.clear();
    // Last: every entry above changed the times of the folders that held it.
    for (auto it = m_folderTimes.rbegin(); it != m_folderTimes.rend(); ++it) {
        // utimensat expects the access time first, then the modification time. 5000000020 splits
        // into 5 s and 20 ns.
        const timespec times[2] = {{time_t(it->accessedNs / 1000000000), long(it->accessedNs % 1000000000)},
            {time_t(it->modifiedNs / 1000000000), long(it->modifiedNs % 1000000000)}};
        if (::utimensat(AT_FDCWD, native(it->folder).constData(), times, 0) != 0)
            qWarning() << "BackupCommit: cannot restore the time of" << it->folder << systemError();
    }
    m_folderTimes.clear();
}
