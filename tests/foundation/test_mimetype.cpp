// MIME type and extension look-ups over their built-in table.
#include "mimetype.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {
// The whole table, in its order.
struct Pair {
    const char* mt;
    const char* ext;
};

// No type and no extension occurs twice. The test below relies on that: a second type for "jpg",
// say, would make one of the two directions fail for its row.
const Pair kTable[] = {
    {"image/bmp", "bmp"},   {"image/gif", "gif"},    {"image/jpeg", "jpg"},       {"image/png", "png"},
    {"image/tiff", "tif"},  {"image/vnd.wap.wbmp", "wbmp"}, {"image/webp", "webp"}, {"audio/mpeg", "mp3"},
    {"audio/aac", "aac"},   {"audio/x-wav", "wav"},  {"video/3gpp", "3gp"},       {"video/x-flv", "flv"},
    {"video/quicktime", "mov"}, {"video/mp4", "mp4"}, {"video/webm", "webm"},
};
}

TEST(MimeTypeTest, EveryRowMapsBothWays)
{
    // Run first and twice: the first call builds the table, later ones must find it intact.
    for (int round = 0; round < 2; ++round) {
        for (const Pair& p : kTable) {
            const QString mt = QString::fromLatin1(p.mt);
            const QString ext = QString::fromLatin1(p.ext);
            EXPECT_EQ(mimetype2ext(mt), ext) << p.mt;
            EXPECT_EQ(ext2mimetype(ext, QString()), mt) << p.ext;
            // Builds the prefix from the row itself: "image/png" is cut at the slash to "image",
            // and the slash is put back, giving "image/".
            EXPECT_EQ(ext2mimetype(ext, mt.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/')), mt) << p.ext;
        }
    }
}

// An empty `expected` stands for no match.
struct ExtCase {
    const char* ext;
    const char* prefix;
    const char* expected;
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in the namespace of
// ExtCase. Without it a failing case is printed as raw bytes.
void PrintTo(const ExtCase& c, std::ostream* os)
{
    *os << c.ext << " with prefix \"" << c.prefix << '"';
}

class Ext2MimeType : public ::testing::TestWithParam<ExtCase> {};

TEST_P(Ext2MimeType, FindsTheTypeOfAnExtension)
{
    const ExtCase& c = GetParam();
    EXPECT_EQ(ext2mimetype(QString::fromLatin1(c.ext), QString::fromLatin1(c.prefix)), QString::fromLatin1(c.expected));
}

// The prefix acts as a pattern, the extension does not. "VIDEO/" matches regardless of case, "_"
// in "i_age/" stands for one character and "%" in "%png" for any run of them, while "PNG" and
// ".png" find nothing. Quotes in the input are plain characters of the extension.
INSTANTIATE_TEST_SUITE_P(Cases, Ext2MimeType,
                         ::testing::Values(ExtCase{"mp4", "", "video/mp4"}, ExtCase{"mp3", "", "audio/mpeg"},
                                           ExtCase{"mp4", "video/", "video/mp4"}, ExtCase{"mp4", "VIDEO/", "video/mp4"},
                                           ExtCase{"mp4", "audio", ""}, ExtCase{"png", "audio", ""},
                                           ExtCase{"png", "image", "image/png"}, ExtCase{"png", "i_age/", "image/png"},
                                           ExtCase{"png", "%png", "image/png"}, ExtCase{"PNG", "", ""},
                                           ExtCase{"qt", "", ""}, ExtCase{".png", "", ""}, ExtCase{"", "", ""},
                                           ExtCase{"png' OR '1'='1", "", ""}));

TEST(MimeTypeTest, UnknownOrDifferentlyCasedTypesGiveNothing)
{
    // The type is compared whole and with its case, so the beginning "image/jpe" does not find
    // "image/jpeg".
    for (const char* type : {"IMAGE/JPEG", "text/plain", "image/", "image/jpe", "", "image/jpeg' OR '1'='1"})
        EXPECT_EQ(mimetype2ext(QString::fromLatin1(type)), QString()) << type;
}
