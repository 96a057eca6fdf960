/*
 * Runs g_htmlEncode, rx_replace and emoji_replace over tables of named cases, each of which gtest
 * turns into a test of its own. Inputs that a string literal cannot hold well, such as unpaired
 * surrogates, are put together unit by unit, and emoji results are compared as hex so that a
 * failure shows the exact units. Where a callback takes a context pointer, the tests point it at a
 * local QStringList, which then shows what was passed on and in which order.
 */
#include "textutil.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <initializer_list>

namespace {
// Takes raw UTF-16 code units without checking them, so a text may hold half a surrogate pair. A
// character above FFFF has to be given as its two units.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (const char16_t u : list)
        s += QChar(u);
    return s;
}

// Unpadded lower-case hex with a space between units: 'a' followed by E415 gives "61 e415". An
// empty text gives an empty string.
QString hex(const QString& s)
{
    QStringList out;
    for (const QChar c : s)
        out << QString::number(c.unicode(), 16);
    return out.join(QLatin1Char(' '));
}

struct Case {
    const char* name;
    QString input;
    QString expected;
};

// gtest finds this overload through the argument's namespace and prints the name in failure
// messages instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// --- g_htmlEncode

class HtmlEncode : public ::testing::TestWithParam<Case> {};

TEST_P(HtmlEncode, Encodes)
{
    EXPECT_EQ(g_htmlEncode(GetParam().input), GetParam().expected);
}

// The lambda at the end makes the case name part of the test name, so names must be unique within
// the table and use only letters, digits and underscores. The CR cases fix that a CR goes only
// together with an LF right behind it: in "a\r\r\nb" the first CR stays and the next two units
// become one <br/>.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlEncode, ::testing::Values(
    Case{"markup_and_crlf", QStringLiteral("a<b & c>\r\nd"), QStringLiteral("a&lt;b &amp; c&gt;<br/>d")},
    Case{"entity_not_decoded_first", QStringLiteral("&lt;"), QStringLiteral("&amp;lt;")},
    Case{"quotes_stay", QStringLiteral("\"x\" 'y'"), QStringLiteral("\"x\" 'y'")},
    Case{"lone_cr_stays", QStringLiteral("a\rb"), QStringLiteral("a\rb")},
    Case{"trailing_cr_stays", QStringLiteral("a\r"), QStringLiteral("a\r")},
    Case{"cr_before_crlf", QStringLiteral("a\r\r\nb"), QStringLiteral("a\r<br/>b")},
    Case{"lf_cr", QStringLiteral("a\n\rb"), QStringLiteral("a<br/>\rb")},
    Case{"line_breaks_at_both_ends", QStringLiteral("\nx\r\n"), QStringLiteral("<br/>x<br/>")},
    Case{"empty", QString(), QString()},
    Case{"lone_surrogate_does_not_stop_encoding", units({0xD83D, '\n', '<'}), units({0xD83D}) + "<br/>&lt;"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- rx_replace

QString bracket(const QRegularExpressionMatch& m)
{
    // captured(0) is the whole match, so an empty match leaves a visible "[]" in the result.
    return QLatin1Char('[') + m.captured(0) + QLatin1Char(']');
}

struct RxCase {
    const char* name;
    const char* pattern;
    QString input;
    QString expected;
};

void PrintTo(const RxCase& c, std::ostream* os)
{
    *os << c.name;
}

class RxReplace : public ::testing::TestWithParam<RxCase> {};

TEST_P(RxReplace, ReplacesEveryMatch)
{
    const QRegularExpression rx(QString::fromLatin1(GetParam().pattern));
    // An invalid expression matches nothing, so without this check a mistyped pattern could pass
    // as a case that expects no change.
    ASSERT_TRUE(rx.isValid());
    EXPECT_EQ(rx_replace(GetParam().input, rx, bracket), GetParam().expected);
}

// An empty match must not stop the scan: "x*" on "ab" matches emptily at 0, 1 and 2, and the units
// between are copied, giving "[]a[]b[]". With "a*" on "baa" the match at 1 takes both letters, and
// one more empty match follows at the end of the text.
INSTANTIATE_TEST_SUITE_P(Cases, RxReplace, ::testing::Values(
    RxCase{"no_match", "\\d", QStringLiteral("abc"), QStringLiteral("abc")},
    RxCase{"matches_at_start_and_end", "\\d", QStringLiteral("1ab2"), QStringLiteral("[1]ab[2]")},
    RxCase{"adjacent_matches", "\\d", QStringLiteral("12"), QStringLiteral("[1][2]")},
    RxCase{"whole_text", "abc", QStringLiteral("abc"), QStringLiteral("[abc]")},
    RxCase{"caret_anchors_at_text_start", "^a", QStringLiteral("aaa"), QStringLiteral("[a]aa")},
    RxCase{"empty_text", "\\d", QString(), QString()},
    RxCase{"empty_matches_step_one_unit", "x*", QStringLiteral("ab"), QStringLiteral("[]a[]b[]")},
    RxCase{"empty_and_real_matches", "a*", QStringLiteral("baa"), QStringLiteral("[]b[aa][]")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RxReplaceContext, PassesContextAndMatchUnchanged)
{
    QStringList seen;
    const RxReplaceCallback cb = [](void* context, const QRegularExpressionMatch& m) {
        // The context arrives as a void pointer, so this cast must name the type of the object
        // whose address is passed to rx_replace below.
        static_cast<QStringList*>(context)->append(m.captured(2));
        return m.captured(1).toUpper();
    };
    const QString out = rx_replace(QStringLiteral("a=1, b=2"), QRegularExpression(QStringLiteral("(\\w)=(\\d)")), cb, &seen);
    // Only "a=1" and "b=2" are matches; the ", " between them lies outside and is copied as it is.
    EXPECT_EQ(out, QStringLiteral("A, B"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("1"), QStringLiteral("2")}));
}

// --- emoji_replace

// Records every code it is given and writes it back in angle brackets.
QString recordCode(void* context, const QString& code)
{
    static_cast<QStringList*>(context)->append(code);
    return QLatin1Char('<') + code + QLatin1Char('>');
}

class EmojiReplace : public ::testing::TestWithParam<Case> {};

TEST_P(EmojiReplace, ReplacesEmoji)
{
    QStringList codes;
    const QString out = emoji_replace(GetParam().input, recordCode, &codes);
    EXPECT_EQ(hex(out), hex(GetParam().expected));
}

// Expected codes follow the surrogate formula, in hex 10000 + (first - D800) * 400 + (second -
// DC00). D83D DE00 gives 1F400 + 200 = 1F600. The same sum is expected when the second unit is not
// a low surrogate: D83D with a newline gives 1F400 + A - DC00 = 1180A. Private-use units count
// from E000 up to and including E537.
INSTANTIATE_TEST_SUITE_P(Cases, EmojiReplace, ::testing::Values(
    Case{"private_use", units({'a', 0xE415, 'b'}), QStringLiteral("a<E415>b")},
    Case{"private_use_bounds", units({0xDFFF, 0xE000, 0xE537, 0xE538}), units({0xDFFF}) + "<E000><E537>" + units({0xE538})},
    Case{"symbol", units({0x203C}), QStringLiteral("<203C>")},
    Case{"pair_d83d", units({0xD83D, 0xDE00}), QStringLiteral("<1F600>")},
    Case{"pair_d83c", units({0xD83C, 0xDF00}), QStringLiteral("<1F300>")},
    Case{"other_high_surrogate", units({0xD83E, 0xDDD0}), units({0xD83E, 0xDDD0})},
    Case{"copyright_sign", units({0x00A9}), units({0x00A9})},
    Case{"newline_taken_as_second_unit", units({0xD83D, '\n', 'x'}), QStringLiteral("<1180A>x")},
    Case{"two_high_surrogates_pair_up", units({0xD83D, 0xD83D, 0xDE00}), QStringLiteral("<1F03D>") + units({0xDE00})},
    Case{"high_surrogate_at_end", units({'x', 0xD83D}), units({'x', 0xD83D})},
    Case{"lone_low_surrogate", units({0xDE00, 0x2714}), units({0xDE00}) + "<2714>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmojiReplaceCallback, TextWithoutEmojiIsNeverPassedOn)
{
    QStringList codes;
    // 2713 lies directly below the symbol 2714, so this text also fails if the match is one too
    // wide.
    const QString text = QStringLiteral("plain text, caf\u00E9 \u00A9 \u2713");
    EXPECT_EQ(emoji_replace(text, recordCode, &codes), text);
    EXPECT_TRUE(codes.isEmpty());
}

TEST(EmojiReplaceCallback, SummaryReplacement)
{
    const EmojiReplaceCallback cb = [](void*, const QString&) { return QStringLiteral("[EMOJI]"); };
    // Three units give two replacements, because the surrogate pair counts as one emoji.
    EXPECT_EQ(emoji_replace(QStringLiteral("hi") + units({0xD83D, 0xDE00, 0x2714}), cb, nullptr),
              QStringLiteral("hi[EMOJI][EMOJI]"));
}

TEST(EmojiReplaceCallback, EverySymbolIsPassedOnAndItsNeighboursAreNot)
{
    const QList<char16_t> symbols = {
        0x203C, 0x2049, 0x2139, 0x2194, 0x2195, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x23EB, 0x23EC,
        0x23F0, 0x23F3, 0x24C2, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25FD, 0x25FE, 0x2611, 0x267B,
        0x2693, 0x26AA, 0x26AB, 0x26C5, 0x26D4, 0x2705, 0x2709, 0x270F, 0x2712, 0x2714, 0x2744,
        0x2747, 0x274E, 0x2795, 0x2796, 0x2797, 0x27B0, 0x2934, 0x2935, 0x2B1B, 0x2B1C, 0x3030,
    };
    for (const char16_t s : symbols) {
        QStringList codes;
        emoji_replace(units({s}), recordCode, &codes);
        // Codes are passed on in upper-case hex without a prefix, while QString::number writes
        // lower case.
        EXPECT_EQ(codes, QStringList{QString::number(s, 16).toUpper()}) << std::hex << int(s);
        for (const char16_t near : {char16_t(s - 1), char16_t(s + 1)}) {
            // Some symbols stand side by side: for 2194 only 2193 is checked here, since 2195 is
            // itself in the list.
            if (symbols.contains(near))
                continue;
            codes.clear();
            emoji_replace(units({near}), recordCode, &codes);
            EXPECT_TRUE(codes.isEmpty()) << std::hex << int(near);
        }
    }
}

TEST(EmojiReplaceCallback, PairPassRunsOnTheFirstPassResult)
{
    // The first pass's replacement brings in a pair, which the second pass then sees.
    const EmojiReplaceCallback cb = [](void* context, const QString& code) {
        static_cast<QStringList*>(context)->append(code);
        return code == QLatin1String("E415") ? QString::fromUcs4(U"\U0001F600") : QStringLiteral("*");
    };
    QStringList codes;
    EXPECT_EQ(emoji_replace(units({0xE415}), cb, &codes), QStringLiteral("*"));
    // The order of the codes shows the two passes: E415 is handled first, and the 1F600 that
    // replaced it is then reported as a code of its own.
    EXPECT_EQ(codes, QStringList({QStringLiteral("E415"), QStringLiteral("1F600")}));
}
}
