// The orders of the model's lists, as less-than functions for g_safeSort. compareMsgMessageAsc
// mixes two keys (stored row order for close neighbours, date otherwise) and is not transitive
// when both kinds meet: three messages can compare in a circle. Sort with g_safeSort only
// (safe_sort.h), never std::sort, whose partition loops may then run off the list.
#pragma once

struct _MsgAttachment;
struct _MsgChat;
struct _MsgChatMerge;
struct _MsgMessage;

// By sourceRowId when both are positive, neither is recycled and they lie at most 20 rows and
// 120 seconds apart (neighbours keep the order the database stored them in, even when their
// clocks disagree); by date otherwise.
bool compareMsgMessageAsc(const _MsgMessage* a, const _MsgMessage* b);
// compareMsgMessageAsc(b, a).
bool compareMsgMessageDesc(const _MsgMessage* a, const _MsgMessage* b);
// Newest first; false for equal dates.
bool compareMsgChatLastDesc(const _MsgChat* a, const _MsgChat* b);
bool compareMsgChatMergeLastDesc(const _MsgChatMerge& a, const _MsgChatMerge& b);
// By rowid ascending.
bool compareMsgAttachmentAsc(const _MsgAttachment* a, const _MsgAttachment* b);
