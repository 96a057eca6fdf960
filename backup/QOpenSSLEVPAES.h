// AES through OpenSSL's EVP interface: a stream object that passes one device through a cipher
// into another in fixed-size blocks (backed-up files, Manifest.db, its "file" column), and the
// RFC 3394 key wrap of keybag, manifest and file keys.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

class QIODevice;

class QOpenSSLEVPAES {
public:
    // The cipher context is made here and freed by the destructor on every path. One object
    // serves one operation: init, then updateAll, then finalAll, all with the same block size.
    QOpenSSLEVPAES();
    ~QOpenSSLEVPAES();
    QOpenSSLEVPAES(const QOpenSSLEVPAES&) = delete;
    QOpenSSLEVPAES& operator=(const QOpenSSLEVPAES&) = delete;

    // Sets the context up with PKCS#7 padding. The key must have the cipher's key length and a
    // non-empty IV its IV length (OpenSSL would read past shorter ones); false otherwise.
    bool init(const EVP_CIPHER* cipher, const QByteArray& key, const QByteArray& iv, bool encrypt);
    // Reads the input to its end in blocks and writes what the cipher gives. Returns the byte
    // count written, or -1 after a read error, a cipher failure or a short write.
    qint64 updateAll(QIODevice& input, QIODevice& output, int blockSize);
    // Finishes the cipher (adds, or checks and removes, the padding) and writes the last bytes.
    // Returns their count, or -1 when the padding is wrong (a wrong key, a damaged or cut file)
    // or the write falls short.
    qint64 finalAll(QIODevice& output, int blockSize);

    // The text of the last failure; empty while nothing failed.
    const QString& lastError() const { return m_lastError; }

    // RFC 3394 key wrap (wrap true) or unwrap with a 16-, 24- or 32-byte key and the standard's
    // initial value. Empty for any other key length, data the mode cannot take, or an unwrap
    // whose integrity check fails (the wrong key): a 40-byte wrapped key unwraps to 32 bytes.
    static QByteArray aeswrap(const QByteArray& key, const QByteArray& data, bool wrap);

private:
    EVP_CIPHER_CTX* ctx;
    QString m_lastError;
};
