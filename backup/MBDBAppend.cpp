// Recording a file the program puts into a backup, with the folders above it, in a manifest map.
#include "MBDBParser.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
constexpr quint16 kNewFolderMode = 0x41C0; // folder, owner rwx
constexpr quint16 kNewFileMode = 0x81A4; // regular file, rw-r--r--
constexpr int kMobileUser = 501;

MBDBParser::_MBDBBinary utf8(const QString& text)
{
    MBDBParser::_MBDBBinary value;
    value.setVal(text.toUtf8());
    return value;
}

// Takes the next inode number from the map and raises maxInode with it, so two records made in a
// row never share a number. All three times get the same value.
MBDBParser::_MBDBItem newRecord(MBDBParser::MBDBItemMap& map, const QString& domain, const QString& path,
    quint16 mode, int time)
{
    MBDBParser::_MBDBItem item;
    item.domain = utf8(domain);
    item.relativePath = utf8(path);
    item.mode = mode;
    item.inodeNumber = ++map.maxInode;
    item.userId = kMobileUser;
    item.groupId = kMobileUser;
    item.lastModified = item.lastStatusChange = item.birth = time;
    item.isAdded = true;
    return item;
}
}

// Returns false only when a path above the file is recorded as something other than a folder. For
// an existing record the flag must match its protection class: it picks the key here, while the
// stored class stays as it was.
bool MBDBParser::appendFile(MBDBItemMap& map, bool protectionClassNone, const QString& describedFile,
    const QString& domain, const QString& relativePath, qint64 size, const ProtectionClsKeyInfo* class3Key,
    const ProtectionClsKeyInfo* class4Key, QString* error)
{
    // Without a domain there is nothing to record, and this counts as success.
    if (domain.isEmpty())
        return true;
    const QFileInfo described(describedFile);
    const int time = int(described.lastModified().toSecsSinceEpoch());

    QString path = relativePath;
    // Climbs from the nearest folder upwards: "Media/a/b.jpg" tries "Media/a", then "Media". The
    // first folder found ends the climb, as its own parents are taken to be recorded. A path
    // without a slash gives -1 and adds no folder.
    for (qsizetype cut = path.lastIndexOf(QLatin1Char('/')); cut > 0; cut = path.lastIndexOf(QLatin1Char('/'))) {
        path.truncate(cut);
        const auto parent = map.items.constFind(getFileHashName(domain, path));
        if (parent != map.items.cend()) {
            if (parent->isFolder())
                break;
            if (error) {
                *error = QCoreApplication::translate("MBDBParser", "MBDBParser::appendFile(%1) error. \"%2\" is not a folder.")
                             .arg(relativePath, path);
            }
            return false;
        }
        map.items.insert(getFileHashName(domain, path), newRecord(map, domain, path, kNewFolderMode, time));
    }

    const QString fileId = getFileHashName(domain, relativePath);
    auto found = map.items.find(fileId);
    if (found == map.items.end()) {
        _MBDBItem item = newRecord(map, domain, relativePath, kNewFileMode, time);
        item.protectionClass = protectionClassNone ? 4 : 3;
        found = map.items.insert(fileId, item);
    } else {
        found->isModified = true;
    }
    _MBDBItem& item = *found;
    // A positive size from the caller wins, because the described file may be encrypted and
    // padded, and so longer than the plain content.
    item.size = size > 0 ? size : described.size();
    if (protectionClassNone)
        item.digest.setVal(readFileHash(describedFile));
    item.lastModified = item.lastStatusChange = item.birth = time;
    const ProtectionClsKeyInfo* key = protectionClassNone ? class4Key : class3Key;
    // Without a key the record keeps the encryption key it has.
    if (key)
        item.encryptionKey = key->wrappedKey;
    return true;
}
