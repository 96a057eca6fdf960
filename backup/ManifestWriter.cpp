/*
 * Turns a list of flagged records into a finished replacement for a backup's manifest and hands
 * the swap to a BackupCommit. The writer first fixes the layout, the target and a staged path, and
 * for Manifest.db makes a work copy; staging then edits that copy row by row, or writes
 * Manifest.mbdb anew from the full list. The target's size and time, noted at preparation, are
 * compared again when the swap is carried out. The order is therefore prepare, read if needed,
 * stage, commit, with the writer alive until the commit has run.
 */
#include "ManifestWriter.h"

#include "BackupCommit.h"
#include "BackupFileOutput.h"
#include "BackupManifest.h"
#include "BackupWriteStep.h"
#include "MBDBFields.h"
#include "ManifestDbSource.h"
#include "Sqlite3DB.h"
#include "safe_sort.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace {
// The length is given because the header ends in a zero byte, which a plain C string constructor
// would take as the terminator, leaving 5 bytes.
const QByteArray kMbdbHeader("mbdb\x05\x00", 6);

[[noreturn]] void throwText(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString tr(const char* text)
{
    return QCoreApplication::translate("MBDBParser", text);
}

bool isFlagged(const MBDBParser::_MBDBItem& item)
{
    return item.isAdded || item.isModified || item.isRemoved;
}

// The folder test comes first, so a folder gives 2 even if it had a target; otherwise a non-empty
// target gives 4 and an ordinary file 1.
int flagsColumn(const MBDBParser::_MBDBItem& item)
{
    if (item.isFolder())
        return 2;
    return item.target.isValid() ? 4 : 1;
}

void copyPermissions(const QString& from, const QString& to)
{
    QFile::setPermissions(to, QFileInfo(from).permissions());
}

// QFile::copy does not overwrite, so `to` must not exist yet.
void copyFileThrow(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.copy(to))
        throwText(QCoreApplication::translate("BackupManifest", "can not write %1. %2").arg(to, source.errorString()));
}

// The field order and widths mirror readMbdbRecord. The format has no record lengths, so one field
// more or less would shift everything read after it.
void writeMbdbRecord(QIODevice& out, const MBDBParser::_MBDBItem& item)
{
    for (const MBDBParser::_MBDBBinary* text :
        {&item.domain, &item.relativePath, &item.target, &item.digest, &item.encryptionKey})
        g_writeBinary(out, *text);
    g_writeInt16(out, item.mode);
    g_writeInt32(out, item.inodeHigh);
    // The reader splits the inode field into two 32-bit halves. inodeHigh went out just before, so
    // this is the second half only.
    g_writeInt32(out, quint32(item.inodeNumber & 0xFFFFFFFF));
    g_writeInt32(out, quint32(item.userId));
    g_writeInt32(out, quint32(item.groupId));
    g_writeInt32(out, quint32(item.lastModified));
    g_writeInt32(out, quint32(item.lastStatusChange));
    g_writeInt32(out, quint32(item.birth));
    g_writeInt64(out, quint64(item.size));
    g_writeByte(out, item.protectionClass);
    g_writeByte(out, quint8(item.properties.size()));
    for (const MBDBParser::_MBDBProperty& property : item.properties) {
        g_writeBinary(out, property.name);
        g_writeBinary(out, property.value);
    }
}
}

ManifestWriter::ManifestWriter(const BackupManifest& manifest, BackupCommit& commit)
    : m_manifest(manifest)
    , m_commit(commit)
{
}

void ManifestWriter::prepareThrow(bool decryptAfresh)
{
    m_dbLayout = MBDBParser::isIos10Mbdb(m_manifest.backupDir);
    m_target = m_manifest.backupDir.absoluteFilePath(m_dbLayout ? QStringLiteral("Manifest.db") : QStringLiteral("Manifest.mbdb"));
    const QFileInfo target(m_target);
    if (!target.isFile())
        throwText(tr("%1 is not a file.").arg(m_target));
    // Taken before any copy is made, so that a change during the copying is also noticed at the
    // commit.
    m_targetSize = target.size();
    m_targetModified = target.lastModified();
    m_staged = m_commit.stagedPathThrow(m_target);
    m_prepared = true;
    if (!m_dbLayout)
        return;

    // SQLite would replay a stale log onto the rewritten file.
    const QFileInfo wal(m_target + QStringLiteral("-wal"));
    // An empty "-wal" holds no changes and is let through, while a "-journal" of any size is
    // refused.
    if ((wal.exists() && wal.size() > 0) || QFileInfo::exists(m_target + QStringLiteral("-journal"))) {
        throwText(tr("%1 is in use: a \"-wal\" or \"-journal\" file lies beside it. Close iTunes or Finder, "
                     "let any backup finish and try again.")
                      .arg(m_target));
    }
    // Without a database key the staged file is itself the work copy: the edits land directly in
    // the file that will be swapped in.
    if (m_manifest.manifestDbKey.isEmpty()) {
        ManifestDbSource::checkHeaderThrow(m_target);
        copyFileThrow(m_target, m_staged);
        copyPermissions(m_target, m_staged);
        m_workCopy = m_staged;
        return;
    }
    const QString plainCopy = m_manifest.decryptedManifestPath;
    // The path is needed even when decrypting afresh, because the work copy is staged for it and
    // later replaces it.
    if (plainCopy.isEmpty() || (!decryptAfresh && !QFileInfo(plainCopy).isFile()))
        throwText(tr("The plain copy of this backup's encrypted Manifest.db is missing. Open the backup again."));
    m_workCopy = m_commit.stagedPathThrow(plainCopy);
    if (decryptAfresh)
        m_manifest.decryptFileThrow(m_manifest.manifestDbKey, m_target, m_workCopy, nullptr, nullptr);
    else
        copyFileThrow(plainCopy, m_workCopy);
    QFile::setPermissions(m_workCopy, BackupFileOutput::kOwnerOnly);
    ManifestDbSource::checkHeaderThrow(m_workCopy);
}

// Manifest.db records come from the work copy, so they match the rows that stageThrow will edit.
// Manifest.mbdb has no work copy and is read from the backup folder.
MBDBParser::MBDBItemMap ManifestWriter::readThrow() const
{
    if (m_dbLayout)
        return MBDBParser::parseManifestDbFile(m_workCopy, m_manifest.passcode);
    return MBDBParser::parse(m_manifest);
}

void ManifestWriter::stageThrow(QList<MBDBParser::_MBDBItem> items, int droppedRecords)
{
    if (!m_prepared)
        throwText(tr("The manifest was not prepared for writing."));
    g_backupWriteStep(QStringLiteral("manifest"));
    if (std::none_of(items.cbegin(), items.cend(), isFlagged))
        return; // nothing to change: nothing written
    // In Manifest.mbdb this sets the order of the records in the file, with a folder ahead of what
    // it holds.
    g_safeSort(items.begin(), items.end(), compareMBDBItemLess);
    if (m_dbLayout)
        stageManifestDbThrow(items);
    else
        stageMbdbThrow(items, droppedRecords);
    const QString name = QFileInfo(m_target).fileName();
    m_commit.addSwap(m_target, m_staged, QStringLiteral("commit ") + name, [this] { checkUnchangedThrow(); });
    // parse reads an encrypted manifest from this plain copy, so without the second swap the next
    // reading would still show the old records.
    if (m_dbLayout && !m_manifest.manifestDbKey.isEmpty())
        m_commit.addSwap(m_manifest.decryptedManifestPath, m_workCopy, QStringLiteral("commit plain copy"));
}

// All edits run in one transaction on the work copy. The branches test removed, then modified,
// then added, so a record flagged both added and removed is only deleted. Unflagged records run no
// statement and their rows stay as they are.
void ManifestWriter::stageManifestDbThrow(QList<MBDBParser::_MBDBItem>& items)
{
    Sqlite3DB db;
    db.openThrow(m_workCopy, SQLITE_OPEN_READWRITE);
    const QByteArray columnKey = MBDBParser::fileColumnKey(db, m_manifest.passcode);
    // Mirrors readFiles: with a column key the archive is encrypted and stored as Base64 text,
    // without one as a plain blob. This key is separate from manifestDbKey, which covers the
    // database file as a whole.
    const auto fileColumn = [&](const MBDBParser::_MBDBItem& item) {
        const QByteArray plain = MBDBParser::mbFilePlist(item);
        if (columnKey.isEmpty())
            return QVariant(plain);
        return QVariant(QString::fromLatin1(MBDBParser::encryptFileDescThrow(plain, columnKey).toBase64()));
    };
    db.beginTran();
    for (const MBDBParser::_MBDBItem& item : std::as_const(items)) {
        const QString fileId = item.backupFileName();
        if (item.isRemoved) {
            db.executeThrow(Sqlite3Sql("delete from Files where fileID=?", {fileId}));
        } else if (item.isModified) {
            db.executeThrow(Sqlite3Sql("update Files set file=?,domain=?,relativePath=?,flags=? where fileID=?",
                {fileColumn(item), item.domain.toString(), item.relativePath.toString(), flagsColumn(item), fileId}));
            // A record that is not in the file would silently stay unlisted.
            if (sqlite3_changes(db.handle) == 0)
                throwText(tr("Manifest.db has no row for %1, which was to be updated.").arg(item.relativePath.toString()));
        } else if (item.isAdded) {
            db.executeThrow(Sqlite3Sql("replace into Files(fileID,domain,relativePath,flags,file) values(?,?,?,?,?)",
                {fileId, item.domain.toString(), item.relativePath.toString(), flagsColumn(item), fileColumn(item)}));
        }
    }
    db.commitTran();
    db.close();
    // The paths differ only for an encrypted Manifest.db. The database is closed by now, so the
    // file being encrypted holds the committed edits.
    if (m_workCopy != m_staged) {
        BackupManifest::encryptFileThrow(m_workCopy, m_staged, m_manifest.manifestDbKey);
        copyPermissions(m_target, m_staged);
    }
}

void ManifestWriter::stageMbdbThrow(const QList<MBDBParser::_MBDBItem>& items, int droppedRecords)
{
    // Only this layout has to refuse: Manifest.db is edited by row, so rows the reader skipped
    // survive there.
    if (droppedRecords > 0) {
        throwText(tr("Manifest.mbdb holds %1 records without a domain or with a repeated name. Rewriting it would "
                     "lose them, so it was left unchanged.")
                      .arg(droppedRecords));
    }
    QFile out(m_staged);
    // NewOnly makes the open fail if the staged file already exists, instead of truncating it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throwText(out.errorString());
    if (out.write(kMbdbHeader) != kMbdbHeader.size())
        throwText(out.errorString());
    // Unflagged records are written too, since the file is built from nothing else: of 10 records
    // with one removed, 9 are written.
    for (const MBDBParser::_MBDBItem& item : items) {
        if (!item.isRemoved)
            writeMbdbRecord(out, item);
    }
    // QFile buffers its writes and close reports no result, so a full disk may first show here.
    if (!out.flush())
        throwText(out.errorString());
    out.close();
    copyPermissions(m_target, m_staged);
}

void ManifestWriter::checkUnchangedThrow() const
{
    const QFileInfo now(m_target);
    if (!now.isFile() || now.size() != m_targetSize || now.lastModified() != m_targetModified) {
        throwText(tr("%1 changed while the program was writing into this backup (iTunes or Finder may be backing "
                     "it up). Nothing was changed; try again later.")
                      .arg(m_target));
    }
}

// `items` must be the manifest's full record list, not just the flagged ones, because a
// Manifest.mbdb is rewritten from it. With nothing flagged it returns before any file is staged.
void MBDBParser::save2File(QList<_MBDBItem> items, const BackupManifest& manifest, int droppedRecords)
{
    if (std::none_of(items.cbegin(), items.cend(), isFlagged))
        return;
    BackupCommit commit;
    ManifestWriter writer(manifest, commit);
    writer.prepareThrow(false);
    writer.stageThrow(std::move(items), droppedRecords);
    commit.commitThrow();
    commit.finish();
}
