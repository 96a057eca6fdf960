#include "_MsgAttachment.h"

#include "data_path_util.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Previews live in the user's own cache folder: a shared temporary folder would let another
// user plant a file under the predictable name, which would then be shown as found.
QString thumbnailFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/thumbnails");
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder;
}
}

QString _MsgAttachment::thumbnail() const
{
    const QString path = thumbnailFolder() + QLatin1Char('/') + g_pathHash(localPath) + QStringLiteral(".thumb");
    if (QFileInfo(path).isFile())
        return path;

    QImage image;
    const char* format = "JPEG";
    if (!image.load(localPath, format)) {
        format = "PNG";
        if (!image.load(localPath, format))
            return path;
    }
    const QImage preview = image.height() > image.width() ? image.scaledToHeight(120, Qt::FastTransformation)
                                                          : image.scaledToWidth(120, Qt::FastTransformation);
    // Written whole or not at all: a half-written preview would be used as found for good.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && preview.save(&file, format))
        file.commit();
    return path;
}
