// IOS5MessageDb: construction, the lazy open and the chats: SMS groups with their members, and
// the iMessage chats of madrid_chat with their participants. Messages and MMS parts are
// IOS5MessageDbMessages.cpp and IOS5MessageDbParts.cpp.
#include "IOS5MessageDb.h"

#include "MessageDbReader.h"
#include "MsgIdentifiers.h"
#include "PlistCFType.h"

#include <QtDebug>

#include <memory>

namespace {
// SMS rows store Unix seconds; the model (and iMessage rows) count from 2001-01-01.
const char kSmsChatsSql[] =
    "select g.*,m.date-978307200 as last_date from msg_group as g inner join message as m on "
    "g.newest_message=m.rowid";
const char kMadridRoomDatesSql[] =
    "select madrid_roomname,max(date) as last_date from message group by madrid_roomname having madrid_roomname "
    "is not null and madrid_roomname <> ''";
// Only the messages that no room claims: a message is filed under its handle only when its room
// name is empty, so a group message must not become the newest of its sender's one-to-one chat.
const char kMadridHandleDatesSql[] =
    "select madrid_handle,max(date) as last_date from message where madrid_roomname is null or madrid_roomname = '' "
    "group by madrid_handle having madrid_handle is not null and madrid_handle <> ''";

// The phone's own schema (triggers, views) may call read(x); it answers whether x is not 0.
void sqlite3fun_read(sqlite3_context* context, int, sqlite3_value** values)
{
    sqlite3_result_int(context, sqlite3_value_int(values[0]) != 0 ? 1 : 0);
}
}

IOS5MessageDb::IOS5MessageDb(const QDir& dir, const _CountryInfo& country)
    : fileRelayDir(dir.absoluteFilePath(QStringLiteral("file-relay")))
    , contactsDb(dir, country)
    , recycleDatabase(dir.absoluteFilePath(QStringLiteral("recycle.db")))
    , countryDb(QString())
    , countryInfo(country)
    , iosDbPath(g_messageDbPath(dir))
{
}

IOS5MessageDb::~IOS5MessageDb() = default;

void IOS5MessageDb::openCheck()
{
    if (handle)
        return;
    openThrow(iosDbPath, 2);
    // Only statements of the phone's own schema call it; they fail with their own error.
    sqlite3_create_function_v2(handle, "read", 1, SQLITE_ANY, nullptr, sqlite3fun_read, nullptr, nullptr, nullptr);
    try {
        tableSql.insert(tableSchemas());
    } catch (...) {
        // Left open, the next call would return at once and read the database as SMS only.
        close();
        throw;
    }
}

qint64 IOS5MessageDb::total()
{
    openCheck();
    Sqlite3Cursor cursor = queryThrow("select count(*) from message");
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

MessageRecycleDb* IOS5MessageDb::recycleDb()
{
    return &recycleDatabase;
}

void IOS5MessageDb::chats(MsgData& data)
{
    openCheck();
    try {
        contactsDb.openCheck();
    } catch (const std::exception&) {
        // Without a usable address book the handles simply keep no contact names.
    }
    __MsgData& model = *data.p();
    CountryCache countries;
    readSmsChats(model);
    readSmsMembers(model, countries);
    if (tableSql.contains(QStringLiteral("madrid_chat")))
        readMadridNewestDates(readMadridChats(model));
}

void IOS5MessageDb::setContact(_MsgHandle& handle)
{
    if (!contactsDb.handle)
        return;
    try {
        const _IOSContactPhoneInfo contact = contactsDb.contactInfoByNumber(handle.id);
        handle.contactName = contact.displayName();
        handle.contactPhoto = contact.photo;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("IOS5MessageDb::chats, IOSContactsMemDb error. %1").arg(QString::fromUtf8(e.what()));
    }
}

QString IOS5MessageDb::formatSmsAddress(CountryCache& countries, const QString& country, const QString& address)
{
    auto known = countries.find(country);
    if (known == countries.end())
        known = countries.insert(country, countryDb.infoByCode(country));
    return known->formatNumber(address);
}

void IOS5MessageDb::readSmsChats(__MsgData& model)
{
    Sqlite3Cursor cursor = queryThrow(kSmsChatsSql);
    const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
    const int lastDate = cursor.columnIndex(QStringLiteral("last_date"));
    const int hash = cursor.columnIndex(QStringLiteral("hash"));
    while (cursor.moveNext()) {
        const qint64 key = cursor.getInt64(rowid);
        if (model.chats.contains(key))
            continue;
        auto chat = std::make_unique<_MsgChat>();
        chat->rowid = key;
        chat->lastDate = cursor.getInt(lastDate);
        chat->style = 45;
        chat->state = 3;
        // Replaced by the first member's address; kept by a group without members.
        chat->guid = QStringLiteral("SMS;-;") + QString::number(cursor.getInt(hash));
        chat->chat_identifier = QStringLiteral("unknown");
        chat->service_name = QStringLiteral("SMS");
        chat->account_login = QStringLiteral("E:");
        model.chats.insert(key, chat.get());
        chat.release();
    }
}

void IOS5MessageDb::readSmsMembers(__MsgData& model, CountryCache& countries)
{
    Sqlite3Cursor cursor = queryThrow("select * from group_member");
    const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
    const int groupId = cursor.columnIndex(QStringLiteral("group_id"));
    const int address = cursor.columnIndex(QStringLiteral("address"));
    const int country = cursor.columnIndex(QStringLiteral("country"));
    while (cursor.moveNext()) {
        _MsgChat* chat = model.chats.value(cursor.getInt64(groupId));
        if (!chat)
            continue;
        const qint64 key = cursor.getInt64(rowid);
        _MsgHandle* handle = model.handles.value(key);
        if (!handle) {
            auto made = std::make_unique<_MsgHandle>();
            made->rowid = key;
            made->country = cursor.getText(country);
            made->service = QStringLiteral("SMS");
            made->id = formatSmsAddress(countries, made->country, cursor.getText(address));
            setContact(*made);
            handle = made.get();
            model.handles.insert(key, handle);
            made.release();
        }
        if (chat->handles.contains(handle->id))
            continue;
        if (chat->handles.isEmpty()) {
            chat->chat_identifier = handle->id;
            chat->guid = QStringLiteral("SMS;-;") + handle->id;
            chat->style = 45;
        } else if (chat->handles.size() == 1) {
            // A second member makes it a group: its identifier comes from the first member's
            // guid, so the same conversation always gets the same one.
            chat->chat_identifier = genChatIdentifier(chat->guid);
            chat->guid = QStringLiteral("SMS;+;") + chat->chat_identifier;
            chat->room_name = chat->chat_identifier;
            chat->style = 43;
            chat->account_id = hashUUID(chat->guid.toUtf8());
        }
        chat->handles.insert(handle->id, handle);
    }
}

QHash<QString, _MsgChat*> IOS5MessageDb::readMadridChats(__MsgData& model)
{
    QHash<QString, _MsgChat*> made;
    Sqlite3Cursor cursor = queryThrow("select * from madrid_chat");
    const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
    const int participants = cursor.columnIndex(QStringLiteral("participants"));
    const int identifier = cursor.columnIndex(QStringLiteral("chat_identifier"));
    const int style = cursor.columnIndex(QStringLiteral("style"));
    const int state = cursor.columnIndex(QStringLiteral("state"));
    const int accountId = cursor.columnIndex(QStringLiteral("account_id"));
    const int accountLogin = cursor.columnIndex(QStringLiteral("account_login"));
    while (cursor.moveNext()) {
        const qint64 key = -cursor.getInt64(rowid);
        if (model.chats.contains(key))
            continue;
        // A value that is no property-list array gives a chat without participants.
        const PlistCFType addresses = PlistCFType::createCFPropertyList(cursor.getBlob(participants));
        const int count = addresses.array_size();

        auto chat = std::make_unique<_MsgChat>();
        chat->rowid = key;
        chat->chat_identifier = countryInfo.formatNumber(cursor.getText(identifier));
        chat->guid = (count < 2 ? QStringLiteral("iMessage;-;") : QStringLiteral("iMessage;+;")) + chat->chat_identifier;
        chat->style = cursor.getInt(style);
        chat->state = cursor.getInt(state);
        chat->account_id = cursor.getText(accountId);
        chat->service_name = QStringLiteral("iMessage");
        chat->account_login = cursor.getText(accountLogin);
        _MsgChat* owner = chat.get();
        model.chats.insert(key, owner);
        chat.release();
        made.insert(owner->chat_identifier, owner);

        // Each chat gets participants of its own, also for an address another chat has.
        for (int i = 0; i < count; ++i) {
            auto handle = std::make_unique<_MsgHandle>();
            handle->rowid = -(qint64(model.handles.size()) + 1);
            handle->service = QStringLiteral("iMessage");
            handle->id = countryInfo.formatNumber(addresses.at(i).toString());
            setContact(*handle);
            model.handles.insert(handle->rowid, handle.get());
            owner->handles.insert(handle->id, handle.get());
            handle.release();
        }
    }
    return made;
}

void IOS5MessageDb::readMadridNewestDates(const QHash<QString, _MsgChat*>& made)
{
    // The handle query runs second, so its date wins for an identifier that both name.
    for (const char* sql : {kMadridRoomDatesSql, kMadridHandleDatesSql}) {
        Sqlite3Cursor cursor = queryThrow(sql);
        const int lastDate = cursor.columnIndex(QStringLiteral("last_date"));
        while (cursor.moveNext()) {
            // The chats are filed under their formatted identifiers, the messages name them as
            // the phone stored them: a chat with a national number is found only in the
            // formatted form, and without that would get date 0 and sort last.
            const QString stored = cursor.getText(0);
            _MsgChat* chat = made.value(stored);
            if (!chat)
                chat = made.value(countryInfo.formatNumber(stored));
            if (chat)
                chat->lastDate = cursor.getInt(lastDate);
        }
    }
}
