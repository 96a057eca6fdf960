// The merge job: puts files of the computer into a backup folder at given domains and relative
// paths (encrypted with the backup's own file keys when it is encrypted) and lists them in its
// manifest; given a removal list it also drops records from the manifest.
//
// All or nothing. New and replacing files are written under staged names beside their targets
// and the manifest is written to a staged file (an encrypted Manifest.db: a work copy of its
// plain copy, decrypted afresh, edited and encrypted). Only then are they swapped in, the
// manifest last but for the cache's plain copy (BackupCommit). A failure or a cancel, at any
// point, leaves the backup folder and the cache's plain copy as they were. A Manifest.db in use
// (a non-empty "-wal", a "-journal") is refused, and a manifest that changes before the commit
// (iTunes or Finder backing up meanwhile) fails the job.
//
// Per item:
// - a relative path with an empty, "." or ".." component, a leading "/", "\" or a NUL, or one
//   that names a folder or link record, is refused (warning; no file, no record);
// - a local file that is not a regular file is missing (no file, no record);
// - a target that exists, with a record, and without `overwrite` is kept: file and record
//   untouched; one without a record is written as new;
// - otherwise the file is written. An existing record keeps its protection class and the file is
//   encrypted with that class's key; the item's flag chooses the class of a new record (and of one
//   whose class has no key found). A record that had a digest gets the new one. Replacing a file
//   also empties the same domain's "-wal", "-shm" and "-journal" records beside it, so a phone
//   never replays a stale log onto the new file.
//
// It reports through a JobReport (see JobReport.h): status "Transferring files...", then per
// item the percent and "File: <name>"; the success has no text; a cancel (read before each item)
// ends silently.
#pragma once

#include "BackupManifest.h"
#include "MBDBParser.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

class BackupCommit;
class JobReport;

class IOSMergeWAFiles2iTunesBKThread : public QThread {
    Q_OBJECT
public:
    struct _Item {
        _Item(const QString& domain, const QString& localFile, const QString& relativePath, bool overwrite,
            bool protectionClassNone);

        QString domain;
        QString localFile;
        QString relativePath;
        bool overwrite;
        bool protectionClassNone; // class 4 (true) or 3 for a new record
    };

    IOSMergeWAFiles2iTunesBKThread(
        BackupManifest& manifest, const QList<_Item>& items, JobReport& progress, QObject* parent = nullptr);

    // Records whose domain equals an entry's (letter case ignored) and whose relative path begins
    // with the entry's (a plain text prefix, letter case ignored) are removed from the manifest.
    void setRemoveItems(const QList<_Item>& removeItems);

    // What the last run did, item by item; read after the thread has ended.
    int written() const { return m_written; }
    int kept() const { return m_kept; }
    int refused() const { return m_refused; }
    int missing() const { return m_missing; }

protected:
    void run() override;

private:
    struct Keys {
        MBDBParser::ProtectionClsKeyInfo class3;
        MBDBParser::ProtectionClsKeyInfo class4;
        const MBDBParser::ProtectionClsKeyInfo* forClass(int protectionClass) const;
    };

    void mergeThrow();
    void mergeItemThrow(const _Item& item, MBDBParser::MBDBItemMap& map, const Keys& keys, BackupCommit& commit);
    // Stages `localFile` as the target of the file id, encrypted with the class's key; gives the
    // SHA-1 of its plain bytes.
    QString stageFileThrow(const QString& localFile, const QString& fileId, const QString& step, const Keys& keys,
        int protectionClass, BackupCommit& commit, QByteArray& plainSha1) const;
    // Adds or refreshes the record of a staged file (appendFile) with its plain size and digest.
    void describeStaged(MBDBParser::MBDBItemMap& map, const QString& fileId, const QString& domain,
        const QString& relativePath, qint64 size, int protectionClass, bool hadDigest, const QString& staged,
        const QByteArray& plainSha1, const Keys& keys) const;
    void emptyLogsBesideThrow(const _Item& item, MBDBParser::MBDBItemMap& map, const Keys& keys, BackupCommit& commit);
    void markRemoved(MBDBParser::MBDBItemMap& map) const;

    BackupManifest* manifest;
    QList<_Item> items;
    QList<_Item> removeItems;
    JobReport* progress;
    std::atomic<int> m_written {0};
    std::atomic<int> m_kept {0};
    std::atomic<int> m_refused {0};
    std::atomic<int> m_missing {0};
};
