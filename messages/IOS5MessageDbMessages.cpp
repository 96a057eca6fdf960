// IOS5MessageDb: the rows of table message, placed in their chats with their senders, and the
// iMessage attachments named by madrid_attachmentInfo. The records take the shape of the iOS 6+
// schema (services, accounts, Date21 times, attributed bodies) so that everything downstream
// treats them alike.
#include "IOS5MessageDb.h"

#include "MsgAttachmentPath.h"
#include "MsgDate21.h"
#include "MsgHashOrder.h"
#include "MsgIdentifiers.h"

#include <QRegularExpression>

#include <memory>

namespace {
// The columns of one message query, resolved once.
struct Ios5MessageColumns {
    int rowid, isMadrid, text, svcCenter, subject, country, date, flags, groupId, address;
    int madridGuid, madridAccount, madridAccountGuid, madridError, madridDateRead, madridDateDelivered;
    int madridAttributedBody, madridRoomname, madridHandle, madridAttachmentInfo;

    explicit Ios5MessageColumns(const Sqlite3Cursor& cursor)
    {
        const auto at = [&cursor](const char* name) { return cursor.columnIndex(QString::fromLatin1(name)); };
        rowid = at("rowid");
        isMadrid = at("is_madrid");
        text = at("text");
        svcCenter = at("svc_center");
        subject = at("subject");
        country = at("country");
        date = at("date");
        flags = at("flags");
        groupId = at("group_id");
        address = at("address");
        madridGuid = at("madrid_guid");
        madridAccount = at("madrid_account");
        madridAccountGuid = at("madrid_account_guid");
        madridError = at("madrid_error");
        madridDateRead = at("madrid_date_read");
        madridDateDelivered = at("madrid_date_delivered");
        madridAttributedBody = at("madrid_attributedBody");
        madridRoomname = at("madrid_roomname");
        madridHandle = at("madrid_handle");
        madridAttachmentInfo = at("madrid_attachmentInfo");
    }
};

// The live rows have neither replace nor version.
void setFixedFlags(_MsgMessage& message)
{
    message.replace = 0;
    message.version = 10;
    g_setIOS5FixedFlags(message);
}

// The sender in the chat: its only participant, or in a group the one under the address of a
// received message; none for the owner's messages in a group.
_MsgHandle* senderIn(const _MsgChat& chat, bool fromMe, const QString& address)
{
    if (chat.handles.size() == 1)
        return chat.handles.cbegin().value();
    if (chat.handles.size() > 1 && !fromMe)
        return chat.handles.value(address);
    return nullptr;
}

void placeInChat(_MsgMessage& message, _MsgChat* chat, const QString& address)
{
    if (!chat)
        return;
    message.chat = chat;
    chat->messages.insert(QString::number(message.rowid), &message);
    message.handle = senderIn(*chat, message.is_from_me != 0, address);
}

// The GUID texts in madrid_attachmentInfo (an archived value whose bytes hold them among
// others): every byte that is no ASCII letter, digit or hyphen becomes a blank first.
QStringList attachmentGuids(const QByteArray& info)
{
    static const QRegularExpression guidText(QStringLiteral(
        "[a-zA-Z0-9]{8}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{12}"));
    QByteArray text = info;
    for (char& c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!keep)
            c = ' ';
    }
    QStringList guids;
    QRegularExpressionMatchIterator it = guidText.globalMatch(QString::fromLatin1(text));
    while (it.hasNext())
        guids.append(it.next().captured(0));
    return guids;
}
}

void IOS5MessageDb::messages(MsgData& data, qint64 chatId)
{
    openCheck();
    chats(data);
    __MsgData& model = *data.p();
    QSet<qint64> made;
    readMessageRows(model, chatId, made);
    if (chatId >= 0)
        readParts(model, chatId, made);
}

void IOS5MessageDb::readMessageRows(__MsgData& model, qint64 chatId, QSet<qint64>& made)
{
    // Every chat under its identifier, SMS ones too, so that an iMessage whose address is an SMS
    // chat's identifier goes into that chat. The list is by rowid, so where chats share an
    // identifier the same one always wins.
    QHash<QString, _MsgChat*> byIdentifier;
    for (_MsgChat* chat : g_valuesByKey(model.chats))
        byIdentifier.insert(chat->chat_identifier, chat);
    const bool withAttachments = tableSql.contains(QStringLiteral("madrid_attachment"));

    QString sql = QStringLiteral("select m.* from message as m");
    if (chatId > 0)
        sql += QStringLiteral(" where m.group_id=%1").arg(chatId);
    else if (chatId < 0)
        sql += QStringLiteral(" inner join madrid_chat as c on (m.madrid_roomname=c.chat_identifier or "
                              "m.madrid_handle=c.chat_identifier) and c.rowid=%1")
                   .arg(-chatId);
    Sqlite3Cursor cursor = queryThrow(sql);
    const Ios5MessageColumns c(cursor);
    CountryCache countries;
    while (cursor.moveNext()) {
        const qint64 key = cursor.getInt64(c.rowid);
        if (model.messages.contains(key))
            continue;
        auto owned = std::make_unique<_MsgMessage>();
        _MsgMessage& message = *owned;
        model.messages.insert(key, owned.release());
        made.insert(key);

        message.rowid = key;
        message.sourceRowId = key;
        message.text = cursor.getText(c.text);
        message.service_center = cursor.getText(c.svcCenter);
        message.subject = cursor.getText(c.subject);
        message.country = cursor.getText(c.country);
        setFixedFlags(message);

        if (cursor.getInt(c.isMadrid) == 0) {
            message.guid = genUUID();
            message.service = QStringLiteral("SMS");
            message.account = QStringLiteral("e:");
            message.error = 0;
            message.date = g_date21FromUnixTime(cursor.getInt64(c.date));
            message.date_read = message.date;
            message.date_delivered = message.date;
            message.is_from_me = cursor.getInt(c.flags) == 3 ? 1 : 0;
            _MsgChat* chat = model.chats.value(cursor.getInt(c.groupId));
            if (chat)
                placeInChat(message, chat, formatSmsAddress(countries, message.country, cursor.getText(c.address)));
            continue;
        }

        message.guid = cursor.getText(c.madridGuid);
        message.service = QStringLiteral("iMessage");
        message.account = cursor.getText(c.madridAccount);
        message.account_guid = cursor.getText(c.madridAccountGuid);
        message.error = cursor.getInt(c.madridError);
        message.date = cursor.getInt(c.date);
        message.date_read = cursor.getInt(c.madridDateRead);
        message.date_delivered = cursor.getInt(c.madridDateDelivered);
        message.is_from_me = message.date_delivered > 0 ? 1 : 0;
        const QString roomname = cursor.getText(c.madridRoomname);
        const QString address = countryInfo.formatNumber(cursor.getText(c.madridHandle));
        placeInChat(message, byIdentifier.value(roomname.isEmpty() ? address : roomname), address);
        if (withAttachments)
            addMadridAttachments(model, message, cursor.getBlob(c.madridAttachmentInfo),
                                 cursor.getBlob(c.madridAttributedBody));
    }
}

void IOS5MessageDb::addMadridAttachments(__MsgData& model, _MsgMessage& message, const QByteArray& info,
                                         const QByteArray& attributedBody)
{
    for (const QString& guid : attachmentGuids(info)) {
        if (message.attachments.contains(guid))
            continue;
        Sqlite3Sql sql("select * from madrid_attachment where attachment_guid=?");
        sql.addTextParam(guid);
        Sqlite3Cursor cursor = queryThrow(sql);
        if (!cursor.moveNext())
            continue;
        const qint64 key = -cursor.getInt64(QStringLiteral("rowid"));
        _MsgAttachment* attachment = model.attachments.value(key);
        if (!attachment) {
            static const QRegularExpression phoneHome(QStringLiteral("^/var/mobile/"));
            auto made = std::make_unique<_MsgAttachment>();
            made->rowid = key;
            made->guid = cursor.getText(QStringLiteral("attachment_guid"));
            made->created_date = cursor.getInt(QStringLiteral("created_date"));
            made->start_date = cursor.getInt(QStringLiteral("start_date"));
            made->filename = cursor.getText(QStringLiteral("filename")).replace(phoneHome, QStringLiteral("~/"));
            made->uti = cursor.getText(QStringLiteral("uti_type"));
            made->mime_type = cursor.getText(QStringLiteral("mime_type"));
            made->transfer_state = cursor.getInt(QStringLiteral("transfer_state"));
            made->is_outgoing = cursor.getInt(QStringLiteral("is_incoming")) == 0 ? 1 : 0;
            if (!made->filename.isEmpty())
                made->localPath = g_attachmentLocalPath(fileRelayDir, made->filename);
            attachment = made.get();
            model.attachments.insert(key, attachment);
            made.release();
        }
        message.attachments.insert(attachment->guid, attachment);
        // A single attachment gets the body of an attachment-only message; several keep the
        // phone's own.
        message.attributedBody =
            message.attachments.size() == 1 ? msgAttaAttributeBody(attachment->guid) : attributedBody;
    }
}

void g_setIOS5FixedFlags(_MsgMessage& message)
{
    message.type = 0;
    message.handle_id = 0; // the schema has no sender column; the sender is the handle link
    message.is_delivered = 0;
    message.is_finished = 1;
    message.is_emote = 0;
    message.is_empty = 0;
    message.is_delayed = 0;
    message.is_auto_reply = 0;
    message.is_prepared = 1;
    message.is_read = 1;
    message.is_system_message = 0;
    message.is_sent = 1;
    message.has_dd_results = 0;
    message.is_service_message = 0;
    message.is_forward = 0;
    message.was_downgraded = 0;
    message.is_archive = 0;
    message.cache_has_attachments = 0;
    message.was_data_detected = 1;
    message.was_deduplicated = 0;
}
