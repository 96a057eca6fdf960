// larkspindle-probe read on an iOS 5 message database: it picks the iOS 5 reader, reads the
// whole model, and leaves the given file (and its folder) as they were: the MMS part files go
// into the probe's temporary cache folder, never beside the input.
#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace msgfixture;

TEST(ProbeReadIOS5, ReadsTheModelAndLeavesTheInputAsItWas)
{
    const QDir dir(testenv::freshDir("probe-ios5"));
    const QString db = dir.absoluteFilePath("sms.db");
    sqlite(db, fixtureSql("ios5.sql"));
    const QByteArray before = fileBytes(db);

    QProcess process;
    process.start(QStringLiteral(LARK_PROBE), {"read", db, "--country", "DE", "--json"});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("type=5 chats=7 handles=8 messages=15 attachments=8 ms=")) << err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(json["type"].toInt(), 5);
    const QJsonArray chats = json["chats"].toArray();
    ASSERT_EQ(chats.size(), 7);
    // By rowid: the iMessage chats (negative keys) first; the one stored with a national number.
    EXPECT_EQ(chats[1].toObject()["identifier"].toString(), "+491701234567");
    EXPECT_EQ(chats[1].toObject()["lastDate"].toInt(), 300000500);

    EXPECT_EQ(fileBytes(db), before);
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"sms.db"}));

    // Local databases have the iOS 6+ schema only.
    QProcess local;
    local.start(QStringLiteral(LARK_PROBE), {"read", db, "--local"});
    ASSERT_TRUE(local.waitForFinished(120000));
    EXPECT_EQ(local.exitCode(), 1);
}
