// The cache job: copies a backup's message and address-book files (its Library/SMS and
// Library/AddressBook folders) into a cache folder of the program, where they lie under their
// phone paths below "file-relay/var/mobile/Library" and the message and contact readers open
// them as ordinary files. Files of an encrypted backup are decrypted on the way.
//
// Cache folders: "itunes_cache/<dirPathMd5>" of the data folder for a backup folder,
// "ios_cache/<udid>" for a connected phone (made by the device record). Folders the job makes
// are owner-only (0700): they hold decrypted copies of encrypted backups.
//
// It reports through a JobReport (see JobReport.h for the protocol); parseInfo() must have run
// on the manifest. A run copies a file only when its record's modification time differs from the
// one the cache manifest (BkCacheDb) stored at its last copy, when it has no row there, or when
// its copy is missing. Every copy is written through a temporary name, so a cancel or a failure
// never leaves a half-written file under the real name.
//
// Endings:
// - success: invokeSucceed with no text; the manifest's rows are committed when the job object
//   is destroyed (after the thread has ended).
// - an unreadable Manifest.plist (BackupManifest::checkReadableThrow): its error; the cache
//   folder is not touched.
// - no Library/SMS in the backup: the error "Found no message database file in this iTunes
//   backup."; the cache folder is not touched.
// - a record the job cannot copy for a reason of its own (a name that would leave its folder or
//   is too long for the file system, a backed-up file that is a link) is skipped with a warning
//   and gets no row; the other files are cached as usual.
// - a cancel (checked before every node) or a failure of the whole run (a cache folder that
//   cannot be made, a file that cannot be read, a key that does not unwrap, a copy that does not
//   decrypt or cannot be written): the manifest is closed without committing, then "file-relay"
//   and "manifest.db" are deleted, so the next run copies everything again; nothing else in the
//   cache folder is touched (a device cache's "ct-phone.db" and "recycle.db" stay). A cancel ends
//   silently, a failure with the error's text.
#pragma once

#include "BackupManifest.h"
#include "BkCacheDb.h"

#include <QDir>
#include <QThread>

#include <atomic>

class JobReport;

class ITunesCacheSMSThread : public QThread {
    Q_OBJECT
public:
    // Into "itunes_cache/<dirPathMd5>" of the data folder (not created here).
    ITunesCacheSMSThread(BackupManifest& manifest, JobReport& progress, QObject* parent = nullptr);
    // Into the given cache folder.
    ITunesCacheSMSThread(BackupManifest& manifest, const QDir& cacheDir, JobReport& progress,
        QObject* parent = nullptr);

    QDir cacheDir() const;
    // The files the run copied (copies that were up to date are not counted). Read it after
    // the thread has ended.
    int copiedFiles() const { return copied; }

    // Copies one node of the backup's file tree into `target`: a folder as a sub-folder with all
    // it holds, a file when it is not up to date. Throws the integer -1 when the form's cancelled
    // flag is set, std::runtime_error when a copy fails. A record skipped by the rules above
    // (its name, its backed-up file) is skipped with a warning.
    void copy(const BackupManifest::_FileNode* node, QDir target);

protected:
    void run() override;

private:
    // After a cancel or a failure: drops the manifest's changes, then what the job owns.
    void discardCache();

    BackupManifest* manifest;
    JobReport* progress;
    QDir cacheFolder;
    BkCacheDb cacheDb;
    std::atomic<int> copied{0};
};
