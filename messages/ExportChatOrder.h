// The order of the per-chat exports (PDF, HTML): chat after chat, each chat's messages in one
// run, so the export job opens every chat's file once and never has to come back to it.
//
// A chat is known by its key: chat_identifier in lower case (chats that differ only in letter case
// share one file); messages without a chat share a key of their own. Chats are ordered by their
// last date and, where last dates are equal, by key, which is a strict order of the keys: any
// sort that only takes the right item of a merge when it is strictly less (g_safeSort) then keeps
// each key's messages together, even though the message order inside a chat
// (compareMsgMessageAsc) is not transitive.
#pragma once

#include <QList>
#include <QString>

struct _MsgMessage;

// The file key of the message's chat. A chat's key is never equal to the key of the messages
// without a chat, whatever its identifier (the empty one too).
QString g_exportChatKey(const _MsgMessage& message);

// True when a goes first: within one key compareMsgMessageAsc; else the older last date of the
// messages' own chats (0 without a chat) first, then the smaller key.
bool compareMsgMessageChatDateAsc(const _MsgMessage* a, const _MsgMessage* b);
// compareMsgMessageChatDateAsc(b, a): newest chat first, each chat's messages newest first.
bool compareMsgMessageChatDateDesc(const _MsgMessage* a, const _MsgMessage* b);

// Sorts the list in the order above (ascending or descending) with g_safeSort, with one change
// that keeps it strict when chats of one key have different last dates: every chat of a key takes
// the newest last date among them. Keys are worked out once per message, not per comparison.
void g_sortForChatExport(QList<_MsgMessage*>& messages, bool ascending);
