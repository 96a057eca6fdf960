/*
 * Writes one output file in three steps that share the caller's QSaveFile: open, copy blocks,
 * commit. A caller may write to the open file by other means in place of the block copy. Failures
 * become std::runtime_error with translated text. Without the commit, destroying the QSaveFile
 * discards the data.
 */
#include "BackupFileOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {
constexpr int kBlockSize = 8192;

// Looks the text up in the "BackupManifest" context, which has to match the one in the
// QT_TRANSLATE_NOOP marks.
[[noreturn]] void fail(const char* text, const QString& path, const QString& reason)
{
    throw std::runtime_error(QCoreApplication::translate("BackupManifest", text).arg(path, reason).toStdString());
}
}

void BackupFileOutput::openThrow(
    QSaveFile& out, const QString& path, bool makeFolder, QFileDevice::Permissions permissions)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (makeFolder && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        fail(QT_TRANSLATE_NOOP("BackupManifest", "can not create %1. %2"), path,
            QStringLiteral("The folder cannot be made."));
    out.setFileName(path);
    if (!out.open(QIODevice::WriteOnly))
        fail(QT_TRANSLATE_NOOP("BackupManifest", "can not create %1. %2"), path, out.errorString());
    if (permissions && !out.setPermissions(permissions))
        fail(QT_TRANSLATE_NOOP("BackupManifest", "can not create %1. %2"), path, out.errorString());
}

void BackupFileOutput::copyBlocksThrow(
    QIODevice& input, const QString& inputPath, QSaveFile& out, const std::function<void(qint64 done)>& afterBlock)
{
    // May stay uninitialized, since only the bytes just read are written out.
    QByteArray block(kBlockSize, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 got = input.read(block.data(), kBlockSize);
        if (got == 0)
            return;
        if (got < 0)
            fail(QT_TRANSLATE_NOOP("BackupManifest", "read %1 failed. %2"), inputPath, input.errorString());
        if (out.write(block.constData(), got) != got)
            fail(QT_TRANSLATE_NOOP("BackupManifest", "write %1 failed. %2"), out.fileName(), out.errorString());
        // For 20000 bytes read in full blocks the callback sees 8192, 16384 and 20000; an empty
        // input never calls it.
        done += got;
        if (afterBlock)
            afterBlock(done);
    }
}

void BackupFileOutput::commitThrow(QSaveFile& out)
{
    if (!out.commit())
        fail(QT_TRANSLATE_NOOP("BackupManifest", "write %1 failed. %2"), out.fileName(), out.errorString());
}
