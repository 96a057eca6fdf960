// A phone message database in the schema that iPhones used up to iOS 5: SMS conversations in
// msg_group and group_member, messages in message with their MMS parts in msg_pieces, and the
// iMessage conversations of madrid_chat with the attachments of madrid_attachment and the
// "madrid_" columns of message. It reads the copy of "sms.db" in a device cache folder's
// "file-relay" mirror of the phone into the same model records as the iOS 6+ reader, so that the
// tree, the exports, the local databases and the transfer work on either.
//
// The database is never changed (it is opened read-write, as the cache copy always is, but no
// statement writes). The only files written are the contents of MMS parts, below fileRelayDir.
//
// Model keys: SMS chats and members and MMS part attachments are keyed by their rowids; iMessage
// chats and attachments by their madrid rowids negated; iMessage participants by minus (the
// number of handles in the model + 1) when made; the message made for every further attachment
// part of one MMS by -1647483648 minus the part's rowid. A chat's handles are keyed by the
// handle's id (its formatted address), a message's attachments by the attachment's guid.
#pragma once

#include "AbsIOSMessageDb.h"
#include "CountryLibDb.h"
#include "IOSContactsMemDb.h"
#include "MessageRecycleDb.h"
#include "_CountryInfo.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>

class JobReport;
struct _SqliteFileRowData;

// One message salvaged from a deleted record: the rebuilt message (passed wherever a message is
// expected) and the two texts the recycle store files it under.
struct IOS5RecycleMsgItem : _MsgMessage {
    QString chat_identifier; // the iMessage room name, else the formatted address
    QString handle; // the other party's formatted address
};

class IOS5MessageDb : public AbsIOSMessageDb {
public:
    QDir fileRelayDir; // cache folder/file-relay: attachment paths and MMS part files lie below it
    IOSContactsMemDb contactsDb; // on the cache folder and the country; opened by chats()
    MessageRecycleDb recycleDatabase; // cache folder/recycle.db; nothing here opens it
    CountryLibDb countryDb; // formats SMS addresses by the country stored with them
    _CountryInfo countryInfo; // the device's country: formats iMessage addresses
    // Table name to its CREATE statement; only "madrid_chat" and "madrid_attachment" are tested
    // (without them the database is read as SMS only).
    QHash<QString, QString> tableSql;
    QString iosDbPath; // fileRelayDir/var/mobile/Library/SMS/sms.db

    // The device cache folder (it holds "file-relay", the contact index and "recycle.db") and
    // the device's country. Opens nothing.
    IOS5MessageDb(const QDir& dir, const _CountryInfo& country);
    ~IOS5MessageDb() override;

    // Opens iosDbPath read-write (a missing file fails), registers the SQL function "read" that
    // the phone's own schema may call, and caches the table definitions. Returns at once while
    // open. Throws the wrapper's std::runtime_error; the connection is then closed again, so the
    // next call starts afresh.
    void openCheck() override;
    // See AbsMessageDb. Chats already in the model are skipped whole; a second call on the same
    // model changes nothing.
    void chats(MsgData& data) override;
    // chats(), then the messages of the SMS group with that rowid (chatId > 0), of the madrid_chat
    // with the rowid -chatId (chatId < 0), or of every chat (0). MMS parts are read for 0 and
    // positive ids only: text parts join the text of messages made by this call, other parts
    // become attachments whose data is written (once per model) below
    // fileRelayDir/var/mobile/Library/SMS/Parts. A part file that cannot be written is left out
    // silently; its record still names it. Messages already in the model are not read again.
    void messages(MsgData& data, qint64 chatId) override;
    int type() const override { return 5; }

    // Rows of table message, SMS and iMessage alike.
    qint64 total();
    // The recycle store, unopened.
    MessageRecycleDb* recycleDb();

    // ---- Deleted-message recovery ------------------------------------------------------------
    // Defined in the recovery library (recovery/IOS5MessageRecovery.cpp): callers link it; this
    // library never calls it.
    //
    // Salvages deleted messages of iosDbPath into the recycle store: the cells of table leaves
    // on the freelist, then the records carved out of the freelist pages and the free space of
    // the live message table's leaves. A message is stored unless the store has it (findMessage)
    // or a live message has its date, direction, text and formatted address (a stale copy that
    // SQLite left when it moved cells). Runs only on the program's cached copy below
    // fileRelayDir and refuses any other file: the WAL checkpoint through the read-write
    // connection writes the database file. Everything goes into one edit of the store,
    // committed at the end, also after a cancel; any failure after the edit began rolls it back
    // and is thrown (std::runtime_error with a text for the user, or the wrapper's error). The
    // form may be null; otherwise it gets progress per page and its `cancelled` flag is read.
    // Runs in the caller's thread; no other thread may use this reader or its store meanwhile.
    void recycleDeletedMessages(JobReport* form);
    // Merges every stored message that is not live (as above) into the model as a recycled
    // message (MessageRecycleDb::mergeMessages).
    void deletedMessages(MsgData& data);
    // Rebuilds a decoded record of table message (17, 32 or 33 values in column order) into
    // the item; false refuses it (too few values, read not 0/1, UIFlags not 0/4/5/6, a country
    // the countries database lacks, is_madrid neither 0 nor 1, an SMS row with iMessage values
    // or without address, an iMessage whose madrid_service is not "Madrid", a date not after
    // 2001-01-01 or in the future). Throws what the countries database throws.
    bool recoverFetchMessage(const _SqliteFileRowData& row, IOS5RecycleMsgItem& item);

private:
    // Country records by code, so that a database of thousands of rows asks the countries
    // database once per code.
    using CountryCache = QHash<QString, _CountryInfo>;

    void readSmsChats(__MsgData& model);
    void readSmsMembers(__MsgData& model, CountryCache& countries);
    // The madrid_chat rows made by this call, by formatted chat_identifier.
    QHash<QString, _MsgChat*> readMadridChats(__MsgData& model);
    void readMadridNewestDates(const QHash<QString, _MsgChat*>& made);
    void setContact(_MsgHandle& handle);
    QString formatSmsAddress(CountryCache& countries, const QString& country, const QString& address);

    void readMessageRows(__MsgData& model, qint64 chatId, QSet<qint64>& made);
    void addMadridAttachments(__MsgData& model, _MsgMessage& message, const QByteArray& info,
                              const QByteArray& attributedBody);
    void readParts(__MsgData& model, qint64 chatId, const QSet<qint64>& made);
};

// The columns this schema lacks, as every message read from it holds them, live or salvaged,
// SMS and iMessage alike: type, handle_id 0 (the sender is the handle link) and the flags.
// replace and version are left to the caller.
void g_setIOS5FixedFlags(_MsgMessage& message);
