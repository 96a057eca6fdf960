// One message: the columns of the message table of the iOS 6+ schema plus its links into the
// model. A plain record: copies share the linked chat, handles and attachments, none of which
// it owns (they all belong to the model's __MsgData).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct _MsgAttachment;
struct _MsgChat;
struct _MsgHandle;

struct _MsgMessage {
    qint64 rowid = 0; // key in __MsgData::messages
    QString guid;
    QString text; // each U+FFFC marks the place of one attachment
    int replace = 0;
    QString service_center;
    qint64 handle_id = 0; // rowid of the handle (for a received message, its sender)
    QString subject;
    QString country; // lower-case ISO code of the number
    QByteArray attributedBody; // typedstream of the attributed text (see msgAttaAttributeBody)
    int version = 10;
    int type = 0;
    QString service; // "SMS" or "iMessage"
    QString account;
    QString account_guid;
    int error = 0;
    int date = 0; // Date21
    int date_read = 0; // Date21
    int date_delivered = 0; // Date21
    int is_delivered = 0;
    int is_finished = 0;
    int is_emote = 0;
    int is_from_me = 0; // non-zero when the phone's owner sent it
    int is_empty = 0;
    int is_delayed = 0;
    int is_auto_reply = 0;
    int is_prepared = 0;
    int is_read = 0;
    int is_system_message = 0;
    int is_sent = 0;
    int has_dd_results = 0;
    int is_service_message = 0;
    int is_forward = 0;
    int was_downgraded = 0;
    int is_archive = 0;
    int cache_has_attachments = 0;
    QString cache_roomnames;
    int was_data_detected = 0;
    int was_deduplicated = 0;
    bool isRecycled = false; // taken back from the recycle store; ordered by date alone
    qint64 sourceRowId = 0; // rowid of the row it was read from; 0 when none
    int is_audio_message = 0;
    int is_played = 0;
    int date_played = 0;
    // 0 an ordinary message, 1 a member added, 2 the group named, 3 a member left,
    // 4 location sharing, any other value a system notice.
    int item_type = 0;
    int other_handle = -1; // rowid of the other party of a group event; -1 for none
    QString group_title; // the group's new name (item_type 2)
    int group_action_type = 0;
    int share_status = 0; // item_type 4: 0 started, else stopped
    int share_direction = 0;
    int is_expirable = 0;
    int expire_state = 0;
    int message_action_type = 0;
    _MsgHandle* handle = nullptr;
    _MsgChat* chat = nullptr;
    // Keyed by the decimal attachment rowid (iOS 6+) or the attachment's guid (iOS 5).
    QHash<QString, _MsgAttachment*> attachments;
    _MsgHandle* otherHandle = nullptr;

    // `text` with every U+FFFC removed, nothing else changed.
    QString plainText() const;
    // The values of `attachments` by rowid ascending (compareMsgAttachmentAsc).
    QList<_MsgAttachment*> sortedAttachments() const;

    // The duplicate key of local databases and of the transfer: 32 lower-case hex digits of
    // the MD5 of the sender's id (lower case), date (4 bytes little-endian), the low byte of
    // is_from_me, plainText() and the attachments' file names (last path component, lower
    // case, sorted by UTF-16 code units), all UTF-8 without separators; for an item_type
    // other than 0, of the guid alone. Stored in local databases: the layout must not change.
    QString logicalHash() const;

    // The one-line summary with emoji as they are: for an ordinary message its plainText()
    // with a marker per attachment (" [IMAGE]", " [VIDEO]", " [AUDIO]", " [VCARD]" or
    // " [ATTA]" by MIME type), trimmed; for a group event or notice a sentence and the time.
    QString summaryRawEmoji() const;
    // summaryRawEmoji() with every emoji replaced by "[EMOJI]".
    QString summary() const;
    // The heading: the chat's name with numbers, in a group followed by " (sender)";
    // "unknown" without a chat.
    QString contactInfo() const;
};

// The emoji_replace callback of summary(): "[EMOJI]" for every emoji.
QString emoji_replace_handler(void* context, const QString& hexCode);
