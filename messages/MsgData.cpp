#include "MsgData.h"

#include "MsgHashOrder.h"

#include <QMap>

__MsgData::~__MsgData()
{
    qDeleteAll(attachments);
    qDeleteAll(messages);
    qDeleteAll(handles);
    qDeleteAll(chats);
}

MsgData::MsgData()
    : shared(new __MsgData)
{
}

QList<_MsgChat*> MsgData::chats() const
{
    return g_valuesByKey(shared->chats);
}

QList<_MsgMessage*> MsgData::messages() const
{
    return g_valuesByKey(shared->messages);
}

QList<_MsgChatMerge> MsgData::chatMergeList() const
{
    // A map, so the merges come out by identifier rather than in the hash's per-run order.
    QMap<QString, _MsgChatMerge> merges;
    for (_MsgChat* chat : chats()) {
        auto it = merges.find(chat->chat_identifier);
        if (it == merges.end()) {
            _MsgChatMerge merge;
            merge.chats.append(chat);
            merge.lastDate = chat->lastDate;
            merges.insert(chat->chat_identifier, merge);
        } else {
            it->chats.append(chat);
            if (chat->lastDate > it->lastDate)
                it->lastDate = chat->lastDate;
        }
    }
    return merges.values();
}
