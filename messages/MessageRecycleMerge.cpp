// Merging recycled messages back into a message model (MessageRecycleDb::mergeMessages) and the
// chats it makes for them.
#include "MessageRecycleDb.h"

#include "MsgHashOrder.h"
#include "MsgIdentifiers.h"

#include <QHash>

namespace {
// Keys of the chats (and their handles) that the merge makes: these minus the handle_id.
const qint64 kIdentifiedChatKeyBase = -1947483647LL;
const qint64 kUnknownChatKeyBase = -2047483647LL;

// `key`, or the next lower key that neither the chat nor the handle table of the model uses.
// Two identifiers whose messages carry one handle_id would otherwise fall on one key, and the
// second chat would replace the first in the model's table while messages still point to it.
qint64 freeKey(const __MsgData& model, qint64 key)
{
    while (model.chats.contains(key) || model.handles.contains(key))
        --key;
    return key;
}

// A new chat of the model with one handle of the identifier, sharing one free key.
_MsgChat* createChat(MsgData& data, qint64 key, const QString& identifier, const QString& service)
{
    __MsgData& model = *data.p();
    key = freeKey(model, key);
    auto* chat = new _MsgChat;
    chat->rowid = key;
    chat->lastDate = 0;
    chat->style = 45;
    chat->state = 3;
    chat->guid = QStringLiteral("%1;-;%2").arg(service, identifier);
    chat->chat_identifier = identifier;
    chat->service_name = service;
    model.chats.insert(key, chat);

    auto* handle = new _MsgHandle;
    handle->rowid = key;
    handle->service = service;
    handle->id = identifier;
    model.handles.insert(key, handle);
    chat->handles.insert(identifier, handle);
    return chat;
}

// The sender in a chat of several participants: the one filed under the address. Chats of the
// iOS 6+ reader key their participants by rowid instead, so there the address is looked for
// among the participants' ids (in key order, so the choice never depends on the run).
_MsgHandle* participantByAddress(const _MsgChat& chat, const QString& address)
{
    if (_MsgHandle* handle = chat.handles.value(address))
        return handle;
    for (_MsgHandle* handle : g_valuesByKey(chat.handles)) {
        if (handle && handle->id == address)
            return handle;
    }
    return nullptr;
}
}

_MsgChat* createSMSChat(MsgData& data, qint64 key, const QString& identifier)
{
    _MsgChat* chat = createChat(data, key, identifier, QStringLiteral("SMS"));
    chat->account_login = QStringLiteral("E:");
    return chat;
}

void MessageRecycleDb::mergeMessages(MsgData& data, const QList<RecycleMsg>& list)
{
    __MsgData& model = *data.p();
    QHash<QString, _MsgChat*> iMessageChats;
    QHash<QString, _MsgChat*> smsChats;
    for (_MsgChat* chat : data.chats()) {
        if (chat->service_name.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0)
            iMessageChats.insert(chat->chat_identifier, chat);
        else
            smsChats.insert(chat->chat_identifier, chat);
    }

    for (const RecycleMsg& record : list) {
        if (model.messages.contains(record.message.rowid))
            continue;
        auto* message = new _MsgMessage(record.message);
        model.messages.insert(message->rowid, message);
        message->sourceRowId = -message->rowid;

        QString identifier = record.chat_identifier;
        _MsgChat* chat = nullptr;
        _MsgHandle* sender = nullptr;
        if (identifier.isEmpty()) {
            identifier = QStringLiteral("unknown%1").arg(message->handle_id);
            chat = smsChats.value(identifier);
            if (!chat) {
                chat = createSMSChat(data, kUnknownChatKeyBase - message->handle_id, identifier);
                smsChats.insert(identifier, chat);
            }
            const QList<_MsgHandle*> participants = g_valuesByKey(chat->handles);
            sender = participants.isEmpty() ? nullptr : participants.first();
        } else {
            if (message->service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0) {
                chat = iMessageChats.value(identifier);
                if (!chat) {
                    chat = createChat(data, kIdentifiedChatKeyBase - message->handle_id, identifier,
                                      QStringLiteral("iMessage"));
                    chat->account_id = g_isUuidShaped(message->account_guid) ? message->account_guid
                                                                           : hashUUID(identifier.toUtf8());
                    chat->account_login = message->account;
                    iMessageChats.insert(identifier, chat);
                }
            } else {
                chat = smsChats.value(identifier);
                if (!chat) {
                    chat = createSMSChat(data, kIdentifiedChatKeyBase - message->handle_id, identifier);
                    smsChats.insert(identifier, chat);
                }
            }
            if (chat->handles.size() >= 2)
                sender = participantByAddress(*chat, record.handle);
            else if (chat->handles.size() == 1)
                sender = chat->handles.cbegin().value();
        }

        message->chat = chat;
        if (chat->lastDate < message->date)
            chat->lastDate = message->date;
        message->handle = sender;
        chat->messages.insert(message->guid, message);
    }
}
