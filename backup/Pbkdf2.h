// PBKDF2 (RFC 8018) over OpenSSL, the derivation of the backup password key.
#pragma once

#include <QByteArray>

enum class Pbkdf2Digest { Sha1, Sha256 };

// `length` bytes of PBKDF2 with HMAC over the digest. Empty when OpenSSL refuses the input
// (an iteration count below 1, a length below 1). The caller bounds the iteration count: the
// work grows with it and nothing here can be interrupted.
QByteArray g_pbkdf2Hmac(
    Pbkdf2Digest digest, const QByteArray& password, const QByteArray& salt, int iterations, int length);
