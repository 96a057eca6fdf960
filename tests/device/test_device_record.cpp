// The device layer's pure parts, without a phone: the udid check, the device record's version
// numbers and cache folder, the AFC file information, the complete-write loop and the loader.
#include "AfcFileInfo.h"
#include "IOSDevice.h"
#include "afc_write_fully.h"
#include "data_path_util.h"
#include "device_udid.h"
#include "mobiledevice_loader.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <vector>

#include <sys/stat.h>

// Tables of input and expected result drive the code that works without a phone. The udid check
// looks at text alone, whereas cacheDir() creates real folders below g_dataSaveDir(). File
// information is parsed from a null-terminated list of alternating keys and values, and the write
// loop runs against a scripted function in place of a connection. The loader keeps its path in
// state shared by the process, so its test relies on no earlier call having set it.
TEST(DeviceUdid, AcceptsOnlyOneHarmlessPathPart)
{
    // A dot is refused even inside a name, as in "abc.def", and so is a letter outside ASCII, as
    // in the last row, which is "café" in UTF-8.
    const struct
    {
        const char* udid;
        bool safe;
    } cases[] = {
        {"00008030-001A2B3C4D5E6F70", true},
        {"0123456789abcdef0123456789abcdef01234567", true},
        {"a", true},
        {"", false},
        {"..", false},
        {".", false},
        {"../evil", false},
        {"a/b", false},
        {"/etc", false},
        {"a b", false},
        {"a\\b", false},
        {"abc.def", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_isSafeDeviceUdid(QString::fromUtf8(c.udid)), c.safe) << c.udid;
    // Built from parts because fromUtf8() on a C string stops at the zero character; the check
    // would then see just "a", which is accepted.
    EXPECT_FALSE(g_isSafeDeviceUdid(QString("a") + QChar(0) + "b"));
    // 64 characters are still accepted, 65 are not.
    EXPECT_TRUE(g_isSafeDeviceUdid(QString(64, 'f')));
    EXPECT_FALSE(g_isSafeDeviceUdid(QString(65, 'f')));
}

TEST(IOSDeviceRecord, VersionListTakesEveryNumber)
{
    // Every run of digits counts, whatever separates the runs: "10.3b4" gives 10, 3 and 4. A
    // trailing dot adds no zero, and text without digits gives an empty list, so a caller must
    // check the size before taking the first number.
    const struct
    {
        const char* version;
        std::vector<int> numbers;
    } cases[] = {
        {"14.2.1", {14, 2, 1}},
        {"10.3b4", {10, 3, 4}},
        {"16", {16}},
        {"", {}},
        {"beta", {}},
        {"9.0.", {9, 0}},
    };
    for (const auto& c : cases) {
        IOSDevice device;
        device.productVersion = c.version;
        const QList<int> numbers = device.versionList();
        EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), c.numbers) << c.version;
    }
}

TEST(IOSDeviceRecord, CacheDirIsAnOwnerOnlyFolderNamedByTheUdid)
{
    IOSDevice device;
    device.udid = "00008030-001A2B3C4D5E6F70";
    const QDir dir = device.cacheDir();
    EXPECT_EQ(dir.absolutePath(), g_dataSaveDir().absoluteFilePath("ios_cache/00008030-001A2B3C4D5E6F70"));
    ASSERT_TRUE(QFileInfo(dir.absolutePath()).isDir());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dir.absolutePath()).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries. A folder made with default
    // permissions usually ends up as 0755, which would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call finds the folder as it is.
    EXPECT_EQ(device.cacheDir().absolutePath(), dir.absolutePath());
}

TEST(IOSDeviceRecord, CacheDirOfAVirtualDeviceStaysBelowTheCache)
{
    IOSDevice device;
    // A virtual device has a folder path as its udid, which g_isSafeDeviceUdid() would refuse for
    // its slashes and its space. QDir returns an absolute path unchanged when asked to resolve it,
    // so cacheDir() has to nest the path below the cache explicitly.
    device.udid = g_dataSaveDir().absoluteFilePath("virtual_ios/My Phone");
    const QString path = device.cacheDir().absolutePath();
    EXPECT_TRUE(path.startsWith(g_dataSaveDir().absoluteFilePath("ios_cache") + "/")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("/virtual_ios/My Phone")) << path.toStdString();
}

TEST(IOSDeviceRecord, CacheDirRefusesAUdidThatLeavesTheCache)
{
    // The last entry starts inside the cache and leaves it later: "a" goes down, the first ".."
    // returns to ios_cache, the second reaches its parent. It would end at "escaped" beside
    // ios_cache, the place checked after the loop.
    for (const char* udid : {"", ".", "..", "../escaped", "a/../../escaped"}) {
        IOSDevice device;
        device.udid = udid;
        EXPECT_THROW(device.cacheDir(), std::runtime_error) << udid;
    }
    EXPECT_FALSE(QFileInfo::exists(g_dataSaveDir().absoluteFilePath("escaped")));
}

TEST(AfcFileInfoRecord, ReadsThePhonesKeysAndDropsSubMillisecondDigits)
{
    const char* const keys[] = {"st_size", "1234567890123", "st_blocks", "8", "st_ifmt", "S_IFREG", "st_mtime",
        "1600000000123999999", "st_birthtime", "1", nullptr};
    const _AfcFileInfo info = _AfcFileInfo::fromPhone("/DCIM/a.jpg", keys);
    EXPECT_EQ(info.path, "/DCIM/a.jpg");
    EXPECT_EQ(info.size, 1234567890123LL);
    EXPECT_EQ(info.ifmt, "S_IFREG");
    // The phone counts in nanoseconds. 1600000000123999999 divided by 1000000 gives 1600000000123,
    // and the remaining 999999 are cut off, not rounded up to the next millisecond.
    EXPECT_EQ(info.mtime.toMSecsSinceEpoch(), 1600000000123LL);
    EXPECT_EQ(info.mtime.timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(info.isValid());
    EXPECT_TRUE(info.isFile());
    EXPECT_FALSE(info.isDir());

    // Beyond what a double holds exactly: the integer division keeps every millisecond.
    EXPECT_EQ(_AfcFileInfo::timeFromNanoseconds(9007199254740993999LL).toMSecsSinceEpoch(), 9007199254740LL);
}

TEST(AfcFileInfoRecord, KindIgnoresLetterCaseAndBadNumbersStayEmpty)
{
    const struct
    {
        const char* ifmt;
        bool file, dir, link;
    } cases[] = {
        {"S_IFREG", true, false, false},
        {"s_ifdir", false, true, false},
        {"S_IFDir", false, true, false},
        {"S_IFLNK", false, false, true},
        {"S_IFIFO", false, false, false},
    };
    for (const auto& c : cases) {
        const char* const keys[] = {"st_ifmt", c.ifmt, "st_size", "twelve", "st_mtime", "soon", nullptr};
        const _AfcFileInfo info = _AfcFileInfo::fromPhone("/x", keys);
        EXPECT_EQ(info.isFile(), c.file) << c.ifmt;
        EXPECT_EQ(info.isDir(), c.dir) << c.ifmt;
        EXPECT_EQ(info.isLink(), c.link) << c.ifmt;
        // Text that is no number leaves the size at 0 and the time invalid. A time of 0 instead
        // would look like a real date in 1970.
        EXPECT_EQ(info.size, 0);
        EXPECT_FALSE(info.mtime.isValid());
    }
    // A path alone does not make a record valid, so one that was never filled from the phone's
    // answer can be recognised.
    EXPECT_FALSE(_AfcFileInfo().isValid());
    EXPECT_FALSE(_AfcFileInfo("/x").isValid());
}

TEST(AfcWriteFully, CompletesShortWritesAndReportsRefusals)
{
    // 20 characters repeated 50 times give 1000 bytes, the full count in the table.
    const QByteArray data = QByteArray("0123456789abcdefghij").repeated(50);
    // In the second row the calls take 3 and 500 bytes, and -2 takes the remaining 497. A single
    // empty write is survived, but repeated ones count as failure, so the loop cannot run forever.
    const struct
    {
        const char* name;
        // The count a call takes, by call number: -2 takes everything offered.
        std::vector<int> script;
        bool ok;
        int taken;
    } cases[] = {
        {"all at once", {-2}, true, 1000},
        {"short, then the rest", {3, 500, -2}, true, 1000},
        {"one empty write between", {100, 0, -2}, true, 1000},
        {"refused midway", {400, -1}, false, 400},
        {"takes nothing any more", {10, 0, 0, 0, 0}, false, 10},
        {"claims more than offered", {2000}, false, 0},
    };
    for (const auto& c : cases) {
        QByteArray phone;
        size_t call = 0;
        const auto write = [&](const char* bytes, int len) {
            // Calls beyond the script take nothing, as from a phone that has stopped accepting
            // data.
            const int step = call < c.script.size() ? c.script[call] : 0;
            ++call;
            // A refusal or an excessive claim is returned without storing anything. Believing a
            // claim of 2000 for 1000 offered bytes would move the position past the end of the
            // data.
            if (step == -1 || step > len)
                return step;
            const int count = step == -2 ? len : step;
            phone.append(bytes, count);
            return count;
        };
        EXPECT_EQ(afc_write_fully(write, data.constData(), int(data.size())), c.ok) << c.name;
        // Comparing the content and not just the count shows that each further call continued
        // where the last one stopped, with nothing repeated or skipped.
        EXPECT_EQ(phone, data.left(c.taken)) << c.name;
    }
    int calls = 0;
    // With no bytes to write, the loop reports success without calling the function even once.
    EXPECT_TRUE(afc_write_fully([&](const char*, int) { return ++calls, 0; }, data.constData(), 0));
    EXPECT_EQ(calls, 0);
}

TEST(MobiledeviceLoader, KeepsThePathAndAlwaysSucceeds)
{
    EXPECT_EQ(mobiledevice_loader_ini_uwpiTunesPath(), QString());
    // Filled beforehand so that clearing the text would be noticed as well as setting it.
    QString error = "untouched";
    EXPECT_EQ(mobiledevice_loader_ini(error, "/Applications/iTunes", {"x"}), 1);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(mobiledevice_loader_ini_uwpiTunesPath(), "/Applications/iTunes");
    // Initialising also clears the stored path, as the next check shows, so the path has to be
    // read before this call.
    EXPECT_EQ(mobiledevice_init(), 1);
    EXPECT_EQ(mobiledevice_loader_ini_uwpiTunesPath(), QString());

    QProcessEnvironment environment;
    EXPECT_EQ(mobiledevice_exe32_path("helper", environment),
        "/System/Library/PrivateFrameworks/MobileDevice.framework/Versions/A/AppleMobileDeviceHelper.app/Contents/"
        "Resources/helper");
}
