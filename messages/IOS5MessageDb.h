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
