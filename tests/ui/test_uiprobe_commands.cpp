// larkspindle-uiprobe's pictures and timings of the window's commands, run as a separate
// program on this test's data folder: the About, search and tree-menu scenes, and `search`.
#include "DataFolder.h"
#include "LocalDbFixture.h"
#include "ProbeRun.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>

namespace {
// In the list's order: hello world, nothing here, Hello again, see you, last hello.
const QList<localdb::Chat> kFamily = {
    {"ann@example.com", {{"hello world", 10}, {"Hello again", 30}}},
    {"bob@example.com", {{"nothing here", 20}, {"see you", 40, true}, {"last hello", 60}}},
};

// Each test starts with an emptied data folder and its own picture folder. The test's body then
// adds databases and starts the probe, which it can judge only by exit status, printed output,
// error text and the pictures left in `out`.
class UiProbeCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFolder::clear();
        DataFolder::isolateWindow();
        out = testenv::freshDir("command-scenes");
    }
    probetest::ProbeRun uiprobe(const QStringList& arguments) { return probetest::run(LARK_UIPROBE, arguments); }
    QString out;
};

TEST_F(UiProbeCommands, PicturesTheAboutBoxTheSearchHitAndTheTreeMenu)
{
    DataFolder::addLocalDb("Family", localdb::messageDb("family", kFamily));
    const QStringList scenes = {"10-about", "14-search-hit", "15-tree-menu-localdb"};
    // The arguments are the command, the folder for the pictures, then the scenes wanted. With no
    // scene named, as in the next test, the probe goes through its whole list.
    const auto run = uiprobe(QStringList{"scenes", out} + scenes);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList expected;
    for (const QString& scene : scenes)
        expected << scene + "\t" + out + "/" + scene + ".png\t1000x680";
    // One line is due for each scene, in the order asked for, with tabs between name, path and
    // size. SkipEmptyParts drops the empty piece after the last line end.
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts), expected);
    // The pictures are read back because a printed size does not prove that a file was written. A
    // missing or unreadable file gives a null QImage of size 0x0, which fails here too.
    for (const QString& scene : scenes)
        EXPECT_EQ(QImage(out + "/" + scene + ".png").size(), QSize(1000, 680)) << scene.toStdString();
}

TEST_F(UiProbeCommands, SceneRunsAllScenesInOrderWhenNoneIsNamed)
{
    DataFolder::addVirtualDevice("Phone", localdb::messageDb("phone", kFamily));
    DataFolder::addLocalDb("Family", localdb::messageDb("family", kFamily));
    const auto run = uiprobe({"scenes", out});
    QStringList names;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts))
        names << line.section('\t', 0, 0);
    // page-2 fails (a chat of three messages has one page); the numbered scenes follow by number.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.indexOf("the chat has no second page"), -1) << run.err.toStdString();
    ASSERT_GE(names.size(), 2) << run.out.toStdString();
    EXPECT_EQ(names.mid(0, 2), QStringList({"start", "chat"}));
    const QStringList numbered = names.mid(2);
    // Comparing as text gives the order by number only while the numbers have equally many digits:
    // "10-about" comes before "14-search-hit", but a "9-" would sort after both.
    EXPECT_TRUE(std::is_sorted(numbered.begin(), numbered.end())) << run.out.toStdString();
    for (const char* scene : {"10-about", "14-search-hit", "15-tree-menu-localdb"})
        EXPECT_TRUE(numbered.contains(scene)) << scene;
}

TEST_F(UiProbeCommands, CommandScenesNeedALocalDatabase)
{
    // Each scene gets a run of its own, so that the failure of one cannot stand in for the
    // other's.
    for (const char* scene : {"14-search-hit", "15-tree-menu-localdb"}) {
        const auto run = uiprobe({"scenes", out, scene});
        EXPECT_EQ(run.status, 1) << scene;
        EXPECT_NE(run.err.indexOf("no local database in the tree"), -1) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out + "/" + scene + ".png")) << scene;
    }
}

TEST_F(UiProbeCommands, SearchPrintsTheFoundRowOrAMiss)
{
    DataFolder::addLocalDb("Family", localdb::messageDb("family", kFamily));
    // The anchors make this line the whole output. The row may be negative, since a miss is
    // printed as -1, and the time may be any number of digits because it differs from run to run.
    const QRegularExpression line("^search: 5 messages, row (-?[0-9]+), [0-9]+ ms\n$");
    // Rows count from 0 in date order over both chats. "HELLO" matches rows 0, 2 and 4 in any case
    // of letters, and the first of them is reported; "again" is only in row 2.
    const struct {
        const char* keyword;
        const char* row;
    } cases[] = {{"again", "2"}, {"HELLO", "0"}, {"see you", "3"}, {"zebra", "-1"}};
    for (const auto& c : cases) {
        const auto run = uiprobe({"search", testenv::home(), "Family", c.keyword, "2"});
        ASSERT_EQ(run.status, 0) << c.keyword << ": " << run.err.toStdString();
        const QRegularExpressionMatch match = line.match(run.out);
        ASSERT_TRUE(match.hasMatch()) << run.out.toStdString();
        EXPECT_EQ(match.captured(1), c.row) << c.keyword;
    }
}

TEST_F(UiProbeCommands, SearchRefusesWhatItCannotSearch)
{
    DataFolder::addLocalDb("Family", localdb::messageDb("family", kFamily));
    const QString damaged = testenv::freshDir("damaged") + "/sms.db";
    {
        // The block ends the QFile's life, which flushes and closes it before addLocalDb is given
        // the path.
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 15 letters, a zero byte and 4080 filler bytes make 4096. The file begins as an SQLite
        // database does, so it passes a look at its first 16 bytes and fails only when it is
        // really read.
        file.write(QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4080, '\x5a'));
    }
    DataFolder::addLocalDb("Broken", damaged);
    auto run = uiprobe({"search", testenv::home(), "Nobody", "hello"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.indexOf("no local database Nobody"), -1) << run.err.toStdString();
    run = uiprobe({"search", testenv::home(), "Broken", "hello"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // Status 2 is for arguments that make no valid request: no keyword, a 0, or a word where a
    // number belongs. Family exists, so the refusal cannot come from a missing database, which
    // would give 1.
    for (const QStringList& bad : {QStringList{"search", testenv::home(), "Family"},
             QStringList{"search", testenv::home(), "Family", "x", "0"}, QStringList{"search", testenv::home(), "Family", "x", "y"}})
        EXPECT_EQ(uiprobe(bad).status, 2) << bad.join(' ').toStdString();
}
}
