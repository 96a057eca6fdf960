// Keyed archives: object graphs flattened into one property list whose objects refer to each
// other by UID, item n of "$objects" being the object that UID n names.
#include "PlistCFType.h"

#include <algorithm>
#include <limits>

namespace {

const QString kObjects = QStringLiteral("$objects");

// The object a UID names; a view of nothing when the UID is past the end.
PlistCFType objectAt(const PlistCFType& objects, unsigned int uid)
{
    if (uid > unsigned(std::numeric_limits<int>::max()))
        return PlistCFType(nullptr, false);
    return objects.at(static_cast<int>(uid));
}

// The UID under "$top"/"root", 0 (the "$null" object) when it is missing or not a UID.
unsigned int rootUid(const PlistCFType& archive)
{
    return archive.get(QStringLiteral("$top")).get(QStringLiteral("root")).CFKeyedArchiverUIDGetValue();
}

PlistCFType uid(long value)
{
    return PlistCFType::createCFKeyedArchiverUID(value);
}

}

QHash<QString, PlistCFType> PlistCFType::NSKeyedArchiver() const
{
    QHash<QString, PlistCFType> fields;
    const PlistCFType objects = get(kObjects);
    if (!objects.isCFArray())
        return fields;
    const PlistCFType root = objectAt(objects, rootUid(*this));
    if (!root.isCFDictionary())
        return fields;
    // One level only: the fields' own objects keep their UIDs, which is what the manifest
    // reader expects (an archived data object comes back as its dictionary with "NS.data").
    for (const PlistCFType& key : root.dict_keys()) {
        const QString name = key.CFStringQString();
        const PlistCFType value = root.get(name);
        fields.insert(name, value.isCFKeyedArchiverUID() ? objectAt(objects, value.CFKeyedArchiverUIDGetValue()) : value);
    }
    return fields;
}

PlistCFType PlistCFType::createNSDictionaryStringCFType(const QHash<QString, PlistCFType>& fields, bool isMutable)
{
    PlistCFType archive = createCFDictionary();
    PlistCFType objects = createCFArray();
    PlistCFType top = createCFDictionary();
    top.put(QStringLiteral("root"), uid(1));
    archive.put(QStringLiteral("$archiver"), createCFString(QStringLiteral("NSKeyedArchiver")))
        .put(kObjects, objects)
        .put(QStringLiteral("$top"), top)
        .put(QStringLiteral("$version"), createCFNumberInt64(100000));

    PlistCFType dictObject = createCFDictionary();
    objects.append(createCFString(QStringLiteral("$null"))).append(dictObject);

    QList<QString> keys;
    QList<PlistCFType> values;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        keys << it.key();
        values << it.value();
    }
    const long n = static_cast<long>(keys.size());
    PlistCFType keyList = createCFArray();
    for (long i = 0; i < n; ++i) {
        keyList.append(uid(2 + i));
        objects.append(createCFString(keys[i]));
    }
    PlistCFType valueList = createCFArray();
    for (long i = 0; i < n; ++i) {
        valueList.append(uid(2 + n + i));
        // A value without a node cannot be appended; "$null" holds its place so that every
        // later UID still names the right object.
        objects.append(values[i].ref() ? values[i] : createCFString(QStringLiteral("$null")));
    }
    dictObject.put(QStringLiteral("NS.keys"), keyList)
        .put(QStringLiteral("NS.objects"), valueList)
        .put(QStringLiteral("$class"), uid(2 + 2 * n));

    const QString className = isMutable ? QStringLiteral("NSMutableDictionary") : QStringLiteral("NSDictionary");
    QList<PlistCFType> classes;
    if (isMutable)
        classes << createCFString(QStringLiteral("NSMutableDictionary"));
    classes << createCFString(QStringLiteral("NSDictionary")) << createCFString(QStringLiteral("NSObject"));
    PlistCFType classRecord = createCFDictionary();
    classRecord.put(QStringLiteral("$classes"), createCFArray(classes))
        .put(QStringLiteral("$classname"), createCFString(className));
    objects.append(classRecord);
    return archive;
}

QHash<QString, PlistCFType> PlistCFType::parseNSDictionaryStringCFType(const PlistCFType& archive)
{
    QHash<QString, PlistCFType> fields;
    const unsigned int root = rootUid(archive);
    if (static_cast<qint32>(root) <= 0)
        return fields;
    const PlistCFType objects = archive.get(kObjects);
    const PlistCFType dictObject = objectAt(objects, root);
    const PlistCFType keyList = dictObject.get(QStringLiteral("NS.keys"));
    const PlistCFType valueList = dictObject.get(QStringLiteral("NS.objects"));
    const int n = std::min(keyList.array_size(), valueList.array_size());
    for (int i = 0; i < n; ++i) {
        const PlistCFType key = objectAt(objects, keyList.at(i).CFKeyedArchiverUIDGetValue());
        const PlistCFType value = objectAt(objects, valueList.at(i).CFKeyedArchiverUIDGetValue());
        fields.insert(key.CFStringQString(), clone(value));
    }
    return fields;
}
