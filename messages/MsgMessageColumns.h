// The columns of a message row that map one to one onto _MsgMessage fields, grouped by how the
// writers treat them. The iOS 6+ reader and writer and the recycle store share these lists.
// The three dates, handle_id, attributedBody, other_handle, group_title and logic_hash are not
// listed: every user handles them in its own way.
#pragma once

#include "RecordColumns.h"
#include "_MsgMessage.h"

using MsgField = RecordField<_MsgMessage>;

// The columns of the first iOS 6 message table that every writer stores as they are.
inline const MsgField kMsgBaseFields[] = {
    {"guid", &_MsgMessage::guid},
    {"text", &_MsgMessage::text},
    {"replace", &_MsgMessage::replace},
    {"version", &_MsgMessage::version},
    {"type", &_MsgMessage::type},
    {"service", &_MsgMessage::service},
    {"account", &_MsgMessage::account},
    {"account_guid", &_MsgMessage::account_guid},
    {"error", &_MsgMessage::error},
    {"is_delivered", &_MsgMessage::is_delivered},
    {"is_finished", &_MsgMessage::is_finished},
    {"is_emote", &_MsgMessage::is_emote},
    {"is_from_me", &_MsgMessage::is_from_me},
    {"is_empty", &_MsgMessage::is_empty},
    {"is_delayed", &_MsgMessage::is_delayed},
    {"is_auto_reply", &_MsgMessage::is_auto_reply},
    {"is_prepared", &_MsgMessage::is_prepared},
    {"is_read", &_MsgMessage::is_read},
    {"is_system_message", &_MsgMessage::is_system_message},
    {"is_sent", &_MsgMessage::is_sent},
    {"has_dd_results", &_MsgMessage::has_dd_results},
    {"is_service_message", &_MsgMessage::is_service_message},
    {"is_forward", &_MsgMessage::is_forward},
    {"was_downgraded", &_MsgMessage::was_downgraded},
    {"is_archive", &_MsgMessage::is_archive},
    {"cache_has_attachments", &_MsgMessage::cache_has_attachments},
    {"cache_roomnames", &_MsgMessage::cache_roomnames},
    {"was_data_detected", &_MsgMessage::was_data_detected},
    {"was_deduplicated", &_MsgMessage::was_deduplicated},
};

// Texts of the first iOS 6 message table that the writers store only when not empty (an empty
// one stays NULL).
inline const MsgField kMsgOptionalTextFields[] = {
    {"service_center", &_MsgMessage::service_center},
    {"subject", &_MsgMessage::subject},
    {"country", &_MsgMessage::country},
};

// The dates, Date21 seconds in the model; newer phones store nanoseconds (see
// g_date21FromStored).
inline const MsgField kMsgDateFields[] = {
    {"date", &_MsgMessage::date},
    {"date_read", &_MsgMessage::date_read},
    {"date_delivered", &_MsgMessage::date_delivered},
};

// Integer columns that later phone schemas added; a writer stores each one only where the
// target table declares it. date_played is in seconds on every phone.
inline const MsgField kMsgLaterIntFields[] = {
    {"is_audio_message", &_MsgMessage::is_audio_message},
    {"is_played", &_MsgMessage::is_played},
    {"date_played", &_MsgMessage::date_played},
    {"item_type", &_MsgMessage::item_type},
    {"group_action_type", &_MsgMessage::group_action_type},
    {"share_status", &_MsgMessage::share_status},
    {"share_direction", &_MsgMessage::share_direction},
    {"is_expirable", &_MsgMessage::is_expirable},
    {"expire_state", &_MsgMessage::expire_state},
    {"message_action_type", &_MsgMessage::message_action_type},
};

// Phones from about iOS 11 store date, date_read and date_delivered (and so a chat's newest
// date) in nanoseconds since 2001; a value above 10^17 cannot be seconds and is brought down to
// whole seconds, fraction dropped. The result is the model's 32-bit Date21 (low 32 bits).
inline int g_date21FromStored(qint64 stored)
{
    return int(stored > 100000000000000000LL ? stored / 1000000000LL : stored);
}

// The inverse for a database that counts in nanoseconds, in 64 bits (seconds times 10^9 leave
// 32 bits at once).
inline qint64 g_date21ToNanoseconds(int date21)
{
    return qint64(date21) * 1000000000LL;
}
