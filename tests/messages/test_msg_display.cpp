// What the views and exports show of the model: summaries with their attachment markers and
// event sentences, chat and handle names, the headings, and the attachment previews.
#include "MsgData.h"
#include "MsgDate21.h"

#include "data_path_util.h"

#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include "TestEnv.h"

namespace {
// 7 March 2013, 15:05 in Berlin (the tests' zone).
const int kMarch7At1505 = 384357900;
// Seconds since 2001-01-01 UTC: 4448 days make 384307200, and the remaining 50700 are 14:05 UTC,
// so 15:05 in Berlin. The day is padded to two digits but hour and minute are not, hence "3:5" for
// five past three.
const QString kTime = QStringLiteral("07 Mar 2013 3:5 PM");

// Without a contact name the handle is shown by its id, which the cases below rely on. Messages
// and chats hold pointers to handles, so callers keep the returned copy in a local that outlives
// its use.
_MsgHandle makeHandle(const QString& id, const QString& contact = QString())
{
    _MsgHandle h;
    h.id = id;
    h.contactName = contact;
    return h;
}
}

// ---- Summaries -------------------------------------------------------------------------------

TEST(Summary, MarksAttachmentsByMimeTypeInKeyOrder)
{
    // U+FFFC is the placeholder character for an embedded object. It vanishes from the summary,
    // and the markers follow the text, each after a blank: "look" plus a video gives "look
    // [VIDEO]". With no text left, that blank is trimmed.
    const struct {
        const char* name;
        QString text;
        QList<QPair<QString, QString>> attachments; // key, MIME type
        QString summary;
    } cases[] = {
        {"the leading blank is trimmed", QStringLiteral("\uFFFC"), {{"1", "image/jpeg"}}, "[IMAGE]"},
        {"letter case ignored", QStringLiteral("\uFFFC"), {{"1", "IMAGE/PNG"}}, "[IMAGE]"},
        {"video", QStringLiteral("look\uFFFC"), {{"1", "video/quicktime"}}, "look [VIDEO]"},
        {"audio", QString(), {{"1", "audio/amr"}}, "[AUDIO]"},
        {"vcard in capitals", QString(), {{"1", "TEXT/VCARD"}}, "[VCARD]"},
        {"x-vcard", QString(), {{"1", "text/x-vcard"}}, "[VCARD]"},
        {"vcard with a parameter is no vcard", QString(), {{"1", "text/x-vcard; charset=utf-8"}}, "[ATTA]"},
        {"no type", QString(), {{"1", ""}}, "[ATTA]"},
        {"other type", QString(), {{"1", "application/pdf"}}, "[ATTA]"},
        {"rowid keys by value", QStringLiteral("x"), {{"10", "audio/x-m4a"}, {"9", "image/gif"}}, "x [IMAGE] [AUDIO]"},
        {"inner line breaks stay", QStringLiteral("  one\ntwo \n"), {}, "one\ntwo"},
    };
    for (const auto& c : cases) {
        // Sized before the loop because the message stores pointers to the elements; a list
        // growing by appends could move them and leave those pointers dangling.
        QList<_MsgAttachment> attachments(c.attachments.size());
        _MsgMessage m;
        m.text = c.text;
        for (int i = 0; i < c.attachments.size(); ++i) {
            attachments[i].mime_type = c.attachments[i].second;
            // The keys are numbers held as strings. Keys "10" and "9" must come out as 9, then 10,
            // so the image precedes the audio; comparing them as text would put "10" first.
            m.attachments.insert(c.attachments[i].first, &attachments[i]);
        }
        EXPECT_EQ(m.summaryRawEmoji(), c.summary) << c.name;
    }
}

TEST(Summary, EventSentencesAreFilledInOnePass)
{
    _MsgHandle ann = makeHandle(QStringLiteral("+4930111"), QStringLiteral("Ann"));
    _MsgHandle bob = makeHandle(QStringLiteral("+4930222"));
    // Chained arg() calls would substitute again inside a name already inserted: the "%2" in this
    // contact name would turn into Bob's number.
    _MsgHandle tricky = makeHandle(QStringLiteral("+4930333"), QStringLiteral("%2 and %3"));
    // A null handle reads as "You" on either side of the sentence. For item type 4 the share
    // status picks the verb: 0 gives "started", 5 gives "stopped".
    const struct {
        const char* name;
        int itemType;
        _MsgHandle* handle;
        _MsgHandle* other;
        QString title;
        int shareStatus;
        QString summary;
    } cases[] = {
        {"member added", 1, &ann, &bob, {}, 0, "Ann Added +4930222 to the conversation.\n" + kTime},
        {"added by the owner", 1, nullptr, &ann, {}, 0, "You Added Ann to the conversation.\n" + kTime},
        {"a name holding placeholders stays literal", 1, &tricky, &bob, {}, 0,
         "%2 and %3 Added +4930222 to the conversation.\n" + kTime},
        {"group named", 2, nullptr, nullptr, QStringLiteral("Trip %1"), 0,
         "You named the conversation \"Trip %1\".\n" + kTime},
        {"member left", 3, &bob, nullptr, {}, 0, "+4930222 left the conversation.\n" + kTime},
        {"sharing started", 4, &ann, &bob, {}, 0, "Ann started sharing location with +4930222.\n" + kTime},
        {"sharing stopped", 4, &ann, nullptr, {}, 5, "Ann stopped sharing location with You.\n" + kTime},
        {"system notice", 7, &ann, &bob, {}, 0, "System Information.\n" + kTime},
    };
    for (const auto& c : cases) {
        _MsgMessage m;
        m.item_type = c.itemType;
        m.date = kMarch7At1505;
        m.handle = c.handle;
        m.otherHandle = c.other;
        m.group_title = c.title;
        m.share_status = c.shareStatus;
        // Ordinary text is set on every event, so the exact comparison also fails if an event's
        // summary lets the text through.
        m.text = QStringLiteral("  not shown  ");
        EXPECT_EQ(m.summaryRawEmoji(), c.summary) << c.name;
    }
}

TEST(Summary, ReplacesEmojiOnlyInTheSummary)
{
    _MsgMessage m;
    m.text = QStringLiteral("hi 😀 there");
    EXPECT_EQ(m.summaryRawEmoji(), "hi 😀 there");
    EXPECT_EQ(m.summary(), "hi [EMOJI] there");
}

// ---- Names and headings ----------------------------------------------------------------------

TEST(Names, HandleNameWithAndWithoutNumber)
{
    EXPECT_EQ(makeHandle("+123", "Ann").displayName(false), "Ann");
    EXPECT_EQ(makeHandle("+123", "Ann").displayName(true), "Ann (+123)");
    // With no contact name the id stands in for it, and asking for the number must not repeat it
    // as "+123 (+123)".
    EXPECT_EQ(makeHandle("+123").displayName(false), "+123");
    EXPECT_EQ(makeHandle("+123").displayName(true), "+123");
}

TEST(Names, ChatNameFromItsTitleOrItsHandlesInKeyOrder)
{
    _MsgHandle ann = makeHandle("+4930111", "Ann");
    _MsgHandle bob = makeHandle("+4930222");
    _MsgChat titled;
    titled.display_name = QStringLiteral("Family");
    titled.handles.insert("1", &ann);
    // A title wins over the handles, and even with numbers requested nothing is appended to it.
    EXPECT_EQ(titled.displayName(true), "Family");

    EXPECT_EQ(_MsgChat().displayName(false), "Unknown");

    // Null entries are skipped, yet the map is not empty, so the result is an empty string and not
    // the "Unknown" of a chat without handles.
    _MsgChat nulls;
    nulls.handles.insert("1", nullptr);
    nulls.handles.insert("2", nullptr);
    EXPECT_EQ(nulls.displayName(false), "");

    // Keys 9 and 10 are row ids: 9 first, whatever the hash's order in this run.
    _MsgChat group;
    group.handles.insert("10", &ann);
    group.handles.insert("9", &bob);
    // A null entry in last place must not leave a separator dangling after "Ann".
    group.handles.insert("11", nullptr);
    EXPECT_EQ(group.displayName(false), "+4930222, Ann");
    EXPECT_EQ(group.displayName(true), "+4930222, Ann (+4930111)");
}

TEST(Names, HeadingNamesTheSenderOnlyInAGroup)
{
    _MsgHandle ann = makeHandle("+4930111", "Ann");
    _MsgHandle bob = makeHandle("+4930222");
    _MsgChat single;
    single.handles.insert("1", &ann);
    _MsgChat group;
    group.handles.insert("1", &ann);
    group.handles.insert("2", &bob);

    _MsgMessage m;
    // With neither chat nor handle the heading falls back to a lower-case "unknown", unlike the
    // chat name's "Unknown".
    EXPECT_EQ(m.contactInfo(), "unknown");
    m.chat = &single;
    m.handle = &ann;
    EXPECT_EQ(m.contactInfo(), "Ann (+4930111)");
    m.chat = &group;
    // The chat's name carries the numbers, while the sender in the closing parentheses is given by
    // name alone. In the single chat above, the sender would only repeat the heading.
    EXPECT_EQ(m.contactInfo(), "Ann (+4930111), +4930222 (Ann)");
    m.handle = nullptr;
    EXPECT_EQ(m.contactInfo(), "Ann (+4930111), +4930222");
}

// ---- Previews --------------------------------------------------------------------------------

class Thumbnail : public ::testing::Test {
protected:
    QString dir = testenv::freshDir(QStringLiteral("thumbs"));

    // The explicit format decides the bytes written, whatever suffix the name has, which lets a
    // test store a PNG as ".jpg". The check is an EXPECT because ASSERT macros need a function
    // returning void.
    QString writeImage(const QString& name, int width, int height, const char* format)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
};

TEST_F(Thumbnail, ScalesJpegAndPngToAtMost120PixelsInTheUserCache)
{
    // The longer side becomes 120 and the other keeps the proportion: 300x100 gives 120x40, and
    // 50x200 gives 30x120. The magic bytes show that the preview's format follows the image's
    // content, not its suffix.
    const struct {
        const char* name;
        int width, height;
        const char* format;
        int thumbWidth, thumbHeight;
        QByteArray magic;
    } cases[] = {
        {"wide.jpg", 300, 100, "JPEG", 120, 40, QByteArray("\xFF\xD8", 2)},
        {"tall.png", 100, 300, "PNG", 40, 120, QByteArray("\x89PNG")},
        {"square.png", 30, 30, "PNG", 120, 120, QByteArray("\x89PNG")}, // small ones grow
        {"named-like-a-jpeg.jpg", 50, 200, "PNG", 30, 120, QByteArray("\x89PNG")},
    };
    for (const auto& c : cases) {
        _MsgAttachment a;
        a.localPath = writeImage(QString::fromLatin1(c.name), c.width, c.height, c.format);
        const QString path = a.thumbnail();
        // The name depends on the source's path alone, so changed content under the same path maps
        // to the same preview.
        EXPECT_EQ(path, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/thumbnails/"
                            + g_pathHash(a.localPath) + ".thumb");
        QImage thumb(path);
        ASSERT_FALSE(thumb.isNull()) << c.name;
        EXPECT_EQ(thumb.size(), QSize(c.thumbWidth, c.thumbHeight)) << c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(c.magic.size()) == c.magic) << c.name;
    }
}

TEST_F(Thumbnail, AnExistingPreviewIsUsedAsFound)
{
    _MsgAttachment a;
    a.localPath = writeImage("photo.png", 240, 120, "PNG");
    const QString path = a.thumbnail();
    ASSERT_EQ(QImage(path).size(), QSize(120, 60));
    // The source is replaced by an upright picture under the same path. A preview made anew would
    // measure 60x120, so the 120x60 below proves that the old one was kept.
    writeImage("photo.png", 120, 240, "PNG");
    EXPECT_EQ(a.thumbnail(), path);
    EXPECT_EQ(QImage(path).size(), QSize(120, 60));
}

TEST_F(Thumbnail, OtherFilesGetNoPreviewButTheSamePath)
{
    _MsgAttachment a;
    // BMP bytes under a GIF name: neither is JPEG or PNG, so a path is returned but no file is
    // written there.
    a.localPath = writeImage("anim.gif", 50, 50, "BMP");
    const QString first = a.thumbnail();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(a.thumbnail(), first);
    _MsgAttachment missing;
    missing.localPath = dir + "/nothing-here.jpg";
    EXPECT_FALSE(QFileInfo::exists(missing.thumbnail()));
    // No stray files (the atomic writer's temporaries) are left in the cache folder.
    const QStringList left = QFileInfo(first).dir().entryList(QDir::Files);
    // The whole cache folder is listed, so previews from other tests may appear too; they pass
    // because they carry the same suffix.
    for (const QString& name : left)
        EXPECT_TRUE(name.endsWith(".thumb")) << name.toStdString();
}
