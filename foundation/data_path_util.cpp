/*
 * Works out where the program's data lives and supplies small file helpers. g_dataSaveDir() asks
 * g_dataSaveDirLink() for a base folder, falls back to the default one, appends the product
 * identifier and keeps the result; g_localDbDir() builds on that. Since the kept path is never
 * cleared, a redirect written later moves the data folder only in the next run. The existence
 * checks and the deletion treat a link as an entry in its own right, whatever its target.
 */
#include "data_path_util.h"

#include "platform.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Filled by the first g_dataSaveDir() at start-up, in the GUI thread before any job runs; later
// calls from any thread only read it.
QString g_curDataSaveDirPath;

QString redirectFilePath()
{
    return g_osAppDir().absoluteFilePath(QStringLiteral("LarkSpindle/") + AppSettings::productId()
                                         + QStringLiteral(".redirect"));
}

// exists() follows a link and is false when the target is gone; asking isSymLink() too makes a
// dangling link count as taken.
bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
}

QDir g_osAppDir()
{
    return QDir(g_platformAppSupportDir());
}

QString g_defaultSaveDirPath()
{
    return g_osAppDir().absoluteFilePath(QStringLiteral("LarkSpindle"));
}

QString g_dataSaveDirLink()
{
    QFile file(redirectFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Taken whole: a trailing line break makes a path that does not exist, so it is ignored.
    const QString base = QString::fromUtf8(bytes);
    if (base.isEmpty() || !existsOrIsLink(base))
        return {};
    return base;
}

void g_setDataSaveDirLink(const QString& base)
{
    QFile file(redirectFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // An empty base leaves an empty file, which g_dataSaveDirLink() reads as no redirect.
    file.write(base.toUtf8());
    file.flush();
}

QDir g_dataSaveDir()
{
    if (g_curDataSaveDirPath.isEmpty()) {
        QString base = g_dataSaveDirLink();
        if (base.isEmpty())
            base = g_defaultSaveDirPath();
        g_curDataSaveDirPath = QDir(base).absoluteFilePath(AppSettings::productId());
    }
    // Runs on each call, so a folder deleted during the run is made again.
    QDir().mkpath(g_curDataSaveDirPath);
    return QDir(g_curDataSaveDirPath);
}

QDir g_localDbDir()
{
    const QString path = g_dataSaveDir().absoluteFilePath(QStringLiteral("local_databases"));
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return QDir(path);
}

void g_delDirCascade(const QString& folder)
{
    const QFileInfo top(folder);
    if (!top.exists() && !top.isSymLink())
        return;
    // Tested before the listing, which would otherwise show the entries of the link's target.
    if (top.isSymLink()) {
        QFile::remove(top.absoluteFilePath());
        return;
    }
    // QDir::System lists links whose target is gone, so they are removed too.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        // isDir() is also true for a link to a folder, so the link test keeps the recursion out of
        // it.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.absoluteFilePath());
        else
            g_delDirCascade(entry.absoluteFilePath());
    }
    QDir().rmdir(top.absoluteFilePath());
}

QString g_getValidFilePath(const QString& path)
{
    if (!existsOrIsLink(path))
        return path;
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString base = info.baseName();
    const QString suffix = info.suffix();
    // With photo.jpg and photo(1).jpg taken, n = 1 fails and photo(2).jpg is returned.
    for (int n = 1;; ++n) {
        QString name = QStringLiteral("%1(%2)").arg(base).arg(n);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        const QString candidate = folder.filePath(name);
        if (!existsOrIsLink(candidate))
            return candidate;
    }
}

void g_openFileOrFolder(const QString& path)
{
    g_platformOpen(path);
}

void g_openLink(const QString& url)
{
    g_platformOpen(url);
}

QString g_formatFileName(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\n\\r\\t]"));
    QString result = name;
    result.remove(forbidden);
    // Trimmed last, because removal can expose blanks: "? draft" becomes " draft" and then
    // "draft".
    return result.trimmed();
}

QString g_pathHash(const QString& text)
{
    return g_md5(text);
}

QString g_md5(const QString& text)
{
    return g_md5(text.toUtf8(), false);
}

QString g_md5(const QByteArray& data, bool dashed)
{
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    if (!dashed)
        return hex;
    // The slices start at 0, 8, 12, 16 and 20 and together cover the 32 digits.
    return QStringList{hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12)}.join(
        QLatin1Char('-'));
}
