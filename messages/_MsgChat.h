// One conversation: the columns of the chat table of the iOS 6+ schema plus its participants
// and messages (non-owning: every record belongs to the model's __MsgData).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct _MsgHandle;
struct _MsgMessage;

struct _MsgChat {
    qint64 rowid = 0; // key in __MsgData::chats
    QString guid;
    int style = 45;
    int state = 3;
    QString account_id;
    QByteArray properties;
    QString chat_identifier; // the other party's address, or "chat" and digits for a group
    QString service_name = QStringLiteral("SMS");
    QString room_name;
    QString account_login = QStringLiteral("E:");
    int is_archived = 0;
    QString last_addressed_handle;
    QString display_name; // a group's name; empty when none
    int lastDate = 0; // Date21 of the newest message; local database column "_last"
    QString group_id;
    // The participants other than the owner, keyed by the decimal handle rowid (iOS 6+) or by
    // the handle's id (iOS 5, recycle merge).
    QHash<QString, _MsgHandle*> handles;
    // The messages, keyed by the decimal message rowid (the recycle merge uses the guid).
    QHash<QString, _MsgMessage*> messages;

    bool isGroup() const { return handles.size() > 1; }

    // display_name when set; else "Unknown" without handles; else the handles' display names
    // (null entries skipped) joined with ", ", in the order of their keys so that the same
    // database always gives the same name.
    QString displayName(bool withNumbers) const;
};
