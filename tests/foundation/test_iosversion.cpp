/*
 * Pins how _IOSVersion turns text into a list of numbers and how compare() ranks two such lists.
 * Each table row becomes a test of its own, and comparison rows also run with their sides swapped.
 */
#include "IOSVersion.h"

#include <gtest/gtest.h>

namespace {
struct ParseCase {
    const char* text;
    QList<int> parts;
    const char* printed;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class IOSVersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IOSVersionParse, TakesEveryRunOfDigits)
{
    const _IOSVersion v(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(v.parts, GetParam().parts);
    EXPECT_EQ(v.toString(), QString::fromUtf8(GetParam().printed));
}

// A run too large for an int becomes 0 but keeps its place: 2147483648.1 gives {0, 1}.
INSTANTIATE_TEST_SUITE_P(Cases, IOSVersionParse, ::testing::Values(
    ParseCase{"9.3.5", {9, 3, 5}, "9.3.5"},
    ParseCase{"iOS 12.4 (16G77)", {12, 4, 16, 77}, "12.4.16.77"},
    ParseCase{"", {}, ""},
    ParseCase{"beta", {}, ""},
    ParseCase{".7", {7}, "7"},
    ParseCase{"1..2", {1, 2}, "1.2"},
    ParseCase{"010.02", {10, 2}, "10.2"},
    ParseCase{"2147483647.1", {2147483647, 1}, "2147483647.1"},
    ParseCase{"2147483648.1", {0, 1}, "0.1"},
    ParseCase{"99999999999999999999.3", {0, 3}, "0.3"}));

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.a << " vs " << c.b;
}

class IOSVersionCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(IOSVersionCompare, ComparesNumberByNumber)
{
    const _IOSVersion a(QString::fromUtf8(GetParam().a));
    const _IOSVersion b(QString::fromUtf8(GetParam().b));
    EXPECT_EQ(a.compare(b), GetParam().expected);
    EXPECT_EQ(b.compare(a), -GetParam().expected);
}

// The result is a difference, not just a sign: 9.3.5 against 9.10 gives 3 - 10 = -7. If one list
// begins the other, the lengths are subtracted.
INSTANTIATE_TEST_SUITE_P(Cases, IOSVersionCompare, ::testing::Values(
    CompareCase{"10.0", "9.3.5", 1},
    CompareCase{"9.3", "9.3.0", -1},
    CompareCase{"9.3.5", "9.3.5", 0},
    CompareCase{"9.3.5", "9.10", -7},
    CompareCase{"9.3.5", "9.3.1.4", 4},
    CompareCase{"", "", 0},
    CompareCase{"", "1.2", -2},
    CompareCase{"2147483647", "0", 2147483647}));
}
