// The crypto of encrypted backups against published vectors and the openssl command line: AES
// key wrap (RFC 3394), PBKDF2 (RFC 6070, RFC 7914), AES-CBC (NIST SP 800-38A), the streamed file
// cipher on awkward sizes, and the failures of each step.
#include "BackupManifest.h"
#include "BackupTestSupport.h"
#include "MBDBParser.h"
#include "Pbkdf2.h"
#include "QOpenSSLEVPAES.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <openssl/evp.h>

namespace {

using backuptest::fileBytes;
using backuptest::writeFile;

// The cases take their keys and data from the front of these two 32-byte values with left(), as
// the vectors of the standard do.
const QByteArray kKek = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
const QByteArray kKeyData = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");

TEST(AesWrap, Rfc3394Vectors)
{
    struct Case {
        int kekBytes;
        int dataBytes;
        const char* wrapped;
    };
    // A wrapped value is 8 bytes longer than its data, which leaves room for the integrity value:
    // 16 bytes become 24, and 32 become 40.
    const Case cases[] = {
        {16, 16, "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {24, 16, "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
        {32, 16, "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
        {24, 24, "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
        {32, 24, "A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1"},
        {32, 32, "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
    };
    for (const Case& c : cases) {
        const QByteArray kek = kKek.left(c.kekBytes);
        const QByteArray data = kKeyData.left(c.dataBytes);
        const QByteArray wrapped = QByteArray::fromHex(c.wrapped);
        // The vectors are written in capitals, while toHex gives small letters.
        EXPECT_EQ(QOpenSSLEVPAES::aeswrap(kek, data, true).toHex().toUpper(), QByteArray(c.wrapped));
        EXPECT_EQ(QOpenSSLEVPAES::aeswrap(kek, wrapped, false), data);
        // The first bit, one in the last byte of the first 64-bit block (7 * 8 + 3 = 59, byte 7,
        // bit 3), and the very last bit. For a wrapped value of 24 bytes the last is 191, byte 23,
        // bit 7.
        for (int bit : {0, 7 * 8 + 3, int(wrapped.size()) * 8 - 1}) {
            QByteArray flipped = wrapped;
            flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
            EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(kek, flipped, false).isEmpty()) << "integrity check, bit " << bit;
        }
    }
}

TEST(AesWrap, RefusesWhatTheModeCannotTake)
{
    // A refusal is an empty result, with no exception, so callers have to test for it before using
    // the bytes.
    EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(QByteArray(20, 'k'), kKeyData, true).isEmpty()) << "20-byte key";
    EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(QByteArray(), kKeyData, true).isEmpty()) << "no key";
    EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(kKek, QByteArray(), true).isEmpty()) << "no data";
    EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(kKek, QByteArray(12, 'd'), true).isEmpty()) << "not whole 64-bit blocks";
    EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(kKek, QByteArray(8, 'd'), false).isEmpty()) << "too short to unwrap";
    const QByteArray wrapped = QOpenSSLEVPAES::aeswrap(kKek, kKeyData, true);
    // 32 bytes of data and 8 for the integrity value.
    EXPECT_EQ(wrapped.size(), 40);
    EXPECT_EQ(QOpenSSLEVPAES::aeswrap(kKek, wrapped, false), kKeyData);
    // The first half of the key is itself a valid AES key, so this is refused by the integrity
    // check and not for its length.
    EXPECT_TRUE(QOpenSSLEVPAES::aeswrap(kKek.left(16), wrapped, false).isEmpty()) << "another key";
}

TEST(Pbkdf2, PublishedVectors)
{
    struct Case {
        Pbkdf2Digest digest;
        QByteArray password;
        QByteArray salt;
        int iterations;
        const char* hex;
    };
    const Case cases[] = {
        {Pbkdf2Digest::Sha1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {Pbkdf2Digest::Sha1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {Pbkdf2Digest::Sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
            "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {Pbkdf2Digest::Sha256, "password", "salt", 4096,
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {Pbkdf2Digest::Sha256, "passwd", "salt", 1,
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1"
            "e30bd5"
            "09112041d3a19783"},
    };
    for (const Case& c : cases) {
        // The length asked for follows from the expected text: 40 digits give 20 bytes, one SHA-1
        // block. The 50-digit case asks for 25 bytes and so needs a second block cut short, and
        // the 128-digit one needs two whole SHA-256 blocks.
        const int length = int(qstrlen(c.hex) / 2);
        EXPECT_EQ(g_pbkdf2Hmac(c.digest, c.password, c.salt, c.iterations, length).toHex(), QByteArray(c.hex));
    }
    // A count of 0 iterations is refused with an empty result.
    EXPECT_TRUE(g_pbkdf2Hmac(Pbkdf2Digest::Sha1, "p", "s", 0, 32).isEmpty());
}

// One pass of the stream class over bytes in memory.
struct StreamResult {
    bool ok;
    QByteArray out;
    QString error;
};

// The input is taken by value because QBuffer needs an array it can point to for the whole pass,
// and callers hand over temporaries.
StreamResult stream(const EVP_CIPHER* cipher, const QByteArray& key, const QByteArray& iv, bool encrypt,
    QByteArray input, int blockSize = 8192)
{
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    QOpenSSLEVPAES aes;
    // The chain stops at the first step that fails, so lastError still names that step. The two
    // later steps signal failure with a negative number; 0 is a success, as with empty input.
    const bool ok = aes.init(cipher, key, iv, encrypt) && aes.updateAll(in, output, blockSize) >= 0
        && aes.finalAll(output, blockSize) >= 0;
    return {ok, out, aes.lastError()};
}

TEST(AesStream, NistCbcVectorAndPadding)
{
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                                  "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    // The vector has no padding: the stream's output is the vector plus one block of padding.
    for (int blockSize : {16, 17, 8192}) {
        // 16 is the cipher's own block size, 17 leaves an odd byte that has to be carried into the
        // next piece, and 8192 takes the input in one read. The results must be the same.
        const StreamResult encrypted = stream(EVP_aes_256_cbc(), key, iv, true, plain, blockSize);
        ASSERT_TRUE(encrypted.ok) << encrypted.error.toStdString();
        // 64 bytes are already four whole blocks, so the padding adds a full fifth one: 64 + 16 =
        // 80.
        EXPECT_EQ(encrypted.out.size(), 80);
        EXPECT_EQ(encrypted.out.left(64), cipher);
        const StreamResult decrypted = stream(EVP_aes_256_cbc(), key, iv, false, encrypted.out, blockSize);
        EXPECT_EQ(decrypted.out, plain);
    }
    const StreamResult empty = stream(EVP_aes_256_cbc(), QByteArray(32, '\0'), QByteArray(16, '\0'), true, {});
    // No input still gives one block of 16 bytes, made of padding alone.
    EXPECT_EQ(empty.out.toHex(), "1f788fe6d86c317549697fbf0c07fa43");
}

TEST(AesStream, EachStepReportsItsFailure)
{
    const QByteArray key(32, 'k');
    const QByteArray iv(16, '\0');
    EXPECT_EQ(stream(EVP_aes_256_cbc(), QByteArray(16, 'k'), iv, true, "x").error,
        "QOpenSSLEVPAES::init, EVP_CipherInit_ex return false.")
        << "a key shorter than the cipher's would be read past its end";
    // AES needs an IV of 16 bytes. The message is the same as for a short key, so it does not tell
    // which of the two was wrong.
    EXPECT_EQ(stream(EVP_aes_256_cbc(), key, QByteArray(8, '\0'), true, "x").error,
        "QOpenSSLEVPAES::init, EVP_CipherInit_ex return false.");

    QOpenSSLEVPAES aes;
    ASSERT_TRUE(aes.init(EVP_aes_256_cbc(), key, iv, true));
    QByteArray nothing;
    QBuffer empty(&nothing);
    empty.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    // An empty device is no error, which is why the return value separates 0 from -1.
    EXPECT_EQ(aes.updateAll(empty, output, 8192), 0);

    backuptest::FailingDevice unreadable(0);
    unreadable.open(QIODevice::ReadOnly);
    // The context that has just handled the empty device is used again; a failed read is reported
    // as such and not taken for the end of the input.
    EXPECT_EQ(aes.updateAll(unreadable, output, 8192), -1);
    EXPECT_EQ(aes.lastError(), "QOpenSSLEVPAES::updateAll, read file error.");

    QOpenSSLEVPAES writer;
    ASSERT_TRUE(writer.init(EVP_aes_256_cbc(), key, iv, true));
    QByteArray input(100, 'p');
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    backuptest::FailingDevice full(40);
    full.open(QIODevice::WriteOnly);
    // The 100 bytes are read in pieces of 16, so the failed write is reported by updateAll during
    // the pass and does not wait for finalAll. The message carries the device's own reason.
    EXPECT_EQ(writer.updateAll(in, full, 16), -1);
    EXPECT_EQ(writer.lastError(), "QOpenSSLEVPAES::updateAll, write file error, the device is full");

    // 17 bytes are one block and a stray byte. The update accepts them, and the incomplete block
    // is noticed at the end.
    EXPECT_EQ(stream(EVP_aes_256_cbc(), key, iv, false, QByteArray(17, 'c')).error,
        "QOpenSSLEVPAES::finalAll, EVP_CipherFinal return false.");
    const QByteArray sealed = stream(EVP_aes_256_cbc(), key, iv, true, "secret").out;
    // CBC has no integrity check: a wrong key is noticed because the decrypted padding is
    // malformed. By chance it can look valid, so the fixed keys and text keep this result
    // repeatable.
    EXPECT_EQ(stream(EVP_aes_256_cbc(), QByteArray(32, 'w'), iv, false, sealed).error,
        "QOpenSSLEVPAES::finalAll, EVP_CipherFinal return false.");
}

class BackupFileCipher : public ::testing::Test {
protected:
    // Every test begins with an empty folder, on which the exact listings of expectOnly depend.
    void SetUp() override { dir = testenv::freshDir("cipher"); }
    QString dir;
    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef");
    // The folder need not exist: the decryption tested here gets its key and both paths as
    // arguments.
    BackupManifest manifest {QStringLiteral("/nonexistent")};

    // Uses the raw key and an IV of 32 zero digits, 16 bytes. The files can match only if the
    // class encrypts with the same IV. Without an output file, openssl writes to its standard
    // output, which is returned.
    QByteArray opensslCbc(const QString& in, bool decrypt)
    {
        QStringList args {
            "enc", "-aes-256-cbc", "-K", QString::fromLatin1(key.toHex()), "-iv", QString(32, '0'), "-in", in};
        if (decrypt)
            args << "-d";
        return backuptest::run("openssl", args);
    }
    // The folder holds only these names: no temporary or partial file is left behind.
    void expectOnly(const QStringList& names)
    {
        // Hidden entries are included, and the listing is sorted by name, so callers give their
        // names in that order.
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), names);
    }
};

TEST_F(BackupFileCipher, MatchesOpensslOnAwkwardSizes)
{
    // The sizes lie on and around one cipher block and 8192 bytes, where a remainder has to be
    // carried or a padding block added, with two large ones that need many reads.
    for (int size : {0, 1, 15, 16, 17, 20, 8191, 8192, 8193, 100000, (1 << 20) + 5}) {
        QByteArray plain(size, Qt::Uninitialized);
        // Mixes in the size so the contents differ between most rounds, and runs through high
        // bytes and zeros, so the data is truly binary.
        for (int i = 0; i < size; ++i)
            plain[i] = char((i * 131 + size) & 0xFF);
        writeFile(dir + "/plain", plain);
        QFile::remove(dir + "/ours");
        BackupManifest::encryptFileThrow(dir + "/plain", dir + "/ours", key);
        const QByteArray ours = fileBytes(dir + "/ours");
        // Padding is added even to whole blocks: 0 and 15 bytes give 16, while 16 bytes give 32.
        EXPECT_EQ(ours.size(), (size / 16 + 1) * 16) << size;
        EXPECT_EQ(ours, opensslCbc(dir + "/plain", false)) << size;

        writeFile(dir + "/theirs", opensslCbc(dir + "/plain", false));
        // "back" is left from the round before, so from the second round on this also shows that a
        // decryption replaces an existing file.
        manifest.decryptFileThrow(key, dir + "/theirs", dir + "/back", nullptr, nullptr);
        EXPECT_EQ(fileBytes(dir + "/back"), plain) << size;
        EXPECT_EQ(opensslCbc(dir + "/ours", true), plain) << size;
    }
}

TEST_F(BackupFileCipher, DecryptionFailuresLeaveNoFile)
{
    writeFile(dir + "/plain", "some message text");
    BackupManifest::encryptFileThrow(dir + "/plain", dir + "/sealed", key);
    // The 17 bytes of text were sealed into 32. The first 20 are one whole block and 4 bytes of
    // the next.
    writeFile(dir + "/cut", fileBytes(dir + "/sealed").left(20));

    // A wrong key and a cut file give the same message, so it cannot be used to tell them apart.
    const std::string padding
        = "BackupManifest::decryptFile: decrypt failed. QOpenSSLEVPAES::finalAll, EVP_CipherFinal return false.";
    EXPECT_EQ(backuptest::errorOf([&] {
        manifest.decryptFileThrow(QByteArray(32, 'w'), dir + "/sealed", dir + "/out", nullptr, nullptr);
    }),
        padding);
    EXPECT_EQ(backuptest::errorOf([&] { manifest.decryptFileThrow(key, dir + "/cut", dir + "/out", nullptr, nullptr); }), padding);
    // A key of the wrong length is refused at the start, with the message of init and not that of
    // the padding.
    EXPECT_EQ(
        backuptest::errorOf([&] { manifest.decryptFileThrow(key.left(16), dir + "/sealed", dir + "/out", nullptr, nullptr); }),
        "BackupManifest::decryptFile: decrypt failed. QOpenSSLEVPAES::init, EVP_CipherInit_ex return false.");
    // rfind with position 0 gives 0 exactly when the message starts with the text. The rest, which
    // may vary with the system, is left open.
    EXPECT_EQ(backuptest::errorOf([&] {
        manifest.decryptFileThrow(key, dir + "/missing", dir + "/out", nullptr, nullptr);
    }).rfind("can not open " + (dir + "/missing").toStdString(), 0),
        0u);
    // A destination below a plain file cannot be made: an error, not a silent return.
    EXPECT_EQ(backuptest::errorOf([&] {
        manifest.decryptFileThrow(key, dir + "/sealed", dir + "/plain/out", nullptr, nullptr);
    }).rfind("can not create " + (dir + "/plain/out").toStdString(), 0),
        0u);
    // Two of the failures came after decrypting had begun, and still no "out" or partial file
    // remains.
    expectOnly({"cut", "plain", "sealed"});

    // Decrypting makes the missing folders of its destination, unlike encryptFileThrow, which
    // refuses a target in a folder that does not exist.
    manifest.decryptFileThrow(key, dir + "/sealed", dir + "/new/folders/out", nullptr, nullptr);
    EXPECT_EQ(fileBytes(dir + "/new/folders/out"), "some message text");
}

TEST_F(BackupFileCipher, EncryptionTargetsAndPlainCopies)
{
    writeFile(dir + "/plain", "0123456789abcdef");
    EXPECT_EQ(backuptest::errorOf([&] {
        BackupManifest::encryptFileThrow(dir + "/plain", dir + "/no/such/out", key);
    }).rfind("can not create " + (dir + "/no/such/out").toStdString(), 0),
        0u)
        << "the target's folder must exist";

    writeFile(dir + "/target", "old contents");
    BackupManifest::encryptFileThrow(dir + "/plain", dir + "/target", key);
    // 16 bytes of text and a full block of padding. The old contents had 12 bytes, so the size
    // also shows that they were replaced.
    EXPECT_EQ(fileBytes(dir + "/target").size(), 32) << "a key replaces the existing target";

    BackupManifest::encryptFileThrow(dir + "/plain", dir + "/copy", QByteArray());
    EXPECT_EQ(fileBytes(dir + "/copy"), "0123456789abcdef") << "no key: a plain copy";
    EXPECT_EQ(backuptest::errorOf([&] {
        // The copy made just above is in the way. Whether an existing target is replaced thus
        // depends on the key: with one it is, without one the call fails.
        BackupManifest::encryptFileThrow(dir + "/plain", dir + "/copy", QByteArray());
    }).rfind("can not write " + (dir + "/copy").toStdString(), 0),
        0u)
        << "a plain copy never replaces a file";
    EXPECT_EQ(backuptest::errorOf([&] {
        BackupManifest::encryptFileThrow(dir + "/missing", dir + "/x", key);
    }).rfind("can not open " + (dir + "/missing").toStdString(), 0),
        0u);
    // The failed calls left nothing behind, neither "x" nor the folder "no".
    expectOnly({"copy", "plain", "target"});
}

TEST(FileDescCipher, KeyAndColumnCipherMatchOpenssl)
{
    EXPECT_EQ(MBDBParser::fileDescKey("", "").toHex(), "da39a3ee5e6b4b0d3255bfef95601890");
    // The key is the SHA-1 of the password followed directly by the salt, cut from 20 bytes to 16.
    // Swapping the two would give another key.
    EXPECT_EQ(MBDBParser::fileDescKey("pw", "salt"), backuptest::sha1("pwsalt").left(16));

    const QString dir = testenv::freshDir("filedesc");
    const QByteArray plain("bplist00 pretend archive bytes, longer than one block");
    writeFile(dir + "/plain", plain);
    for (int keyBytes : {16, 24, 32}) {
        // The key's length picks the cipher: 16, 24 and 32 bytes select AES-128, AES-192 and
        // AES-256.
        const QByteArray key = QByteArray(keyBytes, 'K');
        const QByteArray sealed = backuptest::run("openssl",
            {"enc", QString("-aes-%1-cbc").arg(keyBytes * 8), "-K", QString::fromLatin1(key.toHex()), "-iv",
                "9e4c7b2af1d86e35a0c9b47d2e8f613b", "-in", dir + "/plain"});
        // No IV is passed here, so the parser has to hold the one given to openssl above. Changing
        // it on either side alone breaks the match.
        EXPECT_EQ(MBDBParser::decryptFileDescThrow(sealed, key), plain) << keyBytes;
    }
    // An empty column is no error and gives empty bytes, while a bad key length or bad data
    // throws.
    EXPECT_TRUE(MBDBParser::decryptFileDescThrow(QByteArray(), QByteArray(16, 'K')).isEmpty());
    EXPECT_EQ(backuptest::errorOf([] { MBDBParser::decryptFileDescThrow("x", QByteArray(20, 'K')); }),
        "MBDBParser::decryptFileDescThrow, invalid key size.");
    // 32 bytes are whole blocks and the key length is valid, so what fails is the padding found at
    // the end.
    EXPECT_EQ(backuptest::errorOf([] { MBDBParser::decryptFileDescThrow(QByteArray(32, 'c'), QByteArray(16, 'K')); }),
        "MBDBParser::decryptFileDescThrow, QOpenSSLEVPAES::finalAll, EVP_CipherFinal return false.");
}

}
