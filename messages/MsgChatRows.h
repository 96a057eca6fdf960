// The chat and sender steps of writing a message into an iOS 6+ database, shared by the local
// backup (ExportMessagesDb) and the transfer builder (IOS6RestoreMessagesThread): the chat found
// by guid or inserted with its handles, a sender or other party found or inserted and joined to
// the chat. Rows found once are remembered until clear(), so the messages of one chat do not
// look their chat and senders up again; call clear() when the edit ends.
#pragma once

#include <QHash>
#include <QString>

#include <utility>

class IOS6MessageDb;
struct _MsgChat;
struct _MsgHandle;

class MsgChatRows {
public:
    explicit MsgChatRows(IOS6MessageDb& db);

    // The chat's row, inserted with its handles when missing.
    qint64 chatRow(const _MsgChat& chat);
    // The handle's row, inserted when missing, joined to the chat when it is not yet.
    qint64 handleRowInChat(qint64 chatRow, const _MsgHandle& handle);
    void clear();

private:
    qint64 findOrJoinHandle(qint64 chatRow, const _MsgHandle& handle);

    IOS6MessageDb& m_db;
    QHash<QString, qint64> m_chatRows; // by chat guid
    QHash<std::pair<qint64, const _MsgHandle*>, qint64> m_chatHandleRows; // by chat row and handle
};
