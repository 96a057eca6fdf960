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
