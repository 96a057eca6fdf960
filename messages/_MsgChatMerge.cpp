/*
 * Gathers the messages of several chats into one list of pointers, either in a repeatable order or
 * in a cheaper arbitrary one.
 */
#include "_MsgChatMerge.h"

#include "MsgHashOrder.h"
#include "_MsgChat.h"

QList<_MsgMessage*> _MsgChatMerge::messages() const
{
    QList<_MsgMessage*> result;
    for (const _MsgChat* chat : chats)
        result += g_valuesByKey(chat->messages);
    return result;
}

QList<_MsgMessage*> _MsgChatMerge::unorderedMessages() const
{
    qsizetype count = 0;
    for (const _MsgChat* chat : chats)
        count += chat->messages.size();
    QList<_MsgMessage*> result;
    // The total is counted first so that the list is allocated once.
    result.reserve(count);
    for (const _MsgChat* chat : chats) {
        for (_MsgMessage* message : chat->messages)
            result.append(message);
    }
    return result;
}
