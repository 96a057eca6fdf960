#include "MsgAttachmentPath.h"

#include "path_contain.h"

#include <QRegularExpression>
#include <QtDebug>

QString g_attachmentLocalPath(const QDir& fileRelayDir, const QString& filename)
{
    static const QRegularExpression leadingSlash(QStringLiteral("^/"));
    static const QRegularExpression home(QStringLiteral("^~/"));
    static const QRegularExpression forbidden(QStringLiteral("[\\\\:*?\"<>|\\n\\r\\t]"));
    QString name = filename;
    name.replace(leadingSlash, QString());
    name.replace(home, QStringLiteral("var/mobile/"));
    name.replace(forbidden, QString());
    const QString path = g_containedPath(fileRelayDir.absolutePath(), name);
    if (path.isEmpty())
        qWarning() << "attachment file name leaves the phone folder, ignored:" << filename;
    return path;
}
