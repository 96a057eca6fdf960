// Backup file records: file ids, where backed-up files lie, the Manifest.mbdb field encodings,
// maxInode and the manifest order.
#include "BackupTestSupport.h"
#include "MBDBFields.h"
#include "MBDBParser.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

using _MBDBBinary = MBDBParser::_MBDBBinary;
using _MBDBItem = MBDBParser::_MBDBItem;

namespace {

// The bytes go in through setVal, so the helper also throws when they are too long, which
// AbsentEmptyAndValidStrings relies on. Empty input gives length 0, which is not the same as a
// default _MBDBBinary with its 0xFFFF length.
_MBDBBinary binary(const QByteArray& bytes)
{
    _MBDBBinary value;
    value.setVal(bytes);
    return value;
}

// Only the two strings that make up the file id are filled in; mode, size and inodeNumber keep
// their defaults until a test sets them.
_MBDBItem record(const char* domain, const char* path)
{
    _MBDBItem item;
    item.domain = binary(domain);
    item.relativePath = binary(path);
    return item;
}

TEST(FileId, MatchesPublishedIds)
{
    struct Case {
        const char* domain;
        const char* path;
        const char* id;
    };
    // Apart from the empty pair, whose id is the SHA-1 of a lone "-", the domain and path are
    // joined by that same "-" before hashing, so an empty path still leaves "HomeDomain-" to hash.
    const Case cases[] = {
        {"HomeDomain", "Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
        {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", "31bb7ba8914766d4ba40d6dfb6113c8b614be442"},
        {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb", "cd6702cea29fe89cf280a76794405adb17f9a0ee"},
        {"HomeDomain", "", "70765829101933f25994c71bbee6dfd685535bff"},
        {"", "", "3bc15c8aae3e4124dd409035f32ea2fd6835efc9"}, // SHA-1 of "-"
        // UTF-8 of the text, as Python's hashlib computed it.
        {"HomeDomain", "Library/\u00dcn\u00efc\u00f8d\u00e9/\u6587\u4ef6.txt",
            "935e76c61d367474af7fe6fee77fa7078aa84467"},
    };
    for (const Case& c : cases) {
        // The id is made in two ways, from QString text here and from the record's raw bytes on
        // the next line. Both must hash the same UTF-8, and only the non-ASCII case would show a
        // difference in encoding.
        EXPECT_EQ(MBDBParser::getFileHashName(QString::fromUtf8(c.domain), QString::fromUtf8(c.path)), c.id) << c.path;
        EXPECT_EQ(record(c.domain, c.path).backupFileName(), c.id) << c.path;
    }
    // Absent strings read as empty text.
    EXPECT_EQ(_MBDBItem().backupFileName(), "3bc15c8aae3e4124dd409035f32ea2fd6835efc9");
}

TEST(FileLayout, ManifestDbOnlyWhenMbdbIsMissing)
{
    struct Case {
        bool mbdb;
        bool db;
        bool dbLayout;
    };
    // With both manifests present the expected layout is the flat one, so Manifest.mbdb takes
    // precedence. With neither present it is flat as well.
    const Case cases[] = {{true, true, false}, {false, false, false}, {true, false, false}, {false, true, true}};
    const QString id = "70765829101933f25994c71bbee6dfd685535bff";
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, because a manifest or a "70" folder left by an earlier
        // case would change the answer.
        const QString folder = testenv::freshDir(QString("layout%1").arg(n++));
        if (c.mbdb)
            backuptest::writeFile(folder + "/Manifest.mbdb", "mbdb\x05\x00");
        if (c.db)
            backuptest::writeFile(folder + "/Manifest.db", "x");
        const QDir dir(folder);
        EXPECT_EQ(MBDBParser::isIos10Mbdb(dir), c.dbLayout);
        // The sub-folder is named by the first two hex digits of the id: 70765829... lies in "70"
        // in the Manifest.db layout and directly in the backup folder otherwise.
        const QString expectedPath = c.dbLayout ? folder + "/70/" + id : folder + "/" + id;
        // The call with false has to come before the one with true. It may only work out the path,
        // and once the other call has made the folder, the check that nothing was created would
        // mean nothing.
        EXPECT_EQ(MBDBParser::getBKFilePath(dir, id, false), expectedPath);
        EXPECT_FALSE(QFileInfo::exists(folder + "/70"));
        EXPECT_EQ(MBDBParser::getBKFilePath(dir, id, true), expectedPath);
        EXPECT_EQ(QFileInfo(folder + "/70").isDir(), c.dbLayout) << "only the Manifest.db layout has sub-folders";
    }
}

TEST(Binary, AbsentEmptyAndValidStrings)
{
    // Absent and empty strings both read as "" and both are invalid, so the length alone tells
    // them apart: 0xFFFF against 0.
    const _MBDBBinary absent;
    EXPECT_EQ(absent.length, 0xFFFF);
    EXPECT_FALSE(absent.isValid());
    EXPECT_EQ(absent.toString(), "");

    const _MBDBBinary empty = binary("");
    EXPECT_EQ(empty.length, 0);
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.toString(), "");

    // The size 5 is given because QByteArray would otherwise stop at the zero byte itself, and
    // toString would have nothing to cut.
    EXPECT_EQ(binary(QByteArray("ab\0cd", 5)).toString(), "ab") << "text ends at the first zero byte";
    EXPECT_EQ(binary("\xc3\xa9t\xc3\xa9").toString(), QString::fromUtf8("\u00e9t\u00e9"));

    // 65534 is the longest string the 16-bit length can describe, since 65535 is 0xFFFF and would
    // read back as absent.
    EXPECT_EQ(binary(QByteArray(65534, 'x')).length, 65534);
    EXPECT_THROW(binary(QByteArray(65535, 'x')), std::runtime_error) << "0xFFFF is the absent mark";
}

TEST(Binary, IsFolderByModeBit)
{
    _MBDBItem item;
    // 0x41C0 is 0x4000, the directory type, plus permissions 0700. 0x81A4 below is 0x8000, a
    // regular file, plus 0644.
    item.mode = 0x41C0;
    EXPECT_TRUE(item.isFolder());
    item.mode = 0x81A4;
    EXPECT_FALSE(item.isFolder());
}

// The field consumed counts from the start of the bytes, so it includes the two bytes of the
// length itself.
struct ReadCase {
    QByteArray bytes;
    quint16 length;
    QByteArray data;
    qint64 consumed;
};

TEST(Fields, ReadBinaryConsumesWhatTheLengthSays)
{
    // The literals are split because a hex escape takes in every hex digit after it, so "abc"
    // written straight after \xff would become part of the escape. In the last case 2 length bytes
    // and 3 data bytes make 5, leaving the "d" unread.
    const ReadCase cases[] = {
        {QByteArray("\xff\xff"
                    "abc",
             5),
            0xFFFF, "", 2},
        {QByteArray("\x00\x00"
                    "abc",
             5),
            0, "", 2},
        {QByteArray("\x00\x03"
                    "abcd",
             6),
            3, "abc", 5},
    };
    for (const ReadCase& c : cases) {
        // QBuffer needs a pointer to a byte array it may change, and the cases are const.
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const _MBDBBinary value = g_readBinary(buffer);
        EXPECT_EQ(value.length, c.length);
        EXPECT_EQ(value.data, c.data);
        EXPECT_EQ(buffer.pos(), c.consumed);
    }
}

TEST(Fields, NumbersAreBigEndianAndRoundTrip)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // Every byte of the three wide numbers is different, so a swapped pair or a wrong width shows
    // up in the hex below.
    g_writeInt16(out, 0x0102);
    g_writeInt32(out, 0x03040506);
    g_writeInt64(out, 0x0708090A0B0C0D0EULL);
    g_writeByte(out, 0xFF);
    g_writeBinary(out, binary(""));
    g_writeBinary(out, _MBDBBinary());
    g_writeBinary(out, binary("xy"));
    // The last three groups are strings: 0000 is empty, ffff is absent with no bytes after it, and
    // 0002 7879 is "xy" behind its length.
    EXPECT_EQ(bytes.toHex(),
        "010203040506"
        "0708090a0b0c0d0e"
        "ff"
        "0000"
        "ffff"
        "00027879");

    // The reads must follow the order of the writes, as nothing in the bytes marks a field's type.
    // Ending exactly at the end shows that each reader took as much as its writer put out.
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(g_readInt16(in), 0x0102);
    EXPECT_EQ(g_readInt32(in), 0x03040506u);
    EXPECT_EQ(g_readInt64(in), 0x0708090A0B0C0D0EULL);
    EXPECT_EQ(g_readByte(in), 0xFF);
    EXPECT_EQ(g_readBinary(in).length, 0);
    EXPECT_EQ(g_readBinary(in).length, 0xFFFF);
    EXPECT_EQ(g_readBinary(in).toString(), "xy");
    EXPECT_TRUE(in.atEnd());
}

TEST(Fields, ShortReadsThrowNamingTheFile)
{
    // Each field cut off by the end of the file, the string too (its bytes would not match it).
    const QString path = testenv::freshDir("short") + "/Manifest.mbdb";
    // The numbers are each one byte short, such as 3 bytes of 4. The strings promise 3 bytes and
    // are followed by 2 and by none.
    const QList<QPair<QByteArray, std::function<void(QIODevice&)>>> cases = {
        {QByteArray("\x01", 1), [](QIODevice& f) { g_readInt16(f); }},
        {QByteArray("\x01\x02\x03", 3), [](QIODevice& f) { g_readInt32(f); }},
        {QByteArray("\x01\x02\x03\x04\x05\x06\x07", 7), [](QIODevice& f) { g_readInt64(f); }},
        {QByteArray(), [](QIODevice& f) { g_readByte(f); }},
        {QByteArray("\x00\x03"
                    "ab",
             4),
            [](QIODevice& f) { g_readBinary(f); }},
        {QByteArray("\x00\x03", 2), [](QIODevice& f) { g_readBinary(f); }},
    };
    for (const auto& [bytes, read] : cases) {
        // A real file is used instead of a QBuffer because the error text is expected to hold the
        // file's name.
        backuptest::writeFile(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        try {
            read(file);
            // Reached only if the read did not throw. ADD_FAILURE does not end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error for " << bytes.toHex().toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("Manifest.mbdb is damaged"), std::string::npos) << error.what();
        }
    }
}

TEST(Fields, ShortWritesThrow)
{
    backuptest::FailingDevice device(3);
    device.open(QIODevice::WriteOnly);
    // The first number takes 2 of the 3 bytes and must succeed; the second would need a total of
    // 4.
    g_writeInt16(device, 1);
    EXPECT_THROW(g_writeInt16(device, 1), std::runtime_error);
    backuptest::FailingDevice full(0);
    full.open(QIODevice::WriteOnly);
    EXPECT_THROW(g_writeByte(full, 1), std::runtime_error);
    EXPECT_THROW(g_writeBinary(full, binary("abc")), std::runtime_error);

    // The fields are set directly to get past setVal. The buffer takes any write, so the error can
    // only come from the length 4 standing against 3 bytes; written out, it would make a reader
    // take the next field's first byte as text.
    _MBDBBinary lying;
    lying.length = 4;
    lying.data = "abc";
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_THROW(g_writeBinary(out, lying), std::runtime_error) << "a length that does not match its bytes";
}

TEST(ItemMap, MaxInodeIsTheHighestInodeIn64Bits)
{
    MBDBParser::MBDBItemMap map;
    EXPECT_EQ(map.maxInode, 0);
    int n = 0;
    // 3 after 7 checks that a lower inode does not replace the maximum. The paths "0", "1" and "2"
    // keep the ids apart, so three items remain.
    for (qint64 inode : {7, 3, 12}) {
        _MBDBItem item = record("HomeDomain", QByteArray::number(n++));
        item.inodeNumber = inode;
        map.store(item);
    }
    EXPECT_EQ(map.maxInode, 12);
    EXPECT_EQ(map.items.size(), 3);

    _MBDBItem big = record("HomeDomain", "big");
    // Cut to 32 bits this number would be 5, below the 12 already stored, and the maximum would
    // not move.
    big.inodeNumber = 0x100000005LL;
    map.store(big);
    EXPECT_EQ(map.maxInode, 0x100000005LL) << "Manifest.db inode numbers do not fit 32 bits";

    // The same domain and path give the same id as the record before, so the count stays at 4.
    _MBDBItem again = record("HomeDomain", "big");
    again.size = 99;
    map.store(again);
    EXPECT_EQ(map.items.size(), 4);
    EXPECT_EQ(map.items.value(again.backupFileName()).size, 99) << "a later record of the same id replaces";
}

TEST(FileHash, Sha1OfTheWholeFile)
{
    const QString folder = testenv::freshDir("hash");
    backuptest::writeFile(folder + "/empty", "");
    backuptest::writeFile(folder + "/abc", "abc");
    // An empty file still has a 20-byte digest, so the empty result for the missing file below
    // can't be confused with it.
    EXPECT_EQ(MBDBParser::readFileHash(folder + "/empty").toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(MBDBParser::readFileHash(folder + "/abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_TRUE(MBDBParser::readFileHash(folder + "/missing").isEmpty());
}

TEST(ManifestOrder, DomainThenPathByCodeUnit)
{
    struct Case {
        _MBDBItem a;
        _MBDBItem b;
        bool less;
    };
    // The domain decides first, so "z" in CameraRollDomain precedes "a" in HomeDomain. A folder's
    // path is a prefix of its contents' paths and so comes before them. Code units give 'Z' (0x5A)
    // before 'a' (0x61) and '-' (0x2D) before '.' (0x2E). Equal records must give false, as
    // sorting needs a strict order.
    const Case cases[] = {
        {record("CameraRollDomain", "z"), record("HomeDomain", "a"), true},
        {record("HomeDomain", "Library"), record("HomeDomain", "Library/SMS"), true},
        {record("HomeDomain", "Library/SMS"), record("HomeDomain", "Library"), false},
        {record("HomeDomain", "Zeta"), record("HomeDomain", "alpha"), true},
        {record("HomeDomain", "x"), record("HomeDomain", "x"), false},
        {record("homeDomain", "a"), record("HomeDomain", "b"), false},
        {record("HomeDomain", "Library/SMS-x"), record("HomeDomain", "Library/SMS.db"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareMBDBItemLess(c.a, c.b), c.less) << c.a.relativePath.toString().toStdString();
}

}
