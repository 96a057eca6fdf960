// Keyed archives: flattening the root object of any archive, building the archive of a
// string-keyed dictionary and reading it back. Archives are built here item by item (or, for the
// reverse direction, checked item by item) so that the layout is pinned independently.
#include "PlistCFType.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <string>

namespace {

using P = PlistCFType;

P str(const char* s)
{
    return P::createCFString(QString::fromUtf8(s));
}

P uid(long n)
{
    return P::createCFKeyedArchiverUID(n);
}

// An archive with the given root UID entry (none when rootUid < 0) and objects.
P archiveOf(long rootUid, const QList<P>& objects)
{
    P top = P::createCFDictionary();
    if (rootUid >= 0)
        top.put("root", uid(rootUid));
    P archive = P::createCFDictionary();
    archive.put("$archiver", str("NSKeyedArchiver"))
        .put("$version", P::createCFNumberInt64(100000))
        .put("$top", top)
        .put("$objects", P::createCFArray(objects));
    return archive;
}

// "$classname" repeats the first entry of "$classes", which otherwise lists the ancestors.
P classRecord(const char* name)
{
    return P::createCFDictionary()
        .put("$classes", P::createCFArray({str(name), str("NSObject")}))
        .put("$classname", str(name));
}

// ---- Flattening -----------------------------------------------------------------------------

struct NotAnArchive {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // A plain function pointer, so the archive is built when the test runs and not when the table
    // is set up. The lambdas in the table therefore cannot capture anything.
    P (*make)();
};

class FlattenGivesNothing : public ::testing::TestWithParam<NotAnArchive> {};

TEST_P(FlattenGivesNothing, EmptyHash)
{
    EXPECT_TRUE(GetParam().make().NSKeyedArchiver().isEmpty());
}

// In the first three rows with a root problem, item 1 is a dictionary with a field "k", so reading
// the wrong item would give a filled hash instead of an empty one. The huge UID is 4294967295,
// which is -1 when taken as a signed 32-bit index.
INSTANTIATE_TEST_SUITE_P(KeyedArchive, FlattenGivesNothing, ::testing::Values(
    NotAnArchive{"string", [] { return str("$objects"); }},
    NotAnArchive{"none", [] { return P(); }},
    NotAnArchive{"dict_without_objects", [] { return P::createCFDictionary().put("$top", P::createCFDictionary()); }},
    NotAnArchive{"objects_not_an_array", [] { return P::createCFDictionary().put("$objects", P::createCFDictionary()); }},
    // Without a root UID, item 0 ("$null", a string) is the root.
    NotAnArchive{"no_root_uid", [] { return archiveOf(-1, {str("$null"), P::createCFDictionary().put("k", str("v"))}); }},
    NotAnArchive{"root_not_a_uid", [] {
        P a = archiveOf(-1, {str("$null"), P::createCFDictionary().put("k", str("v"))});
        // get() gives a view, so this put() changes the archive itself. The number 1 must not be
        // taken for UID 1, which would lead to the dictionary.
        a.get("$top").put("root", P::createCFNumberInt32(1));
        return a;
    }},
    NotAnArchive{"root_past_the_end", [] { return archiveOf(2, {str("$null"), P::createCFDictionary().put("k", str("v"))}); }},
    NotAnArchive{"root_huge_uid", [] { return archiveOf(-1L & 0xFFFFFFFFL, {str("$null"), P::createCFDictionary()}); }},
    NotAnArchive{"root_is_an_array", [] { return archiveOf(1, {str("$null"), P::createCFArray({str("x")})}); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyedArchive, FlattenResolvesOneLevelOfUids)
{
    // A UID is a position in this list: 0 is "$null", 1 the root, 2 the target text, 3 the data
    // object, 4 and 5 the class records. Inserting an item shifts all those after it, and the UIDs
    // must follow. UID 9 lies past the six items on purpose.
    const P archive = archiveOf(1, {
        str("$null"),
        P::createCFDictionary()
            .put("$class", uid(4))
            .put("Target", uid(2))
            .put("Size", P::createCFNumberInt64(1234))
            .put("Inline", P::createCFData("raw"))
            .put("Blob", uid(3))
            .put("Dangling", uid(9))
            .put("Null", uid(0)),
        str("target/path"),
        P::createCFDictionary().put("NS.data", P::createCFData("\x01\x02")).put("$class", uid(5)),
        classRecord("MBFile"),
        classRecord("NSMutableData"),
    });
    // The hash borrows its nodes from the archive, so the archive has to outlive it.
    const QHash<QString, P> fields = archive.NSKeyedArchiver();
    // "$class" counts as a field like the others, and so does the one whose UID leads nowhere.
    EXPECT_EQ(fields.size(), 7);
    EXPECT_EQ(fields.value("Target").CFStringQString(), QStringLiteral("target/path"));
    EXPECT_EQ(fields.value("Size").CFNumberInt64(0), 1234);
    EXPECT_EQ(fields.value("Inline").CFDataBytes(), QByteArray("raw"));
    // UID 0 is resolved like any other, to the text "$null", and does not become a wrapper without
    // a node.
    EXPECT_EQ(fields.value("Null").CFStringQString(), QStringLiteral("$null"));
    EXPECT_EQ(fields.value("$class").get("$classname").CFStringQString(), QStringLiteral("MBFile"));
    // The data object's own "$class" stays a UID: only the root's fields are resolved.
    EXPECT_EQ(fields.value("Blob").get("NS.data").CFDataBytes(), QByteArray("\x01\x02"));
    EXPECT_EQ(fields.value("Blob").get("$class").CFKeyedArchiverUIDGetValue(), 5u);
    // value() would return an empty wrapper for a missing key too, so only contains() shows that
    // the field was kept.
    ASSERT_TRUE(fields.contains("Dangling"));
    EXPECT_EQ(fields.value("Dangling").ref(), nullptr);

    // The fields are views into the archive, not copies.
    EXPECT_EQ(fields.value("Target").ref(), archive.get("$objects").at(2).ref());
    EXPECT_EQ(fields.value("Size").ref(), archive.get("$objects").at(1).get("Size").ref());
}

TEST(KeyedArchive, FlattenSurvivesABinaryRoundTrip)
{
    const P archive = archiveOf(1, {str("$null"), P::createCFDictionary().put("name", uid(2)), str("\u00e9t\u00e9")});
    // If the UID came back from the binary form as an ordinary number, flattening would leave it
    // unresolved and the name would be lost.
    const P parsed = P::createCFPropertyList(archive.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0));
    EXPECT_EQ(parsed.NSKeyedArchiver().value("name").CFStringQString(), QString::fromUtf8("\u00e9t\u00e9"));
}

// ---- Building -------------------------------------------------------------------------------

TEST(KeyedArchive, BuildingAnEmptyHashGivesThreeObjects)
{
    // The flag affects only the class record: the mutable form puts NSMutableDictionary in front
    // of the same ancestors.
    for (const bool isMutable : {false, true}) {
        const P archive = P::createNSDictionaryStringCFType({}, isMutable);
        EXPECT_EQ(archive.toString(),
                  QStringLiteral("{$archiver : NSKeyedArchiver, $objects : [$null, {NS.keys : [], NS.objects : [], $class : 2}, %1], "
                                 "$top : {root : 1}, $version : 100000}")
                      .arg(isMutable ? "{$classes : [NSMutableDictionary, NSDictionary, NSObject], $classname : NSMutableDictionary}"
                                     : "{$classes : [NSDictionary, NSObject], $classname : NSDictionary}"));
        // toString() prints a UID like a plain number, so the comparison above cannot tell the two
        // apart and the type is checked separately.
        EXPECT_TRUE(archive.get("$top").get("root").isCFKeyedArchiverUID());
        EXPECT_TRUE(archive.get("$objects").at(1).get("$class").isCFKeyedArchiverUID());
    }
}

TEST(KeyedArchive, BuildingNumbersKeysValuesAndClassInOrder)
{
    const QHash<QString, P> fields = {{"first", P::createCFNumberInt32(7)}, {"second", str("two")}};
    const P archive = P::createNSDictionaryStringCFType(fields, false);
    const P objects = archive.get("$objects");
    // For n pairs the list holds 2n + 3 items: "$null", the dictionary, n keys, n values and the
    // class record. With n = 2 the keys are at 2 and 3, the values at 4 and 5, and the class at 6.
    ASSERT_EQ(objects.array_size(), 7);
    const P dict = objects.at(1);
    const P keys = dict.get("NS.keys");
    const P values = dict.get("NS.objects");
    ASSERT_EQ(keys.array_size(), 2);
    ASSERT_EQ(values.array_size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(keys.at(i).CFKeyedArchiverUIDGetValue(), unsigned(2 + i));
        EXPECT_EQ(values.at(i).CFKeyedArchiverUIDGetValue(), unsigned(4 + i));
        // The key at 2+i and the value at 4+i belong together, in the hash's order.
        const QString key = objects.at(2 + i).CFStringQString();
        // A QHash does not keep the order of insertion, so the expected key is taken from the hash
        // itself, which stays unchanged in between.
        EXPECT_EQ(key, fields.keys().at(i));
        EXPECT_EQ(objects.at(4 + i).toString(), fields.value(key).toString());
    }
    EXPECT_EQ(dict.get("$class").CFKeyedArchiverUIDGetValue(), 6u);
    EXPECT_EQ(objects.at(6).get("$classname").CFStringQString(), QStringLiteral("NSDictionary"));
    EXPECT_EQ(archive.get("$version").CFNumberInt64(0), 100000);
    // Collected without sorting, so the comparison also pins the order in which the archive holds
    // its keys.
    QStringList order;
    for (const P& k : archive.dict_keys())
        order << k.CFStringQString();
    EXPECT_EQ(order, QStringList({"$archiver", "$objects", "$top", "$version"}));
}

TEST(KeyedArchive, BuildingHandsTheValuesOver)
{
    // The two values differ in ownership: tree owns its node, while the "inner" passed below is
    // only a view into source.
    P tree = P::createCFArray({str("deep")});
    P source = P::createCFDictionary().put("inner", str("borrowed"));
    P archive;
    {
        // The hash ends with this block, so from here on the archive must hold the values without
        // its help.
        QHash<QString, P> fields = {{"tree", tree}, {"view", source.get("inner")}};
        archive = P::createNSDictionaryStringCFType(fields, true);
    }
    source = P(); // the view was copied in, so the archive keeps its own
    // The caller's wrapper is now a view into the archive.
    tree.append(str("added later"));
    const QHash<QString, P> back = P::parseNSDictionaryStringCFType(archive);
    EXPECT_EQ(back.value("tree").toString(), QStringLiteral("[deep, added later]"));
    EXPECT_EQ(back.value("view").toString(), QStringLiteral("borrowed"));
    const P objects = archive.get("$objects");
    // The parent shows that tree's own node was moved into "$objects" and not duplicated.
    EXPECT_EQ(plist_get_parent(tree.ref()), objects.ref());
}

TEST(KeyedArchive, AValueWithoutANodeKeepsTheNumbering)
{
    // Both P() and the failed parse of "junk" give a wrapper without a node. Each must still take
    // up its place: 2 * 3 + 3 = 9 items, with the class record at 8. Leaving one out would shift
    // later items away from their UIDs.
    const QHash<QString, P> fields = {{"a", P()}, {"b", str("bee")}, {"c", P::createCFPropertyList("junk")}};
    const P archive = P::createNSDictionaryStringCFType(fields, false);
    EXPECT_EQ(archive.get("$objects").array_size(), 9);
    const QHash<QString, P> back = P::parseNSDictionaryStringCFType(archive);
    EXPECT_EQ(back.value("b").CFStringQString(), QStringLiteral("bee"));
    // The missing value does not come back as an empty wrapper but as the text "$null".
    EXPECT_EQ(back.value("a").CFStringQString(), QStringLiteral("$null"));
    EXPECT_EQ(archive.get("$objects").at(8).get("$classname").CFStringQString(), QStringLiteral("NSDictionary"));
}

// ---- Reading back ---------------------------------------------------------------------------

TEST(KeyedArchive, ReadingBackGivesIndependentCopies)
{
    QHash<QString, P> fields;
    fields.insert("name", str("\u00fcber"));
    fields.insert("size", P::createCFNumberInt64(-2));
    fields.insert("tree", P::createCFDictionary().put("list", P::createCFArray({P::createCFBoolean(true)})));
    // Zero bytes show that data is carried by length and does not end at the first NUL.
    fields.insert("", P::createCFData(QByteArray(3, '\0')));
    // The expected values are kept as text, because building hands the nodes over to the archive
    // and the hash is cleared before the comparison.
    QHash<QString, QString> texts;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        texts.insert(it.key(), it.value().toString());

    P archive = P::createNSDictionaryStringCFType(fields, true);
    archive = P::createCFPropertyList(archive.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0));
    const QHash<QString, P> back = P::parseNSDictionaryStringCFType(archive);
    // Freed before the results are looked at: views into the archive would now point to released
    // nodes.
    archive = P();
    fields.clear();
    ASSERT_EQ(back.size(), texts.size());
    for (auto it = back.cbegin(); it != back.cend(); ++it) {
        EXPECT_EQ(it.value().toString(), texts.value(it.key())) << it.key().toStdString();
        // A node without a parent belongs to no tree, so each result stands on its own.
        EXPECT_EQ(plist_get_parent(it.value().ref()), nullptr);
    }
}

struct ReadBackCase {
    const char* name;
    P (*make)();
    const char* expected; // the result as "key=text" pairs, sorted, joined by ";"
};

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, Result)
{
    const QHash<QString, P> result = P::parseNSDictionaryStringCFType(GetParam().make());
    QStringList pairs;
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        pairs << it.key() + "=" + it.value().toString();
    // The hash yields its pairs in no fixed order, so they are sorted to match a fixed text.
    pairs.sort();
    EXPECT_EQ(pairs.join(";").toStdString(), GetParam().expected);
}

// Leaves out "$class", which reading back does not need.
P dictObject(const QList<P>& keys, const QList<P>& values)
{
    return P::createCFDictionary().put("NS.keys", P::createCFArray(keys)).put("NS.objects", P::createCFArray(values));
}

// Unlike flattening, reading back does not accept item 0 as the root: the first row has a usable
// dictionary there and still gives nothing.
INSTANTIATE_TEST_SUITE_P(KeyedArchive, ReadBack, ::testing::Values(
    ReadBackCase{"root_uid_zero", [] { return archiveOf(0, {dictObject({uid(1)}, {uid(1)}), str("k")}); }, ""},
    ReadBackCase{"root_negative_as_32_bits", [] {
        // 4294967295 is -1 as a signed 32-bit number.
        return archiveOf(0xFFFFFFFFL, {str("$null"), dictObject({uid(2)}, {uid(2)}), str("k")}); }, ""},
    ReadBackCase{"no_root", [] { return archiveOf(-1, {str("$null"), dictObject({uid(2)}, {uid(2)}), str("k")}); }, ""},
    ReadBackCase{"key_not_a_uid_reads_item_0", [] {
        // The key entry is a string where a UID belongs. It counts as UID 0, so the key becomes
        // the text of item 0.
        return archiveOf(1, {str("$null"), dictObject({str("k")}, {uid(2)}), str("v")}); }, "$null=v"},
    ReadBackCase{"key_not_a_string_is_empty", [] {
        // Item 2 serves as key and as value. As a key the number has no text, as a value it prints
        // as 5.
        return archiveOf(1, {str("$null"), dictObject({uid(2)}, {uid(2)}), P::createCFNumberInt32(5)}); }, "=5"},
    ReadBackCase{"value_past_the_end_is_null", [] {
        // UID 40 is past the three items. The pair is kept, with a wrapper that has no node and
        // prints as NULL.
        return archiveOf(1, {str("$null"), dictObject({uid(2)}, {uid(40)}), str("k")}); }, "k=NULL"},
    ReadBackCase{"shorter_list_counts", [] {
        // Two keys but one value: only the first pair is formed, and the second key is dropped.
        return archiveOf(1, {str("$null"), dictObject({uid(2), uid(3)}, {uid(3)}), str("a"), str("b")}); }, "a=b"},
    ReadBackCase{"missing_lists", [] { return archiveOf(1, {str("$null"), P::createCFDictionary()}); }, ""},
    ReadBackCase{"later_equal_key_wins", [] {
        // Both keys point to the same "k", so the second insert replaces the first.
        return archiveOf(1, {str("$null"), dictObject({uid(2), uid(2)}, {uid(3), uid(4)}), str("k"), str("first"), str("second")}); },
        "k=second"},
    ReadBackCase{"class_record_ignored", [] {
        // UID 99 leads nowhere, yet the pair is still read.
        return archiveOf(1, {str("$null"), dictObject({uid(2)}, {uid(2)}).put("$class", uid(99)), str("k")}); }, "k=k"}),
    [](const auto& info) { return std::string(info.param.name); });

}
