#include "MsgChatRows.h"

#include "IOS6MessageDb.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"

MsgChatRows::MsgChatRows(IOS6MessageDb& db)
    : m_db(db)
{
}

void MsgChatRows::clear()
{
    m_chatRows.clear();
    m_chatHandleRows.clear();
}

qint64 MsgChatRows::chatRow(const _MsgChat& chat)
{
    const auto known = m_chatRows.constFind(chat.guid);
    if (known != m_chatRows.cend())
        return *known;
    qint64 row = m_db.findChat(chat.guid);
    if (row == 0)
        row = m_db.insertChatAndHandles(chat);
    m_chatRows.insert(chat.guid, row);
    return row;
}

qint64 MsgChatRows::handleRowInChat(qint64 chatRow, const _MsgHandle& handle)
{
    // By the model's handle object: the same sender in another object only costs a look-up.
    const std::pair<qint64, const _MsgHandle*> key(chatRow, &handle);
    const auto known = m_chatHandleRows.constFind(key);
    if (known != m_chatHandleRows.cend())
        return *known;
    const qint64 row = findOrJoinHandle(chatRow, handle);
    m_chatHandleRows.insert(key, row);
    return row;
}

qint64 MsgChatRows::findOrJoinHandle(qint64 chatRow, const _MsgHandle& handle)
{
    qint64 row = m_db.findHandle(handle);
    if (row == 0) {
        row = m_db.insertHandle(handle);
        m_db.joinChatHandle(chatRow, row);
    } else if (!m_db.isHandleBelong2Chat(chatRow, row)) {
        m_db.joinChatHandle(chatRow, row);
    }
    return row;
}
