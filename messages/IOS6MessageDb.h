// A message database in the schema of iOS 6 and later: a phone's "sms.db" copied into a cache
// folder's "file-relay" mirror of the phone, or one of the program's local databases (the same
// schema plus four columns of our own, created from ":res/localmsgdb_ddl.sql"). One class reads
// and writes both: what a table holds is learnt from its CREATE text at every open (the schema
// tests below), never from the iOS version.
//
// Opening changes the file: it is opened read-write, the phone's sync tables are emptied and a
// local database gets its missing columns. Only ever open copies of a user's phone database.
//
// Threads: no lock; an object and its connection are used by one thread at a time. The GUI
// thread opens and reads (chats, messages, deletedMessages: reading is no job). A job's thread
// writes, through the tree node's object (DeleteMessagesThread) or one of its own
// (ExportMessagesDb), while the GUI thread waits in the job's modal dialog and leaves the object
// alone; the recovery operations, when run as a job, likewise, reporting only through the
// form's thread-safe calls. Before a second object works on the same file, the first one's
// connection is closed.
#pragma once

#include "AbsIOSMessageDb.h"
#include "CountryLibDb.h"
#include "IOSContactsMemDb.h"
#include "MessageRecycleDb.h"
#include "_CountryInfo.h"

#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class IOS6MessageDb : public AbsIOSMessageDb {
public:
    // Table name to its CREATE statement as sqlite_master holds it; refilled from scratch by
    // every open and emptied when an open fails.
    QHash<QString, QString> tableSql;
    QDir baseDir; // the cache folder or local database folder
    QDir fileRelayDir; // baseDir/file-relay: attachment paths are resolved (and kept) inside it
    IOSContactsMemDb contactsDb; // on baseDir and the country; opened by chats()
    MessageRecycleDb recycleDatabase; // baseDir/recycle.db; nothing here opens it
    CountryLibDb countryDb; // formats the numbers of handles that carry a country
    _CountryInfo countryInfo; // the country of handles without one
    QString iosDbPath; // default fileRelayDir/var/mobile/Library/SMS/sms.db
    bool isLocalDb; // a local database gets its missing columns added when opened

    // Opens nothing.
    IOS6MessageDb(const QDir& dir, const _CountryInfo& country, bool isLocalDb);
    ~IOS6MessageDb() override;

    // Opens iosDbPath read-write, or, when the file does not exist (phone folders too),
    // creates its folders and the file with the local schema. Then: a local database gets the
    // columns that older versions lacked; the SQL functions that phone triggers call are
    // registered; tableSql is filled; the phone's sync tables (sync_deleted_attachments,
    // sync_deleted_chats, sync_deleted_messages, deleted_messages) are emptied. Returns at once
    // while open. Throws std::runtime_error: the wrapper's open error, "read IOS6MessageDb ddl
    // error. ..." (the program lacks the schema resource), "create IOS6MessageDb error. ..."
    // (the schema failed; the new file is removed), "line:N, sql:..., error:..." (an upgrade
    // step failed; the steps before it stay), or the wrapper's error. After any failure the
    // connection is closed, so the next call starts again.
    void openCheck() override;
    // Reading; see AbsMessageDb. Chats' handles are keyed by the decimal handle rowid, their
    // messages by the decimal message rowid, a message's attachments by the decimal attachment
    // rowid. Only ordinary messages (item_type 0) are delivered. An attachment file name that
    // would lead out of fileRelayDir gives an empty localPath (and a warning).
    void chats(MsgData& data) override;
    void messages(MsgData& data, qint64 chatId) override;
    int type() const override { return 6; }

    // Takes effect at the next open.
    void setIOSDbPath(const QString& path);
    // The recycle store, unopened.
    MessageRecycleDb* recycleDb();
    // Empties the phone's sync tables (the ones openCheck empties) that the file has; writers
    // call it again before a commit when their deletions ran the phone's triggers.
    void emptySyncTables();
    // Whether the message table declares item_type; false before the first open.
    bool isItemTypeEnabled() const;
    // Message entries (chat_message_join rows with their message; a message in two chats counts
    // twice), without item_type 4 where the table has item_type.
    qint64 total();
    // Copies the cursor's current message row into the message (dates in seconds). Runs no SQL.
    void fillMessage(Sqlite3Cursor& cursor, _MsgMessage& message);

    // Schema test: whether the cached CREATE text of the table contains the text (a table not
    // in the cache has none). The readers and writers ask this in place of the iOS version.
    bool tableDeclares(const QString& table, const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The same for the program's own string literals, remembered (by the literals' addresses)
    // until tableSql is read again: the writers ask the same few questions for every row.
    bool tableDeclaresLiteral(const char* table, const char* text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // Writing. Every operation opens first and throws the wrapper's error when a statement
    // fails; nothing is undone here: callers bracket their writes in beginEdit/endEdit and roll
    // back on failure. Look-ups return 0 when nothing matches. Inserts write a column that not
    // every schema has only where the table declares it, in the table's own date unit.
    qint64 findChat(const QString& guid);
    qint64 findHandle(const _MsgHandle& handle); // by id and service
    bool isHandleBelong2Chat(qint64 chatId, qint64 handleId);
    qint64 findMessage(const QString& guid);
    // By a message's logicalHash(); 0 without a query where the table has no logic_hash (a phone
    // database).
    qint64 findMessageHash(const QString& logicHash);
    qint64 findAttachment(const _MsgAttachment& attachment); // by guid
    // The chat row, then each of its handles found or inserted and joined; the new chat rowid.
    qint64 insertChatAndHandles(const _MsgChat& chat);
    qint64 insertHandle(const _MsgHandle& handle);
    void joinChatHandle(qint64 chatId, qint64 handleId);
    // senderId 0 for none, otherId 0 or less for none; an empty logicHash stores
    // message.logicalHash(). The guid must be new to the table (it is unique).
    qint64 insertMessage(const _MsgMessage& message, qint64 senderId, qint64 otherId, const QString& logicHash);
    // The row insertMessage writes, for a writer that batches rows; with the given rowid when it
    // is above 0 (the caller then keeps the table's AUTOINCREMENT order itself). Such a row also
    // names the columns a message may leave out where NULL is their default, so that one
    // batch statement takes SMS and iMessage rows alike.
    Sqlite3Insert messageRow(const _MsgMessage& message, qint64 senderId, qint64 otherId, const QString& logicHash,
        qint64 rowid);
    // messageDate goes into chat_message_join.message_date where that column exists; callers
    // pass the message's date in nanoseconds (g_date21ToNanoseconds).
    void joinChatMessage(qint64 chatId, qint64 messageId, qint64 messageDate);
    // The same for many rows, a hundred to a statement (Sqlite3InsertBatch).
    struct ChatMessageJoin {
        qint64 chatId;
        qint64 messageId;
        qint64 messageDate;
    };
    void joinChatMessages(const std::vector<ChatMessageJoin>& joins);
    qint64 insertAttachment(const _MsgAttachment& attachment);
    void joinMessageAtta(qint64 messageId, qint64 attachmentId);
    void updateChatLastHandle(qint64 chatId, const QString& handleId);
    // Raises chat._last to the date; nothing where the chat table has no "_last INTEGER".
    void updateChatLastDate21(qint64 chatId, int date21);
    // The message row and its join rows, then its chat when no message is left in it. In a
    // local database the triggers then drop the orphaned sender and attachments. Attachment
    // files are not touched.
    void deleteMessage(const _MsgMessage* message);

    // A load into an empty message table, inside the caller's edit: dropLoadIndexes drops the
    // local schema's indexes of the message and chat_message_join tables and returns their
    // CREATE texts, restoreLoadIndexes builds them again before the commit (a rollback brings
    // them back by itself). Building an index once over sorted keys costs a fraction of keeping
    // it current row by row for random hashes. Only an index whose stored text is the schema's
    // own is dropped; nothing outside a local database's edit. Both throw on SQL errors.
    QStringList dropLoadIndexes();
    void restoreLoadIndexes(const QStringList& createTexts);
    // Whether the message row holds that logical hash.
    bool isMessageHash(qint64 messageId, const QString& logicHash);

    // Recovery of deleted messages and senders. Defined in the recovery library
    // (recovery/IOS6MessageRecovery.cpp), which reads the raw file: only available to programs
    // that link it. The elaborated names declare the two records without an include here.
    //
    // The two recycle operations salvage rows deleted from sms.db (cells of table pages on the
    // freelist, records carved from free space and freeblocks) into recycleDatabase, inside one
    // edit that is committed at the end, also after a cancel (what was stored before it stays),
    // and rolled back when anything throws. Both first checkpoint the WAL through this reader's
    // read-write connection, which writes sms.db: they only run on the program's cached copy
    // of a phone's database (iosDbPath must be fileRelayDir/var/mobile/Library/SMS/sms.db, and
    // no local database); otherwise they throw before anything is opened. What is already
    // stored, or still live (by guid), is not stored again, so a second run adds nothing.
    // `progress` may be null; it gets percentages and its cancelled flag is polled. Failures:
    // std::runtime_error (the file's "open %1 failed. %2", "map %1 failed. %2", "invalid page
    // size.", the wrapper's SQL errors).
    //
    // `chats` come from chats() of this reader: a salvaged message is filed under the live
    // chat of its handle_id (its last one-to-one chat, else its first group chat), else under
    // the sender that recycleDeletedHandles stored from that handle rowid (empty texts when
    // there is none), so run recycleDeletedHandles first.
    void recycleDeletedMessages(const QList<_MsgChat*>& chats, class JobReport* progress);
    void recycleDeletedHandles(class JobReport* progress);
    // Merges the stored messages whose guid is not live into the model as recycled messages.
    void deletedMessages(MsgData& data);
    // A decoded or carved row of the message table (74 or 78 columns; at least 38 values) into
    // a message made by _MsgMessage(): false for too few values or a service other than "SMS"
    // or "iMessage" (any letter case). Values 38 to 49 are read only from rows of 50 or more.
    static bool recoverFetchMessage(const struct _SqliteFileRowData& row, _MsgMessage* message);
    // A row of the handle table (at least 5 values) into a handle made by _MsgHandle(): the id
    // formatted with the country of value 2 (the default country when empty); false for a
    // country the countries database lacks or another service. Opens countryDb.
    bool recoverFetchHandle(const struct _SqliteFileRowData& row, _MsgHandle* handle);

private:
    void openSteps(bool created);
    void createSchema();
    void upgradeLocalDb();
    void registerFunctions();
    void readTableSql();
    // The join of chats to messages that total() counts and messages() reads, so the two never
    // disagree: every chat_message_join row whose message exists, less location sharing
    // (item_type 4) where the table has item_type; only the chat's rows for a chat id above 0.
    // `columns` is the select list, over j (the join) and m (the message).
    Sqlite3Sql liveMessageRows(const char* columns, qint64 chatId) const;
    qint64 firstRowId(const Sqlite3Sql& sql);
    QString firstText(const Sqlite3Sql& sql); // the first column of the first row, or empty

    struct DeclaresAnswer {
        const char* table;
        const char* text;
        Qt::CaseSensitivity cs;
        bool declares;
    };
    mutable std::vector<DeclaresAnswer> m_declares; // a few dozen: a scan beats hashing
    // Whether the message table has the column with neither a default nor NOT NULL (DEFAULT
    // NULL is no default, as for the carver), so that writing NULL is the same as leaving it
    // out. Read once per open.
    bool messageColumnDefaultsToNull(const char* column);
    QHash<QString, _SqliteCol> m_messageColumns;
};
