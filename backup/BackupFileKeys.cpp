// The file keys of an encrypted backup that the program encrypts the files it adds with.
#include "BackupManifest.h"

#include <algorithm>
#include <stdexcept>

void BackupManifest::firstEncryptedItem(
    MBDBParser::ProtectionClsKeyInfo& class3Key, MBDBParser::ProtectionClsKeyInfo& class4Key) const
{
    firstEncryptedItem(MBDBParser::parse(*this), class3Key, class4Key);
}

void BackupManifest::firstEncryptedItem(const MBDBParser::MBDBItemMap& map,
    MBDBParser::ProtectionClsKeyInfo& class3Key, MBDBParser::ProtectionClsKeyInfo& class4Key) const
{
    // By file id, so that every run on the same backup picks the same keys.
    QList<QString> ids = map.items.keys();
    std::sort(ids.begin(), ids.end());
    for (const QString& id : std::as_const(ids)) {
        const MBDBParser::_MBDBItem& item = map.items[id];
        if (item.isFolder())
            continue;
        const int protectionClass = item.protectionClass;
        MBDBParser::ProtectionClsKeyInfo* key
            = protectionClass == 3 ? &class3Key : (protectionClass == 4 ? &class4Key : nullptr);
        if (!key || !key->fileKey.isEmpty())
            continue;
        const QByteArray fileKey = unwrapKeyForClass(keybag, protectionClass, item.encryptionKey.data.mid(4));
        if (fileKey.isEmpty())
            continue;
        key->protectionClass = protectionClass;
        key->wrappedKey = item.encryptionKey;
        key->fileKey = fileKey;
        if (!class3Key.fileKey.isEmpty() && !class4Key.fileKey.isEmpty())
            return;
    }
    throw std::runtime_error("BackupManifest::firstEncryptedItem, no valid keys");
}
