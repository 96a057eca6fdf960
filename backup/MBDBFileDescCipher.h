// The optional encryption of the Manifest.db "file" column, shared by the manifest reader and
// writer: AES-CBC with PKCS#7 padding under a 16-, 24- or 32-byte key (by its length) and one
// fixed initialisation vector for every row. The key comes from the backup password and the
// database's salt (MBDBParser::fileDescKey).
#pragma once

#include <QByteArray>
#include <QString>

// The fixed initialisation vector (16 bytes). It is a built-in value of the program: databases
// written with one vector can only be read with the same one.
QByteArray g_fileDescIv();

enum class FileDescCipherFailure { None, KeySize, Cipher };

// Encrypts or decrypts `input` in blocks of 8192 bytes. On failure gives an empty array, sets
// `failure` and puts the stream's error text in `error`.
QByteArray g_fileDescCipher(
    const QByteArray& input, const QByteArray& key, bool encrypt, FileDescCipherFailure& failure, QString& error);
