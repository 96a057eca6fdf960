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
    , m_chatRows(target)
    , m_newMessages(target)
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
    {
        Sqlite3Cursor any = target.queryThrow("select exists(select 1 from message)");
        m_startedEmpty = any.moveNext() && any.getInt64(0) == 0;
    }
    // A first backup: the indexes are built once the rows are in (see existingMessageRow), and
    // the rows go a hundred to a statement with the rowids AUTOINCREMENT would give them.
    if (m_startedEmpty) {
        m_droppedIndexes = target.dropLoadIndexes();
        Sqlite3Cursor used = target.queryThrow("select ifnull(max(seq), 0) from sqlite_sequence where name = 'message'");
        m_nextMessageRow = (used.moveNext() ? used.getInt64(0) : 0) + 1;
    }
}

void ExportMessagesDb::writePendingJoins()
{
    target.joinChatMessages(m_pendingJoins);
    m_pendingJoins.clear();
}

void ExportMessagesDb::uninit()
{
    m_newMessages.flush();
    writePendingJoins();
    for (auto it = m_chatLastDates.cbegin(); it != m_chatLastDates.cend(); ++it)
        target.updateChatLastDate21(it.key(), it.value());
    for (auto it = m_chatLastHandles.cbegin(); it != m_chatLastHandles.cend(); ++it)
        target.updateChatLastHandle(it.key(), it.value());
    target.restoreLoadIndexes(m_droppedIndexes);
    forgetRows();
    target.endEdit(true);
    target.close();
}

void ExportMessagesDb::forgetRows()
{
    m_chatRows.clear();
    m_chatLastDates.clear();
    m_chatLastHandles.clear();
    m_pendingJoins.clear();
    m_startedEmpty = false;
    m_droppedIndexes.clear();
    m_hashRows.clear();
    m_guidPrints.clear();
}

void ExportMessagesDb::abandon()
{
    m_newMessages.clear();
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

qint64 ExportMessagesDb::existingMessageRow(const _MsgMessage& message, const QString& logicHash)
{
    if (!m_startedEmpty) {
        const qint64 row = target.findMessageHash(logicHash);
        return row != 0 ? row : target.findMessage(message.guid);
    }
    // Into a database that was empty, only a message this run wrote can be there, and the run
    // knows them by fingerprints: the logic_hash index is only built at the end. A fingerprint
    // shared by another hash only costs the table's own look-up (without its index, a scan).
    const auto written = m_hashRows.constFind(hashPrint(logicHash));
    const bool guidWritten = m_guidPrints.contains(guidPrint(message.guid));
    if (written != m_hashRows.cend() || guidWritten)
        m_newMessages.flush();
    if (written != m_hashRows.cend()) {
        if (target.isMessageHash(*written, logicHash))
            return *written;
        if (const qint64 row = target.findMessageHash(logicHash))
            return row;
    }
    // The guid's index is unique and stays.
    return guidWritten ? target.findMessage(message.guid) : 0;
}

void ExportMessagesDb::rememberWritten(const _MsgMessage& message, const QString& logicHash, qint64 row)
{
    if (!m_startedEmpty)
        return;
    const quint64 print = hashPrint(logicHash);
    if (!m_hashRows.contains(print))
        m_hashRows.insert(print, row);
    m_guidPrints.insert(guidPrint(message.guid));
}

quint64 ExportMessagesDb::hashPrint(const QString& logicHash)
{
    // The first 64 bits of the hexadecimal MD5.
    return QStringView(logicHash).left(16).toULongLong(nullptr, 16);
}

quint64 ExportMessagesDb::guidPrint(const QString& guid)
{
    return quint64(qHash(guid, 0));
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

    const qint64 chatRow = m_chatRows.chatRow(*message.chat);

    const qint64 handleRow = message.handle ? m_chatRows.handleRowInChat(chatRow, *message.handle) : 0;

    const QString logicHash = message.logicalHash();
    qint64 messageRow = existingMessageRow(message, logicHash);
    if (messageRow == 0) {
        const qint64 otherRow = message.otherHandle ? m_chatRows.handleRowInChat(chatRow, *message.otherHandle) : 0;
        if (m_startedEmpty) {
            messageRow = m_nextMessageRow++;
            m_newMessages.add(target.messageRow(message, handleRow, otherRow, logicHash, messageRow));
        } else {
            messageRow = target.insertMessage(message, handleRow, otherRow, logicHash);
        }
        rememberWritten(message, logicHash, messageRow);
        // Nothing reads the join during the run: its rows go in a batch at a time.
        m_pendingJoins.push_back({chatRow, messageRow, g_date21ToNanoseconds(message.date)});
        if (m_pendingJoins.size() >= kJoinBatch)
            writePendingJoins();
        // The job writes in date order, so nearly every message would move its chat's last
        // date (and that column's index): each chat's latest date is written once, at the end.
        auto latest = m_chatLastDates.find(chatRow);
        if (latest == m_chatLastDates.end())
            m_chatLastDates.insert(chatRow, message.date);
        else if (message.date > *latest)
            *latest = message.date;
    }

    // Like the last date, the last sender of a group is written once, at the end.
    if (message.chat->isGroup() && message.handle)
        m_chatLastHandles.insert(chatRow, message.handle->id);

    const QList<_MsgAttachment*> attachments = message.sortedAttachments();
    // The join's trigger marks the message row, which must be written by then.
    if (!attachments.isEmpty())
        m_newMessages.flush();
    for (const _MsgAttachment* attachment : attachments) {
        copyAttachmentFile(*attachment);
        qint64 attachmentRow = target.findAttachment(*attachment);
        if (attachmentRow == 0)
            attachmentRow = target.insertAttachment(*attachment);
        target.joinMessageAtta(messageRow, attachmentRow);
    }
}
