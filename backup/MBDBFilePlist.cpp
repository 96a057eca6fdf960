// The MBFile keyed archive of a record, laid out as phones write it: "$null", the MBFile
// dictionary, the path, then the digest and the key object with its class when present, and
// the MBFile class last. References in the dictionary are indexes into that object list.
#include "MBDBParser.h"
#include "PlistCFType.h"

namespace {
using P = PlistCFType;

// Describes a class in the archive's own form: the class itself first, then its ancestors up to
// NSObject. The list must not be empty, since its first entry also becomes the class name.
P classObject(const QStringList& classes)
{
    P names = P::createCFArray();
    for (const QString& name : classes)
        names.append(P::createCFString(name));
    P object = P::createCFDictionary();
    object.put(QStringLiteral("$classes"), names);
    object.put(QStringLiteral("$classname"), P::createCFString(classes.first()));
    return object;
}
}

QByteArray MBDBParser::mbFilePlist(const _MBDBItem& item)
{
    // These are counts as well as flags: each shifts the indexes of the objects behind it. An
    // empty value and an absent one both give 0, so neither leaves an entry in the archive.
    const int d = item.digest.isValid() ? 1 : 0;
    const int e = item.encryptionKey.isValid() ? 1 : 0;
    // The MBFile class comes last, after three fixed objects, an optional digest and an optional
    // key with its class. With both, 3 + 1 + 2 = 6; with only a digest 4, with only a key 5, with
    // neither 3.
    const long mbFileClass = 3 + d + 2 * e;

    P file = P::createCFDictionary();
    file.put(QStringLiteral("$class"), P::createCFKeyedArchiverUID(mbFileClass));
    file.put(QStringLiteral("Birth"), P::createCFNumberInt64(item.birth));
    if (d)
        file.put(QStringLiteral("Digest"), P::createCFKeyedArchiverUID(3));
    // The key object follows the digest when there is one: index 4, otherwise 3.
    if (e)
        file.put(QStringLiteral("EncryptionKey"), P::createCFKeyedArchiverUID(3 + d));
    file.put(QStringLiteral("Flags"), P::createCFNumberInt64(0));
    file.put(QStringLiteral("GroupID"), P::createCFNumberInt64(item.groupId));
    file.put(QStringLiteral("InodeNumber"), P::createCFNumberInt64(item.inodeNumber));
    file.put(QStringLiteral("LastModified"), P::createCFNumberInt64(item.lastModified));
    file.put(QStringLiteral("LastStatusChange"), P::createCFNumberInt64(item.lastStatusChange));
    file.put(QStringLiteral("Mode"), P::createCFNumberInt64(item.mode));
    file.put(QStringLiteral("ProtectionClass"), P::createCFNumberInt64(item.protectionClass));
    file.put(QStringLiteral("RelativePath"), P::createCFKeyedArchiverUID(2));
    file.put(QStringLiteral("Size"), P::createCFNumberInt64(item.size));
    file.put(QStringLiteral("UserID"), P::createCFNumberInt64(item.userId));

    // The order of these appends must match the indexes used above. An object added or moved here
    // without adjusting them would make the references point at the wrong objects.
    P objects = P::createCFArray();
    objects.append(P::createCFString(QStringLiteral("$null")));
    objects.append(file);
    objects.append(P::createCFString(item.relativePath.toString()));
    if (d)
        objects.append(P::createCFData(item.digest.data));
    if (e) {
        P key = P::createCFDictionary();
        // The key's class is appended right after the key, so its index is one higher: 5 with a
        // digest, 4 without.
        key.put(QStringLiteral("$class"), P::createCFKeyedArchiverUID(4 + d));
        key.put(QStringLiteral("NS.data"), P::createCFData(item.encryptionKey.data));
        objects.append(key);
        objects.append(classObject({QStringLiteral("NSMutableData"), QStringLiteral("NSData"), QStringLiteral("NSObject")}));
    }
    objects.append(classObject({QStringLiteral("MBFile"), QStringLiteral("NSObject")}));

    P top = P::createCFDictionary();
    // Index 1 is the MBFile dictionary; index 0 is taken by "$null", which keyed archives use for
    // a nil reference.
    top.put(QStringLiteral("root"), P::createCFKeyedArchiverUID(1));
    P archive = P::createCFDictionary();
    archive.put(QStringLiteral("$archiver"), P::createCFString(QStringLiteral("NSKeyedArchiver")));
    archive.put(QStringLiteral("$objects"), objects);
    archive.put(QStringLiteral("$top"), top);
    archive.put(QStringLiteral("$version"), P::createCFNumberInt64(100000));
    return archive.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
}
