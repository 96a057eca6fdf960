// IOS5MessageDb: the MMS parts of table msg_pieces. Text parts join their message's text; every
// other part becomes an attachment record whose data is written as a file in the phone mirror, at
// the place where the phone itself keeps MMS parts. An MMS with several attachment parts becomes
// one message per part, as a newer phone would show them.
#include "IOS5MessageDb.h"

#include "MsgDate21.h"
#include "MsgIdentifiers.h"
#include "path_contain.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>

#include <memory>

namespace {
// Keys of the messages made for the second and later attachment parts of an MMS: this minus the
// part's rowid, below every rowid a phone database holds.
const qint64 kPartMessageKeyBase = -1647483648LL;

const QChar kObjectReplacement(0xFFFC); // the place of one attachment in a message's text

// content_loc is the part's name as the sender's phone chose it: outside input, and the name
// ends up in file paths that this and later jobs write to. Only its last path component is
// kept, without NUL; a name that would mean a folder ("", ".", "..") becomes "part".
QString partFileName(const QString& contentLoc)
{
    QString name = contentLoc;
    name.remove(QChar(0));
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("part");
    return name;
}

// Where the phone keeps the part, below its file tree: Parts/<group_id mod 256 in hex>/
// <message_id mod 16>/<message_id>-<part_id>.<suffix of the name>. The remainders are those of
// signed integers, as the phone's own code computes them.
QString partRelativePath(int groupId, int messageId, int partId, const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    return QStringLiteral("var/mobile/Library/SMS/Parts/%1/%2/%3-%4.%5")
        .arg(groupId % 256, 2, 16, QLatin1Char('0'))
        .arg(messageId % 16, 2, 10, QLatin1Char('0'))
        .arg(messageId)
        .arg(partId)
        .arg(suffix);
}

// The part's data as a file; a file that cannot be written is left out (the record still names
// it, as the phone's own database would).
void writePartFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
}

void IOS5MessageDb::readParts(__MsgData& model, qint64 chatId, const QSet<qint64>& made)
{
    QString sql = QStringLiteral(
        "select p.*,m.group_id,m.flags as msg_flags from msg_pieces as p inner join message as m on "
        "p.message_id=m.rowid");
    if (chatId > 0)
        sql += QStringLiteral(" and m.group_id=%1").arg(chatId);
    Sqlite3Cursor cursor = queryThrow(sql);
    const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
    const int messageId = cursor.columnIndex(QStringLiteral("message_id"));
    const int contentType = cursor.columnIndex(QStringLiteral("content_type"));
    const int contentLoc = cursor.columnIndex(QStringLiteral("content_loc"));
    const int data = cursor.columnIndex(QStringLiteral("data"));
    const int groupId = cursor.columnIndex(QStringLiteral("group_id"));
    const int partId = cursor.columnIndex(QStringLiteral("part_id"));
    const int msgFlags = cursor.columnIndex(QStringLiteral("msg_flags"));
    while (cursor.moveNext()) {
        const qint64 key = cursor.getInt64(rowid);
        if (model.attachments.contains(key))
            continue;
        const int owner = cursor.getInt(messageId);
        _MsgMessage* message = model.messages.value(owner);
        if (!message)
            continue;
        const QString type = cursor.getText(contentType);
        if (type.isEmpty() || type.startsWith(QLatin1String("application/"), Qt::CaseInsensitive))
            continue;
        if (type.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
            // Only messages made by this call: a second read must not add the text again.
            if (made.contains(owner)) {
                const QByteArray bytes = cursor.getBlob(data);
                const int end = bytes.indexOf('\0');
                const QString part = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
                message->text = (message->text + QLatin1Char('\n') + part).trimmed();
            }
            continue;
        }
        const QString location = cursor.getText(contentLoc);
        if (location.isEmpty())
            continue;

        const QString name = partFileName(location);
        const QString relative = partRelativePath(cursor.getInt(groupId), owner, cursor.getInt(partId), name);
        auto record = std::make_unique<_MsgAttachment>();
        _MsgAttachment& attachment = *record;
        attachment.rowid = key;
        attachment.guid = hashUUID(relative.toUtf8());
        attachment.created_date = int(QDateTime::currentSecsSinceEpoch() - kDate21Epoch);
        attachment.start_date = 0;
        attachment.filename = QStringLiteral("~/Library/SMS/Attachments/%1/%2/%3/%4")
                                  .arg(attachment.guid.mid(0, 2).toLower(), attachment.guid.mid(2, 2).toLower(),
                                       attachment.guid, name);
        attachment.uti = QStringLiteral("public.") + type.split(QLatin1Char('/')).value(1);
        attachment.mime_type = type;
        attachment.transfer_state = 5;
        attachment.is_outgoing = cursor.getInt(msgFlags) == 3 ? 1 : 0;
        attachment.transfer_name = name;
        // The name is a single safe component, so the path stays in the mirror; checked all the
        // same, since nothing may be written outside it.
        attachment.localPath = g_containedPath(fileRelayDir.absolutePath(), relative);
        model.attachments.insert(key, record.release());

        const QByteArray bytes = cursor.getBlob(data);
        if (!bytes.isEmpty() && !attachment.localPath.isEmpty())
            writePartFile(attachment.localPath, bytes);

        if (message->attachments.isEmpty()) {
            message->attachments.insert(attachment.guid, &attachment);
            message->text += kObjectReplacement;
            message->attributedBody = msgAttaAttributeBody(attachment.guid);
            continue;
        }
        // A further attachment part: a message of its own, like the phone's later versions keep.
        qDebug() << "IOS5MessageDb::messages, clone attachment message.";
        auto clone = std::make_unique<_MsgMessage>(*message);
        clone->rowid = kPartMessageKeyBase - key;
        clone->guid = hashUUID(QStringLiteral("%1(%2)").arg(attachment.guid).arg(message->rowid).toUtf8());
        clone->text = QString(kObjectReplacement);
        clone->attachments.clear();
        clone->attachments.insert(attachment.guid, &attachment);
        clone->attributedBody = msgAttaAttributeBody(attachment.guid);
        _MsgMessage* copy = clone.release();
        model.messages.insert(copy->rowid, copy);
        if (copy->chat)
            copy->chat->messages.insert(QString::number(copy->rowid), copy);
    }
}
