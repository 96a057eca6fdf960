// The phone's file service against the fake phone, whose disk is a folder of the test: listing,
// information, folders, renames and removal, whole-file copies both ways, and writes that the
// phone refuses or takes only in part.
#include "FakePhone.h"

#include "mobiledevice_afc.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
const QString kUdid = FakePhone::kUdid;

// The assertion needs a function that returns void, and its failure leaves only this helper: the
// calling test runs on. The destructor of the file closes it, so the bytes are on disk on return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as "(missing)", so an empty result proves that the file
// exists and holds nothing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The size is also the seed, so the same size gives the same bytes in each run. The loop sets each
// byte, which is why the array may start uninitialized.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Each test gets a new phone and its own small tree. The names "/Locked.txt" and "vanished.jpg"
// appear only in the phone's settings: neither file is created here.
class DeviceAfc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = std::make_unique<FakePhone>(QJsonArray{FakePhone::phone(kUdid,
            {{"paired", true}, {"afc_refuse_write", QJsonArray{"/Locked.txt"}},
                {"afc_ghosts", QJsonObject{{"/DCIM", QJsonArray{"vanished.jpg"}}}}})});
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(fake->isRunning());
        root = fake->afcRoot();
        writeFile(root + "/DCIM/100APPLE/IMG_0001.JPG", randomBytes(100000));
        writeFile(root + "/DCIM/notes.txt", "hello");
        writeFile(root + "/Empty.txt", {});
        QDir().mkpath(root + "/EmptyFolder");
    }

    // This covers only the fixture's phone, also after a test has stopped it. A test that starts a
    // second phone makes the same check on that one itself.
    void TearDown() override
    {
        if (fake)
            fake->everyLockdownRequestLabelled();
    }

    std::unique_ptr<FakePhone> fake;
    QString root;
};
}

TEST_F(DeviceAfc, NothingWorksOrIsSentWithoutTheService)
{
    mobiledevice_afc afc(kUdid);
    // One list of calls serves both states, before the start and after the close. A failed open
    // leaves the file object unopened, so lock gives 1 and read and write give -1.
    const auto expectAllFail = [&](const char* when) {
        EXPECT_FALSE(afc.fileInfo("/DCIM").isValid()) << when;
        EXPECT_TRUE(afc.ls("/DCIM", false).isEmpty()) << when;
        EXPECT_TRUE(afc.ls_finfo("/DCIM").isEmpty()) << when;
        EXPECT_FALSE(afc.mkdir("/New")) << when;
        EXPECT_FALSE(afc.del("/DCIM")) << when;
        EXPECT_FALSE(afc.rename("/DCIM", "/Moved")) << when;
        AfcFile file;
        EXPECT_FALSE(afc.readFile("/DCIM/notes.txt", file)) << when;
        EXPECT_FALSE(afc.writeFile("/x.txt", file)) << when;
        EXPECT_FALSE(afc.readWriteFile("/x.txt", file)) << when;
        EXPECT_EQ(file.lock(AFC_LOCK_EX), 1) << when;
        char byte = 0;
        EXPECT_EQ(file.read(&byte, 1), -1) << when;
        EXPECT_EQ(file.write(&byte, 1), -1) << when;
        EXPECT_TRUE(afc.readFileContent("/DCIM/notes.txt").isEmpty()) << when;
        EXPECT_FALSE(afc.writeFileContent("/x.txt", QByteArray("data"))) << when;
    };
    expectAllFail("before startService");
    EXPECT_TRUE(fake->received("afc").isEmpty());

    ASSERT_TRUE(afc.startService());
    EXPECT_TRUE(afc.fileInfo("/DCIM").isDir());
    // The count is taken after a call that worked, so the equality below shows that neither the
    // close nor the failed calls sent a file request.
    const int sent = fake->received("afc").size();
    afc.closeService();
    expectAllFail("after closeService");
    EXPECT_EQ(fake->received("afc").size(), sent);
    EXPECT_TRUE(QFileInfo::exists(root + "/DCIM")) << "nothing was removed";
}

TEST_F(DeviceAfc, StartFailsForAnUnknownPhoneOrARefusedService)
{
    mobiledevice_afc unknown("UNKNOWN-0001");
    EXPECT_FALSE(unknown.startService());
    EXPECT_EQ(unknown.afcClient, nullptr);
    fake->stop();
    FakePhone refusing(
        {FakePhone::phone(kUdid, {{"paired", true}, {"refused_services", QJsonArray{"com.apple.afc"}}})});
    mobiledevice_afc afc(kUdid);
    EXPECT_FALSE(afc.startService());
    // The recorded request shows that the start got as far as asking for the service and failed on
    // the refusal, not on the connection.
    EXPECT_EQ(refusing.lockdownRequests("StartService").last().value("Service"), "com.apple.afc");
    refusing.everyLockdownRequestLabelled();
}

TEST_F(DeviceAfc, ListsAndDescribes)
{
    // Sub-millisecond digits in the phone's time must be dropped, not rounded.
    const timespec times[2] = {{1600000000, 123999999}, {1600000000, 123999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root + "/DCIM/notes.txt").constData(), times, 0), 0);

    mobiledevice_afc afc(kUdid);
    ASSERT_TRUE(afc.startService());
    EXPECT_EQ(afc.ls("/DCIM", true), QStringList({"100APPLE", "notes.txt", "vanished.jpg"}));
    EXPECT_EQ(afc.ls("/EmptyFolder", true), QStringList());
    // The second argument decides whether "." and ".." are left out. With them kept, an empty
    // folder gives two names and a missing folder gives none, which tells the two apart.
    EXPECT_EQ(afc.ls("/EmptyFolder", false), QStringList({".", ".."}));
    EXPECT_TRUE(afc.ls("/NoSuchFolder", false).isEmpty());

    const _AfcFileInfo notes = afc.fileInfo("/DCIM/notes.txt");
    EXPECT_EQ(notes.path, "/DCIM/notes.txt");
    EXPECT_TRUE(notes.isFile());
    EXPECT_EQ(notes.size, 5);
    // 1600000000 s and 123999999 ns are 1600000000123.999999 ms, so rounding would give a last
    // digit of 4.
    EXPECT_EQ(notes.mtime.toMSecsSinceEpoch(), 1600000000123LL);
    EXPECT_TRUE(afc.fileInfo("/DCIM/100APPLE").isDir());
    const _AfcFileInfo missing = afc.fileInfo("/DCIM/nothing.jpg");
    EXPECT_FALSE(missing.isValid());
    // A failed query does not carry the path that was asked for.
    EXPECT_TRUE(missing.path.isEmpty());

    // The vanished name is listed but has no information: it is left out.
    const QList<_AfcFileInfo> infos = afc.ls_finfo("/DCIM");
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0].path, "/DCIM/100APPLE");
    EXPECT_TRUE(infos[0].isDir());
    EXPECT_EQ(infos[1].path, "/DCIM/notes.txt");
    // The three are DCIM, Empty.txt and EmptyFolder.
    EXPECT_EQ(afc.ls_finfo("/").size(), 3);
}

TEST_F(DeviceAfc, FoldersRenamesAndRemoval)
{
    mobiledevice_afc afc(kUdid);
    ASSERT_TRUE(afc.startService());
    // Neither folder exists yet, so one call has to create the parent as well.
    EXPECT_TRUE(afc.mkdir("/Downloads/Inbox"));
    EXPECT_TRUE(QFileInfo(root + "/Downloads/Inbox").isDir());
    EXPECT_TRUE(afc.rename("/DCIM/notes.txt", "/Downloads/notes.txt"));
    EXPECT_EQ(readFile(root + "/Downloads/notes.txt"), "hello");
    EXPECT_FALSE(afc.rename("/DCIM/notes.txt", "/Downloads/again.txt"));

    // Requests already recorded are skipped below, so only those of the removal are counted.
    const int before = fake->received("afc").size();
    EXPECT_TRUE(afc.del("/DCIM"));
    EXPECT_FALSE(QFileInfo::exists(root + "/DCIM"));
    const QList<QJsonObject> sent = fake->received("afc").mid(before);
    ASSERT_EQ(sent.size(), 1) << "a folder and its contents go in one call";
    EXPECT_EQ(sent[0].value("op"), "RemovePathAndContents");
    EXPECT_FALSE(afc.del("/DCIM"));
}

TEST_F(DeviceAfc, WholeFileCopiesBothWays)
{
    mobiledevice_afc afc(kUdid);
    ASSERT_TRUE(afc.startService());
    EXPECT_EQ(afc.readFileContent("/DCIM/100APPLE/IMG_0001.JPG"), readFile(root + "/DCIM/100APPLE/IMG_0001.JPG"));
    EXPECT_EQ(afc.readFileContent("/DCIM/notes.txt"), "hello");
    EXPECT_TRUE(afc.readFileContent("/Empty.txt").isEmpty());
    EXPECT_TRUE(afc.readFileContent("/NoSuchFile").isEmpty());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The overload that returns bytes gives the same empty result for an empty and for a missing
    // file. Only this one, with its bool, separates them.
    EXPECT_TRUE(afc.readFileContent("/Empty.txt", out));
    EXPECT_TRUE(out.data().isEmpty());
    EXPECT_FALSE(afc.readFileContent("/NoSuchFile", out));

    // The odd size leaves a shorter last piece for any even piece size above one byte, and random
    // content shows a lost or swapped piece.
    const QByteArray big = randomBytes(50001);
    EXPECT_TRUE(afc.writeFileContent("/Downloads-big.bin", big));
    EXPECT_EQ(readFile(root + "/Downloads-big.bin"), big);
    // An existing file is emptied first.
    EXPECT_TRUE(afc.writeFileContent("/DCIM/notes.txt", QByteArray("bye")));
    EXPECT_EQ(readFile(root + "/DCIM/notes.txt"), "bye");
    EXPECT_TRUE(afc.writeFileContent("/New-empty.txt", QByteArray()));
    EXPECT_TRUE(QFileInfo(root + "/New-empty.txt").isFile());
    EXPECT_EQ(QFileInfo(root + "/New-empty.txt").size(), 0);
}

TEST_F(DeviceAfc, RefusedAndShortWritesAreReported)
{
    mobiledevice_afc afc(kUdid);
    ASSERT_TRUE(afc.startService());
    EXPECT_FALSE(afc.writeFileContent("/Locked.txt", QByteArray("secret")));
    // The file is there but empty: opening it created it, and only the write was refused.
    EXPECT_TRUE(readFile(root + "/Locked.txt").isEmpty());
    afc.closeService();

    // A phone whose disk fills up midway: part of the file arrives, and the copy says so.
    fake->stop();
    FakePhone full({FakePhone::phone(kUdid, {{"paired", true}, {"afc_quota", 20000}})});
    mobiledevice_afc afcFull(kUdid);
    ASSERT_TRUE(afcFull.startService());
    const QByteArray data = randomBytes(30000);
    EXPECT_FALSE(afcFull.writeFileContent("/Big.bin", data));
    // Of 30000 bytes the first 20000 fit the quota. They stay on the phone after the failed copy.
    EXPECT_EQ(readFile(full.afcRoot() + "/Big.bin"), data.left(20000));
    full.everyLockdownRequestLabelled();
}

TEST_F(DeviceAfc, OpenFilesReadWriteAndLock)
{
    mobiledevice_afc afc(kUdid);
    ASSERT_TRUE(afc.startService());
    AfcFile file;
    // The file does not exist before this call, which creates it.
    ASSERT_TRUE(afc.readWriteFile("/Created.txt", file));
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.client, afc.afcClient);
    EXPECT_EQ(file.lock(AFC_LOCK_EX), 0);
    EXPECT_EQ(file.write("abc", 3), 3);
    EXPECT_EQ(file.lock(AFC_LOCK_UN), 0);
    EXPECT_TRUE(file.close());
    // Closing resets the handle to 0, after which lock fails with 1 as on a file never opened. The
    // same object can then be opened again.
    EXPECT_EQ(file.handle, 0u);
    EXPECT_EQ(file.lock(AFC_LOCK_EX), 1);
    EXPECT_EQ(readFile(root + "/Created.txt"), "abc");

    ASSERT_TRUE(afc.readFile("/Created.txt", file));
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "abc");
    // The end of the file reads as 0, unlike the -1 of a file that is not open.
    EXPECT_EQ(file.read(buffer, 8), 0);
    file.close();
    EXPECT_FALSE(afc.readFile("/NoSuchFile", file));
    EXPECT_FALSE(file.isOpen());
}
