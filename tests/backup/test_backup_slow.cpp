// Unlocking a keybag with a phone's real iteration count (10,000,000 rounds of PBKDF2-SHA256),
// the SHA-256 stage made independently by `openssl kdf`. Labelled slow: a few seconds.
#include "BackupTestSupport.h"
#include "Pbkdf2.h"
#include "QOpenSSLEVPAES.h"
#include "_KeybagInfo.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QtEndian>

#include <cstdio>

namespace {

// One keybag entry: a four-character tag, the value's length as a big-endian 32-bit number, then
// the value. The tag must have at least four characters, because four are read from it whatever
// its length.
QByteArray item(const char* tag, const QByteArray& value)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(value.size()), length.data());
    return QByteArray(tag, 4) + length + value;
}

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

TEST(SlowKeybag, RealisticIterationCounts)
{
    const int rounds = 10000000;
    const QByteArray password("a long backup password");
    const QByteArray dpsl("0123456789abcdefghij");
    const QByteArray salt("jihgfedcba9876543210");

    QElapsedTimer timer;
    timer.start();
    // openssl prints the key as hex pairs with colons between them, which are removed before
    // decoding.
    const QByteArray stage1 = QByteArray::fromHex(backuptest::run("openssl",
        {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:" + QString::fromUtf8(password),
            "-kdfopt", "hexsalt:" + QString::fromLatin1(dpsl.toHex()), "-kdfopt", QString("iter:%1").arg(rounds),
            "PBKDF2"})
                                                      .trimmed()
                                                      .replace(":", ""));
    const qint64 opensslMs = timer.elapsed();
    ASSERT_EQ(stage1.size(), 32);
    // The second stage takes the first stage's key as its password and runs SHA-1 with the other
    // salt, matching SALT and ITER below, while DPSL and DPIC describe the first stage.
    const QByteArray passwordKey = g_pbkdf2Hmac(Pbkdf2Digest::Sha1, stage1, salt, 10000, 32);
    const QByteArray classKey(32, 'k');

    // The first UUID opens the bag's own header and the second starts a class key, so the order
    // matters: WRAP appears in both parts.
    const QByteArray data = item("UUID", "bag") + item("WRAP", u32(0)) + item("SALT", salt) + item("ITER", u32(10000))
        + item("DPIC", u32(rounds)) + item("DPSL", dpsl) + item("UUID", "c3") + item("CLAS", u32(3))
        + item("WRAP", u32(2)) + item("WPKY", QOpenSSLEVPAES::aeswrap(passwordKey, classKey, true));
    _KeybagInfo bag = parseKeybag(data);
    // Restarted after parsing, so only the unlock is timed.
    timer.restart();
    ASSERT_TRUE(unlockWithPasscode(password, bag));
    const qint64 oursMs = timer.elapsed();
    EXPECT_EQ(bag.classKeys[3].value("KEY"), classKey);
    std::printf("unlock %lld ms, openssl kdf (SHA-256 stage alone) %lld ms, ratio %.2f\n", oursMs, opensslMs,
        opensslMs ? double(oursMs) / double(opensslMs) : 0.0);
}

}
