/*
 * Encrypts and decrypts file descriptions in memory. fileDescKey derives a key, and the two
 * throwing methods pass it to g_fileDescCipher, which reports failures through an enum that they
 * turn into exceptions bearing their own names. Both directions share one initialisation vector;
 * if they differed, the first 16 bytes of each description would come out wrong.
 */
#include "MBDBFileDescCipher.h"

#include "MBDBParser.h"
#include "QOpenSSLEVPAES.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <openssl/evp.h>

#include <stdexcept>

namespace {
constexpr int kBlockSize = 8192;

const EVP_CIPHER* cipherForKey(const QByteArray& key)
{
    // Any other length gives null, which the caller reports as KeySize before OpenSSL is involved.
    switch (key.size()) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}
}

QByteArray g_fileDescIv()
{
    return QByteArray::fromHex("9e4c7b2af1d86e35a0c9b47d2e8f613b");
}

QByteArray g_fileDescCipher(
    const QByteArray& input, const QByteArray& key, bool encrypt, FileDescCipherFailure& failure, QString& error)
{
    failure = FileDescCipherFailure::None;
    const EVP_CIPHER* cipher = cipherForKey(key);
    if (!cipher) {
        failure = FileDescCipherFailure::KeySize;
        return {};
    }
    // QBuffer needs an array it may modify, and the input is const.
    QByteArray source = input;
    QBuffer in(&source);
    QByteArray result;
    QBuffer out(&result);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QOpenSSLEVPAES aes;
    // The order is fixed, and the chain stops at the first failing step, so lastError() speaks of
    // that step. finalAll handles the last, padded block; whatever was produced before a failure
    // is dropped.
    if (!aes.init(cipher, key, g_fileDescIv(), encrypt) || aes.updateAll(in, out, kBlockSize) < 0
        || aes.finalAll(out, kBlockSize) < 0) {
        failure = FileDescCipherFailure::Cipher;
        error = aes.lastError();
        return {};
    }
    return result;
}

QByteArray MBDBParser::fileDescKey(const QByteArray& password, const QByteArray& salt)
{
    // SHA-1 gives 20 bytes; the first 16 are kept, which selects AES-128 in cipherForKey.
    return QCryptographicHash::hash(password + salt, QCryptographicHash::Sha1).left(16);
}

QByteArray MBDBParser::decryptFileDescThrow(const QByteArray& encrypted, const QByteArray& key)
{
    // Padded output has at least one block of 16 bytes, so empty input cannot be a ciphertext and
    // is passed through as empty. Encrypting has no such shortcut: an empty description becomes 16
    // bytes.
    if (encrypted.isEmpty())
        return {};
    FileDescCipherFailure failure;
    QString error;
    const QByteArray plain = g_fileDescCipher(encrypted, key, false, failure, error);
    if (failure == FileDescCipherFailure::KeySize)
        throw std::runtime_error("MBDBParser::decryptFileDescThrow, invalid key size.");
    if (failure == FileDescCipherFailure::Cipher)
        throw std::runtime_error(QStringLiteral("MBDBParser::decryptFileDescThrow, %1").arg(error).toStdString());
    return plain;
}

QByteArray MBDBParser::encryptFileDescThrow(const QByteArray& plain, const QByteArray& key)
{
    FileDescCipherFailure failure;
    QString error;
    const QByteArray encrypted = g_fileDescCipher(plain, key, true, failure, error);
    if (failure == FileDescCipherFailure::KeySize)
        throw std::runtime_error("MBDBParser::encryptFileDescThrow, invalid key size.");
    if (failure == FileDescCipherFailure::Cipher)
        throw std::runtime_error(QStringLiteral("MBDBParser::encryptFileDescThrow, %1").arg(error).toStdString());
    return encrypted;
}
