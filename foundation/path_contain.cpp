/*
 * Splits a relative path at slashes and joins the accepted parts to the root's absolute path.
 */
#include "path_contain.h"

#include <QDir>
#include <QStringList>

QString g_containedPath(const QString& root, const QString& relative)
{
    if (root.isEmpty() || relative.isEmpty() || relative.contains(QChar(0)) || relative.startsWith(QLatin1Char('/')))
        return {};
    QStringList kept;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // Refused, not resolved: even a/../b, which stays inside, gives an empty string.
        if (part == QLatin1String(".."))
            return {};
        kept.append(part);
    }
    if (kept.isEmpty())
        return {};
    return QDir::cleanPath(QDir(root).absolutePath() + QLatin1Char('/') + kept.join(QLatin1Char('/')));
}
