// Writing a backup's manifest without touching it until the new one is complete: Manifest.db is
// edited in a work copy (a staged copy beside it, or for an encrypted one a work copy of the
// plain copy in the cache, then encrypted beside it), Manifest.mbdb is written whole beside it;
// the swaps go into the caller's BackupCommit, which puts them in place with the files.
#pragma once

#include "MBDBParser.h"

#include <QDateTime>
#include <QList>
#include <QString>

class BackupCommit;
class BackupManifest;

class ManifestWriter {
public:
    // The manifest and commit must outlive the writer.
    ManifestWriter(const BackupManifest& manifest, BackupCommit& commit);

    // Refuses a Manifest.db in use (a non-empty "-wal" or a "-journal" beside it), remembers the
    // manifest's size and time and makes the work copy. An encrypted Manifest.db is decrypted
    // afresh with decryptAfresh, else its plain copy in the cache is taken (an error when it is
    // missing). Throws std::runtime_error.
    void prepareThrow(bool decryptAfresh);
    // The records as prepared (Manifest.db: from the work copy).
    MBDBParser::MBDBItemMap readThrow() const;
    // Writes the records (flagged rows of Manifest.db, or all of Manifest.mbdb, which is refused
    // when `droppedRecords` says the reading left some out) and schedules the swaps: the
    // manifest, refused then if it changed since prepareThrow, and an encrypted one's plain copy.
    void stageThrow(QList<MBDBParser::_MBDBItem> items, int droppedRecords);

private:
    void stageManifestDbThrow(QList<MBDBParser::_MBDBItem>& items);
    void stageMbdbThrow(const QList<MBDBParser::_MBDBItem>& items, int droppedRecords);
    void checkUnchangedThrow() const;

    const BackupManifest& m_manifest;
    BackupCommit& m_commit;
    bool m_dbLayout = false;
    QString m_target; // Manifest.db or Manifest.mbdb in the folder
    QString m_staged; // the new manifest beside it
    QString m_workCopy; // the database edited: m_staged, or the plain work copy of an encrypted one
    qint64 m_targetSize = -1;
    QDateTime m_targetModified;
    bool m_prepared = false;
};
