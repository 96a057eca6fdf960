/*
 * Wraps libplist nodes in copyable value objects whose copies share one holder, and the holder
 * decides whether the node is freed. The create functions, clone and the parsers return owning
 * wrappers, while get and at return borrowed views into an existing tree, usable only while that
 * tree lives and the entry stays in it. Putting or appending a value goes through takeForLink,
 * which hands the node over to the container's tree or links a deep copy. Getters test the node's
 * type first and fall back to a default, so an empty wrapper passes through them as a value of no
 * type. Input bytes pass a depth scan, then the libplist parser, then a text repair before they
 * are wrapped.
 */
#include "PlistCFType.h"

#include "PlistDepthScan.h"
#include "PlistDictItems.h"
#include "PlistTextRepair.h"

#include <QFile>
#include <QStringList>

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr qint64 kUnixSecondsAt2001 = 978307200;

// Maps a null node to PLIST_NONE, so the type tests and getters below need no null check of their
// own.
plist_type typeOf(plist_t node)
{
    return node ? plist_get_node_type(node) : PLIST_NONE;
}

// Does not test the type: callers make sure that the node is a PLIST_UINT first.
quint64 uintValue(plist_t node)
{
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return v;
}

double realValue(plist_t node)
{
    double v = 0;
    plist_get_real_val(node, &v);
    return v;
}

// Calls f(key, value) for each item of a dictionary node, in the dictionary's own order.
template <typename F>
void forEachDictItem(plist_t dict, F f)
{
    g_forEachPlistDictItem(dict, [&](const char* key, plist_t value) { f(QString::fromUtf8(key), value); });
}

// True when `ancestor` is `node` or one of the containers above it.
bool isSelfOrAncestor(plist_t ancestor, plist_t node)
{
    // Climbs from the node towards the root, one step per nesting level; a node without a parent
    // ends the walk.
    for (plist_t n = node; n; n = plist_get_parent(n)) {
        if (n == ancestor)
            return true;
    }
    return false;
}

}

PlistCFTypePrivacy::PlistCFTypePrivacy(void* node, bool owned)
    : node(node)
    , owned(owned)
{
}

PlistCFTypePrivacy::~PlistCFTypePrivacy()
{
    // The flag is read at destruction, not fixed at construction: takeForLink clears it once a
    // container's tree has taken the node, and freeing here as well would then be a double free.
    if (node && owned)
        plist_free(node);
}

PlistCFType::PlistCFType() = default;

// Each call makes a new holder. Two owning wrappers built from the same raw node would both free
// it, so share a node by copying the wrapper instead.
PlistCFType::PlistCFType(void* node, bool owned)
    : holder(std::make_shared<PlistCFTypePrivacy>(node, owned))
{
}

PlistCFType::~PlistCFType() = default;

void* PlistCFType::node() const
{
    // A default-constructed wrapper has no holder and a failed parse has a holder with a null
    // node; both come out as null here.
    return holder ? holder->p() : nullptr;
}

void* PlistCFType::ref() const
{
    return node();
}

// The grouping agrees with the type tests: integers and reals share one id, as do strings and
// dictionary keys. An empty wrapper gets the default branch's 16.
long long PlistCFType::typeId() const
{
    switch (typeOf(node())) {
    case PLIST_BOOLEAN:
        return 21;
    case PLIST_UINT:
    case PLIST_REAL:
        return 22;
    case PLIST_STRING:
    case PLIST_KEY:
        return 7;
    case PLIST_ARRAY:
        return 19;
    case PLIST_DICT:
        return 18;
    case PLIST_DATE:
        return 37;
    case PLIST_DATA:
        return 20;
    case PLIST_UID:
        return 35;
    default:
        return 16;
    }
}

// Recurses through containers and gives, for example, "[1, 2]" or "{a : 1}". The result is more
// than display text: put, get and createCFDictionary use it as the dictionary key when given a
// wrapper, so changing a format here changes which entries they reach.
QString PlistCFType::toString() const
{
    plist_t n = node();
    switch (typeOf(n)) {
    case PLIST_BOOLEAN:
        return CFNumberBool(false) ? QStringLiteral("1") : QStringLiteral("0");
    case PLIST_UINT:
        // Read as signed, so a stored 2^64-1 prints as "-1".
        return QString::number(CFNumberInt64(0));
    case PLIST_REAL:
        // Six significant digits: 1234567.0 prints as "1.23457e+06", so the text cannot restore
        // every real.
        return QString::asprintf("%.6g", realValue(n));
    case PLIST_STRING:
    case PLIST_KEY:
        return CFStringQString();
    case PLIST_ARRAY: {
        QStringList items;
        const int size = array_size();
        for (int i = 0; i < size; ++i)
            items << at(i).toString();
        return "[" + items.join(", ") + "]";
    }
    case PLIST_DICT: {
        QStringList items;
        forEachDictItem(n, [&](const QString& key, plist_t value) {
            // The value is wrapped as borrowed, since the dictionary still owns it. Passing both
            // texts to one arg call fills them in a single pass, so a key containing "%2" is kept
            // as it is.
            items << QStringLiteral("%1 : %2").arg(key, PlistCFType(value, false).toString());
        });
        return "{" + items.join(", ") + "}";
    }
    case PLIST_DATE:
        return CFDateToDateTime(0).toString(Qt::TextDate);
    case PLIST_DATA:
        return QString::fromLatin1(CFDataBytes().toBase64());
    case PLIST_UID:
        // The signed cast makes a UID of 4294967295 print as "-1".
        return QString::number(static_cast<qint32>(CFKeyedArchiverUIDGetValue()));
    default:
        return QStringLiteral("NULL");
    }
}

bool PlistCFType::isCFBoolean() const
{
    return typeOf(node()) == PLIST_BOOLEAN;
}

bool PlistCFType::isCFNumber() const
{
    const plist_type t = typeOf(node());
    return t == PLIST_UINT || t == PLIST_REAL;
}

bool PlistCFType::isCFString() const
{
    const plist_type t = typeOf(node());
    return t == PLIST_STRING || t == PLIST_KEY;
}

bool PlistCFType::isCFData() const
{
    return typeOf(node()) == PLIST_DATA;
}

bool PlistCFType::isCFDate() const
{
    return typeOf(node()) == PLIST_DATE;
}

bool PlistCFType::isCFDictionary() const
{
    return typeOf(node()) == PLIST_DICT;
}

bool PlistCFType::isCFArray() const
{
    return typeOf(node()) == PLIST_ARRAY;
}

bool PlistCFType::isCFKeyedArchiverUID() const
{
    return typeOf(node()) == PLIST_UID;
}

bool PlistCFType::CFNumberBool(bool def) const
{
    // Integers do not count as booleans: a stored 1 still returns the default.
    if (!isCFBoolean())
        return def;
    uint8_t v = 0;
    plist_get_bool_val(node(), &v);
    return v != 0;
}

// The integer getters cut the stored 64 bits to the width asked for, two's complement.
char PlistCFType::CFNumberInt8(char def) const
{
    return typeOf(node()) == PLIST_UINT ? static_cast<char>(uintValue(node())) : def;
}

short PlistCFType::CFNumberInt16(short def) const
{
    return typeOf(node()) == PLIST_UINT ? static_cast<short>(uintValue(node())) : def;
}

int PlistCFType::CFNumberInt(int def) const
{
    return typeOf(node()) == PLIST_UINT ? static_cast<int>(uintValue(node())) : def;
}

long long PlistCFType::CFNumberInt64(long long def) const
{
    return typeOf(node()) == PLIST_UINT ? static_cast<long long>(uintValue(node())) : def;
}

float PlistCFType::CFNumberFloat(float def) const
{
    // An integer node returns the default here even though isCFNumber is true for it; the integer
    // getters treat reals the same way.
    return typeOf(node()) == PLIST_REAL ? static_cast<float>(realValue(node())) : def;
}

double PlistCFType::CFNumberDouble(double def) const
{
    return typeOf(node()) == PLIST_REAL ? realValue(node()) : def;
}

QString PlistCFType::CFStringQString() const
{
    plist_t n = node();
    switch (typeOf(n)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        // This pointer belongs to the node and must not be freed; fromUtf8 copies the text out.
        const char* text = plist_get_string_ptr(n, &length);
        return QString::fromUtf8(text, static_cast<qsizetype>(length));
    }
    case PLIST_KEY: {
        char* text = nullptr;
        // Unlike the string case, libplist allocates a copy of the key, which has to be freed once
        // converted.
        plist_get_key_val(n, &text);
        const QString result = QString::fromUtf8(text);
        std::free(text);
        return result;
    }
    default:
        return QString();
    }
}

// Counts UTF-16 units, not UTF-8 bytes or visible characters: one emoji outside the basic plane
// counts as 2.
int PlistCFType::CFStringLength() const
{
    return CFStringQString().length();
}

QByteArray PlistCFType::CFDataBytes() const
{
    if (!isCFData())
        return QByteArray();
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node(), &length);
    // Copies the bytes, so the result stays valid after the node is gone.
    return QByteArray(bytes, static_cast<qsizetype>(length));
}

int PlistCFType::CFDataLength() const
{
    return CFDataBytes().size();
}

QDateTime PlistCFType::CFDateToDateTime(int extraSeconds) const
{
    if (!isCFDate())
        return QDateTime();
    int32_t sec = 0;
    int32_t usec = 0;
    plist_get_date_val(node(), &sec, &usec);
    // libplist 2.2 keeps a date as a double and hands it back cut, not rounded: the seconds
    // toward zero and the fraction as a positive number of whole microseconds, so .999 comes
    // back as 998999 and -1.5 as -1 and 500000. Undo the sign and round to the millisecond, the
    // precision createCFDate stores. (A time within the second before 2001 reads as after it.)
    const qint64 micros = qint64(sec) * 1000000 + (sec < 0 ? -qint64(usec) : qint64(usec));
    // Rounds half away from zero on both sides. 998999 gives 999499 / 1000 = 999; -1500000 gives
    // -(1500500 / 1000) = -1500. Division alone would cut the first to 998.
    const qint64 millis = micros >= 0 ? (micros + 500) / 1000 : -((500 - micros) / 1000);
    // The extra seconds shift the instant itself, whereas Qt::LocalTime below only chooses how it
    // is shown.
    const qint64 ms = (kUnixSecondsAt2001 + extraSeconds) * 1000 + millis;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

// Returns 0 both for a UID of 0 and for a node of another type; isCFKeyedArchiverUID tells them
// apart. Larger values keep their low 32 bits.
unsigned int PlistCFType::CFKeyedArchiverUIDGetValue() const
{
    if (!isCFKeyedArchiverUID())
        return 0;
    uint64_t v = 0;
    plist_get_uid_val(node(), &v);
    return static_cast<unsigned int>(v);
}

// Zero for anything but an array, so a loop over the size needs no type check before it.
int PlistCFType::array_size() const
{
    return isCFArray() ? static_cast<int>(plist_array_get_size(node())) : 0;
}

int PlistCFType::dict_size() const
{
    return isCFDictionary() ? static_cast<int>(plist_dict_get_size(node())) : 0;
}

PlistCFType PlistCFType::createCFBoolean(bool value)
{
    return PlistCFType(plist_new_bool(value ? 1 : 0), true);
}

// The integer factories sign-extend to the 64 bits libplist stores, so -1 becomes 2^64-1.
PlistCFType PlistCFType::createCFNumberInt8(char value)
{
    return createCFNumberInt64(value);
}

PlistCFType PlistCFType::createCFNumberInt16(short value)
{
    return createCFNumberInt64(value);
}

PlistCFType PlistCFType::createCFNumberInt32(int value)
{
    return createCFNumberInt64(value);
}

PlistCFType PlistCFType::createCFNumberInt64(long long value)
{
    return PlistCFType(plist_new_uint(static_cast<uint64_t>(value)), true);
}

PlistCFType PlistCFType::createCFNumberCFIndex(long value)
{
    return createCFNumberInt64(value);
}

PlistCFType PlistCFType::createCFNumberFloat(float value)
{
    return createCFNumberDouble(value);
}

PlistCFType PlistCFType::createCFNumberDouble(double value)
{
    return PlistCFType(plist_new_real(value), true);
}

PlistCFType PlistCFType::createCFString(const QString& text)
{
    return PlistCFType(plist_new_string(text.toUtf8().constData()), true);
}

PlistCFType PlistCFType::createCFData(const QByteArray& bytes)
{
    // The length is passed explicitly, so zero bytes inside the data are kept.
    return PlistCFType(plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size())), true);
}

// The date keeps the instant to the millisecond: whole seconds since 2001 plus the remaining
// milliseconds as microseconds.
PlistCFType PlistCFType::createCFDate(const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const qint64 sec = ms / 1000 - kUnixSecondsAt2001;
    // The remainder is taken from the Unix time, not from the 2001 offset, so a date between 1970
    // and 2001 gets negative seconds with positive microseconds. For 1.5 seconds before 2001, ms
    // is 978307198500, which gives sec -2 and usec 500000, together -1.5.
    const qint64 usec = (ms - 1000 * (ms / 1000)) * 1000;
    return PlistCFType(plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec)), true);
}

PlistCFType PlistCFType::createCFKeyedArchiverUID(long value)
{
    return PlistCFType(plist_new_uid(static_cast<uint64_t>(value)), true);
}

PlistCFType PlistCFType::createCFDictionary()
{
    return PlistCFType(plist_new_dict(), true);
}

PlistCFType PlistCFType::createCFDictionary(const QList<PlistCFType>& keys, const QList<PlistCFType>& values)
{
    PlistCFType dict = createCFDictionary();
    // Pairs the lists up to the shorter one and ignores the surplus.
    const qsizetype n = std::min(keys.size(), values.size());
    for (qsizetype i = 0; i < n; ++i)
        dict.put(keys[i].toString(), values[i]);
    return dict;
}

PlistCFType PlistCFType::createCFArray()
{
    return PlistCFType(plist_new_array(), true);
}

PlistCFType PlistCFType::createCFArray(const QList<PlistCFType>& values)
{
    PlistCFType array = createCFArray();
    // Owned values are handed over, so the caller's wrappers become views into the new array. A
    // wrapper listed twice is linked once and copied the second time.
    for (const PlistCFType& value : values)
        array.append(value);
    return array;
}

PlistCFType PlistCFType::createCFDictionaryCreateMutableCopy(const PlistCFType& dict)
{
    // Anything but a dictionary gives a new empty one, so the result can be filled with put in
    // either case.
    return dict.isCFDictionary() ? clone(dict) : createCFDictionary();
}

PlistCFType PlistCFType::clone(const PlistCFType& value)
{
    plist_t n = value.node();
    return PlistCFType(n ? plist_copy(n) : nullptr, true);
}

// Bytes that the depth scan refuses never reach libplist, whose parser, copy, free and writers
// all recurse and would overflow the stack on deeply nested input.
PlistCFType PlistCFType::createCFPropertyList(const QByteArray& bytes)
{
    // libplist takes a 32-bit length, so larger input is refused instead of being cut to a wrong
    // size.
    if (static_cast<quint64>(bytes.size()) > std::numeric_limits<uint32_t>::max())
        return PlistCFType(nullptr, true);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (bytes.size() >= 7 && bytes.startsWith("bplist")) {
        // The scan returns -1 for a refusal and 0 for a lone scalar without containers, so the
        // test has to be >= 0 and not > 0.
        if (PlistDepthScan::binaryDepth(bytes) >= 0)
            plist_from_bin(bytes.constData(), length, &root);
    } else if (PlistDepthScan::xmlDepth(bytes) >= 0) {
        plist_from_xml(bytes.constData(), length, &root);
    }
    // Also reached with root still null, after a refusal or a failed parse, so repair has to cope
    // with null.
    PlistTextRepair::repair(root);
    return PlistCFType(root, true);
}

// A file that cannot be opened and one that cannot be parsed look the same to the caller: an empty
// wrapper.
PlistCFType PlistCFType::createCFPropertyListFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PlistCFType(nullptr, true);
    return createCFPropertyList(file.readAll());
}

// The view does not keep the tree alive; clone it if it must outlast the dictionary or a
// replacement of the entry. A missing key gives an empty wrapper.
PlistCFType PlistCFType::get(const QString& key) const
{
    if (!isCFDictionary())
        return PlistCFType(nullptr, false);
    return PlistCFType(plist_dict_get_item(node(), key.toUtf8().constData()), false);
}

PlistCFType PlistCFType::get(const PlistCFType& key) const
{
    return get(key.toString());
}

PlistCFType PlistCFType::at(int index) const
{
    if (!isCFArray() || index < 0 || index >= array_size())
        return PlistCFType(nullptr, false);
    return PlistCFType(plist_array_get_item(node(), static_cast<uint32_t>(index)), false);
}

QList<PlistCFType> PlistCFType::dict_keys() const
{
    QList<PlistCFType> keys;
    // Each key becomes a new string node of its own, so the list stays usable after the dictionary
    // changes or goes away.
    if (isCFDictionary())
        forEachDictItem(node(), [&](const QString& key, plist_t) { keys << createCFString(key); });
    return keys;
}

// Only a free-standing node of an owning wrapper can be handed over. A borrowed view (which is
// also what a wrapper becomes once handed over) already belongs to some tree, and linking its
// node a second time would free it twice; linking a tree into itself would make a cycle. Those
// values go in as deep copies.
void* PlistCFType::takeForLink(const PlistCFType& value)
{
    PlistCFTypePrivacy* h = value.holder.get();
    if (!h || !h->node)
        return nullptr;
    // For example, putting a dictionary into itself stores a snapshot of it as it was before the
    // call.
    if (!h->owned || plist_get_parent(h->node) || isSelfOrAncestor(h->node, node()))
        return plist_copy(h->node);
    // The keeper shares the value's holder for as long as this wrapper needs it; with owned
    // cleared on the next line, releasing the keeper frees no node.
    childKeepers.insert(h->node, value.holder);
    // The value is const but its holder is shared, so each copy of that wrapper turns into a
    // borrowed view at once. Edits through any of them now show up inside the container.
    h->owned = false;
    return h->node;
}

PlistCFType& PlistCFType::put(const QString& key, const PlistCFType& value)
{
    // These checks must come before takeForLink: once it has cleared the ownership, a node that is
    // then not linked would have no one to free it.
    if (!isCFDictionary() || !value.node())
        return *this;
    // takeForLink runs before libplist drops the old entry, so putting back a view of the key's
    // current value copies it while it still exists.
    plist_dict_set_item(node(), key.toUtf8().constData(), takeForLink(value));
    return *this;
}

PlistCFType& PlistCFType::put(const PlistCFType& key, const PlistCFType& value)
{
    // toString gives "NULL" for an empty key, and without this check the value would be stored
    // under that text.
    if (!key.node())
        return *this;
    return put(key.toString(), value);
}

// Being plain put, it also inserts the entry when the key is absent.
PlistCFType& PlistCFType::dict_replace(const PlistCFType& key, const PlistCFType& value)
{
    return put(key, value);
}

PlistCFType& PlistCFType::append(const PlistCFType& value)
{
    if (!isCFArray() || !value.node())
        return *this;
    plist_array_append_item(node(), takeForLink(value));
    return *this;
}

PlistCFType& PlistCFType::array_replace(int index, const PlistCFType& value)
{
    // Replaces existing elements only: an index equal to the size does not append, and a rejected
    // value keeps its ownership.
    if (!isCFArray() || index < 0 || index >= array_size() || !value.node())
        return *this;
    plist_array_set_item(node(), takeForLink(value), static_cast<uint32_t>(index));
    return *this;
}

QByteArray PlistCFType::CFPropertyListToBytes(CFPropertyListFormat format) const
{
    plist_t n = node();
    if (!n)
        return QByteArray();
    char* out = nullptr;
    uint32_t length = 0;
    if (format == kCFPropertyListXMLFormat_v1_0) {
        plist_to_xml(n, &out, &length);
        // Copied before libplist's buffer is released by the free function that matches the
        // writer.
        const QByteArray bytes(out, static_cast<qsizetype>(length));
        plist_to_xml_free(out);
        return bytes;
    }
    plist_to_bin(n, &out, &length);
    const QByteArray bytes(out, static_cast<qsizetype>(length));
    plist_to_bin_free(out);
    return bytes;
}

// An empty wrapper gives a data node of length zero, not an empty wrapper.
PlistCFType PlistCFType::CFPropertyListToData(CFPropertyListFormat format) const
{
    return createCFData(CFPropertyListToBytes(format));
}
