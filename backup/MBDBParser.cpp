// The records, the file id and where a backed-up file lies; the manifests are read in
// MBDBReader.cpp.
#include "MBDBParser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

bool MBDBParser::_MBDBBinary::isValid() const
{
    return length != 0 && length != kAbsent;
}

QString MBDBParser::_MBDBBinary::toString() const
{
    if (!isValid())
        return {};
    // The text ends at the first NUL: the bytes "ab", NUL, "c" read as "ab", while data keeps all
    // four. File ids are built from this shortened text.
    const qsizetype nul = data.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? data : data.left(nul));
}

void MBDBParser::_MBDBBinary::setVal(const QByteArray& bytes)
{
    // The length has only 16 bits. Without the limit, 65536 bytes would be cast to length 0 and
    // pass for an empty string.
    if (bytes.size() > kMaxLength) {
        throw std::runtime_error(QCoreApplication::translate(
            "MBDBParser", "A manifest value of %1 bytes is longer than a backup record can hold.")
                                     .arg(bytes.size())
                                     .toStdString());
    }
    data = bytes;
    length = quint16(bytes.size());
}

QString MBDBParser::_MBDBItem::backupFileName() const
{
    return getFileHashName(domain.toString(), relativePath.toString());
}

bool MBDBParser::_MBDBItem::isFolder() const
{
    // Tests the folder bit of the Unix mode: 0x41C0 has it, the regular file mode 0x81A4 does not.
    return (mode & 0x4000) != 0;
}

void MBDBParser::MBDBItemMap::store(const _MBDBItem& item)
{
    // The key is computed from the record, so its domain and path must be final by now. A record
    // with the same id is replaced.
    items.insert(item.backupFileName(), item);
    // Keeps the highest inode number seen, from which appendFile counts on for new records.
    maxInode = qMax(maxInode, item.inodeNumber);
}

bool MBDBParser::isIos10Mbdb(const QDir& backupDir)
{
    // A folder that holds both manifests counts as the older kind.
    return !QFileInfo::exists(backupDir.absoluteFilePath(QStringLiteral("Manifest.mbdb")))
        && QFileInfo::exists(backupDir.absoluteFilePath(QStringLiteral("Manifest.db")));
}

QString MBDBParser::getFileHashName(const QString& domain, const QString& relativePath)
{
    // "HomeDomain" and "Library/SMS/sms.db" are hashed as "HomeDomain-Library/SMS/sms.db". Letter
    // case counts, so a path in another case gives another id.
    const QByteArray name = (domain + QLatin1Char('-') + relativePath).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex());
}

QString MBDBParser::getBKFilePath(const QDir& backupDir, const QString& fileId, bool createFolder)
{
    if (!isIos10Mbdb(backupDir))
        return backupDir.absoluteFilePath(fileId);
    // With a Manifest.db, files lie in folders named after the first two digits of their id: an id
    // starting with "3d" is in "3d". Older backups keep them all at the top.
    const QString path = backupDir.absoluteFilePath(QStringLiteral("%1/%2").arg(fileId.left(2), fileId));
    if (createFolder) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder);
    }
    return path;
}

// An empty result means the file could not be read; an empty file still has a digest of 20 bytes.
QByteArray MBDBParser::readFileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

// Equal records give false both ways, as sorting requires of a strict order.
bool compareMBDBItemLess(const MBDBParser::_MBDBItem& left, const MBDBParser::_MBDBItem& right)
{
    const int byDomain = QString::compare(left.domain.toString(), right.domain.toString(), Qt::CaseSensitive);
    if (byDomain != 0)
        return byDomain < 0;
    return QString::compare(left.relativePath.toString(), right.relativePath.toString(), Qt::CaseSensitive) < 0;
}
