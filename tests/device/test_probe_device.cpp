// The probe's device subcommands against the fake phone, run as the developer runs them.
#include "FakePhone.h"
#include "ProbeRun.h"

#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Starts a fake phone, runs the probe with one subcommand at a time, and compares its exit status
// and exact output with what the fake was given. The first test covers listing and device details,
// the second reading folders and files below the fake's AFC root. Failing commands are expected to
// end with status 1.
const QString kUdid = FakePhone::kUdid;

using probetest::ProbeRun;

ProbeRun probe(const QStringList& arguments)
{
    return probetest::run(QStringLiteral(LARK_PROBE), arguments, 60000);
}
}

TEST(ProbeDevice, DevicesAndDeviceInfo)
{
    // Three phones for one listing: a paired one, one connected over the network, and an unpaired
    // one on an older system.
    FakePhone fake(
        {FakePhone::phone(
             kUdid, {{"paired", true}, {"values", QJsonObject{{"", QJsonObject{{"DeviceName", "Anna's iPhone"}}}}}}),
            FakePhone::phone("NETWORK-0001", {{"connection", "Network"}}),
            FakePhone::phone("00008101-0000000000000002",
                {{"values", QJsonObject{{"", QJsonObject{{"DeviceName", "Old"}, {"ProductVersion", "12.5.7"}}}}}})});
    ASSERT_TRUE(fake.isRunning());

    const ProbeRun devices = probe({"devices"});
    EXPECT_EQ(devices.status, 0) << devices.err.toStdString();
    // The network phone is left out, and the unpaired one is still listed with its name and
    // version.
    EXPECT_EQ(devices.out, kUdid + "\tAnna's iPhone\t14.2\n00008101-0000000000000002\tOld\t12.5.7\n");
    // Listing needs no session and asks nobody for trust.
    EXPECT_TRUE(fake.lockdownRequests("Pair").isEmpty());
    EXPECT_TRUE(fake.lockdownRequests("StartSession").isEmpty());

    const ProbeRun info = probe({"device-info", kUdid});
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    // The probe's data folder is the test's temporary home too (HOME and XDG are inherited).
    const QString cacheDir = g_dataSaveDir().absoluteFilePath("ios_cache/" + kUdid);
    EXPECT_EQ(info.out,
        "DeviceName: Anna's iPhone\nProductType: iPhone12,1\nProductVersion: 14.2\nUniqueDeviceID: " + kUdid
            + "\nLocale: en_US\ncacheDir: " + cacheDir + "\n");
    // The folder has to exist after the command, not merely be printed.
    EXPECT_TRUE(QFileInfo(cacheDir).isDir());

    EXPECT_EQ(probe({"device-info", "UNKNOWN-0001"}).status, 1);
    // A udid shaped like a relative path fails just as an unknown one does.
    EXPECT_EQ(probe({"device-info", "../etc"}).status, 1);
    fake.everyLockdownRequestLabelled();
}

TEST(ProbeDevice, AfcListAndGet)
{
    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}})});
    ASSERT_TRUE(fake.isRunning());
    // Creates DCIM on the way, which the photo below needs before it can be opened.
    QDir().mkpath(fake.afcRoot() + "/DCIM/100APPLE");
    QFile photo(fake.afcRoot() + "/DCIM/photo.jpg");
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    // 20003 bytes in all; the different tail shows up a copy that was cut short.
    photo.write(QByteArray(20000, 'p') + "end");
    // Closing flushes the bytes, so the probe finds the whole file.
    photo.close();

    const ProbeRun ls = probe({"afc-ls", kUdid, "/DCIM"});
    EXPECT_EQ(ls.status, 0) << ls.err.toStdString();
    EXPECT_EQ(ls.out, "100APPLE\nphoto.jpg\n");
    EXPECT_EQ(probe({"afc-ls", kUdid, "/Missing"}).status, 1);

    const QString out = fake.folder() + "/copy.jpg";
    const ProbeRun get = probe({"afc-get", kUdid, "/DCIM/photo.jpg", out});
    EXPECT_EQ(get.status, 0) << get.err.toStdString();
    QFile copy(out);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(20000, 'p') + "end");

    const QString missingOut = fake.folder() + "/missing.jpg";
    EXPECT_EQ(probe({"afc-get", kUdid, "/DCIM/none.jpg", missingOut}).status, 1);
    // A failed download must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(missingOut));
    fake.everyLockdownRequestLabelled();
}
