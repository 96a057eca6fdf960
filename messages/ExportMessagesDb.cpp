#include "ExportMessagesDb.h"

#include "MsgMessageColumns.h"
#include "MsgOrder.h"
#include "_MsgAttachment.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"
#include "path_contain.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Chats that the recycle store makes for salvaged messages whose chat it cannot name.
constexpr qint64 kPlaceholderChatLimit = -2047483647;
}

QString g_localAttachmentPath(const QDir& fileRelayDir, const QString& filename)
{
    static const QRegularExpression leadingSlash(QStringLiteral("^/"));
    static const QRegularExpression leadingHome(QStringLiteral("^~/"));
    static const QRegularExpression unsafeChars(QStringLiteral("[\\\\:*?\"<>|\\n\\r\\t]"));
    QString name = filename;
    name.replace(leadingSlash, QString());
    name.replace(leadingHome, QStringLiteral("var/mobile/"));
    name.replace(unsafeChars, QString());
    // The name comes from a phone database: it must not reach outside the local database.
    return g_containedPath(fileRelayDir.absolutePath(), name);
}

ExportMessagesDb::ExportMessagesDb(const QDir& folder, const _CountryInfo& country)
    : target(folder, country, true)
{
}

void ExportMessagesDb::init()
{
    forgetRows();
    target.openCheck();
    // The whole run is one transaction over tens of thousands of rows and four indexes; with
    // SQLite's default 2 MB page cache their pages are read again for nearly every row.
    QString error;
    if (target.exec(QStringLiteral("PRAGMA cache_size=-262144"), error) != SQLITE_OK)
        qWarning() << "local database: cannot enlarge the page cache:" << error;
    target.beginEdit();
    Sqlite3Cursor any = target.queryThrow("select exists(select 1 from message)");
    m_startedEmpty = any.moveNext() && any.getInt64(0) == 0;
}

void ExportMessagesDb::uninit()
{
    for (auto it = m_chatLastDates.cbegin(); it != m_chatLastDates.cend(); ++it)
        target.updateChatLastDate21(it.key(), it.value());
    m_chatLastDates.clear();
    target.endEdit(true);
    target.close();
}

void ExportMessagesDb::forgetRows()
{
    m_chatRows.clear();
    m_chatHandleRows.clear();
    m_chatLastDates.clear();
    m_startedEmpty = false;
    m_writtenPrints.clear();
}

void ExportMessagesDb::abandon()
{
    forgetRows();
    // Closing drops an open transaction; the explicit rollback only makes that visible.
    try {
        target.endEdit(false);
    } catch (const std::exception& e) {
        qWarning() << "local database rollback failed:" << e.what();
    }
    target.editing = false;
    target.close();
}

qint64 ExportMessagesDb::chatRow(const _MsgChat& chat)
{
    const auto known = m_chatRows.constFind(chat.guid);
    if (known != m_chatRows.cend())
        return *known;
    qint64 row = target.findChat(chat.guid);
    if (row == 0)
        row = target.insertChatAndHandles(chat);
    m_chatRows.insert(chat.guid, row);
    return row;
}

qint64 ExportMessagesDb::existingMessageRow(const _MsgMessage& message, const QString& logicHash)
{
    // Into a database that was empty, only a message this run wrote can be there: without its
    // fingerprint the look-ups would find nothing. A fingerprint shared by chance only costs them.
    if (m_startedEmpty && !m_writtenPrints.contains(hashPrint(logicHash)) && !m_writtenPrints.contains(guidPrint(message.guid)))
        return 0;
    const qint64 row = target.findMessageHash(logicHash);
    return row != 0 ? row : target.findMessage(message.guid);
}

quint64 ExportMessagesDb::hashPrint(const QString& logicHash)
{
    // The first 64 bits of the hexadecimal MD5, in a space of their own (the low bit 0).
    return logicHash.left(16).toULongLong(nullptr, 16) << 1;
}

quint64 ExportMessagesDb::guidPrint(const QString& guid)
{
    return (quint64(qHash(guid, 0)) << 1) | 1;
}

qint64 ExportMessagesDb::handleRowInChat(qint64 chatRow, const _MsgHandle& handle)
{
    const QString key = QString::number(chatRow) + QLatin1Char('\n') + handle.service + QLatin1Char('\n') + handle.id;
    const auto known = m_chatHandleRows.constFind(key);
    if (known != m_chatHandleRows.cend())
        return *known;
    const qint64 row = findOrJoinHandle(chatRow, handle);
    m_chatHandleRows.insert(key, row);
    return row;
}

qint64 ExportMessagesDb::findOrJoinHandle(qint64 chatRow, const _MsgHandle& handle)
{
    qint64 row = target.findHandle(handle);
    if (row == 0) {
        row = target.insertHandle(handle);
        target.joinChatHandle(chatRow, row);
    } else if (!target.isHandleBelong2Chat(chatRow, row)) {
        target.joinChatHandle(chatRow, row);
    }
    return row;
}

void ExportMessagesDb::copyAttachmentFile(const _MsgAttachment& attachment)
{
    if (attachment.localPath.isEmpty() || !QFileInfo(attachment.localPath).isFile())
        return;
    const QString destination = g_localAttachmentPath(target.fileRelayDir, attachment.filename);
    if (destination.isEmpty()) {
        qWarning() << "attachment not copied, its name leaves the local database:" << attachment.filename;
        return;
    }
    if (QFileInfo::exists(destination))
        return; // never overwritten, even when the contents differ
    // Failures cost only the file: the row is written all the same.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QFile::copy(attachment.localPath, destination);
}

void ExportMessagesDb::write(_MsgMessage& message)
{
    target.openCheck();
    if (message.item_type != 0 && !target.isItemTypeEnabled())
        return;
    if (!message.chat) {
        qDebug() << "IOS6RestoreMessagesThread skip message with empty chat.";
        return;
    }
    if (message.chat->rowid <= kPlaceholderChatLimit) {
        qDebug() << "IOS6RestoreMessagesThread skip message with unknown chat.";
        return;
    }

    const qint64 chatRow = this->chatRow(*message.chat);

    const qint64 handleRow = message.handle ? handleRowInChat(chatRow, *message.handle) : 0;

    const QString logicHash = message.logicalHash();
    qint64 messageRow = existingMessageRow(message, logicHash);
    if (messageRow == 0) {
        const qint64 otherRow = message.otherHandle ? handleRowInChat(chatRow, *message.otherHandle) : 0;
        messageRow = target.insertMessage(message, handleRow, otherRow, logicHash);
        if (m_startedEmpty) {
            m_writtenPrints.insert(hashPrint(logicHash));
            m_writtenPrints.insert(guidPrint(message.guid));
        }
        target.joinChatMessage(chatRow, messageRow, g_date21ToNanoseconds(message.date));
        // The job writes in date order, so nearly every message would move its chat's last
        // date (and that column's index): each chat's latest date is written once, at the end.
        auto latest = m_chatLastDates.find(chatRow);
        if (latest == m_chatLastDates.end())
            m_chatLastDates.insert(chatRow, message.date);
        else if (message.date > *latest)
            *latest = message.date;
    }

    if (message.chat->isGroup() && message.handle)
        target.updateChatLastHandle(chatRow, message.handle->id);

    for (const _MsgAttachment* attachment : message.sortedAttachments()) {
        copyAttachmentFile(*attachment);
        qint64 attachmentRow = target.findAttachment(*attachment);
        if (attachmentRow == 0)
            attachmentRow = target.insertAttachment(*attachment);
        target.joinMessageAtta(messageRow, attachmentRow);
    }
}
