// Damaged and hostile property lists: whatever the bytes, parsing gives a value or a null value,
// never a crash, a hang or an exhausted stack. The binary inputs are assembled here object by
// object, so each fault sits exactly where the case says; the depth the pre-scan reports is
// checked against the depth of the tree libplist actually builds.
#include "PlistCFType.h"
#include "PlistDepthScan.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using u64 = std::uint64_t;
// Taken from the scanner itself, so the at-limit and past-limit cases move with it when the limit
// changes.
constexpr int kMax = PlistDepthScan::kMaxDepth;

// ---- A binary property-list assembler ------------------------------------------------------

struct Trailer {
    // The numbers that end the file. build computes them and then offers them to the tamper
    // callback, so a case can falsify one field while the objects and the offset table stay
    // intact. The two sizes are written as one byte, the other three as eight.
    u64 offsetSize, refSize, count, top, tableOffset;
};

// Objects are numbered from 0 in the order they are added, and the adding methods return that
// number for use as a reference. References are not checked, so they may point forward, back to
// the object itself or past the end. Bytes are laid out in build, which leaves the object list
// unchanged and can be called repeatedly.
class Bplist {
public:
    // Both sizes are in bytes. The defaults of four leave room for chains of 100000 objects; with
    // sizes of one, object numbers and offsets must stay below 256, because bigEndian drops the
    // higher bits without notice.
    explicit Bplist(int refSize = 4, int offsetSize = 4)
        : refSize(refSize)
        , offsetSize(offsetSize)
    {
    }

    // The bytes are stored as given, which is how malformed objects enter a file that is otherwise
    // well formed.
    u64 raw(const QByteArray& encoded)
    {
        objects.push_back({encoded, {}});
        return objects.size() - 1;
    }
    // Marker 0x10 announces an integer of one byte, so integer(7) is stored as 10 07.
    u64 integer(quint8 v) { return raw(QByteArray("\x10", 1) + char(v)); }
    // The bytes get the ASCII string marker without being checked; the test of texts that are not
    // UTF-8 relies on that.
    u64 string(const QByteArray& ascii) { return raw(marker(0x5, u64(ascii.size())) + ascii); }
    u64 array(const std::vector<u64>& refs) { return container(0xA, refs, u64(refs.size())); }
    // A dictionary lists its key references first and then its value references, while its marker
    // counts pairs: two pairs give the marker D2 followed by four references.
    u64 dict(const std::vector<u64>& keys, const std::vector<u64>& values)
    {
        std::vector<u64> refs = keys;
        refs.insert(refs.end(), values.begin(), values.end());
        return container(0xD, refs, u64(keys.size()));
    }
    // Closes cycles, where an object must refer to one added after it. The marker is not
    // rewritten, so the new list needs as many references as the old one or the count no longer
    // matches.
    void setRefs(u64 object, const std::vector<u64>& refs) { objects[object].refs = refs; }

    // Writes the header, the objects, the offset table and a 32-byte trailer, in that order. The
    // callback runs after the table is out, so changing a size there alters what the trailer
    // claims and not how the body was written.
    QByteArray build(u64 top, const std::function<void(Trailer&)>& tamper = {}) const
    {
        QByteArray out("bplist00");
        std::vector<u64> offsets;
        for (const Object& o : objects) {
            // Taken before the object is appended, so it is the position of its marker; the first
            // object lands at 8, right behind the header.
            offsets.push_back(u64(out.size()));
            out += o.encoded;
            for (u64 r : o.refs)
                out += bigEndian(r, refSize);
        }
        // out.size() is read before the offsets are appended, which makes it the start of the
        // table.
        Trailer t{u64(offsetSize), u64(refSize), u64(objects.size()), top, u64(out.size())};
        for (u64 off : offsets)
            out += bigEndian(off, offsetSize);
        if (tamper)
            tamper(t);
        // Six zero bytes, two sizes of one byte and three numbers of eight make up the 32 bytes
        // the format reserves at the end.
        out += QByteArray(6, '\0');
        out += char(t.offsetSize);
        out += char(t.refSize);
        out += bigEndian(t.count, 8) + bigEndian(t.top, 8) + bigEndian(t.tableOffset, 8);
        return out;
    }

    // A count below 15 sits in the low half of the marker byte. From 15 on that half is F and the
    // count follows as an integer object of 1, 2 or 8 bytes: a string of 3 starts with 53, one of
    // 23 with 5F 10 17, one of 300 with 5F 11 01 2C.
    static QByteArray marker(unsigned type, u64 count)
    {
        if (count < 15)
            return QByteArray(1, char(type << 4 | count));
        QByteArray m(1, char(type << 4 | 0xF));
        if (count < 0x100)
            return m + char(0x10) + bigEndian(count, 1);
        if (count < 0x10000)
            return m + char(0x11) + bigEndian(count, 2);
        return m + char(0x13) + bigEndian(count, 8);
    }

    // Writes the low n bytes of v, highest first: 300 in two bytes is 01 2C. Bits that do not fit
    // are lost, and n must not exceed 8, since shifting a 64-bit value by 64 or more is undefined.
    static QByteArray bigEndian(u64 v, u64 n)
    {
        QByteArray b;
        // The test comes before the decrement, so the unsigned index runs from n - 1 down to 0
        // without wrapping in the body.
        for (u64 i = n; i-- > 0;)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    }

private:
    // A scalar's whole encoding, or a container's marker followed by its references.
    struct Object {
        QByteArray encoded;
        // Kept as numbers until build, which lets setRefs replace them and the reference size be
        // applied in one place.
        std::vector<u64> refs;
    };
    // The count is passed separately because for a dictionary it is half the number of references.
    u64 container(unsigned type, const std::vector<u64>& refs, u64 count)
    {
        objects.push_back({marker(type, count), refs});
        return objects.size() - 1;
    }

    int refSize;
    int offsetSize;
    // The position in this vector is the object number that references use.
    std::vector<Object> objects;
};

// A chain of n nested arrays (n >= 1), the innermost empty.
QByteArray binaryArrayChain(int n)
{
    Bplist b;
    // Object i refers forward to i + 1, which is added next. For n = 3 the chain is 0, 1, 2 with
    // object 0 as the top.
    for (int i = 0; i < n - 1; ++i)
        b.array({u64(i + 1)});
    b.array({});
    return b.build(0);
}

// A chain of n nested dictionaries, each holding the next under "k".
QByteArray binaryDictChain(int n)
{
    Bplist b;
    const u64 key = b.string("k");
    // The shared key takes number 0, so the dictionaries are 1 to n and the one added in round i
    // refers to i + 2. For n = 3, object 1 holds 2, 2 holds 3, and 3 is empty.
    for (int i = 0; i < n - 1; ++i)
        b.dict({key}, {u64(i + 2)});
    b.dict({}, {});
    return b.build(1);
}

QByteArray repeat(const char* s, int n)
{
    return QByteArray(s).repeated(n);
}

QByteArray xmlArrayChain(int n)
{
    return "<plist version=\"1.0\">" + repeat("<array>", n) + repeat("</array>", n) + "</plist>";
}

QByteArray xmlDictChain(int n)
{
    // The innermost level is a self-closing tag and counts as a level too, hence n - 1 opening and
    // closing pairs around it.
    return "<plist version=\"1.0\">" + repeat("<dict><key>k</key>", n - 1) + "<dict/>" + repeat("</dict>", n - 1) + "</plist>";
}

// Height of a libplist tree (0 for a scalar), walked without recursion.
int treeDepth(plist_t root)
{
    int deepest = 0;
    // Pending nodes, each with the number of containers above it. Keeping them on the heap means a
    // deep tree cannot exhaust the test's own stack.
    std::vector<std::pair<plist_t, int>> todo{{root, 0}};
    while (!todo.empty()) {
        const auto [node, above] = todo.back();
        todo.pop_back();
        const plist_type t = plist_get_node_type(node);
        if (t != PLIST_ARRAY && t != PLIST_DICT)
            continue;
        // Counted on reaching the container, before its children, so an empty array has depth 1.
        deepest = std::max(deepest, above + 1);
        if (t == PLIST_ARRAY) {
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                todo.push_back({plist_array_get_item(node, i), above + 1});
        } else {
            // libplist allocates the iterator and a copy of every key it hands out, and the caller
            // frees both. The values still belong to the tree and must not be freed.
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                // A null key marks the end of the dictionary.
                if (!key)
                    break;
                free(key);
                todo.push_back({value, above + 1});
            }
            free(it);
        }
    }
    return deepest;
}

int scan(const QByteArray& bytes)
{
    // Chosen by the first six bytes. A binary list cut to five bytes or fewer therefore goes to
    // the XML scan.
    return bytes.startsWith("bplist") ? PlistDepthScan::binaryDepth(bytes) : PlistDepthScan::xmlDepth(bytes);
}

// ---- Nesting depth --------------------------------------------------------------------------

struct DepthCase {
    const char* name;
    // A function and not the bytes, so the large inputs are built when their test runs and not
    // when the cases are registered.
    QByteArray (*make)(int);
    int depth;
    bool accepted;
};

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, DeepInputIsRefusedShallowEnoughIsParsed)
{
    const DepthCase& c = GetParam();
    const QByteArray bytes = c.make(c.depth);
    const PlistCFType value = PlistCFType::createCFPropertyList(bytes);
    // Three depths have to agree for accepted input: the one requested, the one scanned and the
    // one of the tree libplist built. Refused input must still give a value object, one that holds
    // a null reference.
    if (c.accepted) {
        EXPECT_EQ(scan(bytes), c.depth);
        // Fatal, because the next line would otherwise walk a null tree.
        ASSERT_NE(value.ref(), nullptr);
        EXPECT_EQ(treeDepth(value.ref()), c.depth);
    } else {
        EXPECT_EQ(scan(bytes), -1);
        EXPECT_EQ(value.ref(), nullptr);
        EXPECT_EQ(value.typeId(), 16);
    }
}

// The limit is pinned from both sides, one level apart, for arrays and dictionaries in both
// formats. The names become part of the test names, so they must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(PlistHostile, Depth, ::testing::Values(
    DepthCase{"binary_array_1", binaryArrayChain, 1, true},
    DepthCase{"binary_array_at_limit", binaryArrayChain, kMax, true},
    DepthCase{"binary_array_past_limit", binaryArrayChain, kMax + 1, false},
    DepthCase{"binary_array_100000", binaryArrayChain, 100000, false},
    DepthCase{"binary_dict_at_limit", binaryDictChain, kMax, true},
    DepthCase{"binary_dict_past_limit", binaryDictChain, kMax + 1, false},
    DepthCase{"binary_dict_100000", binaryDictChain, 100000, false},
    DepthCase{"xml_array_at_limit", xmlArrayChain, kMax, true},
    DepthCase{"xml_array_past_limit", xmlArrayChain, kMax + 1, false},
    DepthCase{"xml_array_100000", xmlArrayChain, 100000, false},
    DepthCase{"xml_dict_at_limit", xmlDictChain, kMax, true},
    DepthCase{"xml_dict_past_limit", xmlDictChain, kMax + 1, false},
    DepthCase{"xml_dict_100000", xmlDictChain, 100000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Depth 0 is a valid answer and must stay distinct from the -1 of a refusal. The plist element
// does not count as a level.
TEST(PlistHostile, AScalarHasDepthZero)
{
    Bplist b;
    b.integer(7);
    EXPECT_EQ(PlistDepthScan::binaryDepth(b.build(0)), 0);
    EXPECT_EQ(PlistCFType::createCFPropertyList(b.build(0)).CFNumberInt(0), 7);
    EXPECT_EQ(PlistDepthScan::xmlDepth("<plist><string>s</string></plist>"), 0);
}

TEST(PlistHostile, AssembledPlistReadsAsBuilt)
{
    // One-byte references and offsets, unlike the four-byte default. The 23-character text also
    // needs the long form of the count, and the integer is referenced twice from one list.
    Bplist b(1, 1);
    const u64 key = b.string("k");
    const u64 one = b.integer(1);
    const u64 text = b.string("a longer string of text");
    const u64 list = b.array({one, text, one});
    const u64 root = b.dict({key}, {list});
    EXPECT_EQ(PlistCFType::createCFPropertyList(b.build(root)).toString(), QStringLiteral("{k : [1, a longer string of text, 1]}"));
}

// ---- Malformed binary input -----------------------------------------------------------------

struct BinaryCase {
    const char* name;
    QByteArray (*make)();
};

class MalformedBinary : public ::testing::TestWithParam<BinaryCase> {};

// Checked twice on purpose: the scan has to refuse the bytes, and the public entry point has to
// turn them into a null value.
TEST_P(MalformedBinary, IsRefusedByTheScan)
{
    const QByteArray bytes = GetParam().make();
    EXPECT_EQ(PlistDepthScan::binaryDepth(bytes), -1);
    EXPECT_EQ(PlistCFType::createCFPropertyList(bytes).ref(), nullptr);
}

// A small valid plist whose trailer a case then damages.
QByteArray withTrailer(const std::function<void(Trailer&)>& tamper)
{
    Bplist b;
    const u64 s = b.string("x");
    // The array is an argument, so it is added before build starts. The string lies at offset 8,
    // the array at 10, the table at 19 and the trailer at 27.
    return b.build(b.array({s, s}), tamper);
}

QByteArray truncated(int keep)
{
    const QByteArray whole = binaryDictChain(20);
    // A negative keep cuts from the end: -1 drops the last byte, -32 the whole trailer. The cuts
    // at 39 and 40 lie on either side of the size of a bare header plus trailer, 8 + 32 bytes.
    return whole.left(keep < 0 ? whole.size() + keep : keep);
}

// An object whose raw bytes replace a valid one, referenced from the top array.
QByteArray withObject(const QByteArray& encoded)
{
    Bplist b;
    const u64 odd = b.raw(encoded);
    // The raw object is number 0 and the array that follows it is the top. Content that claims
    // more bytes than it has runs into that array and the table: an eight-byte integer cut to one
    // byte would need bytes 9 to 16, while the table starts at 15.
    return b.build(b.array({odd}));
}

// Levels of arrays each holding the next level twice: 2^levels nodes when expanded.
QByteArray doublingDag(int levels)
{
    Bplist b;
    // The arrays are 0 to levels - 1 and the integer, added last, has the number the innermost
    // array refers to. Expanded fully this gives 2^(levels + 1) - 1 nodes, so 21 levels turn 22
    // objects into 4194303 nodes.
    for (int i = 0; i < levels; ++i)
        b.array({u64(i + 1), u64(i + 1)});
    b.integer(1);
    return b.build(0);
}

// Several numbers are picked so that 64-bit arithmetic wraps to something harmless-looking. A
// count of 2^62 times four-byte offsets gives 0, and a table offset of 2^64 - 5 plus the table's 8
// bytes gives 3. Low marker halves give sizes as powers of two, so 14 is an integer of 16 bytes
// and 15 one of 32.
INSTANTIATE_TEST_SUITE_P(PlistHostile, MalformedBinary, ::testing::Values(
    BinaryCase{"head_only", [] { return QByteArray("bplist00"); }},
    BinaryCase{"truncated_to_7", [] { return truncated(7); }},
    BinaryCase{"truncated_to_39", [] { return truncated(39); }},
    BinaryCase{"truncated_to_40", [] { return truncated(40); }},
    BinaryCase{"truncated_to_half", [] { return truncated(int(binaryDictChain(20).size() / 2)); }},
    BinaryCase{"truncated_into_trailer", [] { return truncated(-1); }},
    BinaryCase{"truncated_trailer_whole", [] { return truncated(-32); }},
    BinaryCase{"offset_size_0", [] { return withTrailer([](Trailer& t) { t.offsetSize = 0; }); }},
    BinaryCase{"offset_size_9", [] { return withTrailer([](Trailer& t) { t.offsetSize = 9; }); }},
    BinaryCase{"ref_size_0", [] { return withTrailer([](Trailer& t) { t.refSize = 0; }); }},
    BinaryCase{"ref_size_9", [] { return withTrailer([](Trailer& t) { t.refSize = 9; }); }},
    BinaryCase{"no_objects", [] { return withTrailer([](Trailer& t) { t.count = 0; t.top = 0; }); }},
    BinaryCase{"top_past_count", [] { return withTrailer([](Trailer& t) { t.top = t.count; }); }},
    BinaryCase{"top_huge", [] { return withTrailer([](Trailer& t) { t.top = ~u64(0); }); }},
    BinaryCase{"count_huge", [] { return withTrailer([](Trailer& t) { t.count = u64(1) << 62; }); }},
    BinaryCase{"count_past_table", [] { return withTrailer([](Trailer& t) { t.count += 1; }); }},
    BinaryCase{"table_in_header", [] { return withTrailer([](Trailer& t) { t.tableOffset = 3; }); }},
    BinaryCase{"table_past_end", [] { return withTrailer([](Trailer& t) { t.tableOffset += 1000; }); }},
    BinaryCase{"table_offset_huge", [] { return withTrailer([](Trailer& t) { t.tableOffset = ~u64(0) - 4; }); }},
    BinaryCase{"table_overlaps_trailer", [] { return withTrailer([](Trailer& t) { t.tableOffset += 4; }); }},
    BinaryCase{"object_offset_into_header", [] {
        QByteArray b = withTrailer({});
        const int table = int(b.size()) - 32 - 12;
        b[table + 3] = 2; // the string object now "starts" inside "bplist00"
        return b; }},
    BinaryCase{"object_offset_into_table", [] {
        QByteArray b = withTrailer({});
        const int table = int(b.size()) - 32 - 12;
        b[table + 3] = char(table + 1);
        return b; }},
    BinaryCase{"reference_past_count", [] {
        Bplist b;
        // The file holds a single object, number 0, so reference 5 has no target.
        return b.build(b.array({5})); }},
    BinaryCase{"array_count_past_end", [] { return withObject(Bplist::marker(0xA, u64(1) << 40)); }},
    BinaryCase{"array_count_overflows", [] { return withObject(Bplist::marker(0xA, ~u64(0) / 2)); }},
    BinaryCase{"string_longer_than_file", [] { return withObject(Bplist::marker(0x5, 5000) + "short"); }},
    BinaryCase{"utf16_count_overflows", [] { return withObject(Bplist::marker(0x6, ~u64(0))); }},
    BinaryCase{"data_length_not_an_integer", [] { return withObject(QByteArray("\x4F\x5F\x01", 3)); }},
    BinaryCase{"data_length_of_16_bytes", [] { return withObject(QByteArray("\x4F\x14", 2) + QByteArray(16, '\x01')); }},
    BinaryCase{"integer_of_32_bytes", [] { return withObject(QByteArray("\x15", 1) + QByteArray(32, '\0')); }},
    BinaryCase{"integer_cut_short", [] { return withObject(QByteArray("\x13\x01", 2)); }},
    BinaryCase{"date_of_4_bytes", [] { return withObject(QByteArray("\x32\0\0\0\0", 5)); }},
    BinaryCase{"unknown_marker_0x7", [] { return withObject(QByteArray("\x71x", 2)); }},
    BinaryCase{"unknown_marker_0xF", [] { return withObject(QByteArray("\xF0", 1)); }},
    BinaryCase{"bad_simple_marker", [] { return withObject(QByteArray("\x03", 1)); }},
    // libplist 2.2 asserts on a string whose length and NUL terminator disagree.
    BinaryCase{"string_with_nul", [] { return withObject(Bplist::marker(0x5, 3) + QByteArray("a\0b", 3)); }},
    BinaryCase{"utf16_with_nul", [] { return withObject(Bplist::marker(0x6, 2) + QByteArray("\0a\0\0", 4)); }},
    BinaryCase{"key_with_nul", [] {
        Bplist b;
        const u64 key = b.raw(Bplist::marker(0x5, 2) + QByteArray("k\0", 2));
        // The key doubles as the value, which keeps the file to two objects.
        return b.build(b.dict({key}, {key})); }},
    BinaryCase{"key_is_a_container", [] {
        Bplist b;
        const u64 inner = b.array({});
        // An empty array stands where a string key belongs; the reference itself is valid.
        return b.build(b.dict({inner}, {inner})); }},
    BinaryCase{"key_is_an_integer", [] {
        Bplist b;
        const u64 one = b.integer(1);
        return b.build(b.dict({one}, {one})); }},
    BinaryCase{"self_referencing_array", [] {
        Bplist b;
        // The first object added is number 0, so this array contains itself.
        b.array({0});
        return b.build(0); }},
    BinaryCase{"two_array_cycle", [] {
        Bplist b;
        b.array({1});
        b.array({0});
        return b.build(0); }},
    BinaryCase{"cycle_through_a_dict_value", [] {
        Bplist b;
        const u64 key = b.string("k");
        // The array's number is not known yet, so 0 holds the place of the value reference.
        const u64 d = b.dict({key}, {0});
        const u64 a = b.array({d});
        // Both lists have two references, so the marker written for one pair still fits. The cycle
        // now runs from the array to the dictionary and back.
        b.setRefs(d, {key, a});
        return b.build(a); }},
    BinaryCase{"exponential_dag", [] { return doublingDag(64); }},
    BinaryCase{"exponential_dag_just_too_large", [] { return doublingDag(21); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlistHostile, SharedObjectsAreAcceptedWhileTheExpansionStaysSmall)
{
    // libplist copies a shared object at every reference: 12 doubling levels are 8191 nodes.
    const QByteArray dag = doublingDag(12);
    // The depth counts the levels of nesting, not the nodes: 12 arrays above the integers.
    EXPECT_EQ(PlistDepthScan::binaryDepth(dag), 12);
    const PlistCFType value = PlistCFType::createCFPropertyList(dag);
    ASSERT_TRUE(value.isCFArray());
    PlistCFType level = value;
    // The root is the first of 12 arrays, so 11 steps reach the innermost. Taking the second
    // element follows the repeated reference at each level.
    for (int i = 0; i < 11; ++i)
        level = level.at(1);
    EXPECT_EQ(level.toString(), QStringLiteral("[1, 1]"));

    // One leaf shared by many references is an ordinary file.
    Bplist wide(2, 2);
    const u64 leaf = wide.string("same");
    // The leaf is object 0 and this array object 1, the top. It expands to 20001 nodes at depth 1.
    wide.array(std::vector<u64>(20000, leaf));
    EXPECT_EQ(PlistCFType::createCFPropertyList(wide.build(1)).array_size(), 20000);
}

// ---- Random and damaged bytes ---------------------------------------------------------------

// Parses, and whenever the scan let the bytes through and libplist built a tree, checks the
// depth the scan measured against that tree.
void parseAndCompareDepth(const QByteArray& bytes)
{
    // A fatal assertion here leaves this function but not the caller's loop, so later rounds still
    // run.
    const int scanned = scan(bytes);
    const PlistCFType value = PlistCFType::createCFPropertyList(bytes);
    if (scanned < 0) {
        ASSERT_EQ(value.ref(), nullptr);
        return;
    }
    // Not a failure: the scan measures nesting and does not promise that libplist accepts the
    // rest, as the unterminated_document case shows.
    if (!value.ref())
        return;
    // Binary depth must match exactly. For XML the scan may count more than libplist keeps, but
    // not less.
    if (bytes.startsWith("bplist")) {
        ASSERT_EQ(treeDepth(value.ref()), scanned) << bytes.toHex().toStdString();
    } else {
        ASSERT_LE(treeDepth(value.ref()), scanned) << bytes.toStdString();
    }
}

TEST(PlistHostile, RandomBytesBehindABinaryHead)
{
    // A fixed seed gives the same sequence on every run, since the standard defines this
    // generator's output, so a failing round can be repeated.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes("bplist00");
        const int length = int(rng() % 300);
        for (int i = 0; i < length; ++i)
            bytes += char(rng());
        if (round % 2) {
            // A plausible trailer, so that the walk gets past the first checks.
            const u64 count = 1 + rng() % 16;
            // The table starts somewhere in the random body, behind the 8-byte header. With no
            // random bytes the difference is 0, and max keeps the modulus from being zero.
            const u64 table = 8 + rng() % std::max<u64>(1, u64(bytes.size()) - 8);
            bytes += QByteArray(6, '\0');
            bytes += char(1 + rng() % 2);
            bytes += char(1 + rng() % 2);
            // The top object is drawn below the count, so that check passes and the damage lies in
            // the objects and offsets.
            bytes += Bplist::bigEndian(count, 8) + Bplist::bigEndian(rng() % count, 8) + Bplist::bigEndian(table, 8);
        }
        parseAndCompareDepth(bytes);
    }
}

TEST(PlistHostile, DamagedValidPlists)
{
    PlistCFType tree = PlistCFType::createCFDictionary();
    PlistCFType level = tree;
    // Every round nests an array and, inside it, a new dictionary that the next round fills.
    for (int i = 0; i < 6; ++i) {
        PlistCFType next = PlistCFType::createCFArray({PlistCFType::createCFString("item"), PlistCFType::createCFNumberInt32(i)});
        level.put(QStringLiteral("k%1").arg(i), next);
        level = PlistCFType::createCFDictionary();
        next.append(level);
    }
    // Shared by both formats, so the XML rounds continue the sequence where the binary rounds left
    // it; changing the number of binary rounds changes the XML inputs too.
    std::mt19937 rng(7);
    for (CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
        const QByteArray whole = tree.CFPropertyListToBytes(format);
        // The outer dictionary plus six rounds of an array and a dictionary make 13. Checking it
        // first makes sure the damage starts from a list that scans properly.
        ASSERT_EQ(scan(whole), 13);
        // Tries every proper prefix, from the empty input up to one byte short of the whole.
        for (int cut = 0; cut < whole.size(); ++cut)
            parseAndCompareDepth(whole.left(cut));
        for (int round = 0; round < 4000; ++round) {
            // A fresh copy per round, so damage does not pile up. One to four bytes are
            // overwritten, and a draw may repeat a position or the old value, so some rounds can
            // leave the list intact.
            QByteArray bytes = whole;
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips)
                bytes[int(rng() % u64(bytes.size()))] = char(rng());
            parseAndCompareDepth(bytes);
        }
    }
}

// ---- Texts that are not UTF-8 ---------------------------------------------------------------

TEST(PlistHostile, TextsThatAreNotUtf8AreRepairedSoTheTreeWritesAndReadsBack)
{
    // An ASCII-typed string and a key holding bytes above 127, as a damaged file may: libplist
    // keeps them, and its writers once cut the text or wrote a list that did not read back.
    Bplist b;
    // The bytes FD, FE and FF cannot occur in valid UTF-8, so each becomes one U+FFFD, two in a
    // row for the name below.
    const u64 badKey = b.string("N\xfdKey");
    const u64 goodKey = b.string("good");
    const u64 badValue = b.string("Ann\xff\xfe Lee");
    const u64 goodValue = b.string("plain");
    const u64 list = b.array({badValue, goodValue});
    // The damaged value is referenced from the list and again directly under the good key, so the
    // repair is checked at both places.
    const QByteArray bytes = b.build(b.dict({badKey, goodKey}, {list, badValue}));

    const PlistCFType read = PlistCFType::createCFPropertyList(bytes);
    ASSERT_TRUE(read.isCFDictionary());
    const QString badText = QStringLiteral("Ann\uFFFD\uFFFD Lee");
    EXPECT_EQ(read.get(QStringLiteral("good")).CFStringQString(), badText);
    EXPECT_EQ(read.get(QStringLiteral("N\uFFFDKey")).at(0).CFStringQString(), badText);
    EXPECT_EQ(read.get(QStringLiteral("N\uFFFDKey")).at(1).CFStringQString(), QStringLiteral("plain"));
    for (CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
        const PlistCFType again = PlistCFType::createCFPropertyList(read.CFPropertyListToBytes(format));
        // Compares the repaired tree with its own round trip, so the replacement characters have
        // to survive both writers.
        EXPECT_EQ(again.toString(), read.toString()) << format;
    }
}

// ---- XML markup -----------------------------------------------------------------------------

struct XmlCase {
    const char* name;
    QByteArray xml;
    int depth; // -1: refused
    // Separate from the depth because a document can scan at a valid depth and still be refused by
    // libplist, as unterminated_document does with depth 2.
    bool parses;
};

class XmlMarkup : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlMarkup, DepthAndParse)
{
    const XmlCase& c = GetParam();
    EXPECT_EQ(PlistDepthScan::xmlDepth(c.xml), c.depth);
    EXPECT_EQ(PlistCFType::createCFPropertyList(c.xml).ref() != nullptr, c.parses);
}

// 2000 opening tags without a closing one. If a single context let them count, the depth would
// leave its expected 1 by far.
const QByteArray kHidden = repeat("<array>", 2000);

// Cases come in groups: markup left open, tags hidden where they are only text, and containers
// that close in unusual ways. The string with a NUL passes its length of 35, since the constructor
// would otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(PlistHostile, XmlMarkup, ::testing::Values(
    XmlCase{"plain", "<plist><array><dict><key>a</key><array/></dict></array></plist>", 3, true},
    XmlCase{"unterminated_document", "<plist><array><array><true/>", 2, false},
    XmlCase{"unterminated_tag", "<plist><array><true", -1, false},
    XmlCase{"unterminated_quote", "<plist version=\"1.0><array></array></plist>", -1, false},
    XmlCase{"unterminated_comment", "<plist><!-- <array></array></plist>", -1, false},
    XmlCase{"unterminated_cdata", "<plist><string><![CDATA[x</string></plist>", -1, false},
    XmlCase{"unterminated_instruction", "<?xml version=\"1.0\"<plist/>", -1, false},
    XmlCase{"unterminated_doctype", "<!DOCTYPE plist [ <!ENTITY a \"b\"> ] ><plist/>", -1, false},
    XmlCase{"unknown_declaration", "<plist><!ELEMENT x><true/></plist>", -1, false},
    XmlCase{"nul_in_a_string", QByteArray("<plist><string>a\0b</string></plist>", 35), -1, false},
    XmlCase{"mismatched_close", "<plist><array></dict></plist>", -1, false},
    XmlCase{"tags_in_a_comment", "<plist><!--" + kHidden + "--><array><true/></array></plist>", 1, true},
    XmlCase{"tags_in_cdata", "<plist><array><string><![CDATA[" + kHidden + "]]></string></array></plist>", 1, true},
    XmlCase{"tags_in_an_instruction", "<plist><?pi " + kHidden + " ?><array/></plist>", 1, true},
    XmlCase{"quoted_end_in_an_instruction", "<plist><array><?pi \"?>" + kHidden + "\" ?></array></plist>", 1, true},
    XmlCase{"tags_in_the_doctype", "<!DOCTYPE plist [ <!ENTITY a \"]>" + kHidden + "\"> ]><plist><array/></plist>", 1, true},
    XmlCase{"tags_in_an_attribute", "<plist><array x=\"" + kHidden + "\"><true/></array></plist>", 1, true},
    XmlCase{"quoted_close_in_an_attribute", "<plist><array x=\"></array>\"><array/></array></plist>", 2, true},
    XmlCase{"self_closing_with_attribute", "<plist><array><array x=\"/\"/></array></plist>", 2, true},
    XmlCase{"close_with_space", "<plist><array><array ></array ></array></plist>", 2, true},
    XmlCase{"broad_not_deep", "<plist><array>" + repeat("<array><dict/></array>", 50000) + "</array></plist>", 3, true},
    // libplist 2.2 reads what follows an empty root container as its content.
    XmlCase{"after_an_empty_root", "<plist><array/></plist><array><true/></array>", 2, true},
    XmlCase{"closing_an_empty_root", "<plist><array/></array><array><true/></array></plist>", -1, false},
    XmlCase{"deep_after_the_root", "<plist><true/></plist>" + repeat("<dict>", 600), -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Random markup soup from the tokens that decide how XML is read: for every document libplist
// builds a tree from, the scan's depth is at least the tree's. The documents stay shallow, so
// they can go to libplist directly even when the scan refuses them.
TEST(PlistHostile, XmlScanNeverUndercountsWhatLibplistBuilds)
{
    // Fragments, many of them unbalanced alone, so that joining them opens comments, quotes and
    // sections that swallow later tokens.
    const char* tokens[] = {
        "<array>", "</array>", "<dict>", "</dict>", "<key>k</key>", "<true/>", "<array/>", "<dict/>",
        "<string>s</string>", "<!--", "-->", "<![CDATA[", "]]>", "<?pi ", "?>", "\"", "<!DOCTYPE d ", "[",
        "]>", ">", "<array x=\"", "\">", "<string>", "</string>", " ", "<array />", "</array >", "/>", "<",
        "<key>", "</key>", "<plist>", "</plist>", "<dict x=\"/\"/>",
    };
    std::mt19937 rng(99);
    int parsed = 0;
    for (int round = 0; round < 30000; ++round) {
        QByteArray xml("<plist version=\"1.0\">");
        // One to 24 tokens, none of which opens more than one container, which bounds the depth at
        // 24.
        for (int n = 1 + int(rng() % 24); n > 0; --n)
            xml += tokens[rng() % (sizeof tokens / sizeof *tokens)];
        xml += "</plist>";
        plist_t root = nullptr;
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
        if (!root)
            continue;
        ++parsed;
        const int depth = treeDepth(root);
        // Freed before the comparison, because a failing assertion returns from the test at once.
        plist_free(root);
        const int scanned = PlistDepthScan::xmlDepth(xml);
        // A refusal passes, since it keeps the document from libplist; a depth below the tree's is
        // what fails.
        if (scanned >= 0) {
            ASSERT_GE(scanned, depth) << xml.toStdString();
        }
    }
    EXPECT_GT(parsed, 1000); // the soup must reach the parser often enough to mean something
}

}
