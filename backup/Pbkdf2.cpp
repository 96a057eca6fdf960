/*
 * Wraps OpenSSL's one-call PBKDF2 and turns a refusal into an empty array, so callers need only
 * test for emptiness.
 */
#include "Pbkdf2.h"

#include <openssl/evp.h>

QByteArray g_pbkdf2Hmac(
    Pbkdf2Digest digest, const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    // Tested before the allocation below, which needs a positive size.
    if (iterations < 1 || length < 1)
        return {};
    QByteArray out(length, Qt::Uninitialized);
    const EVP_MD* md = digest == Pbkdf2Digest::Sha256 ? EVP_sha256() : EVP_sha1();
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations, md, length,
            reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return {};
    return out;
}
