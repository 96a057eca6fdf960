// The file records of an iTunes or Finder backup and the manifests that list them: the old
// binary "Manifest.mbdb" and the SQLite "Manifest.db" of iOS 10 and later. MBDBParser is a
// namespace of static functions; the records are plain values nested in it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QString>

class BackupManifest;
class Sqlite3DB;

class MBDBParser {
public:
    MBDBParser() = delete;

    // One byte string as Manifest.mbdb stores it: a 16-bit count, 0xFFFF meaning absent.
    struct _MBDBBinary {
        // The absent mark; 0 is a present but empty string.
        static constexpr quint16 kAbsent = 0xFFFF;
        // The longest string a record can hold: 0xFFFF is taken by the absent mark.
        static constexpr int kMaxLength = 0xFFFE;

        quint16 length = kAbsent;
        QByteArray data;

        // Set and not empty: the one test every caller uses for "is this string set".
        bool isValid() const;
        // The UTF-8 text up to the first zero byte when valid, else the empty text.
        QString toString() const;
        // Present with these bytes (an empty array gives an empty, not valid string). Throws
        // std::runtime_error for more than kMaxLength bytes, which the format cannot hold.
        void setVal(const QByteArray& bytes);
    };

    // One extended property of a Manifest.mbdb record.
    struct _MBDBProperty {
        _MBDBBinary name;
        _MBDBBinary value;
    };

    // One backed-up file, folder or link.
    struct _MBDBItem {
        _MBDBBinary domain; // "HomeDomain", "MediaDomain", "AppDomain-<bundle id>" ...
        _MBDBBinary relativePath; // "/"-separated inside the domain; empty for its root
        _MBDBBinary target; // symbolic links only
        _MBDBBinary digest; // SHA-1 of the contents, where the manifest keeps one
        // Encrypted backups: 4 bytes naming the class (never decoded; protectionClass is
        // used), then the file key wrapped with that class key (40 bytes).
        _MBDBBinary encryptionKey;
        quint16 mode = 0; // Unix mode; 0x4000 marks a folder
        quint32 inodeHigh = 0; // first half of the Manifest.mbdb inode field; 0 from Manifest.db
        qint64 inodeNumber = 0;
        int userId = 0;
        int groupId = 0;
        int lastModified = 0; // Unix seconds
        int lastStatusChange = 0;
        int birth = 0;
        qint64 size = 0; // plain size of the contents
        quint8 protectionClass = 0;
        // Set only by the code that writes a manifest; reading leaves them false. isRemoved
        // wins over isModified, which wins over isAdded.
        bool isAdded = false;
        bool isModified = false;
        bool isRemoved = false;
        QList<_MBDBProperty> properties; // Manifest.mbdb only

        // The file id: the record's key, its Manifest.db "fileID" and its backed-up file's name.
        QString backupFileName() const;
        bool isFolder() const;
    };

    // Every record of one manifest by file id.
    struct MBDBItemMap {
        QHash<QString, _MBDBItem> items;
        // The highest inode number read; records added later are numbered upwards from it.
        qint64 maxInode = 0;
        // Records the reader left out (no domain, or an id already read): a manifest rewritten
        // whole from this map would lose them.
        int dropped = 0;

        // Stores the record under its file id (replacing one of the same id) and raises maxInode.
        void store(const _MBDBItem& item);
    };

    // The file key shared by every file the program adds to one protection class (3 or 4).
    struct ProtectionClsKeyInfo {
        int protectionClass = 0;
        _MBDBBinary wrappedKey; // the encryptionKey of the record it came from, class bytes included
        QByteArray fileKey; // the same key unwrapped (32 bytes)
    };

    // True when the folder uses the Manifest.db layout: no "Manifest.mbdb" and a "Manifest.db".
    static bool isIos10Mbdb(const QDir& backupDir);
    // Lower-case hex SHA-1 of the UTF-8 of domain + "-" + relative path (40 characters).
    static QString getFileHashName(const QString& domain, const QString& relativePath);
    // Where the backed-up file of a file id lies: <folder>/<first two characters>/<id> in the
    // Manifest.db layout (that sub-folder is made when createFolder is set; a failure shows when
    // the caller creates the file), <folder>/<id> in the Manifest.mbdb layout. `fileId` must be a
    // file id as getFileHashName makes it, never a name taken from a manifest.
    static QString getBKFilePath(const QDir& backupDir, const QString& fileId, bool createFolder);
    // The 20 bytes of the SHA-1 of the file's contents; empty when it cannot be read.
    static QByteArray readFileHash(const QString& path);

    // Reads the folder's manifest (Manifest.db or Manifest.mbdb, by the layout test) into a map.
    // Reads the manifest object's folder, password, Manifest.db key and plain-copy path and
    // changes none of them. The backup folder is never written: Manifest.db is opened read-only,
    // or read from a copy in the program's cache when it is in WAL mode or has a journal beside
    // it. Throws std::runtime_error with a user-facing text for a missing, truncated or damaged
    // manifest; the SQLite wrapper's errors pass through unchanged.
    static MBDBItemMap parse(const BackupManifest& manifest);

    // The key of an encrypted Manifest.db "file" column: the first 16 bytes of
    // SHA-1(password + salt).
    static QByteArray fileDescKey(const QByteArray& password, const QByteArray& salt);
    // The key of an open Manifest.db's "file" column: fileDescKey of the password and the
    // Properties 'salt'; empty without a password or a salt (the column is then plain).
    static QByteArray fileColumnKey(Sqlite3DB& db, const QString& passcode);
    // Decrypts a "file" column value (after Base64) with AES-128/192/256-CBC by key length and
    // the column's fixed initialisation vector. Empty input gives empty output. Throws
    // std::runtime_error for another key length or a failed decryption (bad padding).
    static QByteArray decryptFileDescThrow(const QByteArray& encrypted, const QByteArray& key);
    // The reverse of decryptFileDescThrow; empty input gives one block. Throws
    // "MBDBParser::encryptFileDescThrow, invalid key size." or "MBDBParser::encryptFileDescThrow, %1".
    static QByteArray encryptFileDescThrow(const QByteArray& plain, const QByteArray& key);

    // Records one file being put into the backup, and the missing folders above it. An existing
    // record is marked modified and keeps its mode, inodes, owner and protection class (so the
    // caller must choose that class); a new one takes the next inode numbers. `describedFile` is
    // the file as it lies in the backup: its time, and for class 4 its SHA-1, go into the record.
    // False, with `error` set when given, when a parent on the path is a file; folders added
    // before that stay. An empty domain changes nothing.
    static bool appendFile(MBDBItemMap& map, bool protectionClassNone, const QString& describedFile,
        const QString& domain, const QString& relativePath, qint64 size, const ProtectionClsKeyInfo* class3Key,
        const ProtectionClsKeyInfo* class4Key, QString* error);
    // The record's MBFile keyed archive as a binary property list, as Manifest.db stores it.
    static QByteArray mbFilePlist(const _MBDBItem& item);
    // Writes the records back into the manifest of the backup folder: the flagged rows of
    // Manifest.db (re-encrypted when it is encrypted), or Manifest.mbdb whole. The folder's
    // manifest is replaced only once the new one is complete (see ManifestWriter). Throws
    // std::runtime_error; the SQLite wrapper's errors pass through.
    static void save2File(QList<_MBDBItem> items, const BackupManifest& manifest, int droppedRecords);
    // The records of a plain Manifest.db file (the program's own copy or work file), the "file"
    // column decrypted with the password's key when it has a salt.
    static MBDBItemMap parseManifestDbFile(const QString& path, const QString& passcode);
};

// The manifest order: by domain, then by relative path, each compared UTF-16 code unit by code
// unit (case-sensitive), so folders come before what they hold.
bool compareMBDBItemLess(const MBDBParser::_MBDBItem& left, const MBDBParser::_MBDBItem& right);
