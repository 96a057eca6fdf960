// Puts messages, with their chats, senders and attachment files, into a local database folder.
// Idempotent: a message already there (same logical hash, or same guid) gets no second row, yet
// its missing attachment rows are added, so backing up the same messages again is harmless.
// Into a database whose message table is empty (a first backup) the rows are written in batches
// and the secondary indexes built at the end, all inside the run's one transaction: what the
// database holds at the commit is the same as row by row, and a rollback leaves it as it was.
#pragma once

#include "AbsFormatExport.h"
#include "IOS6MessageDb.h"
#include "MsgChatRows.h"
#include "Sqlite3InsertBatch.h"
#include "_MsgMessage.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <utility>
#include <vector>

class ExportMessagesDb : public AbsFormatExport<_MsgMessage> {
public:
    // The local database of the folder: "file-relay/var/mobile/Library/SMS/sms.db" below it,
    // attachment files below its "file-relay" folder. Opens nothing.
    ExportMessagesDb(const QDir& folder, const _CountryInfo& country);

    // Opens the database (creating it with the local schema when missing) and begins the one
    // transaction of the whole run. Throws what IOS6MessageDb::openCheck throws.
    void init() override;
    // Adds one message; messages of no chat, of a placeholder chat (rowid -2047483647 or less)
    // and group events the table cannot hold are skipped silently. Attachment files are copied
    // below "file-relay" (never over an existing file, never outside the folder); a file that
    // cannot be copied still gets its row. Throws the database's errors unchanged.
    void write(_MsgMessage& message) override;
    // Writes what is still queued, moves each chat's last date (_last) to its latest new message
    // and its last sender to that of its newest one, builds the indexes a first backup dropped,
    // commits and closes.
    void uninit() override;
    // After a failure or a cancel: rolls the transaction back and closes. Never throws.
    void abandon();

    IOS6MessageDb target;

private:
    // The row of the message when the database has it already (by logical hash, then guid); 0.
    qint64 existingMessageRow(const _MsgMessage& message, const QString& logicHash);
    // After a first-backup insert, what existingMessageRow needs to find the row again.
    void rememberWritten(const _MsgMessage& message, const QString& logicHash, qint64 row);
    static quint64 hashPrint(const QString& logicHash);
    static quint64 guidPrint(const QString& guid);
    void forgetRows();
    void writePendingJoins();
    void copyAttachmentFile(const _MsgAttachment& attachment);

    // The chats and senders found or made during this run's transaction; forgotten when it ends.
    MsgChatRows m_chatRows;
    QHash<qint64, int> m_chatLastDates; // chat row to its latest new message, for _last at uninit()
    QHash<qint64, QString> m_chatLastHandles; // group chat row to its last sender, for uninit()
    // The chat_message_join rows of new messages not yet written.
    static constexpr size_t kJoinBatch = 1000;
    std::vector<IOS6MessageDb::ChatMessageJoin> m_pendingJoins;
    // Whether the message table was empty when the run began; then the indexes dropped for the
    // run, and 64-bit fingerprints of the logical hashes (with the first row of each) and of
    // the guids written since.
    bool m_startedEmpty = false;
    QStringList m_droppedIndexes;
    // The new message rows of a first backup not yet written, and the rowid of the next one.
    Sqlite3InsertBatch m_newMessages;
    qint64 m_nextMessageRow = 1;
    QHash<quint64, qint64> m_hashRows;
    QSet<quint64> m_guidPrints;
};

// The attachment's place below the "file-relay" folder, made from its phone file name: a
// leading "/" dropped, a leading "~/" made "var/mobile/", the characters \ : * ? " < > | and
// line feed, carriage return and tab removed. Empty when the name would leave the folder.
QString g_localAttachmentPath(const QDir& fileRelayDir, const QString& filename);
