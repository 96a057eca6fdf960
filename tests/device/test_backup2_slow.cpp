// A phone that is busy for longer than the library's 30-second receive wait between two files
// of an upload: the client waits again instead of giving up, and the backup completes.
#include "Backup2Fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <thread>

TEST_F(Backup2Client, WaitsForAPhoneSilentLongerThanTheLibrarysWait)
{
    const QString dev = kUdid + "/";
    const QByteArray first = mb2::element("/private/var/mobile/a") + mb2::element((dev + "a").toUtf8())
        + mb2::block(12, "first") + mb2::block(0);
    const QByteArray second = mb2::element("/private/var/mobile/b") + mb2::element((dev + "b").toUtf8())
        + mb2::block(12, "second") + mb2::block(0) + QByteArray(4, '\0');
    start({{"steps", QJsonArray{mb2::send({"DLMessageUploadFiles", QJsonObject{}, 1.0, 11}), mb2::raw(first),
                         QJsonObject{{"sleep", 31}}, mb2::raw(second), QJsonObject{{"status", true}}, mb2::process(0)}}});
    EXPECT_EQ(run(backup2tool_op_backup), "");
    EXPECT_EQ(tool->filesReceived, quint64(2));
    QFile file(root + "/" + dev + "b");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
}

TEST_F(Backup2Client, CancelsWhileWaitingForAName)
{
    const QString dev = kUdid + "/";
    const QByteArray first = mb2::element("/private/var/mobile/a") + mb2::element((dev + "a").toUtf8())
        + mb2::block(12, "first") + mb2::block(0);
    start({{"steps", QJsonArray{mb2::send({"DLMessageUploadFiles", QJsonObject{}, 1.0, 5}), mb2::raw(first),
                         QJsonObject{{"mark", "silent"}}, QJsonObject{{"sleep", 40}}}}});
    // Cancelled once the phone has fallen silent: the client is then inside its wait for a name.
    std::thread canceller([this] {
        if (!waitFor("mark", 1).isEmpty())
            tool->cancel();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run(backup2tool_op_backup), "");
    canceller.join();
    EXPECT_EQ(tool->filesReceived, quint64(1));
    // It ends when the library's wait does, not when the phone speaks again.
    EXPECT_LT(timer.elapsed(), 39000);
    EXPECT_TRUE(records("status").isEmpty());
}
