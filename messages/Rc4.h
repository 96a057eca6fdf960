// RC4, the stream cipher that the bodies of old single-file local databases were enciphered
// with. Written here because OpenSSL 3 keeps RC4 in its legacy provider, which is not loaded by
// default. Used only to decipher those old files; nothing new is ever enciphered with it.
#pragma once

#include <QByteArray>

// The data combined by exclusive or with the RC4 key stream of the key (1 to 256 bytes; longer
// keys are used up to 256 bytes, as the key schedule wraps over them). Enciphering and
// deciphering are the same operation. Throws std::invalid_argument for an empty key.
QByteArray g_rc4(const QByteArray& key, const QByteArray& data);
