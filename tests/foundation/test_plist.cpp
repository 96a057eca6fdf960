// Property-list values: kinds and getters, factories, text form, dates, containers and the
// hand-over of nodes into them, parsing and serialising. Values are read back through libplist
// directly where the wrapper's own getter would hide a fault, and the parser is checked against
// property lists written by Python's plistlib.
#include "PlistCFType.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// All 64 bits set, which reads as -1 through a signed getter.
constexpr quint64 kMax64 = std::numeric_limits<quint64>::max();

// Reads the stored unsigned value from libplist itself. The wrapper's getters return signed
// numbers, so they could not tell how the bits are really held.
quint64 rawUint(const PlistCFType& v)
{
    uint64_t u = 0;
    plist_get_uint_val(v.ref(), &u);
    return u;
}

// Builds the node with libplist so that values above the signed 64-bit maximum can be stored. The
// `true` makes the wrapper the owner, which frees the node.
PlistCFType rawUintValue(quint64 u)
{
    return PlistCFType(plist_new_uint(u), true);
}

QDateTime utc(const char* iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    // Replaces the zone but keeps the clock reading: 10:00 in the text stays 10:00 UTC. A
    // conversion from the parsed local time would shift it, to 08:00 for a summer date in Berlin.
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// ---- Kinds, type ids and the text form -------------------------------------------------------

struct KindCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture anything. The
    // value is made when the test runs, not when the table is registered.
    PlistCFType (*make)();
    long long typeId;
    const char* test; // the one type test that is true
    const char* text;
};

PlistCFType makeKeyView()
{
    // A key node only exists inside a dictionary; this one lives in a tree kept for the test.
    static PlistCFType dict = PlistCFType::createCFDictionary().put("k\u00e9y", PlistCFType::createCFBoolean(true));
    // The look-up finds the item, and libplist then gives the key node that belongs to it. The
    // `false` leaves that node with the dictionary; an owning wrapper would free it a second time.
    return PlistCFType(plist_dict_item_get_key(dict.get(QString::fromUtf8("k\u00e9y")).ref()), false);
}

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, TypeIdTestsAndText)
{
    const KindCase& c = GetParam();
    const PlistCFType v = c.make();
    EXPECT_EQ(v.typeId(), c.typeId);
    EXPECT_EQ(v.toString(), QString::fromUtf8(c.text));
    // All eight type tests are run for every value, and exactly the one named in the case may be
    // true. A case named "none" matches no entry, so all eight must be false.
    const std::pair<const char*, bool> tests[] = {
        {"boolean", v.isCFBoolean()}, {"number", v.isCFNumber()}, {"string", v.isCFString()},
        {"data", v.isCFData()}, {"date", v.isCFDate()}, {"dictionary", v.isCFDictionary()},
        {"array", v.isCFArray()}, {"uid", v.isCFKeyedArchiverUID()},
    };
    for (const auto& [name, result] : tests)
        EXPECT_EQ(result, std::strcmp(name, c.test) == 0) << name;
}

// Integers print as signed, so the largest unsigned value reads "-1". A UID keeps its low 32 bits:
// 0x1FFFFFFFF becomes 0xFFFFFFFF, again "-1". Reals have six significant digits, which turns
// 123456789 into "1.23457e+08". Data prints as Base64, and its length is given explicitly because
// the first byte is zero. The last lambda makes the name field part of the test name, so names
// must be unique.
INSTANTIATE_TEST_SUITE_P(PlistCFType, Kinds, ::testing::Values(
    KindCase{"true", [] { return PlistCFType::createCFBoolean(true); }, 21, "boolean", "1"},
    KindCase{"false", [] { return PlistCFType::createCFBoolean(false); }, 21, "boolean", "0"},
    KindCase{"max_uint", [] { return rawUintValue(kMax64); }, 22, "number", "-1"},
    KindCase{"real_tenth", [] { return PlistCFType::createCFNumberDouble(0.1); }, 22, "number", "0.1"},
    KindCase{"real_1e7", [] { return PlistCFType::createCFNumberDouble(1e7); }, 22, "number", "1e+07"},
    KindCase{"real_rounded", [] { return PlistCFType::createCFNumberDouble(123456789.0); }, 22, "number", "1.23457e+08"},
    KindCase{"real_small", [] { return PlistCFType::createCFNumberFloat(0.0001f); }, 22, "number", "0.0001"},
    KindCase{"string", [] { return PlistCFType::createCFString(QString::fromUtf8("gr\u00fc\u00df \U0001F600")); }, 7, "string", "gr\u00fc\u00df \U0001F600"},
    KindCase{"key", makeKeyView, 7, "string", "k\u00e9y"},
    KindCase{"data", [] { return PlistCFType::createCFData(QByteArray("\x00\x01\xfe\xff", 4)); }, 20, "data", "AAH+/w=="},
    KindCase{"uid_low_bits", [] { return PlistCFType(plist_new_uid(0x1FFFFFFFFull), true); }, 35, "uid", "-1"},
    KindCase{"uid", [] { return PlistCFType::createCFKeyedArchiverUID(42); }, 35, "uid", "42"},
    KindCase{"empty_array", [] { return PlistCFType::createCFArray(); }, 19, "array", "[]"},
    KindCase{"empty_dict", [] { return PlistCFType::createCFDictionary(); }, 18, "dictionary", "{}"},
    KindCase{"nested", [] {
        PlistCFType d = PlistCFType::createCFDictionary();
        d.put("a", PlistCFType::createCFNumberInt32(1));
        d.put("b", PlistCFType::createCFArray({PlistCFType::createCFBoolean(true), PlistCFType::createCFString("x")}));
        return d;
    }, 18, "dictionary", "{a : 1, b : [1, x]}"},
    KindCase{"dict_own_order", [] {
        // "z" is put in before "a" and must also print first: the text follows the order of
        // insertion, not the alphabet.
        PlistCFType d = PlistCFType::createCFDictionary();
        d.put("z", PlistCFType::createCFString("last?")).put("a", PlistCFType::createCFArray());
        return d;
    }, 18, "dictionary", "{z : last?, a : []}"},
    KindCase{"default_constructed", [] { return PlistCFType(); }, 16, "none", "NULL"},
    KindCase{"failed_parse", [] { return PlistCFType::createCFPropertyList("bplist"); }, 16, "none", "NULL"},
    KindCase{"view_of_nothing", [] { return PlistCFType::createCFArray().at(0); }, 16, "none", "NULL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlistCFType, DateTextIsTheLocalTimeInQtTextForm)
{
    // The expected text holds only when the process runs in Berlin time, which is two hours ahead
    // of UTC in July.
    const PlistCFType d = PlistCFType::createCFDate(utc("2021-07-01T10:00:00.000"));
    EXPECT_EQ(d.toString(), QStringLiteral("Thu Jul 1 12:00:00 2021")); // Berlin summer time
    EXPECT_EQ(d.typeId(), 37);
    EXPECT_TRUE(d.isCFDate());
}

// ---- Numbers ------------------------------------------------------------------------------

struct IntCut {
    quint64 stored;
    char i8;
    short i16;
    int i32;
    long long i64;
};

TEST(PlistCFType, IntegerGettersCutTheStoredBitsTwosComplement)
{
    // Narrow getters keep the low bits and do not clamp. 300 is 0x12C, so its low byte 0x2C gives
    // 44, and 0x8000000000000000 has no bit left in its low 32, which gives 0.
    const IntCut cases[] = {
        {kMax64, -1, -1, -1, -1},
        {0x1234567890ABCDEFull, char(0xEF), short(0xCDEF), int(0x90ABCDEF), 0x1234567890ABCDEFll},
        {0x8000000000000000ull, 0, 0, 0, std::numeric_limits<long long>::min()},
        {300, 44, 300, 300, 300},
        {0x7F, 127, 127, 127, 127},
    };
    for (const IntCut& c : cases) {
        const PlistCFType v = rawUintValue(c.stored);
        // The default 9 is not an expected result in any row, so a getter that wrongly fell back
        // to it would be noticed.
        EXPECT_EQ(v.CFNumberInt8(9), c.i8) << c.stored;
        EXPECT_EQ(v.CFNumberInt16(9), c.i16) << c.stored;
        EXPECT_EQ(v.CFNumberInt(9), c.i32) << c.stored;
        EXPECT_EQ(v.CFNumberInt64(9), c.i64) << c.stored;
        EXPECT_EQ(v.toString(), QString::number(c.i64));
    }
}

TEST(PlistCFType, IntegerFactoriesSignExtendTo64Bits)
{
    // Negative numbers are widened with their sign and then held in an unsigned node: -2 as a char
    // becomes 0xFFFFFFFFFFFFFFFE, which is kMax64 - 1. Widening without the sign would store 254.
    // The value 5000000000 does not fit in 32 bits and shows that the index factory does not cut
    // it.
    const std::pair<PlistCFType, quint64> cases[] = {
        {PlistCFType::createCFNumberInt8(char(-2)), kMax64 - 1},
        {PlistCFType::createCFNumberInt8(127), 127},
        {PlistCFType::createCFNumberInt16(-1), kMax64},
        {PlistCFType::createCFNumberInt16(-32768), quint64(-32768ll)},
        {PlistCFType::createCFNumberInt32(-1), 18446744073709551615ull},
        {PlistCFType::createCFNumberInt32(std::numeric_limits<int>::min()), quint64(-2147483648ll)},
        {PlistCFType::createCFNumberInt64(std::numeric_limits<long long>::min()), 0x8000000000000000ull},
        {PlistCFType::createCFNumberCFIndex(-3), kMax64 - 2},
        {PlistCFType::createCFNumberCFIndex(5000000000L), 5000000000ull},
    };
    for (const auto& [value, stored] : cases) {
        EXPECT_EQ(plist_get_node_type(value.ref()), PLIST_UINT);
        EXPECT_EQ(rawUint(value), stored);
    }
}

TEST(PlistCFType, NumberGettersGiveTheDefaultForTheOtherNumberKind)
{
    // Both are numbers to isCFNumber, yet no getter converts between the kinds: the integer 12
    // read as a double gives the default 2.5, and the real 3.9 read as an int gives 7, not 3.
    // Callers that accept either kind have to try both.
    const PlistCFType integer = PlistCFType::createCFNumberInt32(12);
    const PlistCFType real = PlistCFType::createCFNumberDouble(3.9);
    EXPECT_TRUE(integer.isCFNumber());
    EXPECT_TRUE(real.isCFNumber());
    EXPECT_EQ(integer.CFNumberDouble(2.5), 2.5);
    EXPECT_EQ(integer.CFNumberFloat(1.5f), 1.5f);
    EXPECT_EQ(real.CFNumberInt(7), 7);
    EXPECT_EQ(real.CFNumberInt64(-7), -7);
    EXPECT_EQ(real.CFNumberDouble(0), 3.9);
    EXPECT_EQ(real.CFNumberFloat(0), 3.9f);
    EXPECT_EQ(integer.CFNumberBool(true), true);
    EXPECT_EQ(PlistCFType::createCFBoolean(false).CFNumberBool(true), false);
    // A boolean is not an integer either, so the result is the default 5 and not 1.
    EXPECT_EQ(PlistCFType::createCFBoolean(true).CFNumberInt(5), 5);
    // The float is widened as it is, so the stored value is double(0.1f), which differs slightly
    // from 0.1.
    EXPECT_EQ(PlistCFType::createCFNumberFloat(0.1f).CFNumberDouble(0), double(0.1f));
}

TEST(PlistCFType, GettersOfOtherKindsGiveEmptyResults)
{
    // Covers a wrapper without a node in two ways, default-constructed and from a failed parse,
    // beside a number and an array that simply have the wrong kind. The getters answer both
    // situations with the same empty results.
    const PlistCFType values[] = {PlistCFType(), PlistCFType::createCFNumberInt32(1), PlistCFType::createCFArray(),
                                  PlistCFType::createCFPropertyList(QByteArray())};
    for (const PlistCFType& v : values) {
        EXPECT_TRUE(v.CFStringQString().isEmpty());
        EXPECT_EQ(v.CFStringLength(), 0);
        EXPECT_TRUE(v.CFDataBytes().isEmpty());
        EXPECT_EQ(v.CFDataLength(), 0);
        EXPECT_FALSE(v.CFDateToDateTime(0).isValid());
        EXPECT_EQ(v.CFKeyedArchiverUIDGetValue(), 0u);
        EXPECT_EQ(v.dict_size(), 0);
    }
}

TEST(PlistCFType, StringsAndDataKeepTheirContent)
{
    const QString text = QString::fromUtf8("\u4e2d\u6587 \U0001F600");
    const PlistCFType s = PlistCFType::createCFString(text);
    EXPECT_EQ(s.CFStringQString(), text);
    EXPECT_EQ(s.CFStringLength(), 5); // the emoji is two UTF-16 units
    // Read past the wrapper to show that the node itself holds UTF-8, while the length above
    // counts UTF-16 units.
    EXPECT_EQ(QByteArray(plist_get_string_ptr(s.ref(), nullptr)), text.toUtf8());

    // Every byte value once, starting with zero, so handling the data as a C string would lose all
    // of it.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    const PlistCFType d = PlistCFType::createCFData(bytes);
    EXPECT_EQ(d.CFDataBytes(), bytes);
    EXPECT_EQ(d.CFDataLength(), 256);
    // Empty data is still a data node, which separates it from a wrapper that has no node.
    EXPECT_EQ(PlistCFType::createCFData(QByteArray()).CFDataLength(), 0);
    EXPECT_TRUE(PlistCFType::createCFData(QByteArray()).isCFData());
}

// ---- Dates ----------------------------------------------------------------------------------

TEST(PlistCFType, DatesAreSecondsSince2001AndReadBackToTheMillisecond)
{
    struct Case {
        QDateTime when;
        double since2001;
    };
    // Dates before 2001 are negative: 23:59:58.750 on the last day of 2000 lies 1.25 seconds
    // before the start, hence -1.25.
    const Case cases[] = {
        {utc("2001-01-01T00:00:01.250"), 1.25},
        {utc("2000-12-31T23:59:58.750"), -1.25},
        {utc("1999-06-30T12:00:00.001"), -47563199.999},
        {utc("2020-05-06T07:08:09.999"), 610441689.999},
        // A local time is converted first: 12:00 in Berlin is 10:00 UTC in summer, 11:00 in winter.
        {QDateTime(QDate(2021, 7, 1), QTime(12, 0), Qt::LocalTime), 646826400},
        {QDateTime(QDate(2021, 1, 1), QTime(12, 0), Qt::LocalTime), 631191600},
    };
    for (const Case& c : cases) {
        const PlistCFType d = PlistCFType::createCFDate(c.when);
        // The binary form holds the date as the double it is, independent of libplist's getter.
        const QByteArray bytes = d.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
        // The eight bytes "bplist00" come first, so the single object starts at offset 8. Its
        // marker 0x33 announces a date, followed by an eight-byte double.
        ASSERT_EQ(quint8(bytes.at(8)), 0x33);
        // The double is stored with its highest byte first. Shifting the bytes in one by one gives
        // the right bits on any host, and memcpy then reinterprets them without converting the
        // number.
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | quint8(bytes.at(9 + i));
        double stored = 0;
        std::memcpy(&stored, &bits, sizeof stored);
        // Compared with a tolerance because fractions such as .001 have no exact double form.
        EXPECT_NEAR(stored, c.since2001, 1e-6) << c.when.toString(Qt::ISODateWithMs).toStdString();
        const QDateTime back = d.CFDateToDateTime(0);
        // Compared in whole milliseconds, so a getter that truncated the fraction could turn .999
        // into .998 and fail here.
        EXPECT_EQ(back.toMSecsSinceEpoch(), c.when.toMSecsSinceEpoch()) << c.when.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(back.timeSpec(), Qt::LocalTime);
    }
}

TEST(PlistCFType, EveryMillisecondSurvivesTheRoundTrip)
{
    // Within the range of libplist 2.2, whose dates are 32-bit seconds (1933 to 2069).
    for (qint64 base : {qint64(1588748889000), qint64(946684800000), qint64(3000000000000)}) {
        // Runs a thousand consecutive milliseconds from each base. The base 946684800000 is the
        // start of the year 2000, so its dates are negative when counted from 2001, where rounding
        // goes wrong most easily.
        for (int ms = 0; ms < 1000; ++ms) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(base + ms);
            ASSERT_EQ(PlistCFType::createCFDate(when).CFDateToDateTime(0), when) << base + ms;
        }
    }
}

TEST(PlistCFType, DateReadsAsLocalTimeWithExtraSeconds)
{
    // Made by libplist from zero seconds and 500000 microseconds, which is half a second after the
    // start of 2001.
    const PlistCFType half(plist_new_date(0, 500000), true);
    const QDateTime t = half.CFDateToDateTime(0);
    EXPECT_EQ(t.toUTC(), utc("2001-01-01T00:00:00.500"));
    EXPECT_EQ(t.time(), QTime(1, 0, 0, 500)); // Berlin winter time
    // The argument is added in seconds before the result is returned: 90 moves the time to
    // 00:01:30.500, and -3600 moves it back over the turn of the year.
    EXPECT_EQ(half.CFDateToDateTime(90).toUTC(), utc("2001-01-01T00:01:30.500"));
    EXPECT_EQ(half.CFDateToDateTime(-3600).toUTC(), utc("2000-12-31T23:00:00.500"));
}

// ---- Containers -----------------------------------------------------------------------------

TEST(PlistCFType, LookUpsOutsideTheContainerGiveNullViews)
{
    PlistCFType array = PlistCFType::createCFArray({PlistCFType::createCFNumberInt32(4)});
    PlistCFType dict = PlistCFType::createCFDictionary().put("k", PlistCFType::createCFNumberInt32(5));
    const PlistCFType string = PlistCFType::createCFString("text");
    // A failed look-up yields a wrapper without a node instead of an error. Such a wrapper accepts
    // further calls and answers with defaults, so chains of get and at need no check after each
    // step.
    const PlistCFType lookups[] = {array.at(-1), array.at(1), array.at(1 << 30), dict.get("absent"), dict.get(""),
                                   string.get("k"), string.at(0), dict.at(0), array.get("k"),
                                   PlistCFType().get("k"), PlistCFType().at(0), dict.get(PlistCFType())};
    for (const PlistCFType& v : lookups) {
        EXPECT_EQ(v.ref(), nullptr);
        EXPECT_EQ(v.typeId(), 16);
        EXPECT_EQ(v.CFNumberInt(-3), -3);
        EXPECT_EQ(v.array_size(), 0);
    }
    EXPECT_EQ(array.at(0).CFNumberInt(0), 4);
    EXPECT_EQ(dict.get("k").CFNumberInt(0), 5);
    EXPECT_EQ(dict.get(PlistCFType::createCFString("k")).CFNumberInt(0), 5);
    // get with a key value uses its text form, so a number finds the key "7".
    dict.put(PlistCFType::createCFNumberInt32(7), PlistCFType::createCFString("seven"));
    EXPECT_EQ(dict.get("7").CFStringQString(), QStringLiteral("seven"));
    EXPECT_EQ(dict.get(PlistCFType::createCFNumberInt32(7)).CFStringQString(), QStringLiteral("seven"));
}

TEST(PlistCFType, ChangesOnTheWrongKindOrWithoutANodeDoNothing)
{
    PlistCFType array = PlistCFType::createCFArray();
    PlistCFType dict = PlistCFType::createCFDictionary();
    PlistCFType string = PlistCFType::createCFString("s");
    PlistCFType none;
    const PlistCFType value = PlistCFType::createCFNumberInt32(1);

    // The changing methods return the wrapper even when they do nothing, so a chain runs on to its
    // end. An array_replace at index 0 of an empty array does not append.
    array.put("k", value);
    string.put("k", value).append(value);
    none.put("k", value).append(value).array_replace(0, value);
    dict.append(value).array_replace(0, value);
    // A value without a node is refused, and so is a key without one. None of the three calls may
    // leave an entry behind.
    dict.put("k", PlistCFType()).put("n", PlistCFType::createCFPropertyList("x")).put(PlistCFType(), value);
    array.append(PlistCFType()).array_replace(0, value);
    EXPECT_EQ(array.array_size(), 0);
    EXPECT_EQ(dict.dict_size(), 0);
    EXPECT_EQ(string.CFStringQString(), QStringLiteral("s"));
    // A refused call must not take over the value. If one had attached it, the node would have a
    // parent here.
    EXPECT_EQ(plist_get_parent(value.ref()), nullptr); // still free-standing, freed by its wrapper
}

TEST(PlistCFType, PutUnderTheSameKeyReplacesTheItem)
{
    PlistCFType dict = PlistCFType::createCFDictionary();
    // The second put replaces the first item instead of adding a second one under the same key, so
    // the size stays 1. dict_replace below does the same and may also change the kind of the item.
    dict.put("k", PlistCFType::createCFString("first")).put("k", PlistCFType::createCFString("second"));
    EXPECT_EQ(dict.dict_size(), 1);
    EXPECT_EQ(dict.get("k").CFStringQString(), QStringLiteral("second"));
    dict.dict_replace(PlistCFType::createCFString("k"), PlistCFType::createCFNumberInt32(3));
    EXPECT_EQ(dict.dict_size(), 1);
    EXPECT_EQ(dict.get("k").CFNumberInt(0), 3);
}

TEST(PlistCFType, ArrayReplaceChangesOnlyAnExistingItem)
{
    PlistCFType array = PlistCFType::createCFArray({PlistCFType::createCFNumberInt32(1), PlistCFType::createCFNumberInt32(2)});
    // Index 2 equals the size and is not treated as an append, and -1 does not count from the end.
    // Both calls leave the array alone.
    array.array_replace(1, PlistCFType::createCFString("b"))
        .array_replace(2, PlistCFType::createCFString("past"))
        .array_replace(-1, PlistCFType::createCFString("before"));
    EXPECT_EQ(array.toString(), QStringLiteral("[1, b]"));
}

TEST(PlistCFType, DictKeysFollowTheDictionaryOrderAsNewStrings)
{
    PlistCFType dict = PlistCFType::createCFDictionary();
    // Neither sorted nor all ASCII, and with an empty key, which is a valid one.
    const char* keys[] = {"zeta", "alpha", "m\u00fc", ""};
    for (const char* k : keys)
        dict.put(QString::fromUtf8(k), PlistCFType::createCFBoolean(true));
    const QList<PlistCFType> got = dict.dict_keys();
    ASSERT_EQ(got.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].CFStringQString(), QString::fromUtf8(keys[i]));
        // The results are ordinary string nodes without a parent, not the dictionary's own key
        // nodes, so they do not depend on the dictionary staying alive.
        EXPECT_EQ(plist_get_node_type(got[i].ref()), PLIST_STRING);
        EXPECT_EQ(plist_get_parent(got[i].ref()), nullptr);
    }
    EXPECT_TRUE(PlistCFType::createCFArray().dict_keys().isEmpty());
    EXPECT_TRUE(PlistCFType::createCFDictionary().dict_keys().isEmpty());
    EXPECT_TRUE(PlistCFType().dict_keys().isEmpty());
}

TEST(PlistCFType, ListFactoriesTakePairsUpToTheShorterList)
{
    // Three keys meet two values, so the third key is dropped. The number 2 serves as a key
    // through its text form "2".
    const QList<PlistCFType> keys = {PlistCFType::createCFString(QString::fromUtf8("\u00e9t\u00e9")),
                                     PlistCFType::createCFNumberInt32(2), PlistCFType::createCFString("unused")};
    const QList<PlistCFType> values = {PlistCFType::createCFNumberInt32(10), PlistCFType::createCFString("v")};
    const PlistCFType dict = PlistCFType::createCFDictionary(keys, values);
    EXPECT_EQ(dict.dict_size(), 2);
    EXPECT_EQ(dict.toString(), QString::fromUtf8("{\u00e9t\u00e9 : 10, 2 : v}"));
    EXPECT_NE(plist_dict_get_item(dict.ref(), "\xc3\xa9t\xc3\xa9"), nullptr); // stored as UTF-8
    EXPECT_EQ(plist_get_parent(values[0].ref()), dict.ref()); // handed over, now a view into it

    // The values already belong to the dictionary, so the array receives copies and the dictionary
    // keeps its items.
    const PlistCFType array = PlistCFType::createCFArray(values);
    EXPECT_EQ(array.toString(), QStringLiteral("[10, v]"));
    EXPECT_EQ(PlistCFType::createCFDictionary(keys, {}).dict_size(), 0);
}

// ---- Hand-over and ownership (these matter most under the sanitizer) --------------------------

TEST(PlistCFTypeOwnership, PutValueOutlivesItsWrappersAndDiesWithTheContainer)
{
    PlistCFType dict = PlistCFType::createCFDictionary();
    {
        PlistCFType value = PlistCFType::createCFArray();
        // Copying a wrapper does not copy the node. Both wrappers must learn of the hand-over in
        // put, or one of them would later free a node that the dictionary owns.
        PlistCFType copy = value;
        dict.put("list", value);
        // Both wrappers are views now: a change through them is a change of the item.
        copy.append(PlistCFType::createCFString("through the copy"));
        EXPECT_EQ(plist_get_parent(value.ref()), dict.ref());
    }
    EXPECT_EQ(dict.toString(), QStringLiteral("{list : [through the copy]}"));
    PlistCFType later = dict;
    // Resetting one wrapper does not free the tree while `later` still shares it.
    dict = PlistCFType();
    EXPECT_EQ(later.get("list").array_size(), 1);
}

TEST(PlistCFTypeOwnership, WrapperCopiesShareTheNode)
{
    PlistCFType a = PlistCFType::createCFArray();
    {
        PlistCFType b = a;
        b.append(PlistCFType::createCFBoolean(true));
        // The same node pointer, so the append made through `b` is visible through `a` after `b`
        // is gone.
        EXPECT_EQ(b.ref(), a.ref());
    }
    EXPECT_EQ(a.array_size(), 1);
}

TEST(PlistCFTypeOwnership, AViewIsInsertedAsADeepCopy)
{
    PlistCFType target = PlistCFType::createCFDictionary();
    PlistCFType source = PlistCFType::createCFDictionary().put(
        "inner", PlistCFType::createCFArray({PlistCFType::createCFString("shared?")}));
    // This is a view into `source`, which goes on owning the node. Moving the node into another
    // container would leave it in two trees, so every insertion below has to make its own copy.
    const PlistCFType view = source.get("inner");
    target.put("copy", view).put("again", view);
    PlistCFType array = PlistCFType::createCFArray().append(view).append(view);
    array.array_replace(1, source.get("inner"));
    EXPECT_NE(target.get("copy").ref(), view.ref());
    EXPECT_NE(target.get("again").ref(), target.get("copy").ref());
    source = PlistCFType(); // frees the viewed node; the copies must not depend on it
    EXPECT_EQ(target.toString(), QStringLiteral("{copy : [shared?], again : [shared?]}"));
    EXPECT_EQ(array.toString(), QStringLiteral("[[shared?], [shared?]]"));
}

TEST(PlistCFTypeOwnership, AValueHandedOverTwiceGoesInAsACopyTheSecondTime)
{
    PlistCFType first = PlistCFType::createCFArray();
    PlistCFType second = PlistCFType::createCFArray();
    const PlistCFType value = PlistCFType::createCFString("once");
    // The first append hands the node over. The second finds that it already has a parent and
    // copies it, as a node in two arrays would be freed twice.
    first.append(value);
    second.append(value);
    EXPECT_EQ(plist_get_parent(value.ref()), first.ref());
    EXPECT_NE(second.at(0).ref(), value.ref());
    // Drops the array that took the original node; the copy in `second` must not be affected.
    first = PlistCFType();
    EXPECT_EQ(second.toString(), QStringLiteral("[once]"));
}

TEST(PlistCFTypeOwnership, ATreeInsertedIntoItselfGoesInAsACopy)
{
    PlistCFType root = PlistCFType::createCFDictionary().put("a", PlistCFType::createCFNumberInt32(1));
    // The copy is taken before the entry is added, so the inner dictionary holds just "a".
    // Inserting the node itself would form a cycle, and neither printing nor freeing it could end.
    root.put("self", root);
    EXPECT_EQ(root.toString(), QStringLiteral("{a : 1, self : {a : 1}}"));

    // The tree starts as [[]] and `child` is its inner array. Appending a copy of the two-level
    // tree to it gives four levels. Replacing item 0 with a copy of the whole tree then gives
    // five, and that copy must be made before the old item is freed.
    PlistCFType tree = PlistCFType::createCFArray({PlistCFType::createCFArray()});
    PlistCFType child = tree.at(0);
    child.append(tree);
    EXPECT_EQ(tree.toString(), QStringLiteral("[[[[]]]]"));
    tree.array_replace(0, tree);
    EXPECT_EQ(tree.toString(), QStringLiteral("[[[[[]]]]]"));
}

TEST(PlistCFTypeOwnership, AnUnownedRawNodeIsLeftToItsOwner)
{
    // The test owns this node throughout, so the wrapper is created with `false` and the single
    // plist_free at the end is the right one.
    plist_t raw = plist_new_array();
    {
        PlistCFType view(raw, false);
        view.append(PlistCFType::createCFBoolean(true));
        // The node has no parent, but the wrapper does not own it, so it cannot be handed over and
        // goes in as a copy.
        PlistCFType holder = PlistCFType::createCFDictionary().put("raw", view);
        EXPECT_NE(holder.get("raw").ref(), raw);
    }
    // The append through the view changed the raw node itself, and the node outlived both
    // wrappers.
    EXPECT_EQ(plist_array_get_size(raw), 1u);
    plist_free(raw);
}

TEST(PlistCFTypeOwnership, DeepCopiesAreIndependent)
{
    PlistCFType original = PlistCFType::createCFDictionary().put("list", PlistCFType::createCFArray());
    PlistCFType copy = PlistCFType::clone(original);
    PlistCFType mutableCopy = PlistCFType::createCFDictionaryCreateMutableCopy(original);
    // Cloning a view gives a free-standing root with no parent, which can be changed after the
    // original tree is gone.
    PlistCFType viewCopy = PlistCFType::clone(original.get("list"));
    copy.get("list").append(PlistCFType::createCFString("only in the copy"));
    original = PlistCFType();
    EXPECT_EQ(copy.toString(), QStringLiteral("{list : [only in the copy]}"));
    EXPECT_EQ(mutableCopy.toString(), QStringLiteral("{list : []}"));
    EXPECT_EQ(plist_get_parent(viewCopy.ref()), nullptr);
    viewCopy.append(PlistCFType::createCFBoolean(false));
    EXPECT_EQ(viewCopy.toString(), QStringLiteral("[0]"));

    // A clone of nothing is again a wrapper without a node. The mutable dictionary copy behaves
    // differently for a wrong kind: given an array, it returns a new empty dictionary.
    EXPECT_EQ(PlistCFType::clone(PlistCFType()).typeId(), 16);
    const PlistCFType fresh = PlistCFType::createCFDictionaryCreateMutableCopy(PlistCFType::createCFArray({PlistCFType::createCFBoolean(true)}));
    EXPECT_TRUE(fresh.isCFDictionary());
    EXPECT_EQ(fresh.dict_size(), 0);
}

// ---- Parsing and serialising ---------------------------------------------------------------

PlistCFType sampleTree()
{
    // The text contains characters that XML has to escape, and the date falls on a whole second
    // because XML property lists store no fractions. Both are needed for the tree to come back the
    // same from either format.
    PlistCFType root = PlistCFType::createCFDictionary();
    root.put("int", PlistCFType::createCFNumberInt64(-5))
        .put("real", PlistCFType::createCFNumberDouble(2.25))
        .put("text", PlistCFType::createCFString(QString::fromUtf8("<\u00e9&>")))
        .put("data", PlistCFType::createCFData("\x01\x02"))
        .put("when", PlistCFType::createCFDate(utc("2019-03-04T05:06:07.000")))
        .put("list", PlistCFType::createCFArray({PlistCFType::createCFBoolean(true), PlistCFType::createCFDictionary()}));
    return root;
}

TEST(PlistCFType, SerialisesInTheChosenFormatAndParsesBack)
{
    const PlistCFType tree = sampleTree();
    // Format numbers that are neither of the two constants, here 0 and 101, fall back to the
    // binary form.
    const std::pair<CFPropertyListFormat, const char*> formats[] = {
        {kCFPropertyListXMLFormat_v1_0, "<?xml"},
        {kCFPropertyListBinaryFormat_v1_0, "bplist00"},
        {CFPropertyListFormat(0), "bplist00"},
        {CFPropertyListFormat(101), "bplist00"},
    };
    for (const auto& [format, head] : formats) {
        const QByteArray bytes = tree.CFPropertyListToBytes(format);
        EXPECT_TRUE(bytes.startsWith(head)) << int(format);
        const PlistCFType back = PlistCFType::createCFPropertyList(bytes);
        // Compared by text, since the parsed tree consists of new nodes and pointers could not
        // match.
        EXPECT_EQ(back.toString(), tree.toString()) << int(format);
        const PlistCFType data = tree.CFPropertyListToData(format);
        EXPECT_TRUE(data.isCFData());
        EXPECT_EQ(data.CFDataBytes(), bytes);
    }
    // Without a node there are no bytes to write, and the data form is then a data value of length
    // 0.
    EXPECT_TRUE(PlistCFType().CFPropertyListToBytes(kCFPropertyListXMLFormat_v1_0).isEmpty());
    EXPECT_TRUE(PlistCFType::createCFArray().at(3).CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0).isEmpty());
    EXPECT_EQ(PlistCFType().CFPropertyListToData(kCFPropertyListXMLFormat_v1_0).CFDataLength(), 0);
}

TEST(PlistCFType, ParserIsChosenByTheBinaryHead)
{
    const QByteArray xml = "<plist version=\"1.0\"><array><integer>3</integer></array></plist>";
    const QByteArray binary = PlistCFType::createCFArray({PlistCFType::createCFNumberInt32(3)})
                                  .CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
    // The head "bplist" alone is one character too short to select the binary reader, and
    // "bplist0" is just long enough. Cutting 20 characters off the XML ends it inside the closing
    // integer tag, which makes the whole parse fail instead of giving a partial array.
    const std::pair<QByteArray, const char*> cases[] = {
        {xml, "[3]"},
        {binary, "[3]"},
        {"bplist", "NULL"},   // too short for the binary reader, and not XML
        {"bplist0", "NULL"},  // binary reader, far too short
        {"<plist><true/></plist>", "1"},
        {"", "NULL"},
        {"not a plist", "NULL"},
        {"  bplist00", "NULL"},   // a head not at the start is not binary
        {xml.left(xml.size() - 20), "NULL"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(PlistCFType::createCFPropertyList(bytes).toString(), QString::fromLatin1(text)) << bytes.constData();
}

TEST(PlistCFType, ReadsAFileAndGivesNullForAMissingOne)
{
    const QString dir = testenv::freshDir("plist_file");
    QFile file(dir + "/a.plist");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sampleTree().CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0));
    // Closed before reading back so that buffered bytes are on disk.
    file.close();
    EXPECT_EQ(PlistCFType::createCFPropertyListFromFile(dir + "/a.plist").toString(), sampleTree().toString());
    EXPECT_EQ(PlistCFType::createCFPropertyListFromFile(dir + "/missing.plist").typeId(), 16);
    // A folder cannot be read as a file and gives the same null value as an absent path.
    EXPECT_EQ(PlistCFType::createCFPropertyListFromFile(dir).typeId(), 16);
}

// ---- Property lists written by plistlib ------------------------------------------------------

// The node listing that make_plists.py writes beside each sample, made here from what
// PlistCFType parsed, through its getters.
void listNode(const PlistCFType& v, const QString& path, QStringList& out)
{
    // The root is listed as "/", but its children start from an empty prefix; otherwise the first
    // item would become "//i0" instead of "/i0".
    const QString child = path == "/" ? QString() : path;
    switch (plist_get_node_type(v.ref())) {
    case PLIST_BOOLEAN:
        out << path + "\tbool\t" + (v.CFNumberBool(false) ? "true" : "false");
        break;
    case PLIST_UINT:
        // The getter returns a signed number, and the cast restores the unsigned value, so
        // integers above the signed maximum are listed correctly.
        out << path + "\tint\t" + QString::number(quint64(v.CFNumberInt64(0)));
        break;
    case PLIST_REAL: {
        const double d = v.CFNumberDouble(0);
        // Lists the bit pattern as 16 hex digits, padded with zeros. This compares the real
        // exactly, without a decimal form that might round.
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof d);
        out << path + "\treal\t" + QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
        break;
    }
    case PLIST_STRING:
        // Written as hex so that a tab or line break in the text cannot disturb the line format.
        // The keys in the paths are treated the same way.
        out << path + "\tstring\t" + QString::fromLatin1(v.CFStringQString().toUtf8().toHex());
        break;
    case PLIST_DATA:
        out << path + "\tdata\t" + QString::fromLatin1(v.CFDataBytes().toHex());
        break;
    case PLIST_DATE:
        out << path + "\tdate\t" + QString::number(v.CFDateToDateTime(0).toMSecsSinceEpoch());
        break;
    case PLIST_UID:
        out << path + "\tuid\t" + QString::number(v.CFKeyedArchiverUIDGetValue());
        break;
    case PLIST_ARRAY:
        // The count gets its own line, so an empty container still appears in the listing and a
        // lost item shows up twice, in the count and by its absent line.
        out << path + "\tarray\t" + QString::number(v.array_size());
        for (int i = 0; i < v.array_size(); ++i)
            listNode(v.at(i), child + "/i" + QString::number(i), out);
        break;
    case PLIST_DICT:
        out << path + "\tdict\t" + QString::number(v.dict_size());
        for (const PlistCFType& key : v.dict_keys())
            listNode(v.get(key), child + "/k" + QString::fromLatin1(key.CFStringQString().toUtf8().toHex()), out);
        break;
    default:
        // Gives an unsupported node a line of its own, so it shows up in the comparison instead of
        // being passed over.
        out << path + "\tunexpected kind";
    }
}

class PlistlibSamples : public ::testing::TestWithParam<const char*> {
protected:
    // Runs once for the suite, because one run of the script writes all samples and their listings
    // into the shared folder.
    static void SetUpTestSuite()
    {
        dir = new QString(testenv::freshDir("plistlib_samples"));
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral(LARK_MAKE_PLISTS), *dir});
        // Waits up to a minute. It is also false when python3 cannot be started.
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // A pointer, so the string is created in the suite's set-up and released in its tear-down
    // instead of being a global object with its own constructor and destructor.
    static QString* dir;
};

QString* PlistlibSamples::dir = nullptr;

TEST_P(PlistlibSamples, ParseFieldByField)
{
    const QString path = *dir + "/" + GetParam();
    QFile listingFile(path + ".txt");
    ASSERT_TRUE(listingFile.open(QIODevice::ReadOnly));
    // Trimming removes the final line break, which join does not produce below.
    const QString expected = QString::fromUtf8(listingFile.readAll()).trimmed();

    const PlistCFType value = PlistCFType::createCFPropertyListFromFile(path);
    ASSERT_TRUE(value.isCFDictionary());
    QStringList lines;
    listNode(value, "/", lines);
    // The walk follows the order in the dictionary, so the lines are sorted before the comparison.
    // The listing file must be sorted in the same way.
    lines.sort();
    EXPECT_EQ(lines.join("\n").toStdString(), expected.toStdString());
}

// Test names may not contain a dot, so the character at index 6 is replaced and "sample.bin"
// becomes "sample_bin". This works for names whose dot is at exactly that place.
INSTANTIATE_TEST_SUITE_P(PlistCFType, PlistlibSamples, ::testing::Values("sample.bin", "sample.xml"),
    [](const auto& info) { return std::string(info.param).replace(6, 1, "_"); });

}
