/*
 * Mirrors the Library/SMS and Library/AddressBook branches of a backup's file tree into a cache
 * folder. run() checks the backup, finds the branches and makes the target path before it hands
 * each branch to copy(), which recurses through folders and copies files whose stored date no
 * longer matches their record. The dates in cacheDb and the files on disk must agree, so any
 * exception from that stage, including the integer that stands for a cancel, leads to
 * discardCache().
 */
#include "ITunesCacheSMSThread.h"

#include "BackupFolderFile.h"
#include "JobReport.h"
#include "data_path_util.h"
#include "path_contain.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <exception>
#include <stdexcept>

#include <unistd.h>

namespace {
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

const QString kManifestName = QStringLiteral("manifest.db");
const QString kRelayName = QStringLiteral("file-relay");

// Makes the folder owner-only when it is missing; throws when it cannot be made or a file has
// its name.
void makeFolderThrow(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return;
    // A link whose target is gone gives false for exists(), so isSymLink() is asked as well. A
    // link to an existing folder has already been accepted by isDir().
    if (info.exists() || info.isSymLink() || !QDir().mkdir(folder, kOwnerOnlyFolder))
        throw std::runtime_error(QStringLiteral("can not create %1.").arg(folder).toStdString());
}

// Makes the folder and every missing folder above it, each owner-only (QDir::mkpath sets no mode).
void makeFolderPathThrow(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).absolutePath();
    // The root is its own parent, which ends the recursion. With only "/a" present, "/a/b/c"
    // climbs to "/a", then makes "/a/b" and "/a/b/c" on the way back.
    if (parent != clean)
        makeFolderPathThrow(parent);
    makeFolderThrow(clean);
}

// A name the file system of the cache folder cannot hold: a record's own fault, which must not
// cost the cache of every other file, so it is found before the copy (whose failures end the run).
bool isTooLong(const QString& folder, const QString& name, const QString& destination)
{
    // Limits count encoded bytes, not letters: 200 letters of two bytes each are 400 bytes, too
    // many for a limit of 255. pathconf gives -1 when it knows no limit, and then only the whole
    // path is tested. PATH_MAX includes the closing NUL, hence the ">=" there.
    const long nameMax = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return (nameMax > 0 && QFile::encodeName(name).size() > nameMax)
        || QFile::encodeName(destination).size() >= PATH_MAX;
}

// The first child with the name, letter case ignored.
const BackupManifest::_FileNode* childNamed(const BackupManifest::_FileNode& node, const QString& name)
{
    for (const BackupManifest::_FileNode* child : node.children) {
        if (child->name.compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}
}

ITunesCacheSMSThread::ITunesCacheSMSThread(BackupManifest& backup, JobReport& form, QObject* parent)
    : ITunesCacheSMSThread(backup,
        QDir(g_dataSaveDir().absoluteFilePath(QStringLiteral("itunes_cache/") + backup.dirPathMd5())), form, parent)
{
}

// cacheDb takes its path from cacheFolder, so cacheFolder must stay declared before it in the
// class: members are initialised in the order of declaration.
ITunesCacheSMSThread::ITunesCacheSMSThread(
    BackupManifest& backup, const QDir& cacheDir, JobReport& form, QObject* parent)
    : QThread(parent)
    , manifest(&backup)
    , progress(&form)
    , cacheFolder(cacheDir.absolutePath())
    , cacheDb(cacheFolder.absoluteFilePath(kManifestName))
{
}

QDir ITunesCacheSMSThread::cacheDir() const
{
    return cacheFolder;
}

void ITunesCacheSMSThread::run()
{
    copied = 0;
    progress->invokeUpdateProgress(tr("IDS_LOADING_ITUNES_BACKUP"), 99, QString());

    try {
        // Before anything else: an unreadable backup has no tree, and the cache stays as it was.
        manifest->checkReadableThrow();
    } catch (const std::exception& e) {
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
        return;
    }

    const BackupManifest::_FileNode* library = childNamed(manifest->root, QStringLiteral("Library"));
    const BackupManifest::_FileNode* sms = library ? childNamed(*library, QStringLiteral("SMS")) : nullptr;
    const BackupManifest::_FileNode* addressBook
        = library ? childNamed(*library, QStringLiteral("AddressBook")) : nullptr;
    // Only the message folder is required; a backup without an address book is still cached.
    if (!sms) {
        progress->invokeErrorOccurred(tr("IDS_NOT_CONTAIN_SMS_DB_IN_ITUNES_BACKUP"));
        return;
    }

    try {
        const QString target = cacheFolder.absoluteFilePath(kRelayName + QStringLiteral("/var/mobile/Library"));
        makeFolderPathThrow(target);
        copy(sms, QDir(target));
        if (addressBook)
            copy(addressBook, QDir(target));
        progress->invokeSucceed(QString());
    } catch (int) {
        // The -1 thrown by copy() is no std::exception, so it needs this handler; an exception
        // that left run() would end the program.
        discardCache();
    } catch (const std::exception& e) {
        // Cleared before the error is reported, so whoever reacts to the report no longer finds
        // the partial cache.
        discardCache();
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
    }
}

void ITunesCacheSMSThread::copy(const BackupManifest::_FileNode* node, QDir target)
{
    progress->invokeUpdateProgress(QString(), -1, tr("IDS_CACHING_BACKUP_FILE_%1").arg(node->name));
    if (progress->cancelled)
        throw -1;

    // Node names come from the backup's manifest.
    const QString destination = g_containedPath(target.absolutePath(), g_formatFileName(node->name));
    if (destination.isEmpty()) {
        qWarning() << "ITunesCacheSMSThread::copy: skipping a name that leaves" << target.absolutePath() << node->name;
        return;
    }
    // Measures the name as it will be written, since g_formatFileName stands between it and the
    // node's name.
    if (isTooLong(target.absolutePath(), QFileInfo(destination).fileName(), destination)) {
        qWarning() << "ITunesCacheSMSThread::copy: skipping a name too long for the file system" << node->name;
        return;
    }

    if (node->item.isFolder()) {
        makeFolderThrow(destination);
        const QDir folder(destination);
        for (const BackupManifest::_FileNode* child : node->children)
            copy(child, folder);
        return;
    }

    const QString fileId = node->item.backupFileName();
    const std::optional<int> stored = cacheDb.storedFileDate(fileId);
    // An empty optional equals no date, so a file without a row is copied. The dates are compared
    // for equality, not for age: a record older than the stored date also causes a new copy.
    if (stored == node->item.lastModified && QFileInfo::exists(destination))
        return;
    const QString source = MBDBParser::getBKFilePath(manifest->backupDir, fileId, false);
    if (BackupFolderFile::isRefused(manifest->backupDir, source)) {
        qWarning() << "ITunesCacheSMSThread::copy: skipping a backed-up file that is a link" << source;
        return;
    }
    // No date is stored for a file the backup lists but does not hold, so a later run looks for it
    // again.
    if (!QFileInfo::exists(source))
        return;
    manifest->copyFile(node, destination, nullptr, nullptr);
    // Set only after copyFile has returned. Stored earlier, a failed copy would leave a date that
    // claims the file is up to date.
    cacheDb.setFileDate(fileId, node->item.lastModified);
    ++copied;
}

void ITunesCacheSMSThread::discardCache()
{
    // The database must let go of its file before the file is deleted below.
    cacheDb.discard();
    g_delDirCascade(cacheFolder.absoluteFilePath(kRelayName));
    // The journal goes with the database: SQLite could take one left behind for the unfinished
    // work of the next manifest.db.
    for (const QString& name : {kManifestName, kManifestName + QStringLiteral("-journal")})
        QFile::remove(cacheFolder.absoluteFilePath(name));
}
