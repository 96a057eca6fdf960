// The portable path helpers: both file-name encodings against known forms and back, and the
// copy and removal of trees, which must never reach through a link out of the tree.
#include "pathutil.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, so a test can build a tree by naming its files alone.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, just like an empty file. The tests therefore
// compare with content that has at least one byte.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST(PathUtilEncoding, KnownFormsAndTheirInverse)
{
    // `general` escapes with upper-case hex and also encodes non-ASCII characters as UTF-8 bytes;
    // `light` uses lower-case hex and leaves them alone. A reserved device name is escaped
    // character by character, so "con" becomes 63, 6F, 6E, but "LPT2" and "COM10" pass unchanged.
    // The percent sign is itself escaped to "%25", otherwise decoding would be ambiguous.
    struct Case {
        QString name, general, light;
    } cases[] = {
        {"con", "%63%6F%6E", "%63%6f%6e"},
        {"NUL", "%4E%55%4C", "%4e%55%4c"},
        {"clock$", "%63%6C%6F%63%6B%24", "%63%6c%6f%63%6b%24"},
        {"LPT2", "LPT2", "LPT2"},
        {"COM10", "COM10", "COM10"},
        {"a/b?.txt", "a%2Fb%3F.txt", "a%2fb%3f.txt"},
        {"100%", "100%25", "100%25"},
        {"\u00e9", "%C3%A9", "\u00e9"},
        {"x:y*z\"<>|\\", "x%3Ay%2Az%22%3C%3E%7C%5C", "x%3ay%2az%22%3c%3e%7c%5c"},
        {"tab\there\n", "tab%09here%0A", "tab%09here%0a"},
        {" `~!@#$^&()-=_+[]{};',.", " `~!@#$^&()-=_+[]{};',.", " `~!@#$^&()-=_+[]{};',."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(pathutil::encodeFileName(c.name), c.general);
        EXPECT_EQ(pathutil::decodeFileName(c.general), c.name);
        EXPECT_EQ(pathutil::encodeFileNameWin(c.name), c.light);
        EXPECT_EQ(pathutil::decodeFileNameWin(c.light), c.name);
    }
    // The two decoders treat an encoded zero byte differently: this one drops it and goes on, so
    // "%41%00b" gives "Ab", while the other stops there and "ab%00cd" gives "ab".
    EXPECT_EQ(pathutil::decodeFileNameWin("%41%00b"), QStringLiteral("Ab"));
    EXPECT_EQ(pathutil::decodeFileName("ab%00cd"), QStringLiteral("ab"));
}

TEST(PathUtilCopy, CopiesTreesKeepsExistingFilesAndSkipsFolderLinks)
{
    const QString src = testenv::freshDir("cpr-src");
    const QString dst = testenv::freshDir("cpr-dst");
    const QString outside = testenv::freshDir("cpr-outside");
    writeFile(outside + "/secret.txt", "outside");
    writeFile(src + "/tree/a.txt", "a");
    writeFile(src + "/tree/sub/b.txt", "b");
    writeFile(src + "/tree/.hidden", "h");
    QDir().mkpath(src + "/tree/empty");
    // This link leads out of the tree. Following it would bring secret.txt into the copy.
    ASSERT_TRUE(QFile::link(outside, src + "/tree/sub/out"));
    writeFile(dst + "/tree/a.txt", "already there");

    QString error;
    // The source folder's own name is kept below the target, so the files arrive in dst/tree and
    // not directly in dst.
    EXPECT_TRUE(pathutil::cpr(src + "/tree", QDir(dst), &error));
    EXPECT_EQ(readFile(dst + "/tree/a.txt"), QByteArray("already there"));
    EXPECT_EQ(readFile(dst + "/tree/sub/b.txt"), QByteArray("b"));
    // Hidden files, empty folders and links to folders are left out without making the call fail.
    EXPECT_FALSE(QFileInfo::exists(dst + "/tree/.hidden"));
    EXPECT_FALSE(QFileInfo::exists(dst + "/tree/empty"));
    EXPECT_FALSE(QFileInfo::exists(dst + "/tree/sub/out"));

    // A single file into a folder that does not exist yet.
    EXPECT_TRUE(pathutil::cpr(src + "/tree/a.txt", QDir(dst + "/new/folder")));
    EXPECT_EQ(readFile(dst + "/new/folder/a.txt"), QByteArray("a"));
    // Neither file nor folder: nothing to do.
    EXPECT_TRUE(pathutil::cpr(src + "/missing", QDir(dst)));
}

TEST(PathUtilCopy, WritesNothingThroughALinkBelowTheTarget)
{
    const QString src = testenv::freshDir("cpr-link-src");
    const QString dst = testenv::freshDir("cpr-link-dst");
    const QString outside = testenv::freshDir("cpr-link-outside");
    writeFile(src + "/tree/sub/b.txt", "b");
    writeFile(src + "/tree/c.txt", "c");
    QDir().mkpath(dst + "/tree");
    ASSERT_TRUE(QFile::link(outside, dst + "/tree/sub"));
    // A link whose target is gone: writing to it would create the file outside.
    ASSERT_TRUE(QFile::link(outside + "/c.txt", dst + "/tree/c.txt"));

    // The call still reports success, although both files were skipped: b.txt would have gone
    // through the folder link and c.txt through the dangling one. The links themselves stay as
    // they were.
    EXPECT_TRUE(pathutil::cpr(src + "/tree", QDir(dst)));
    EXPECT_EQ(testenv::entries(outside), QStringList());
    EXPECT_TRUE(QFileInfo(dst + "/tree/sub").isSymLink());
    EXPECT_TRUE(QFileInfo(dst + "/tree/c.txt").isSymLink());
}

TEST(PathUtilCopy, ATargetInsideTheSourceIsNotCopiedIntoItself)
{
    const QString src = testenv::freshDir("cpr-inside");
    writeFile(src + "/tree/a.txt", "a");
    writeFile(src + "/tree/sub/b.txt", "b");
    // The target lies in a folder that the walk also visits. If the walk picked up the fresh
    // copies, it would nest them again and again; the checks below want exactly one level, with no
    // "copies" folder inside the copied "sub".
    EXPECT_TRUE(pathutil::cpr(src + "/tree", QDir(src + "/tree/sub/copies")));
    EXPECT_EQ(testenv::entries(src + "/tree/sub/copies"), QStringList({"tree"}));
    EXPECT_EQ(testenv::entries(src + "/tree/sub/copies/tree"), QStringList({"a.txt", "sub"}));
    EXPECT_EQ(testenv::entries(src + "/tree/sub/copies/tree/sub"), QStringList({"b.txt"}));
}

TEST(PathUtilCopy, TellsEachFileBeforeItsCopy)
{
    const QString src = testenv::freshDir("cpr-seen-src");
    const QString dst = testenv::freshDir("cpr-seen-dst");
    writeFile(src + "/tree/a.txt", "a");
    writeFile(src + "/tree/sub/b.txt", "b");
    writeFile(src + "/tree/.hidden", "h");
    writeFile(dst + "/tree/a.txt", "kept");

    // a.txt is told although the target already has it and keeps its own version, so being told
    // does not mean being written. The hidden file is not told.
    QStringList seen;
    EXPECT_TRUE(pathutil::cpr(src + "/tree", QDir(dst), nullptr, [&](const QFileInfo& file) {
        // Told before the copy: the new file is not there yet.
        if (file.fileName() == "b.txt") {
            EXPECT_FALSE(QFileInfo::exists(dst + "/tree/sub/b.txt"));
        }
        seen.append(QDir(src).relativeFilePath(file.absoluteFilePath()));
    }));
    // Sorted so that the check does not depend on the order in which the folders are walked.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"tree/a.txt", "tree/sub/b.txt"}));
}

TEST(PathUtilCopy, ReportsTheFailingCopy)
{
    const QString src = testenv::freshDir("cpr-fail-src");
    const QString dst = testenv::freshDir("cpr-fail-dst");
    writeFile(src + "/f.txt", "x");
    // The destination's folder is a file, so nothing can be created in it.
    writeFile(dst + "/blocked", "file");
    QString error;
    // Unlike a skipped file or an absent source, a copy that was tried and failed gives false and
    // fills in the error text.
    EXPECT_FALSE(pathutil::cpr(src + "/f.txt", QDir(dst + "/blocked"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PathUtilRemove, RemovesTheTreeButNotWhatLinksPointTo)
{
    const QString root = testenv::freshDir("rmpath");
    const QString outside = testenv::freshDir("rmpath-outside");
    writeFile(outside + "/keep.txt", "k");
    writeFile(root + "/t/sub/x.txt", "x");
    ASSERT_TRUE(QFile::link(outside, root + "/t/sub/link"));
    // The link is removed as an entry of the tree, and the file behind it must survive.
    pathutil::rmpath(root + "/t");
    EXPECT_FALSE(QFileInfo::exists(root + "/t"));
    EXPECT_EQ(readFile(outside + "/keep.txt"), QByteArray("k"));
    // Removing a path that does not exist is allowed and does nothing.
    pathutil::rmpath(root + "/never-was");
}
