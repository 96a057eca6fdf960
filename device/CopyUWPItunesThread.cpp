#include "CopyUWPItunesThread.h"

#include "JobReport.h"
#include "data_path_util.h"
#include "pathutil.h"
#include "textutil.h"

#include <QFile>

namespace {
const QString kMarkerName = QStringLiteral("__CopyUWPItunesThread");

QDir copiesDir()
{
    return QDir(QDir::homePath() + QStringLiteral("/larkspindle_itunes/"));
}

// Cleaned before its name is taken: a trailing "/" would leave no name at all, and the copy
// would land in the copies' folder itself.
QFileInfo cleanedSource(const QString& source)
{
    return QFileInfo(QDir::cleanPath(source));
}

// An empty marker in the copy's folder. Not through a link: the folder or a marker that is a link
// may lead out of the copies' folder. Failures leave the copy unmarked, which is all they mean.
void markFinished(const QDir& copy)
{
    const QFileInfo marker(copy.absoluteFilePath(kMarkerName));
    if (QFileInfo(copy.absolutePath()).isSymLink() || marker.isSymLink())
        return;
    QFile file(marker.absoluteFilePath());
    if (file.open(QIODevice::WriteOnly))
        file.close();
}
}

CopyUWPItunesThread::CopyUWPItunesThread(const QString& source, bool clean, JobReport& progress, QObject* parent)
    : QThread(parent)
    , source(source)
    , clean(clean)
    , progress(&progress)
{
}

QDir CopyUWPItunesThread::uwpItunesSaveDir(const QString& source)
{
    return QDir(copiesDir().absoluteFilePath(cleanedSource(source).fileName()));
}

bool CopyUWPItunesThread::isUWPItunesCopied(const QDir& dir)
{
    return QFileInfo::exists(dir.absoluteFilePath(kMarkerName));
}

bool CopyUWPItunesThread::copyFiles(const QFileInfo& item, QDir target, QString& error)
{
    return pathutil::cpr(item.filePath(), target, &error,
        [this](const QFileInfo& file) { progress->invokeUpdateProgress(QString(), -1, file.fileName()); });
}

void CopyUWPItunesThread::run()
{
    progress->invokeUpdateProgress(tr("Initiating iTunes..."), 99, QString());
    const QDir target = copiesDir();
    if (clean)
        g_delDirCascade(target.absolutePath());

    const QFileInfo item = cleanedSource(source);
    QString error;
    if (!copyFiles(item, target, error)) {
        progress->invokeErrorOccurred(tr("Can not copy iTunes files. %1").arg(g_htmlEncode(error)));
        return;
    }
    // Only a folder's copy has a folder of its own to hold the marker. A missing source or a link
    // that was not followed copied nothing, and a file has no folder: a folder of that name from
    // elsewhere would be marked.
    if (item.isDir() && !item.isSymLink())
        markFinished(uwpItunesSaveDir(source));
    progress->invokeSucceed(QString());
}
