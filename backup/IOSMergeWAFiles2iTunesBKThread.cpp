/*
 * Writes a list of local files into a phone backup and marks unwanted records as removed, as one
 * all-or-nothing change. mergeThrow() reads the manifest into a map, and for each item
 * mergeItemThrow() stages the file and updates its record in that map. The backup's own files stay
 * as they are until the map has been staged too and the commit swaps everything in. An exception
 * on the way leaves the BackupCommit to undo the work, and run() turns it into a report, or into
 * silence for a cancel.
 */
#include "IOSMergeWAFiles2iTunesBKThread.h"

#include "BackupCommit.h"
#include "BackupWriteStep.h"
#include "JobReport.h"
#include "ManifestWriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {
constexpr int kCancelled = -1;
const QStringList kLogSuffixes {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// Relative paths come from message databases: only plain names below the domain's root.
bool isPlainRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || path.contains(QChar(0)))
        return false;
    // split() keeps empty parts, so "a//b" and "a/" are refused as well as "Library/../x", while
    // "Library/SMS/sms.db" passes with its three parts.
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(),
        [](const QString& part) { return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."); });
}

// The upper four bits of a Unix mode give the file type, and 0xA000 is a symbolic link: 0xA1FF is
// refused, 0x81A4 (a regular file) is accepted.
bool isFileRecord(const MBDBParser::_MBDBItem& item)
{
    return !item.isFolder() && !item.target.isValid() && (item.mode & 0xF000) != 0xA000;
}
}

IOSMergeWAFiles2iTunesBKThread::_Item::_Item(const QString& domainName, const QString& local, const QString& path,
    bool replace, bool classNone)
    : domain(domainName)
    , localFile(local)
    , relativePath(path)
    , overwrite(replace)
    , protectionClassNone(classNone)
{
}

IOSMergeWAFiles2iTunesBKThread::IOSMergeWAFiles2iTunesBKThread(
    BackupManifest& backup, const QList<_Item>& files, JobReport& form, QObject* parent)
    : QThread(parent)
    , manifest(&backup)
    , items(files)
    , progress(&form)
{
}

// Call it before the thread starts, since run() reads the list without a lock. Of each entry just
// the domain and the path are used, the path as a prefix.
void IOSMergeWAFiles2iTunesBKThread::setRemoveItems(const QList<_Item>& entries)
{
    removeItems = entries;
}

// The pointer leads into this object and lives as long as it does. Null means that the class is
// neither 3 nor 4 or that its key is empty; callers then go on without a key.
const MBDBParser::ProtectionClsKeyInfo* IOSMergeWAFiles2iTunesBKThread::Keys::forClass(int protectionClass) const
{
    const MBDBParser::ProtectionClsKeyInfo* key
        = protectionClass == 4 ? &class4 : (protectionClass == 3 ? &class3 : nullptr);
    return key && !key->fileKey.isEmpty() ? key : nullptr;
}

void IOSMergeWAFiles2iTunesBKThread::run()
{
    m_written = m_kept = m_refused = m_missing = 0;
    progress->invokeUpdateProgress(tr("Transferring files..."), 0, QString());
    try {
        mergeThrow();
        progress->invokeSucceed(QString());
    } catch (int) {
        // Cancelled: the dialog has closed already; everything was undone.
    } catch (const std::exception& e) {
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
    }
}

void IOSMergeWAFiles2iTunesBKThread::mergeThrow()
{
    // Declared first, so that it outlives the writer and undoes everything on any way out.
    BackupCommit commit;
    ManifestWriter writer(*manifest, commit);
    writer.prepareThrow(true);
    MBDBParser::MBDBItemMap map = writer.readThrow();

    Keys keys;
    // For an unencrypted backup the keys stay unset, and forClass() then gives null throughout.
    if (manifest->info.isEncrypted)
        manifest->firstEncryptedItem(map, keys.class3, keys.class4);

    const int count = int(items.size());
    for (int i = 0; i < count; ++i) {
        // A cancel is read before each file. Once the last one has been staged, the run goes on to
        // the commit.
        if (progress->cancelled)
            throw kCancelled;
        const _Item& item = items[i];
        // The percentage counts the file about to be handled: the third of four shows 75.
        progress->invokeUpdateProgress(QString(), int(double(i + 1) / count * 100),
            QStringLiteral("File: %1").arg(item.relativePath.section(QLatin1Char('/'), -1)));
        mergeItemThrow(item, map, keys, commit);
    }
    // Done after the merge, so a record written in this run is marked too when it matches a
    // removal entry.
    markRemoved(map);
    // The manifest is staged into the same commit as the files, so that records and contents
    // change together.
    writer.stageThrow(map.items.values(), map.dropped);
    commit.commitThrow();
    commit.finish();
}

// An item ends in one of four ways, each with its counter: refused (bad path, or a record that is
// no file), missing (no local file), kept, or written. A failure throws and ends the whole merge.
void IOSMergeWAFiles2iTunesBKThread::mergeItemThrow(
    const _Item& item, MBDBParser::MBDBItemMap& map, const Keys& keys, BackupCommit& commit)
{
    // The id is both the record's key in the map and the base of the file's place in the backup.
    const QString fileId = MBDBParser::getFileHashName(item.domain, item.relativePath);
    const auto record = map.items.constFind(fileId);
    const bool hasRecord = record != map.items.cend();
    if (item.domain.isEmpty() || !isPlainRelativePath(item.relativePath) || (hasRecord && !isFileRecord(*record))) {
        qWarning() << "IOSMergeWAFiles2iTunesBKThread: refusing" << item.domain << item.relativePath;
        ++m_refused;
        return;
    }
    const QFileInfo local(item.localFile);
    if (item.localFile.isEmpty() || !local.isFile()) {
        ++m_missing;
        return;
    }
    const QString target = MBDBParser::getBKFilePath(manifest->backupDir, fileId, false);
    const QFileInfo existing(target);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked separately.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isFile() || existing.isSymLink())
            throw std::runtime_error(tr("can not overwrite %1").arg(target).toStdString());
        // A file is kept only if it also has a record. One without a record is written again,
        // which gives it one.
        if (!item.overwrite && hasRecord) {
            ++m_kept;
            return;
        }
    }

    // The record's own class when its key is known: readers unwrap a file's key by its class.
    int protectionClass = item.protectionClassNone ? 4 : 3;
    // An item asking for class 4 over a class 3 record stays at 3 if that key is known; in an
    // encrypted backup without the class 3 key it becomes 4.
    if (hasRecord && (record->protectionClass == 3 || record->protectionClass == 4)
        && (!manifest->info.isEncrypted || keys.forClass(record->protectionClass)))
        protectionClass = record->protectionClass;
    // Read before the map is changed: a change can invalidate the iterator, and describeStaged()
    // needs the state of the old record.
    const bool hadDigest = hasRecord && record->digest.isValid();
    if (hasRecord)
        map.items[fileId].protectionClass = quint8(protectionClass);

    QByteArray plainSha1;
    const QString staged
        = stageFileThrow(item.localFile, fileId, item.relativePath, keys, protectionClass, commit, plainSha1);
    qInfo().noquote() << QStringLiteral("IOSMergeWAFiles2iTunesBKThread: %1 ==> (%2) %3")
                             .arg(target, item.domain, item.relativePath);
    describeStaged(map, fileId, item.domain, item.relativePath, local.size(), protectionClass, hadDigest, staged,
        plainSha1, keys);
    ++m_written;
    // Log files from the earlier contents do not belong to the new database, and SQLite could
    // apply them to it.
    if (hasRecord || existing.exists())
        emptyLogsBesideThrow(item, map, keys, commit);
}

// Prepares the file beside the live backup and returns the staged path; the target changes when
// the commit runs. The plain contents' SHA-1 comes back in plainSha1.
QString IOSMergeWAFiles2iTunesBKThread::stageFileThrow(const QString& localFile, const QString& fileId,
    const QString& step, const Keys& keys, int protectionClass, BackupCommit& commit, QByteArray& plainSha1) const
{
    const QString target = MBDBParser::getBKFilePath(manifest->backupDir, fileId, false);
    commit.makeFolderThrow(QFileInfo(target).absolutePath());
    g_backupWriteStep(QStringLiteral("stage ") + step);
    const QString staged = commit.stagedPathThrow(target);
    const MBDBParser::ProtectionClsKeyInfo* key = keys.forClass(protectionClass);
    BackupManifest::encryptFileThrow(localFile, staged, key ? key->fileKey : QByteArray(), &plainSha1);
    // Registered after the write has succeeded, so a half-written file is never queued for the
    // swap.
    commit.addSwap(target, staged, QStringLiteral("commit ") + step);
    return staged;
}

// The logs are replaced by empty files, not removed, and only where the backup has a record for
// them. For "Library/SMS/sms.db" that means "Library/SMS/sms.db-wal", "-shm" and "-journal"; items
// without such records pass through unchanged.
void IOSMergeWAFiles2iTunesBKThread::emptyLogsBesideThrow(
    const _Item& item, MBDBParser::MBDBItemMap& map, const Keys& keys, BackupCommit& commit)
{
    for (const QString& suffix : kLogSuffixes) {
        const QString path = item.relativePath + suffix;
        const QString fileId = MBDBParser::getFileHashName(item.domain, path);
        const auto record = map.items.find(fileId);
        if (record == map.items.end() || !isFileRecord(*record))
            continue;
        int protectionClass = record->protectionClass;
        // Without a key for the record's class the log takes the class the item asks for, and the
        // record is changed to match.
        if (manifest->info.isEncrypted && !keys.forClass(protectionClass)) {
            protectionClass = item.protectionClassNone ? 4 : 3;
            record->protectionClass = quint8(protectionClass);
        }
        const bool hadDigest = record->digest.isValid();
        // One scratch name serves all the logs: it is truncated on opening, so a leftover from a
        // failed run does no harm.
        const QString empty = QDir(manifest->cacheFolderThrow()).absoluteFilePath(QStringLiteral("merge-empty-log"));
        QFile emptyFile(empty);
        if (!emptyFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(tr("can not create %1. %2").arg(empty, emptyFile.errorString()).toStdString());
        emptyFile.close();
        QByteArray plainSha1;
        const QString staged = stageFileThrow(empty, fileId, path, keys, protectionClass, commit, plainSha1);
        QFile::remove(empty);
        describeStaged(map, fileId, item.domain, path, 0, protectionClass, hadDigest, staged, plainSha1, keys);
    }
}

// Brings the manifest record in line with the staged file, creating the record and its parent
// folders if need be. The size passed in is that of the plain local file, not of the staged one.
void IOSMergeWAFiles2iTunesBKThread::describeStaged(MBDBParser::MBDBItemMap& map, const QString& fileId,
    const QString& domain, const QString& relativePath, qint64 size, int protectionClass, bool hadDigest,
    const QString& staged, const QByteArray& plainSha1, const Keys& keys) const
{
    // No described file: the digest (of the plain contents) and the time come from the staging,
    // so the file is read only once.
    const qint64 inodesBefore = map.maxInode;
    QString error;
    if (!MBDBParser::appendFile(
            map, protectionClass == 4, QString(), domain, relativePath, size, keys.forClass(3), keys.forClass(4), &error))
        throw std::runtime_error(error.toStdString());
    const int time = int(QFileInfo(staged).lastModified().toSecsSinceEpoch());
    MBDBParser::_MBDBItem& record = map.items[fileId];
    record.size = size;
    // A class 3 record that had no digest before is left without one.
    if (protectionClass == 4 || hadDigest)
        record.digest.setVal(plainSha1);
    record.lastModified = record.lastStatusChange = record.birth = time;
    // The folders appendFile made for it (numbered above the inodes before) take the same time.
    QString folder = relativePath;
    // Walks up from the file: "Library/SMS/a/x.jpg" gives "Library/SMS/a", then "Library/SMS",
    // then "Library". If the highest inode was 900, new folders have 901 or more; the first folder
    // at or below 900 existed before and ends the walk, so its times stay.
    for (qsizetype cut = folder.lastIndexOf(QLatin1Char('/')); cut > 0; cut = folder.lastIndexOf(QLatin1Char('/'))) {
        folder.truncate(cut);
        const auto made = map.items.find(MBDBParser::getFileHashName(domain, folder));
        if (made == map.items.end() || made->inodeNumber <= inodesBefore)
            break;
        made->lastModified = made->lastStatusChange = made->birth = time;
    }
}

// Matching ignores case and goes by prefix, so "Library/SMS/sms.db" also marks
// "Library/SMS/sms.db-wal". Records are flagged and stay in the map for the manifest writer.
void IOSMergeWAFiles2iTunesBKThread::markRemoved(MBDBParser::MBDBItemMap& map) const
{
    if (removeItems.isEmpty())
        return;
    QList<QString> ids = map.items.keys();
    // Sorting gives the log a fixed order, and the copied key list allows the records to be edited
    // during the loop.
    std::sort(ids.begin(), ids.end());
    for (const QString& id : std::as_const(ids)) {
        MBDBParser::_MBDBItem& record = map.items[id];
        for (const _Item& entry : removeItems) {
            if (record.domain.toString().compare(entry.domain, Qt::CaseInsensitive) == 0
                && record.relativePath.toString().startsWith(entry.relativePath, Qt::CaseInsensitive)) {
                record.isRemoved = true;
                qInfo().noquote() << QStringLiteral("IOSMergeWAFiles2iTunesBKThread, remove, bk:%1, path:%2")
                                         .arg(id, record.relativePath.toString());
            }
        }
    }
}
