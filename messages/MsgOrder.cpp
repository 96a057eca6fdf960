/*
 * Puts messages, chats and attachments in order by comparing keys read straight from the records,
 * so no null pointer may reach these functions.
 */
#include "MsgOrder.h"

#include "MsgData.h"

bool compareMsgMessageAsc(const _MsgMessage* a, const _MsgMessage* b)
{
    // Widened so that no difference of two 32-bit dates (or of two row ids) can overflow.
    const qint64 rowGap = a->sourceRowId - b->sourceRowId;
    const qint64 dateGap = qint64(a->date) - qint64(b->date);
    // Rows 100 and 105 dated 1000 and 940 have gaps of -5 and 60, so row 100 goes first despite
    // its later date.
    if (a->sourceRowId > 0 && b->sourceRowId > 0 && !a->isRecycled && !b->isRecycled
        && rowGap >= -20 && rowGap <= 20 && dateGap >= -120 && dateGap <= 120)
        return a->sourceRowId < b->sourceRowId;
    return a->date < b->date;
}

bool compareMsgMessageDesc(const _MsgMessage* a, const _MsgMessage* b)
{
    // Swapping the arguments, unlike negating the result, still gives false both ways for a tie.
    return compareMsgMessageAsc(b, a);
}

bool compareMsgChatLastDesc(const _MsgChat* a, const _MsgChat* b)
{
    return a->lastDate > b->lastDate;
}

bool compareMsgChatMergeLastDesc(const _MsgChatMerge& a, const _MsgChatMerge& b)
{
    return a.lastDate > b.lastDate;
}

bool compareMsgAttachmentAsc(const _MsgAttachment* a, const _MsgAttachment* b)
{
    return a->rowid < b->rowid;
}
