// Reading a backup's manifest into records: Manifest.mbdb (header "mbdb" 05 00, then records
// field by field up to the end of the file) or Manifest.db (table Files, one MBFile keyed
// archive per row, optionally encrypted under the Properties 'salt').
#include "BackupFolderFile.h"
#include "BackupManifest.h"
#include "MBDBFields.h"
#include "MBDBParser.h"
#include "ManifestDbSource.h"
#include "PlistCFType.h"
#include "Sqlite3DB.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

namespace {
constexpr int kMbdbHeaderLength = 6;

MBDBParser::_MBDBItem readMbdbRecord(QFile& file)
{
    MBDBParser::_MBDBItem item;
    item.domain = g_readBinary(file);
    item.relativePath = g_readBinary(file);
    item.target = g_readBinary(file);
    item.digest = g_readBinary(file);
    item.encryptionKey = g_readBinary(file);
    item.mode = g_readInt16(file);
    item.inodeHigh = g_readInt32(file);
    item.inodeNumber = g_readInt32(file);
    item.userId = int(g_readInt32(file));
    item.groupId = int(g_readInt32(file));
    item.lastModified = int(g_readInt32(file));
    item.lastStatusChange = int(g_readInt32(file));
    item.birth = int(g_readInt32(file));
    item.size = qint64(g_readInt64(file));
    item.protectionClass = g_readByte(file);
    const int propertyCount = g_readByte(file);
    for (int i = 0; i < propertyCount; ++i) {
        MBDBParser::_MBDBProperty property;
        property.name = g_readBinary(file);
        property.value = g_readBinary(file);
        item.properties.append(property);
    }
    return item;
}

// A later record of the same id replaces the earlier one. What is left out either way is
// counted, so that no writer rewrites the manifest without it.
void storeRead(MBDBParser::MBDBItemMap& map, const MBDBParser::_MBDBItem& item)
{
    if (!item.domain.isValid()) {
        ++map.dropped;
        return;
    }
    if (map.items.contains(item.backupFileName()))
        ++map.dropped;
    map.store(item);
}

MBDBParser::MBDBItemMap readMbdb(const QDir& backupDir)
{
    QFile file(backupDir.absoluteFilePath(QStringLiteral("Manifest.mbdb")));
    BackupFolderFile::checkThrow(backupDir, file.fileName());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // The header is not checked: files with other version bytes read the same.
    if (file.read(kMbdbHeaderLength).size() != kMbdbHeaderLength) {
        throw std::runtime_error(
            QCoreApplication::translate("MBDBParser", "%1 is damaged: it ends in the middle of a record.")
                .arg(file.fileName())
                .toStdString());
    }
    MBDBParser::MBDBItemMap map;
    while (!file.atEnd()) {
        storeRead(map, readMbdbRecord(file));
    }
    return map;
}

// The bytes of an archived data field: a data object, or an NSMutableData object holding them
// under "NS.data". Absent for anything else.
void setArchivedData(MBDBParser::_MBDBBinary& field, const PlistCFType& value)
{
    if (value.isCFDictionary())
        field.setVal(value.get(QStringLiteral("NS.data")).CFDataBytes());
    else if (value.isCFData())
        field.setVal(value.CFDataBytes());
}

void readMbFile(MBDBParser::_MBDBItem& item, const QByteArray& description)
{
    // The archive owns the nodes that the flattened fields view.
    const PlistCFType archive = PlistCFType::createCFPropertyList(description);
    const QHash<QString, PlistCFType> fields = archive.NSKeyedArchiver();
    const auto field = [&](const char* key) { return fields.value(QString::fromLatin1(key)); };

    const QString target = field("Target").CFStringQString();
    if (!target.isEmpty())
        item.target.setVal(target.toUtf8());
    if (fields.contains(QStringLiteral("Digest")))
        setArchivedData(item.digest, field("Digest"));
    if (fields.contains(QStringLiteral("EncryptionKey")))
        setArchivedData(item.encryptionKey, field("EncryptionKey"));
    item.mode = quint16(field("Mode").CFNumberInt16(0));
    item.inodeNumber = field("InodeNumber").CFNumberInt64(0);
    item.size = field("Size").CFNumberInt64(0);
    item.userId = field("UserID").CFNumberInt(0);
    item.groupId = field("GroupID").CFNumberInt(0);
    item.lastModified = field("LastModified").CFNumberInt(0);
    item.lastStatusChange = field("LastStatusChange").CFNumberInt(0);
    item.birth = field("Birth").CFNumberInt(0);
    item.protectionClass = quint8(field("ProtectionClass").CFNumberInt(0) & 0xFF);
}
}

QByteArray MBDBParser::fileColumnKey(Sqlite3DB& db, const QString& passcode)
{
    const QByteArray password = passcode.toUtf8();
    if (password.isEmpty())
        return {};
    if (!db.tableSchemas().contains(QStringLiteral("Properties")))
        return {};
    Sqlite3Cursor salt = db.queryThrow("select * from Properties where key='salt' limit 1");
    if (!salt.moveNext())
        return {};
    return MBDBParser::fileDescKey(password, salt.getBlob(QStringLiteral("value")));
}

namespace {
MBDBParser::MBDBItemMap readFiles(Sqlite3DB& db, const QString& passcode)
{
    const QByteArray columnKey = MBDBParser::fileColumnKey(db, passcode);
    MBDBParser::MBDBItemMap map;
    Sqlite3Cursor rows = db.queryThrow("select * from Files");
    while (rows.moveNext()) {
        MBDBParser::_MBDBItem item;
        item.domain.setVal(rows.getText(QStringLiteral("domain")).toUtf8());
        if (!item.domain.isValid()) {
            ++map.dropped;
            continue;
        }
        item.relativePath.setVal(rows.getText(QStringLiteral("relativePath")).toUtf8());
        QByteArray description = rows.getBlob(QStringLiteral("file"));
        if (!columnKey.isEmpty())
            description = MBDBParser::decryptFileDescThrow(QByteArray::fromBase64(description), columnKey);
        readMbFile(item, description);
        storeRead(map, item);
    }
    db.close();
    return map;
}

MBDBParser::MBDBItemMap readManifestDb(const BackupManifest& manifest)
{
    // An encrypted Manifest.db is read from the program's own plain copy in its cache folder.
    if (!manifest.manifestDbKey.isEmpty())
        return MBDBParser::parseManifestDbFile(manifest.decryptedManifestPath, manifest.passcode);
    const QString path = manifest.backupDir.absoluteFilePath(QStringLiteral("Manifest.db"));
    BackupFolderFile::checkThrow(manifest.backupDir, path);
    Sqlite3DB db;
    ManifestDbSource::openForReadingThrow(db, path, [&] { return manifest.cacheFolderThrow(); });
    return readFiles(db, manifest.passcode);
}
}

MBDBParser::MBDBItemMap MBDBParser::parseManifestDbFile(const QString& path, const QString& passcode)
{
    ManifestDbSource::checkHeaderThrow(path);
    Sqlite3DB db;
    db.openThrow(path, SQLITE_OPEN_READWRITE);
    return readFiles(db, passcode);
}

MBDBParser::MBDBItemMap MBDBParser::parse(const BackupManifest& manifest)
{
    if (isIos10Mbdb(manifest.backupDir))
        return readManifestDb(manifest);
    return readMbdb(manifest.backupDir);
}
