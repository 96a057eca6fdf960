#include "ExportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

ExportFile::ExportFile(const QString& path)
{
    const QString at = target(path);
    const QFileInfo info(at);
    // A folder is left to QSaveFile, which refuses it when opening.
    if (info.exists() && !info.isFile() && !info.isDir()) {
        file = std::make_unique<QFile>(at);
    } else {
        auto save = std::make_unique<QSaveFile>(at);
        saveFile = save.get();
        file = std::move(save);
    }
}

ExportFile::~ExportFile() = default;

bool ExportFile::open(QIODevice::OpenMode mode)
{
    return file->open(mode);
}

bool ExportFile::commit()
{
    // Closing clears the error of a failed buffered write, so the writes are judged first.
    if (!file->flush() || file->error() != QFileDevice::NoError)
        return false;
    if (saveFile)
        return saveFile->commit();
    file->close();
    return file->error() == QFileDevice::NoError;
}

QString ExportFile::target(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    // A dangling link has no canonical path; QSaveFile then follows it itself.
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}
