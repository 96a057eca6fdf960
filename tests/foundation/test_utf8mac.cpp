/*
 * Converts composed characters into a base with its marks and back, and compares the results with
 * the generated rows and with hand-written cases. One test has two threads reach the tables at the
 * same moment, the table tests check the shape and uniqueness of the rows, and the case table
 * fixes the order of marks, the choice of the longest row and what happens to text that has no
 * row. Most comparisons go through hex, because a mark drawn over its base is hard to tell from
 * the composed character.
 */
#include "utf8mac.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <initializer_list>
#include <thread>

namespace {
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (const char16_t u : list)
        s += QChar(u);
    return s;
}

// Stops at the row's length: the slots behind it hold zero and would otherwise end up in the text
// as null characters.
QString unitsOf(const S4& row)
{
    QString s;
    for (int i = 0; i < row.length; ++i)
        s += QChar(row.units[i]);
    return s;
}

QString hex(const QString& s)
{
    QStringList out;
    for (const QChar c : s)
        out << QString::number(c.unicode(), 16);
    return out.join(QLatin1Char(' '));
}

// Must stay the first test of this file: nothing before it may have touched the tables.
TEST(Utf8MacThreads, TwoThreadsConvertingAtFirstUseSeeTheWholeTable)
{
    // Expected results straight from the generated rows, without going through the tables.
    QString composed, decomposed;
    for (int i = 0; i < utf8macRowCount; ++i) {
        // All rows are joined into one text, so the way back depends on their order. If 00C5 stood
        // directly before 0341, their units 0041 030A 0301 would come back as the single character
        // 01FA.
        composed += QChar(utf8macRows[i].composed);
        decomposed += unitsOf(utf8macRows[i]);
    }

    std::atomic<int> ready{0};
    QString to[2], from[2];
    auto work = [&](int n) {
        ++ready;
        // Each thread waits here until the other has started too, so that their first conversions
        // overlap. Without it, the first thread could be done before the second one begins.
        while (ready.load() < 2) {
        }
        // Each thread writes only the elements with its own number, and the main thread reads them
        // after both joins, so the strings need no lock.
        to[n] = utf8mac_to(composed);
        from[n] = utf8mac_from(to[n]);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(to[n], decomposed) << "thread " << n;
        EXPECT_EQ(from[n], composed) << "thread " << n;
    }
}

TEST(Utf8MacTable, RowCountsByLength)
{
    const QHash<ushort, S4>& tpl = utf8mac_tpl();
    // The total agrees with the four counts below: 17 + 682 + 215 + 36 = 950. Two rows with the
    // same composed character would share one key and make the size smaller.
    EXPECT_EQ(tpl.size(), 950);
    int byLength[5] = {};
    for (auto it = tpl.cbegin(); it != tpl.cend(); ++it) {
        const S4& row = it.value();
        ASSERT_EQ(it.key(), row.composed);
        // These two must be ASSERTs: they leave the test before a bad length can index outside
        // byLength.
        ASSERT_GE(row.length, 1);
        ASSERT_LE(row.length, 4);
        // Zero marks an unused slot, so a row of length 2 must have units 0 and 1 set and units 2
        // and 3 zero.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row.units[i] != 0, i < row.length) << std::hex << row.composed;
        ++byLength[row.length];
    }
    EXPECT_EQ(byLength[1], 17);
    EXPECT_EQ(byLength[2], 682);
    EXPECT_EQ(byLength[3], 215);
    EXPECT_EQ(byLength[4], 36);
}

// The way back looks a row up by its units, so two rows with the same units would leave it
// undecided which character to return.
TEST(Utf8MacTable, NoTwoRowsShareUnits)
{
    QHash<QString, ushort> owner;
    for (const S4& row : utf8mac_tpl()) {
        const QString decomposed = unitsOf(row);
        EXPECT_FALSE(owner.contains(decomposed))
            << std::hex << row.composed << " and " << owner.value(decomposed) << " share " << qPrintable(hex(decomposed));
        owner.insert(decomposed, row.composed);
    }
}

// Takes each row alone, with no neighbour it could combine with, so a failure names the row at
// fault.
TEST(Utf8MacTable, EveryRowRoundTrips)
{
    for (const S4& row : utf8mac_tpl()) {
        const QString c(QChar(row.composed));
        const QString decomposed = utf8mac_to(c);
        EXPECT_EQ(decomposed, unitsOf(row)) << std::hex << row.composed;
        EXPECT_EQ(utf8mac_from(decomposed), c) << std::hex << row.composed;
    }
}

enum class Dir { To, From };

struct Case {
    const char* name;
    Dir dir;
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf8MacConvert : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8MacConvert, Converts)
{
    const Case& c = GetParam();
    const QString out = c.dir == Dir::To ? utf8mac_to(c.input) : utf8mac_from(c.input);
    EXPECT_EQ(hex(out), hex(c.expected));
}

// Marks follow the table's order, not the canonical Unicode order: 1F82 has 0345 directly after
// its base. On the way back the longest row wins, so 0061 0308 0304 becomes 01DF and not 00E4 with
// a mark left over. With the marks swapped, only 0061 0304 fits a row, giving 0101 followed by
// 0308. Rows of one unit apply to plain text as well, which is why a semicolon becomes 037E.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8MacConvert, ::testing::Values(
    Case{"to_e_acute", Dir::To, units({0x00E9}), units({0x0065, 0x0301})},
    Case{"to_alpha_tonos_vertical_line", Dir::To, units({0x0386}), units({0x0391, 0x030D})},
    Case{"to_iota_dialytika_tonos", Dir::To, units({0x0390}), units({0x03B9, 0x0308, 0x030D})},
    Case{"to_alpha_oxia_keeps_acute", Dir::To, units({0x1FBB}), units({0x0391, 0x0301})},
    Case{"to_ypogegrammeni_after_base", Dir::To, units({0x1F82}), units({0x03B1, 0x0345, 0x0313, 0x0300})},
    Case{"to_ypogegrammeni_then_acute", Dir::To, units({0x1FF4}), units({0x03C9, 0x0345, 0x0301})},
    Case{"to_two_marks", Dir::To, units({0x01DF}), units({0x0061, 0x0308, 0x0304})},
    Case{"to_cyrillic_base_taken_down", Dir::To, units({0x04DA}), units({0x018F, 0x0308})},
    Case{"to_cyrillic_extra_row", Dir::To, units({0x04D4}), units({0x00C6})},
    Case{"to_breve_dot", Dir::To, units({0x0310}), units({0x0306, 0x0307})},
    Case{"to_tibetan_reversed", Dir::To, units({0x0F73}), units({0x0F72, 0x0F71})},
    Case{"to_tibetan_extra_row", Dir::To, units({0x0F77}), units({0x0FB2, 0x0F80, 0x0F71})},
    Case{"to_mixed_text", Dir::To, units({'Z', 'o', 0x00EB, ';'}), units({'Z', 'o', 'e', 0x0308, ';'})},
    Case{"to_ascii", Dir::To, QStringLiteral("plain-name_1.txt"), QStringLiteral("plain-name_1.txt")},
    Case{"to_no_row", Dir::To,
         units({0xAC00, 0x212B, 0xF900, 0x01F8, 0x0400, 0x0A33, 0x1B06, 0xFB1D}),
         units({0xAC00, 0x212B, 0xF900, 0x01F8, 0x0400, 0x0A33, 0x1B06, 0xFB1D})},
    Case{"to_already_decomposed", Dir::To, units({0x0065, 0x0301}), units({0x0065, 0x0301})},
    Case{"to_surrogate_pair", Dir::To, units({0xD83D, 0xDE00}), units({0xD83D, 0xDE00})},
    Case{"to_empty", Dir::To, QString(), QString()},
    Case{"from_two_marks", Dir::From, units({0x0061, 0x0308, 0x0304}), units({0x01DF})},
    Case{"from_one_mark", Dir::From, units({0x0065, 0x0301}), units({0x00E9})},
    Case{"from_base_alone", Dir::From, units({0x0065}), units({0x0065})},
    Case{"from_longest_wins", Dir::From, units({0x0041, 0x030A, 0x0301}), units({0x01FA})},
    Case{"from_four_units", Dir::From, units({0x03B1, 0x0345, 0x0313, 0x0300}), units({0x1F82})},
    Case{"from_shorter_when_marks_run_out", Dir::From, units({0x03B1, 0x0345, 0x0313}), units({0x1F80})},
    Case{"from_unknown_mark_order", Dir::From, units({0x0061, 0x0304, 0x0308}), units({0x0101, 0x0308})},
    Case{"from_semicolon", Dir::From, QStringLiteral(";"), units({0x037E})},
    Case{"from_lone_acute", Dir::From, units({0x0301}), units({0x0341})},
    Case{"from_middle_dot", Dir::From, units({0x00B7}), units({0x0387})},
    Case{"from_iota", Dir::From, units({0x03B9}), units({0x1FBE})},
    Case{"from_base_at_end", Dir::From, units({'x', 0x0065}), units({'x', 0x0065})},
    Case{"from_surrogate_pair", Dir::From, units({0xD83D, 0xDE00}), units({0xD83D, 0xDE00})},
    Case{"from_empty", Dir::From, QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// 00C5 becomes 0041 030A and 0341 becomes 0301. Together they form the three units of 01FA, so two
// characters go in and one comes back.
TEST(Utf8MacFrom, OneUnitAndDecomposedPairRoundTrip)
{
    // A table character followed by a mark: the decomposed form recombines into the longer row.
    EXPECT_EQ(hex(utf8mac_from(utf8mac_to(units({0x00C5, 0x0341})))), hex(units({0x01FA})));
}

TEST(Utf8MacFrom, ReadsNothingPastTheEnd)
{
    // The units after the text's end would complete a longer row if they were read.
    static const char16_t buffer[] = {0x0061, 0x0308, 0x0304, 0x0301};
    for (int size = 1; size <= 2; ++size) {
        // fromRawData wraps the buffer without copying it, so the following units really do lie
        // behind the text. With size 2 the result must be 00E4; a read of the third unit would
        // give 01DF.
        const QString text = QString::fromRawData(reinterpret_cast<const QChar*>(buffer), size);
        const QString expected = size == 1 ? units({0x0061}) : units({0x00E4});
        EXPECT_EQ(hex(utf8mac_from(text)), hex(expected)) << size;
    }
}
}
