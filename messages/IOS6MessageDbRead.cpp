// IOS6MessageDb: reading chats, handles, messages and attachments into a message model. Each
// query is one pass over a whole table (or join); rows are matched to model records through the
// model's hashes by rowid, so reading stays linear in the number of rows.
#include "IOS6MessageDb.h"

#include "MsgAttachmentPath.h"
#include "MsgMessageColumns.h"

#include <QSet>
#include <QtDebug>

#include <iterator>
#include <memory>

namespace {
// The readers and these lists meet only by column name: a column of "select *" that is not listed
// here never reaches the model. _last is declared by some chat tables only; where it is absent,
// chats() works out lastDate from the messages instead.
const RecordField<_MsgChat> kChatFields[] = {
    {"rowid", &_MsgChat::rowid},
    {"guid", &_MsgChat::guid},
    {"style", &_MsgChat::style},
    {"state", &_MsgChat::state},
    {"account_id", &_MsgChat::account_id},
    {"properties", &_MsgChat::properties},
    {"chat_identifier", &_MsgChat::chat_identifier},
    {"service_name", &_MsgChat::service_name},
    {"room_name", &_MsgChat::room_name},
    {"account_login", &_MsgChat::account_login},
    {"is_archived", &_MsgChat::is_archived},
    {"last_addressed_handle", &_MsgChat::last_addressed_handle},
    {"display_name", &_MsgChat::display_name},
    {"_last", &_MsgChat::lastDate},
    {"group_id", &_MsgChat::group_id},
};

// id is read as stored and reformatted by chats() afterwards. _ct_name and _photo are what an
// earlier writer stored; chats() replaces both when the address book look-up succeeds.
const RecordField<_MsgHandle> kHandleFields[] = {
    {"rowid", &_MsgHandle::rowid},
    {"id", &_MsgHandle::id},
    {"country", &_MsgHandle::country},
    {"service", &_MsgHandle::service},
    {"uncanonicalized_id", &_MsgHandle::uncanonicalized_id},
    {"_ct_name", &_MsgHandle::contactName},
    {"_photo", &_MsgHandle::contactPhoto},
};

// filename is the path text as the database holds it. The place of the file on this computer is no
// column: messages() derives localPath from filename.
const RecordField<_MsgAttachment> kAttachmentFields[] = {
    {"rowid", &_MsgAttachment::rowid},
    {"guid", &_MsgAttachment::guid},
    {"created_date", &_MsgAttachment::created_date},
    {"start_date", &_MsgAttachment::start_date},
    {"filename", &_MsgAttachment::filename},
    {"uti", &_MsgAttachment::uti},
    {"mime_type", &_MsgAttachment::mime_type},
    {"transfer_state", &_MsgAttachment::transfer_state},
    {"is_outgoing", &_MsgAttachment::is_outgoing},
    {"user_info", &_MsgAttachment::user_info},
    {"transfer_name", &_MsgAttachment::transfer_name},
    {"total_bytes", &_MsgAttachment::total_bytes},
};

// The message columns of one statement, resolved once.
struct MessageColumns {
    RecordColumns<_MsgMessage> fields;
    // Runs parallel to kMsgDateFields: dates[i] is the column index for entry i. The dates stay
    // out of `fields` because their stored value needs a unit conversion before it fits the
    // record's int.
    int dates[std::size(kMsgDateFields)];
    // A phone has a handful of services and accounts, yet every row spells them out again: equal
    // texts of these columns share one buffer instead of costing an allocation per message.
    QSet<QString> shared;

    // The indexes found here belong to this cursor's select list, so an object may only read rows
    // of the statement it was built from.
    explicit MessageColumns(const Sqlite3Cursor& cursor)
    {
        fields.add(cursor, {"rowid", &_MsgMessage::rowid});
        fields.add(cursor, kMsgBaseFields);
        fields.add(cursor, kMsgOptionalTextFields);
        fields.add(cursor, {"handle_id", &_MsgMessage::handle_id});
        fields.add(cursor, {"attributedBody", &_MsgMessage::attributedBody});
        fields.add(cursor, kMsgLaterIntFields);
        fields.add(cursor, {"other_handle", &_MsgMessage::other_handle});
        fields.add(cursor, {"group_title", &_MsgMessage::group_title});
        for (std::size_t i = 0; i < std::size(kMsgDateFields); ++i)
            dates[i] = cursor.columnIndex(QString::fromLatin1(kMsgDateFields[i].column));
    }

    void read(const Sqlite3Cursor& cursor, _MsgMessage& message)
    {
        fields.read(cursor, message);
        // The value is fetched as 64 bits because nanosecond dates do not fit an int; only the
        // converted result is narrow enough for the field.
        for (std::size_t i = 0; i < std::size(kMsgDateFields); ++i)
            message.*kMsgDateFields[i].intField = g_date21FromStored(cursor.getInt64(dates[i]));
        // The first row with a given text puts it into the set, and later rows take over that
        // QString, whose implicit sharing drops their own copy. A thousand rows with service "SMS"
        // thus end up with one buffer between them.
        for (QString _MsgMessage::*field : {&_MsgMessage::service, &_MsgMessage::account, &_MsgMessage::account_guid}) {
            QString& text = message.*field;
            const auto known = shared.constFind(text);
            if (known == shared.cend())
                shared.insert(text);
            else
                text = *known;
        }
    }
};
}

// Column names are resolved again on every call and no texts are shared between calls. That suits
// single rows; a loop over a whole result should keep one MessageColumns, as messages() does.
void IOS6MessageDb::fillMessage(Sqlite3Cursor& cursor, _MsgMessage& message)
{
    MessageColumns(cursor).read(cursor, message);
}

// Fills the model in three passes: the chat rows, their newest dates where the table stores none,
// then the handles with their links to chats. The chats must come first because the later passes
// look them up by rowid. Records already in the model are kept, so a repeated call leaves existing
// pointers valid.
void IOS6MessageDb::chats(MsgData& data)
{
    openCheck();
    try {
        contactsDb.openCheck();
    } catch (const std::exception&) {
        // Without a usable address book the handles simply keep no contact names.
    }
    __MsgData& model = *data.p();

    {
        Sqlite3Cursor cursor = queryThrow("select * from chat");
        RecordColumns<_MsgChat> columns;
        columns.add(cursor, kChatFields);
        const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
        while (cursor.moveNext()) {
            if (model.chats.contains(cursor.getInt64(rowid)))
                continue;
            // The unique_ptr owns the record until the model's hash holds it, so an exception
            // while reading or inserting does not leak it. The same pattern is used for handles,
            // messages and attachments.
            auto chat = std::make_unique<_MsgChat>();
            columns.read(cursor, *chat);
            model.chats.insert(chat->rowid, chat.get());
            chat.release();
        }
    }

    if (!tableDeclares(QStringLiteral("chat"), QStringLiteral("_last INTEGER"), Qt::CaseInsensitive)) {
        // A phone database keeps no newest date per chat: take the greatest message date.
        Sqlite3Cursor cursor = queryThrow(
            "select chat_id, max(date) as last from ( select cm.chat_id, m.date from chat_message_join as cm inner "
            "join message as m on cm.message_id=m.rowid ) as tmp group by chat_id");
        const int chatId = cursor.columnIndex(QStringLiteral("chat_id"));
        const int last = cursor.columnIndex(QStringLiteral("last"));
        // Dates are compared in the table's stored unit and converted once per chat. A chat
        // without messages has no row here and keeps the lastDate it had.
        while (cursor.moveNext()) {
            if (_MsgChat* chat = model.chats.value(cursor.getInt64(chatId)))
                chat->lastDate = g_date21FromStored(cursor.getInt64(last));
        }
    }

    // One row per pair of chat and handle: a handle that takes part in three chats arrives three
    // times, is made once and is then entered into all three.
    Sqlite3Cursor cursor =
        queryThrow("select j.chat_id, h.* from chat_handle_join as j inner join handle as h on j.handle_id = h.rowid");
    RecordColumns<_MsgHandle> columns;
    columns.add(cursor, kHandleFields);
    const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
    const int chatId = cursor.columnIndex(QStringLiteral("chat_id"));
    // One countries-database query per country code, not per handle.
    QHash<QString, _CountryInfo> countries;
    while (cursor.moveNext()) {
        _MsgHandle* handle = model.handles.value(cursor.getInt64(rowid));
        if (!handle) {
            auto made = std::make_unique<_MsgHandle>();
            columns.read(cursor, *made);
            handle = made.get();
            model.handles.insert(handle->rowid, handle);
            made.release();

            // Runs only when the handle is made, so an id is formatted once however many chats it
            // is in. An empty country is replaced by the default one, which messages() later
            // passes on to messages that have none.
            if (handle->country.isEmpty()) {
                handle->country = countryInfo.sn.toLower();
                handle->id = countryInfo.formatNumber(handle->id);
            } else {
                auto known = countries.find(handle->country);
                if (known == countries.end())
                    known = countries.insert(handle->country, countryDb.infoByCode(handle->country));
                handle->id = known->formatNumber(handle->id);
            }
            // The look-up uses the id as formatted above, so it has to follow the formatting. If
            // it throws, the handle keeps the name and photo read from its row, and loading goes
            // on.
            if (contactsDb.handle) {
                try {
                    const _IOSContactPhoneInfo contact = contactsDb.contactInfoByNumber(handle->id);
                    handle->contactName = contact.displayName();
                    handle->contactPhoto = contact.photo;
                } catch (const std::exception& e) {
                    qWarning().noquote()
                        << QStringLiteral("IOS6MessageDb::chats, IOSContactsMemDb error. %1").arg(QString::fromUtf8(e.what()));
                }
            }
        }
        if (_MsgChat* chat = model.chats.value(cursor.getInt64(chatId)))
            chat->handles.insert(QString::number(handle->rowid), handle);
    }
}

// A chatId of 0 or less reads the messages of all chats. chats() runs first in either case, since
// the rows below are linked to handles and chats already in the model.
void IOS6MessageDb::messages(MsgData& data, qint64 chatId)
{
    openCheck();
    chats(data);
    __MsgData& model = *data.p();

    {
        Sqlite3Cursor cursor = queryThrow(liveMessageRows("j.chat_id, m.*", chatId));
        MessageColumns columns(cursor);
        const int itemType = cursor.columnIndex(QStringLiteral("item_type"));
        const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
        const int chatColumn = cursor.columnIndex(QStringLiteral("chat_id"));
        while (cursor.moveNext()) {
            // Group events, location sharing and notices are no messages of the list.
            if (cursor.getInt(itemType) != 0)
                continue;
            const qint64 id = cursor.getInt64(rowid);
            // A message in two chats comes as two rows. The second finds the record made by the
            // first and only adds links: both chats then list the same object, and its `chat`
            // pointer is the one from the later row.
            _MsgMessage* message = model.messages.value(id);
            if (!message) {
                auto made = std::make_unique<_MsgMessage>();
                columns.read(cursor, *made);
                made->sourceRowId = id;
                message = made.get();
                model.messages.insert(id, message);
                made.release();
            }
            // A handle_id that matches no loaded handle leaves the sender unset. The handle's
            // country is a fallback only; a country stored with the message wins.
            if (_MsgHandle* handle = model.handles.value(message->handle_id)) {
                message->handle = handle;
                if (message->country.isEmpty())
                    message->country = handle->country;
            }
            if (message->other_handle > 0) {
                if (_MsgHandle* other = model.handles.value(message->other_handle))
                    message->otherHandle = other;
            }
            if (_MsgChat* chat = model.chats.value(cursor.getInt64(chatColumn))) {
                message->chat = chat;
                chat->messages.insert(QString::number(id), message);
            }
        }
    }

    // Yields one row per message, attachment and chat, so an attachment can come several times; it
    // is read once and then only linked.
    QString sql = QStringLiteral(
        "select ma.message_id, ma.attachment_id, cm.chat_id, a.* from message_attachment_join as ma inner join "
        "attachment as a on ma.attachment_id=a.rowid inner join chat_message_join as cm on "
        "ma.message_id=cm.message_id");
    // The condition extends the ON clause of the last inner join, where it filters just as a WHERE
    // would.
    if (chatId > 0)
        sql += QStringLiteral(" and cm.chat_id=%1").arg(chatId);
    Sqlite3Cursor cursor = queryThrow(sql);
    RecordColumns<_MsgAttachment> columns;
    columns.add(cursor, kAttachmentFields);
    const int attachmentId = cursor.columnIndex(QStringLiteral("attachment_id"));
    const int messageId = cursor.columnIndex(QStringLiteral("message_id"));
    while (cursor.moveNext()) {
        const qint64 id = cursor.getInt64(attachmentId);
        _MsgAttachment* attachment = model.attachments.value(id);
        if (!attachment) {
            auto made = std::make_unique<_MsgAttachment>();
            columns.read(cursor, *made);
            attachment = made.get();
            model.attachments.insert(id, attachment);
            made.release();
        }
        if (!attachment->filename.isEmpty())
            attachment->localPath = g_attachmentLocalPath(fileRelayDir, attachment->filename);
        // Finds nothing for messages the loop above skipped by item_type; their attachments are in
        // the model but hang on no message.
        if (_MsgMessage* message = model.messages.value(cursor.getInt64(messageId)))
            message->attachments.insert(QString::number(id), attachment);
    }
}
