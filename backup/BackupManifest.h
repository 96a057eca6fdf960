// One iPhone backup folder: an iTunes or Finder backup, one the user picked, or the program's
// own backup of a connected phone. It holds the Manifest.plist summary, the keybag and accepted
// password of an encrypted backup, the key of an encrypted Manifest.db and the path of its plain
// copy, every file record, a browsable file tree and an index of well-known files.
//
// Use: construct with the folder, readManifestInfo(), for an encrypted backup a password until
// one is accepted, parseInfo(), then copy files out. One thread at a time; no lock.
//
// Reading never writes into the backup folder. The program's own files for a backup (the plain
// copy of an encrypted Manifest.db, a snapshot of a WAL-mode one) lie in the owner-only cache
// folder "itunes_cache/<dirPathMd5>" of the data folder.
#pragma once

#include "MBDBParser.h"
#include "_KeybagInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileDevice>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class Sqlite3DB;

class BackupManifest : public QObject {
    Q_OBJECT
public:
    // The summary of Manifest.plist.
    struct _InfoPlist {
        // Whether readManifestInfo found a dictionary. Only a readable summary tells whether the
        // backup is encrypted, so an unreadable one is never taken for a plain backup.
        enum class Reading { NotRead, Readable, Unreadable };
        Reading reading = Reading::NotRead;
        QString udid; // Lockdown/UniqueDeviceID
        QString deviceName; // Lockdown/DeviceName
        QDateTime date; // "Date", or the modification time of Status.plist when it exists
        QString productType; // Lockdown/ProductType
        QString productVersion; // Lockdown/ProductVersion
        QString serialNumber; // Lockdown/SerialNumber
        bool isEncrypted = false;
        QByteArray backupKeyBag;
        QByteArray manifestKey; // 4 class bytes, then the wrapped Manifest.db key
    };

    // One node of the file tree. A node owns its children and deletes them with itself.
    struct _FileNode {
        // Stores copies; does not add the node to the parent's children (the tree builder does).
        _FileNode(_FileNode* parent, const MBDBParser::_MBDBItem& item, const QString& name);
        ~_FileNode();
        _FileNode(const _FileNode&) = delete;
        _FileNode& operator=(const _FileNode&) = delete;

        QString name; // this node's path component; empty for the root
        MBDBParser::_MBDBItem item; // a copy of its record; a bare folder record for folders the tree adds
        _FileNode* parent;
        QList<_FileNode*> children; // in the order added; owned
    };

    // Called after each block of a plain copy with the source's size, the bytes done and the
    // caller's data.
    using ProgressCallback = void (*)(qint64 total, qint64 done, void* userData);

    // Reads nothing yet.
    explicit BackupManifest(const QString& backupPath, QObject* parent = nullptr);
    ~BackupManifest() override;

    // The folders where iTunes and Finder keep backups (whether they exist is not tested).
    static QList<QDir> iTunesBackupDirs();

    // Fills `info` and `displayName` from Manifest.plist. A file that is not a dictionary, or whose
    // "IsEncrypted" is not a boolean, leaves the defaults and marks the backup Unreadable: it can
    // still be listed, but checkReadableThrow then refuses it. Throws std::runtime_error when
    // Manifest.plist is missing, cannot be opened, or is a link (BackupFolderFile).
    void readManifestInfo();
    // Throws std::runtime_error naming Manifest.plist when readManifestInfo found it unreadable.
    // Unlocking, listing and copying call it; so must everything else that opens a backup.
    void checkReadableThrow() const;

    // Tries a password; false when it is wrong. Derives the password key (slow: run it outside
    // the GUI thread), unlocks the keybag and, when Manifest.db is encrypted, unwraps its key and
    // decrypts it into the cache folder. Only when all of that succeeded are `passcode`, `keybag`,
    // `manifestDbKey` and `decryptedManifestPath` replaced; a failed or refused attempt leaves the
    // earlier ones. Throws std::runtime_error for an unreadable Manifest.plist, a damaged keybag,
    // a Manifest.db key that no class key unwraps, or a Manifest.db that does not decrypt.
    bool setPasscodeNoUIThrow(const QString& passcode);
    // GUI thread: setPasscodeNoUIThrow run as the check job IOSiTunesBKSetPasswordThread behind
    // a progress dialog that cannot be cancelled. Defined in backup_ui (BackupManifestPasscode.cpp):
    // only programs that link it may call it; headless ones run the job themselves. True only
    // when the password was accepted; false when it was refused or the check failed, whose
    // error box the job has then shown.
    bool setPasscode(const QString& password);

    // Reads the manifest into `items` and builds the tree and the index, once per object (a
    // second call does nothing while the tree has nodes). Records whose path has a "." or ".."
    // component, or a component that is empty as a file name, get no node. Throws what
    // checkReadableThrow and MBDBParser::parse throw, with nothing built.
    void parseInfo();

    // Lower-case hex MD5 of the UTF-8 of the folder's clean absolute path.
    QString dirPathMd5() const;
    // The data folder's "itunes_cache/<dirPathMd5>", made owner-only (0700) when missing.
    // Throws std::runtime_error when it cannot be made.
    QString cacheFolderThrow() const;

    // Copies one backed-up file to `destination`, decrypting it in an encrypted backup, and
    // gives it the record's modification time. The destination's folder is made when missing;
    // the destination only appears once complete. The caller confines the destination to its
    // own folder. A plain copy is made only when readManifestInfo read the backup as not
    // encrypted. Throws std::runtime_error when Manifest.plist was not read or is unreadable,
    // the backed-up file cannot be read or is a link (BackupFolderFile), its key does not unwrap
    // (encrypted backup), it does not decrypt, or the destination cannot be written.
    void copyItemThrow(
        const MBDBParser::_MBDBItem& item, const QString& destination, void* userData, ProgressCallback progress) const;
    // copyItemThrow with the node's record; nothing for a null node.
    void copyFile(const _FileNode* node, const QString& destination, void* userData, ProgressCallback progress) const;

    // Decrypts a backed-up file (AES-256-CBC, zero IV, PKCS#7) with its 32-byte file key into
    // `plainPath`, making its folder; the plain file appears only once complete. No progress is
    // reported. Throws "can not open %1. %2", "can not create %1. %2" or
    // "BackupManifest::decryptFile: decrypt failed. %1".
    void decryptFileThrow(const QByteArray& fileKey, const QString& encryptedPath, const QString& plainPath,
        void* userData, ProgressCallback progress) const;
    // Encrypts a plain file into `encryptedPath` (whose folder must exist), replacing it only once
    // complete; with an empty key copies it instead, never over an existing file. Throws
    // "can not write %1. %2", "can not open %1. %2", "can not create %1. %2" or
    // "BackupManifest::encryptFileThrow: encrypt failed. %1".
    static void encryptFileThrow(const QString& plainPath, const QString& encryptedPath, const QByteArray& fileKey);
    // The same, also giving the SHA-1 of the plain bytes (when asked for) from the one read; with
    // an empty key the copy, too, replaces the destination only once complete.
    static void encryptFileThrow(
        const QString& plainPath, const QString& encryptedPath, const QByteArray& fileKey, QByteArray* plainSha1);

    // The file keys the program encrypts new files with: the first file record of class 3 and of
    // class 4, by file id, whose key unwraps. Reads the manifest afresh (MBDBParser::parse);
    // `items` is neither used nor changed. Keys already filled are never replaced. Throws
    // std::runtime_error "BackupManifest::firstEncryptedItem, no valid keys" when either is not
    // found; a key found before that stays filled.
    void firstEncryptedItem(
        MBDBParser::ProtectionClsKeyInfo& class3Key, MBDBParser::ProtectionClsKeyInfo& class4Key) const;
    // The same over records the caller read.
    void firstEncryptedItem(const MBDBParser::MBDBItemMap& map, MBDBParser::ProtectionClsKeyInfo& class3Key,
        MBDBParser::ProtectionClsKeyInfo& class4Key) const;

    // The rows of a restore manifest: of the backup's Manifest.db, and left in the copy.
    struct _RestoreRows {
        qint64 before = 0;
        qint64 kept = 0;
    };
    // Writes the manifest a restore sends to the phone: a copy of Manifest.db (of its plain copy
    // when encrypted; a WAL-mode one with its log) without the rows of files missing from the
    // folder, of links, and, unless `keepOthers`, of every domain not in `keepDomains`, and with
    // `keepOthers` still without app domains not made by Apple; four HomeDomain records and
    // the listed domains are always kept while present. `hook`, when given, may change the copy
    // after the deletion. Encrypted like Manifest.db when that is. The destination is replaced
    // only once complete; a failure leaves it and removes the work file. Throws
    // std::runtime_error; also for a folder of the Manifest.mbdb layout.
    _RestoreRows saveManifestDbAsThrow(bool keepOthers, QSet<QString> keepDomains, const QString& destination,
        const std::function<void(Sqlite3DB*)>& hook) const;

    _InfoPlist info;
    QString displayName;
    // The plain copy of an encrypted Manifest.db in the cache folder; empty while none was made.
    QString decryptedManifestPath;
    // The 32-byte key of an encrypted Manifest.db; empty when it is plain.
    QByteArray manifestDbKey;
    QDir backupDir;
    _FileNode root;
    QString passcode; // the accepted password; empty until one is accepted
    _KeybagInfo keybag;

    // The index of well-known files, filled by parseInfo; pointers into the tree, owning nothing.
    QList<const _FileNode*> photos;
    QList<const _FileNode*> videos;
    QMap<QString, const _FileNode*> photoThumbnails;
    QMap<QString, const _FileNode*> smsParts;
    QMap<QString, const _FileNode*> smsAttachments;
    QMap<QString, const _FileNode*> smsFilesByDevicePath;
    const _FileNode* smsDb = nullptr;
    const _FileNode* addressBookDb = nullptr;
    const _FileNode* addressBookImagesDb = nullptr;
    const _FileNode* notesDb = nullptr;
    const _FileNode* calendarDb = nullptr;
    const _FileNode* calendarExtrasDb = nullptr;
    const _FileNode* recordingsDb = nullptr;
    const _FileNode* voicemailDb = nullptr;
    const _FileNode* safariBookmarksDb = nullptr;
    const _FileNode* callHistoryDb = nullptr;
    const _FileNode* callHistoryStore = nullptr;
    QMap<QString, const _FileNode*> recordings;
    QMap<int, const _FileNode*> voicemails;

    // Every record of the manifest by file id, as parseInfo read it.
    MBDBParser::MBDBItemMap items;

private:
    // decryptFileThrow with the given permissions for the plain file.
    static void decryptIntoThrow(const QByteArray& fileKey, const QString& encryptedPath, const QString& plainPath,
        QFileDevice::Permissions permissions);

    // Tree building (BackupFileTree.cpp).
    void indexNode(const _FileNode* node);
    void indexCameraRoll(const _FileNode* node, const QString& path);
    void indexHome(const _FileNode* node, const QString& path);
    void indexMedia(const _FileNode* node, const QString& path);
};
