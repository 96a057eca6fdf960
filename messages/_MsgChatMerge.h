// The chats that share one chat_identifier, shown as one conversation (MsgData::chatMergeList).
#pragma once

#include <QList>

struct _MsgChat;
struct _MsgMessage;

struct _MsgChatMerge {
    QList<_MsgChat*> chats; // non-owning
    int lastDate = 0; // the greatest lastDate among them

    // The messages of every chat in list order, each chat's by their key in its hash;
    // otherwise unsorted.
    QList<_MsgMessage*> messages() const;
    // The same messages in no defined order, for callers that sort them anyway: ordering each
    // chat's by key costs more than the caller's own sort.
    QList<_MsgMessage*> unorderedMessages() const;
};
