/*
 * Runs data through OpenSSL cipher contexts in two separate ways. The streaming path keeps one
 * context across init, updateAll and finalAll: the first loads cipher, key and IV, the second
 * pumps one device into the other, and the third releases what the context still holds. A failure
 * there leaves its text in m_lastError. The static key wrap shares none of that state and makes
 * and frees its own context.
 */
#include "QOpenSSLEVPAES.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <climits>

namespace {
// A CBC decryption holds back up to one block and then releases it with the next update.
constexpr int kCipherSlack = 16;

// Writes all of `bytes`; false when the device takes fewer.
bool writeAll(QIODevice& output, const unsigned char* bytes, int count)
{
    return output.write(reinterpret_cast<const char*>(bytes), count) == count;
}
}

QOpenSSLEVPAES::QOpenSSLEVPAES()
    : ctx(EVP_CIPHER_CTX_new())
{
}

QOpenSSLEVPAES::~QOpenSSLEVPAES()
{
    EVP_CIPHER_CTX_free(ctx);
}

bool QOpenSSLEVPAES::init(const EVP_CIPHER* cipher, const QByteArray& key, const QByteArray& iv, bool encrypt)
{
    // EVP_CipherInit_ex takes bare pointers without lengths, so the sizes are compared here first.
    // An empty array passes and becomes a null pointer below, which tells OpenSSL that this
    // parameter is not being set.
    const bool sizesFit = cipher && (key.isEmpty() || key.size() == EVP_CIPHER_get_key_length(cipher))
        && (iv.isEmpty() || iv.size() == EVP_CIPHER_get_iv_length(cipher));
    const auto bytes = [](const QByteArray& a) {
        return a.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(a.constData());
    };
    if (!ctx || !sizesFit || EVP_CipherInit_ex(ctx, cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1) {
        m_lastError = QStringLiteral("QOpenSSLEVPAES::init, EVP_CipherInit_ex return false.");
        return false;
    }
    return true;
}

qint64 QOpenSSLEVPAES::updateAll(QIODevice& input, QIODevice& output, int blockSize)
{
    // The upper bound keeps blockSize + kCipherSlack below from overflowing an int.
    if (blockSize <= 0 || blockSize > INT_MAX - kCipherSlack) {
        m_lastError = QStringLiteral("QOpenSSLEVPAES::updateAll, invalid block size.");
        return -1;
    }
    QByteArray in(blockSize, Qt::Uninitialized);
    // An update may write up to one cipher block more than it was given, so 4096 bytes in need
    // room for 4112.
    QByteArray out(blockSize + kCipherSlack, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const qint64 got = input.read(in.data(), blockSize);
        // The input is used up, but the context may still hold a last block, which finalAll gives
        // out.
        if (got == 0)
            return written;
        if (got < 0) {
            m_lastError = QStringLiteral("QOpenSSLEVPAES::updateAll, read file error.");
            return -1;
        }
        int outLength = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &outLength,
                reinterpret_cast<const unsigned char*>(in.constData()), int(got))
            != 1) {
            m_lastError = QStringLiteral("QOpenSSLEVPAES::updateAll, EVP_CipherUpdate return false.");
            return -1;
        }
        // No output is normal: a padded decryption fed its first 16 bytes holds them back until
        // more input shows that they are not the final block.
        if (outLength > 0) {
            if (!writeAll(output, reinterpret_cast<const unsigned char*>(out.constData()), outLength)) {
                m_lastError
                    = QStringLiteral("QOpenSSLEVPAES::updateAll, write file error, %1").arg(output.errorString());
                return -1;
            }
            written += outLength;
        }
    }
}

qint64 QOpenSSLEVPAES::finalAll(QIODevice& output, int blockSize)
{
    // The finish gives at most one cipher block, whatever the caller's block size.
    QByteArray out(qMax(blockSize, kCipherSlack), Qt::Uninitialized);
    int outLength = 0;
    if (EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &outLength) != 1) {
        m_lastError = QStringLiteral("QOpenSSLEVPAES::finalAll, EVP_CipherFinal return false.");
        return -1;
    }
    // Zero bytes also count as success: a decryption whose last block is all padding has nothing
    // left to write.
    if (outLength > 0 && !writeAll(output, reinterpret_cast<const unsigned char*>(out.constData()), outLength)) {
        m_lastError = QStringLiteral("QOpenSSLEVPAES::finalAll, write file error, %1").arg(output.errorString());
        return -1;
    }
    return outLength;
}

QByteArray QOpenSSLEVPAES::aeswrap(const QByteArray& key, const QByteArray& data, bool wrap)
{
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
    case 16: cipher = EVP_aes_128_wrap(); break;
    case 24: cipher = EVP_aes_192_wrap(); break;
    case 32: cipher = EVP_aes_256_wrap(); break;
    default: return {};
    }
    // The mode itself refuses lengths that are not whole 64-bit blocks of at least two (three
    // for an unwrap); the empty input is refused here so that no zero-sized buffer is passed on.
    if (data.isEmpty() || data.size() > INT_MAX / 2)
        return {};

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return {};
    // OpenSSL asks callers to opt in to wrap modes with this flag, set before the cipher is
    // initialised.
    EVP_CIPHER_CTX_set_flags(context, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // Twice the input is more than either direction needs: a wrap adds 8 bytes, so 32 become 40,
    // and an unwrap drops 8. The limit above keeps the doubled size within an int.
    QByteArray out(data.size() * 2, Qt::Uninitialized);
    int updateLength = 0;
    int finalLength = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    const bool ok = EVP_CipherInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                        nullptr, wrap ? 1 : 0)
            == 1
        && EVP_CipherUpdate(context, outBytes, &updateLength, reinterpret_cast<const unsigned char*>(data.constData()),
               int(data.size()))
            == 1
        && updateLength > 0 && EVP_CipherFinal_ex(context, outBytes + updateLength, &finalLength) == 1;
    // Freed before the result is tested, so success and failure share one release.
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return {};
    out.truncate(updateLength + finalLength);
    return out;
}
