// larkspindle-uiprobe run as a separate program on this test's data folder: the scenes it can
// reach, the message boxes it answers, and the failures it must report rather than picture.
#include "DataFolder.h"
#include "ProbeRun.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

namespace {
class UiProbe : public ::testing::Test {
protected:
    // Clears the data folder first, so a test starts without devices or databases and adds what
    // its scenes need.
    void SetUp() override
    {
        DataFolder::clear();
        DataFolder::isolateWindow();
        // A fresh folder means that a picture found in it was saved by this test.
        out = testenv::freshDir("scenes");
    }
    // Passes the command, the output folder and the scene names: scenes({"start"}) runs the
    // program with "scenes", the folder and "start".
    probetest::ProbeRun scenes(const QStringList& names)
    {
        return probetest::run(LARK_UIPROBE, QStringList{"scenes", out} + names);
    }
    QString out;
};

TEST_F(UiProbe, SavesTheStartSceneAndPrintsEachAnsweredBox)
{
    DataFolder::addLocalDb("Family");
    // Plain text where an SQLite database is expected, which must lead to one critical box.
    DataFolder::writeFile("virtual_ios/Broken/file-relay/var/mobile/Library/SMS/sms.db", "no database");
    const auto run = scenes({"start"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Output fields are separated by tabs. Other lines are dropped, and the order is kept: the box
    // comes before the scene it interrupts.
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^(start|box)\t"));
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("box\tcritical\t")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "start\t" + out + "/start.png\t1000x680");
    EXPECT_EQ(QImage(out + "/start.png").size(), QSize(1000, 680));
}

TEST_F(UiProbe, FailsWhenASceneCannotBeReached)
{
    // No database with a chat: neither a chat nor its second page can be shown.
    for (const char* scene : {"chat", "page-2"}) {
        // A separate run per scene, so each has to fail by itself.
        const auto run = scenes({scene});
        EXPECT_EQ(run.status, 1) << scene;
        EXPECT_NE(run.err.indexOf("no chat in the tree"), -1) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out + "/" + scene + ".png")) << scene;
    }
}

TEST_F(UiProbe, PicturesTheChoosersBuiltFromTheTree)
{
    DataFolder::addLocalDb("Family");
    DataFolder::addVirtualDevice("Demo iPhone");
    const QStringList names = {"11-localdb-chooser", "12-device-chooser", "13-country-chooser"};
    // The start scene is taken in the same run to give the plain window the choosers are compared
    // with.
    const auto run = scenes(QStringList{"start"} + names);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    const QImage start(out + "/start.png");
    for (int i = 0; i < names.size(); ++i) {
        // The dialog is drawn in place over the window.
        const QString line = names[i] + "\t" + out + "/" + names[i] + ".png\t1000x680";
        EXPECT_TRUE(lines.contains(line)) << run.out.toStdString();
        const QImage picture(out + "/" + names[i] + ".png");
        // Checked first because a null image would also differ from the start picture and pass the
        // next line.
        EXPECT_FALSE(picture.isNull()) << names[i].toStdString();
        // Both are brought to one format, so a difference lies in the pixels and not in how they
        // are stored.
        EXPECT_NE(picture.convertToFormat(QImage::Format_ARGB32), start.convertToFormat(QImage::Format_ARGB32)) << names[i].toStdString();
    }
    EXPECT_TRUE(run.out.split('\n').filter(QRegularExpression("^box\t")).isEmpty()) << run.out.toStdString();
}

TEST_F(UiProbe, TheDeviceChoosersNeedADevice)
{
    for (const char* scene : {"11-localdb-chooser", "12-device-chooser"}) {
        const auto run = scenes({scene});
        EXPECT_EQ(run.status, 1) << scene;
        EXPECT_NE(run.err.indexOf("no device in the tree"), -1) << run.err.toStdString();
    }
}

TEST_F(UiProbe, RefusesUnknownScenes)
{
    // Status 2 sets an unknown name apart from a known scene that cannot be reached, which gives
    // 1.
    EXPECT_EQ(scenes({"nowhere"}).status, 2);
}
}
