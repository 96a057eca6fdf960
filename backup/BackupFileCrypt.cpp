// Backed-up files in and out of a backup folder: the plain copy, and AES-256-CBC with a zero IV
// and PKCS#7 padding for encrypted backups (no header, no length: the padding alone gives the
// plain length).
#include "BackupFileOutput.h"
#include "BackupFolderFile.h"
#include "BackupManifest.h"
#include "QOpenSSLEVPAES.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <openssl/evp.h>

#include <stdexcept>

namespace {
constexpr int kBlockSize = 8192;
// Sixteen bytes is the AES block length. Encryption and decryption have to use the same value, or
// the first block would not come back as it was.
const QByteArray kZeroIv(16, '\0');

[[noreturn]] void throwText(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Passes a file's bytes on while hashing them, so that a copy and its digest take one read.
class HashingReader : public QIODevice {
public:
    // The file must already be open and must outlive this reader, which keeps only a reference to
    // it.
    explicit HashingReader(QFile& file)
        : m_file(file)
        , m_hash(QCryptographicHash::Sha1)
    {
        // Unbuffered, so that QIODevice keeps no read-ahead of its own and passes requests on to
        // readData.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Covers the bytes read so far, so it is the digest of the whole file only after reading to
    // the end.
    QByteArray result() const { return m_hash.result(); }
    // Sequential, because bytes are hashed in the order they pass; seeking would hash some twice
    // or leave some out.
    bool isSequential() const override { return true; }
    QString fileError() const { return m_file.errorString(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = m_file.read(data, maxSize);
        // Only the bytes really delivered are hashed, so a short read is counted correctly, and an
        // end (0) or error (-1) adds nothing.
        if (got > 0)
            m_hash.addData(QByteArrayView(data, got));
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile& m_file;
    QCryptographicHash m_hash;
};

void openInputThrow(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throwText(BackupManifest::tr("can not open %1. %2").arg(file.fileName(), file.errorString()));
}

// Gives the copied file the record's time as its access and modification time.
void setFileTimes(const QString& path, int unixSeconds)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(unixSeconds);
    QFile file(path);
    // Opened read-only so that the contents stay untouched. A failure is only logged, since the
    // copy itself is already complete.
    if (!file.open(QIODevice::ReadOnly) || !file.setFileTime(when, QFileDevice::FileAccessTime)
        || !file.setFileTime(when, QFileDevice::FileModificationTime))
        qWarning() << "BackupManifest::copyItemThrow, cannot set the time of" << path << file.errorString();
}
}

// Decrypts into a temporary file that takes the place of plainPath at the commit. A throw before
// that destroys the uncommitted QSaveFile, which discards what was written and leaves an existing
// plainPath alone.
void BackupManifest::decryptIntoThrow(const QByteArray& fileKey, const QString& encryptedPath, const QString& plainPath,
    QFileDevice::Permissions permissions)
{
    QFile input(encryptedPath);
    openInputThrow(input);
    QSaveFile output;
    BackupFileOutput::openThrow(output, plainPath, true, permissions);
    QOpenSSLEVPAES aes;
    // The last block is settled only in the final step, where the padding is checked and removed,
    // so the commit has to wait for it.
    if (!aes.init(EVP_aes_256_cbc(), fileKey, kZeroIv, false) || aes.updateAll(input, output, kBlockSize) < 0
        || aes.finalAll(output, kBlockSize) < 0)
        throwText(QStringLiteral("BackupManifest::decryptFile: decrypt failed. %1").arg(aes.lastError()));
    BackupFileOutput::commitThrow(output);
}

// Never calls the progress callback, so the caller sees no steps for a decrypted file. The empty
// permissions make openThrow leave the file's permissions alone.
void BackupManifest::decryptFileThrow(const QByteArray& fileKey, const QString& encryptedPath, const QString& plainPath,
    void* userData, ProgressCallback progress) const
{
    Q_UNUSED(userData)
    Q_UNUSED(progress)
    decryptIntoThrow(fileKey, encryptedPath, plainPath, {});
}

// An empty key means an unencrypted backup and gives a plain copy; otherwise the other overload
// does the work without a digest.
void BackupManifest::encryptFileThrow(const QString& plainPath, const QString& encryptedPath, const QByteArray& fileKey)
{
    if (fileKey.isEmpty()) {
        QFile plain(plainPath);
        // QFile::copy does not overwrite, so an existing file at encryptedPath makes this branch
        // throw.
        if (!plain.copy(encryptedPath))
            throwText(tr("can not write %1. %2").arg(encryptedPath, plain.errorString()));
        return;
    }
    encryptFileThrow(plainPath, encryptedPath, fileKey, nullptr);
}

// Encrypts, or copies when the key is empty, and can return the SHA-1 of the plain bytes from the
// same read. The destination's folder must exist, as it is not made here. On a throw plainSha1
// keeps its old value.
void BackupManifest::encryptFileThrow(
    const QString& plainPath, const QString& encryptedPath, const QByteArray& fileKey, QByteArray* plainSha1)
{
    QFile file(plainPath);
    openInputThrow(file);
    HashingReader hashing(file);
    // The hashing wrapper is used only when a digest is wanted; otherwise the file is read
    // directly.
    QIODevice& input = plainSha1 ? static_cast<QIODevice&>(hashing) : file;
    QSaveFile output;
    BackupFileOutput::openThrow(output, encryptedPath, false);
    if (fileKey.isEmpty()) {
        BackupFileOutput::copyBlocksThrow(input, plainPath, output);
    } else {
        // The padding adds 1 to 16 bytes: 20 plain bytes give 32 encrypted ones, and 32 give 48.
        QOpenSSLEVPAES aes;
        if (!aes.init(EVP_aes_256_cbc(), fileKey, kZeroIv, true) || aes.updateAll(input, output, kBlockSize) < 0
            || aes.finalAll(output, kBlockSize) < 0)
            throwText(QStringLiteral("BackupManifest::encryptFileThrow: encrypt failed. %1").arg(aes.lastError()));
    }
    BackupFileOutput::commitThrow(output);
    if (plainSha1)
        *plainSha1 = hashing.result();
}

// Copies one record out of the backup, decrypting it when the backup is encrypted. The checks come
// before the output is opened, so a refused item leaves the destination untouched.
void BackupManifest::copyItemThrow(
    const MBDBParser::_MBDBItem& item, const QString& destination, void* userData, ProgressCallback progress) const
{
    const QString source = MBDBParser::getBKFilePath(backupDir, item.backupFileName(), false);
    checkReadableThrow();
    if (info.reading != _InfoPlist::Reading::Readable) {
        // Unknown encryption: a plain copy might hand on still encrypted bytes as the file.
        throwText(tr("can not copy %1. The backup's Manifest.plist has not been read.")
                      .arg(item.relativePath.toString()));
    }
    BackupFolderFile::checkThrow(backupDir, source);
    if (info.isEncrypted) {
        // Never a plain copy here: it would hand the still encrypted bytes on as the file.
        const QByteArray wrapped = item.encryptionKey.isValid() ? item.encryptionKey.data.mid(4) : QByteArray();
        const QByteArray key = unwrapKeyForClass(keybag, item.protectionClass, wrapped);
        if (key.isEmpty()) {
            throwText(tr("can not decrypt %1. Its file key cannot be unlocked with the backup's keybag.")
                          .arg(item.relativePath.toString()));
        }
        decryptFileThrow(key, source, destination, userData, progress);
    } else {
        QFile input(source);
        openInputThrow(input);
        QSaveFile output;
        BackupFileOutput::openThrow(output, destination, true);
        // Measured once before copying, so the callback gets the same total with each block.
        const qint64 total = input.size();
        BackupFileOutput::copyBlocksThrow(input, source, output, [&](qint64 done) {
            if (progress)
                progress(total, done, userData);
        });
        BackupFileOutput::commitThrow(output);
    }
    // Has to follow the commit, which puts a newly written file with fresh times at the
    // destination.
    setFileTimes(destination, item.lastModified);
}

// A null node is ignored without an error.
void BackupManifest::copyFile(
    const _FileNode* node, const QString& destination, void* userData, ProgressCallback progress) const
{
    if (node)
        copyItemThrow(node->item, destination, userData, progress);
}
