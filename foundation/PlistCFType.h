// A property-list value over a libplist node: the one representation the program uses for
// backup property lists, archived manifest records and every message exchanged with the
// phone's services. Nothing here throws or reports; a failure gives an empty value or the
// caller's default.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// How CFPropertyListToBytes writes a tree; any value other than the XML one writes binary.
enum CFPropertyListFormat {
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

// The holder of one node. Only a holder frees a node, and only while it owns it: a node handed
// to a container is freed with the container's tree instead.
class PlistCFTypePrivacy {
public:
    PlistCFTypePrivacy(void* node, bool owned);
    ~PlistCFTypePrivacy();
    PlistCFTypePrivacy(const PlistCFTypePrivacy&) = delete;
    PlistCFTypePrivacy& operator=(const PlistCFTypePrivacy&) = delete;

    void* p() const { return node; }

    void* node;
    bool owned;
};

class PlistCFType {
public:
    PlistCFType();
    PlistCFType(void* node, bool owned);
    PlistCFType(const PlistCFType&) = default;
    PlistCFType& operator=(const PlistCFType&) = default;
    virtual ~PlistCFType();

    void* ref() const;
    long long typeId() const;
    QString toString() const;

    bool isCFBoolean() const;
    bool isCFNumber() const;
    bool isCFString() const;
    bool isCFData() const;
    bool isCFDate() const;
    bool isCFDictionary() const;
    bool isCFArray() const;
    bool isCFKeyedArchiverUID() const;

    bool CFNumberBool(bool def) const;
    char CFNumberInt8(char def) const;
    short CFNumberInt16(short def) const;
    int CFNumberInt(int def) const;
    long long CFNumberInt64(long long def) const;
    float CFNumberFloat(float def) const;
    double CFNumberDouble(double def) const;

    QString CFStringQString() const;
    int CFStringLength() const;
    QByteArray CFDataBytes() const;
    int CFDataLength() const;
    QDateTime CFDateToDateTime(int extraSeconds) const;
    unsigned int CFKeyedArchiverUIDGetValue() const;
    int array_size() const;
    int dict_size() const;

    static PlistCFType createCFBoolean(bool value);
    static PlistCFType createCFNumberInt8(char value);
    static PlistCFType createCFNumberInt16(short value);
    static PlistCFType createCFNumberInt32(int value);
    static PlistCFType createCFNumberInt64(long long value);
    static PlistCFType createCFNumberCFIndex(long value);
    static PlistCFType createCFNumberFloat(float value);
    static PlistCFType createCFNumberDouble(double value);
    static PlistCFType createCFString(const QString& text);
    static PlistCFType createCFData(const QByteArray& bytes);
    static PlistCFType createCFDate(const QDateTime& when);
    static PlistCFType createCFKeyedArchiverUID(long value);
    static PlistCFType createCFDictionary();
    static PlistCFType createCFDictionary(const QList<PlistCFType>& keys, const QList<PlistCFType>& values);
    static PlistCFType createCFArray();
    static PlistCFType createCFArray(const QList<PlistCFType>& values);
    static PlistCFType createCFDictionaryCreateMutableCopy(const PlistCFType& dict);
    static PlistCFType clone(const PlistCFType& value);
    static PlistCFType createCFPropertyList(const QByteArray& bytes);
    static PlistCFType createCFPropertyListFromFile(const QString& path);

    PlistCFType get(const QString& key) const;
    PlistCFType get(const PlistCFType& key) const;
    PlistCFType at(int index) const;
    QList<PlistCFType> dict_keys() const;
    PlistCFType& put(const QString& key, const PlistCFType& value);
    PlistCFType& put(const PlistCFType& key, const PlistCFType& value);
    PlistCFType& dict_replace(const PlistCFType& key, const PlistCFType& value);
    PlistCFType& append(const PlistCFType& value);
    PlistCFType& array_replace(int index, const PlistCFType& value);

    QByteArray CFPropertyListToBytes(CFPropertyListFormat format) const;
    PlistCFType CFPropertyListToData(CFPropertyListFormat format) const;

    // Keyed archives (PlistKeyedArchive.cpp).
    QHash<QString, PlistCFType> NSKeyedArchiver() const;
    static PlistCFType createNSDictionaryStringCFType(const QHash<QString, PlistCFType>& fields, bool isMutable);
    static QHash<QString, PlistCFType> parseNSDictionaryStringCFType(const PlistCFType& archive);

private:
    void* node() const;
    // The node to link into this container for the value: the value's own node, handed over,
    // or a deep copy when handing it over would free a node twice or make a cycle.
    void* takeForLink(const PlistCFType& value);

    // Declared before childKeepers so that the keepers are released first.
    std::shared_ptr<PlistCFTypePrivacy> holder;
    QHash<void*, std::shared_ptr<PlistCFTypePrivacy>> childKeepers;
};
