// The data folder, its redirect file and the file helpers beside them.
#include "data_path_util.h"
#include "platform.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>

namespace {
// Spelled out here rather than asked of the code under test, so a changed folder name makes these
// tests fail. It names the data folder and, with ".redirect" appended, the redirect file beside
// it.
const QString kProduct = QStringLiteral("5E2F0C7D4B9A13E6F8D2C05A7B3E9F1D");

// Creates missing parent folders first, so callers can name deep paths directly. Opening with
// WriteOnly empties an existing file, which lets one test rewrite the same redirect file. A failed
// ASSERT_TRUE marks the test as failed but returns only from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString appSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The data folder is chosen once per process, so each of these runs in a fresh process of
// its own (the "threadsafe" death-test style re-executes the test binary) and reports its
// verdict through the exit code.
class DataFolderChoice : public ::testing::Test {
protected:
    // GoogleTest restores its flags after each test, so the style is set again before every test
    // of this fixture and does not spread to the other death test below.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
}

TEST_F(DataFolderChoice, DefaultBaseFolderInTheApplicationSupportFolder)
{
    // A failed EXPECT_ inside the child process would not reach the parent's result, so the checks
    // are folded into one bool and travel back as exit code 0 or 1.
    EXPECT_EXIT(
        {
            const QString expected = appSupport() + "/LarkSpindle/" + kProduct;
            const bool ok = g_dataSaveDir().absolutePath() == expected && QFileInfo(expected).isDir()
                && g_localDbDir().absolutePath() == expected + "/local_databases"
                && QFileInfo(expected + "/local_databases").isDir();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The order of calls matters. The first g_setDataSaveDirLink() runs while the LarkSpindle folder
// is still absent, the second once it exists. The first g_dataSaveDir() then fixes the choice, so
// the later link to "third" must not move it.
TEST_F(DataFolderChoice, RedirectNamingAnExistingFolderMovesTheDataAndIsReadOnce)
{
    EXPECT_EXIT(
        {
            const QString other = testenv::freshDir("elsewhere");
            g_setDataSaveDirLink(other); // no folder is made for the redirect file
            const bool noFileWithoutFolder = !QFileInfo::exists(appSupport() + "/LarkSpindle/" + kProduct + ".redirect");
            QDir().mkpath(appSupport() + "/LarkSpindle");
            g_setDataSaveDirLink(other);
            const bool first = g_dataSaveDirLink() == other && g_dataSaveDir().absolutePath() == other + "/" + kProduct;
            g_setDataSaveDirLink(testenv::freshDir("third"));
            const bool kept = g_dataSaveDir().absolutePath() == other + "/" + kProduct;
            std::exit(noFileWithoutFolder && first && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// g_dataSaveDirLink() reads the file afresh on each call, so one process can try several contents.
// g_dataSaveDir() is asked only at the end, because its first answer stays for the whole process.
// In the NUL case the text ends at the zero byte and "junk" is dropped; the explicit length 5 is
// what gets that byte into the array at all.
TEST_F(DataFolderChoice, RedirectWithTrailingLineBreakOrMissingFolderIsIgnored)
{
    EXPECT_EXIT(
        {
            const QString other = testenv::freshDir("elsewhere");
            const QString redirect = appSupport() + "/LarkSpindle/" + kProduct + ".redirect";
            writeFile(redirect, other.toUtf8() + "\n");
            const bool lineBreak = g_dataSaveDirLink().isEmpty();
            writeFile(redirect, (other + "/missing").toUtf8());
            const bool missing = g_dataSaveDirLink().isEmpty();
            writeFile(redirect, other.toUtf8() + QByteArray("\0junk", 5));
            const bool nul = g_dataSaveDirLink() == other;
            writeFile(redirect, (other + "/missing").toUtf8());
            const bool fallback = g_dataSaveDir().absolutePath() == appSupport() + "/LarkSpindle/" + kProduct;
            std::exit(lineBreak && missing && nul && fallback ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DelDirCascade, RemovesTreeKeepsHiddenAndNeverFollowsLinks)
{
    const QString root = testenv::freshDir("cascade");
    const QString outside = testenv::freshDir("outside");
    writeFile(outside + "/precious.txt", "keep me");
    writeFile(root + "/tree/a.txt", "a");
    writeFile(root + "/tree/sub/b.txt", "b");
    writeFile(root + "/tree/sub/deeper/c.txt", "c");
    // If this link were followed, precious.txt would be deleted along with the tree.
    ASSERT_TRUE(QFile::link(outside, root + "/tree/sub/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", root + "/tree/file-link"));
    // QFileInfo::exists() is false for a dangling link, so a delete that relied on it would leave
    // the link behind, and with it the folder.
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/tree/dangling"));

    g_delDirCascade(root + "/tree");
    EXPECT_FALSE(QFileInfo::exists(root + "/tree"));
    EXPECT_TRUE(QFileInfo(outside + "/precious.txt").isFile());

    // A hidden entry is spared, and so the folder that holds it has to stay, while its visible
    // neighbour goes.
    writeFile(root + "/hidden/.keep", "x");
    writeFile(root + "/hidden/visible", "x");
    g_delDirCascade(root + "/hidden");
    EXPECT_TRUE(QFileInfo::exists(root + "/hidden/.keep"));
    EXPECT_FALSE(QFileInfo::exists(root + "/hidden/visible"));

    // A link given as the folder itself goes, its target stays.
    ASSERT_TRUE(QFile::link(outside, root + "/top-link"));
    g_delDirCascade(root + "/top-link");
    // isSymLink() looks at the link itself, whereas exists() would answer for its target.
    EXPECT_FALSE(QFileInfo(root + "/top-link").isSymLink());
    EXPECT_TRUE(QFileInfo(outside + "/precious.txt").isFile());

    // A missing folder must simply be accepted; returning from the call is the whole check.
    g_delDirCascade(root + "/does-not-exist");
}

// The number goes in front of the suffix and counts up until a name is free. In a.b.c the stem
// ends at the first dot and the suffix starts after the last, which gives a(1).c.
TEST(GetValidFilePath, NumbersTheFirstFreeName)
{
    struct Case {
        QString name;
        QStringList existing;
        QString expected;
    } cases[] = {
        {"free.txt", {}, "free.txt"},
        {"a.txt", {"a.txt"}, "a(1).txt"},
        {"a.txt", {"a.txt", "a(1).txt", "a(2).txt"}, "a(3).txt"},
        {"a.b.c", {"a.b.c"}, "a(1).c"},
        {"noext", {"noext"}, "noext(1)"},
    };
    for (const Case& c : cases) {
        // The count keeps the two a.txt cases apart: their folders are valid/a.txt1 and
        // valid/a.txt3.
        const QString caseDir = testenv::freshDir("valid/" + c.name + QString::number(c.existing.size()));
        for (const QString& e : c.existing)
            writeFile(caseDir + "/" + e, "x");
        EXPECT_EQ(g_getValidFilePath(caseDir + "/" + c.name), caseDir + "/" + c.expected) << c.name.toStdString();
    }
}

TEST(TextOfNames, FormatFileNameAndHashes)
{
    // Forbidden characters and the tab vanish without a replacement and the outer spaces go, but
    // single spaces between words stay.
    EXPECT_EQ(g_formatFileName("  a/b:c d\t* \"x\" <y>|?\\ "), QStringLiteral("abc d x y"));
    EXPECT_EQ(g_formatFileName("\n\r"), QString());
    EXPECT_EQ(g_pathHash(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // UTF-8 of the text, not Latin-1 or UTF-16: md5 of the bytes C3 A9.
    EXPECT_EQ(g_md5(QStringLiteral("\u00e9")), g_md5(QByteArray("\xc3\xa9"), false));
    EXPECT_EQ(g_md5(QByteArray("abc"), false), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // The flag changes only the layout: the same 32 hex digits, grouped 8-4-4-4-12.
    EXPECT_EQ(g_md5(QByteArray("abc"), true), QStringLiteral("90015098-3cd2-4fb0-d696-3f7d28e17f72"));
}

TEST(SystemOpener, PassesThePathAsOneArgument)
{
    QStringList opened;
    // Stands in for the system's opener. One list entry per call shows that neither the spaces nor
    // the ";" and "&" split the argument.
    g_setPlatformOpener([&](const QString& arg) { opened << arg; });
    g_openFileOrFolder("/tmp/a file; rm -rf x");
    g_openLink("http://example.invalid/?a=1&b=2");
    // The lambda refers to the local list, so it must be gone before the test returns.
    g_setPlatformOpener({});
    EXPECT_EQ(opened, QStringList({"/tmp/a file; rm -rf x", "http://example.invalid/?a=1&b=2"}));
}

TEST(SystemExit, TheHookIsCalledAndTheProcessGoesOn)
{
    int calls = 0;
    g_setPlatformExitHook([&] { ++calls; });
    g_platformExit();
    // Besides holding a reference to a local, a hook left in place would keep g_platformExit()
    // from ending the process in the test below.
    g_setPlatformExitHook({});
    EXPECT_EQ(calls, 1);
}

namespace {
// Written to stderr because that is the stream a death test matches against its pattern.
void sayTornDown()
{
    std::fputs("torn down\n", stderr);
}

struct SaysDestroyed {
    ~SaysDestroyed() { std::fputs("destroyed\n", stderr); }
};
}

// Each of the three texts would betray a different path: the static's destructor, the atexit
// handler, or a return from g_platformExit(). The pattern "^$" demands that none appears.
TEST(SystemExit, WithoutAHookTheProcessEndsAtOnceWithoutTeardown)
{
    // Neither atexit handlers nor destructors of statics run: a window torn down there could
    // still save or show something on the way out.
    EXPECT_EXIT(
        {
            static SaysDestroyed onTheWayOut;
            std::atexit(sayTornDown);
            g_platformExit();
            std::fputs("went on\n", stderr);
        },
        ::testing::KilledBySignal(SIGKILL), "^$");
}
