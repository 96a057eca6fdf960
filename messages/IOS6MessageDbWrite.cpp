// IOS6MessageDb: looking rows up, inserting chats, handles, messages and attachments, joining
// them, keeping two chat columns current and deleting messages. The same code writes local
// databases and the transfer copy of a phone's database: a column that not every schema has is
// written only where the target table declares it (the schema tests of the open).
#include "IOS6MessageDb.h"

#include "MsgHashOrder.h"
#include "MsgIdentifiers.h"
#include "MsgMessageColumns.h"
#include "Sqlite3InsertBatch.h"

#include <QFileInfo>

#include <utility>

namespace {
// Pass string literals only: the answer is remembered by the addresses of both texts, so a reused
// buffer could get the answer to an earlier question. The test looks for text inside the CREATE
// statement, which is why some callers include the type, as in "_last INTEGER".
bool has(const IOS6MessageDb& db, const char* table, const char* text, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return db.tableDeclaresLiteral(table, text, cs);
}
}

qint64 IOS6MessageDb::findChat(const QString& guid)
{
    openCheck();
    Sqlite3Sql sql("select rowid from chat where guid=?");
    sql.addTextParam(guid);
    return firstRowId(sql);
}

// Both columns have to match because one number can have a row per service: the same id under SMS
// and under iMessage is two handles. The id is compared as the record spells it, with no
// formatting here.
qint64 IOS6MessageDb::findHandle(const _MsgHandle& handle)
{
    openCheck();
    Sqlite3Sql sql("select rowid from handle where id=? and service=?");
    sql.addTextParam(handle.id);
    sql.addTextParam(handle.service);
    return firstRowId(sql);
}

bool IOS6MessageDb::isHandleBelong2Chat(qint64 chatId, qint64 handleId)
{
    openCheck();
    Sqlite3Sql sql("select 1 from chat_handle_join where chat_id=? and handle_id=?");
    sql.addInt64Param(chatId);
    sql.addInt64Param(handleId);
    Sqlite3Cursor cursor = queryThrow(sql);
    return cursor.moveNext();
}

qint64 IOS6MessageDb::findMessage(const QString& guid)
{
    openCheck();
    Sqlite3Sql sql("select rowid from message where guid=?");
    sql.addTextParam(guid);
    return firstRowId(sql);
}

qint64 IOS6MessageDb::findMessageHash(const QString& logicHash)
{
    openCheck();
    // Naming a column the table lacks would make the statement fail, so the schema is asked first
    // and the caller simply gets "not found".
    if (!has(*this, "message", "logic_hash"))
        return 0;
    Sqlite3Sql sql("select rowid from message where logic_hash=?");
    sql.addTextParam(logicHash);
    return firstRowId(sql);
}

// findMessageHash returns the first row it meets with a hash; this checks one particular row,
// which still gives the right answer if another row holds the same hash.
bool IOS6MessageDb::isMessageHash(qint64 messageId, const QString& logicHash)
{
    openCheck();
    if (!has(*this, "message", "logic_hash"))
        return false;
    Sqlite3Sql sql("select 1 from message where rowid=? and logic_hash=?");
    sql.addInt64Param(messageId);
    sql.addTextParam(logicHash);
    Sqlite3Cursor cursor = queryThrow(sql);
    return cursor.moveNext();
}

// Only the guid counts; a different filename or size in the record does not prevent a match.
qint64 IOS6MessageDb::findAttachment(const _MsgAttachment& attachment)
{
    openCheck();
    Sqlite3Sql sql("select rowid from attachment where guid=?");
    sql.addTextParam(attachment.guid);
    return firstRowId(sql);
}

// The chat row goes in first because the join rows need its rowid. The guid is not looked up here,
// so a caller that may meet a chat again should ask findChat beforehand. If a handle fails, the
// chat row stays until the caller rolls back.
qint64 IOS6MessageDb::insertChatAndHandles(const _MsgChat& chat)
{
    openCheck();
    Sqlite3Insert row("chat");
    row.add("guid", chat.guid);
    row.add("style", chat.style);
    row.add("state", chat.state);
    row.addIfNotEmpty("account_id", chat.account_id);
    row.add("chat_identifier", chat.chat_identifier);
    row.add("service_name", chat.service_name);
    row.addIfNotEmpty("room_name", chat.room_name);
    row.add("account_login", chat.account_login);
    row.add("is_archived", chat.is_archived);
    if (has(*this, "chat", "display_name"))
        row.add("display_name", chat.display_name);
    // Newer phones group a chat's messages by group_id; a chat without one gets an id derived
    // from its guid, so writing the same chat again gives the same id.
    const QString groupId = chat.group_id.isEmpty() ? hashUUID(chat.guid.toUtf8()) : chat.group_id;
    // Tested separately from original_group_id below, but both get the same value: a chat with an
    // empty group_id has the id derived from its guid in each column the table declares.
    if (has(*this, "chat", "group_id"))
        row.add("group_id", groupId);
    // Looks at the record's own group_id, not at the derived groupId, which would hide whether the
    // chat came with one. A chat that did keeps the column's default.
    if (has(*this, "chat", "last_addressed_handle") && chat.group_id.isEmpty())
        row.add("last_addressed_handle", chat.chat_identifier);
    if (has(*this, "chat", "is_filtered"))
        row.add("is_filtered", 1);
    if (has(*this, "chat", "successful_query"))
        row.add("successful_query", 0);
    if (has(*this, "chat", "original_group_id"))
        row.add("original_group_id", groupId);
    const qint64 chatId = insertSqlRow(std::move(row));

    // By key, so the new handle rowids come out in the same order on every run.
    for (const _MsgHandle* handle : g_valuesByKey(chat.handles)) {
        if (!handle)
            continue;
        // Reusing a row found by id and service lets several chats share one handle; inserting
        // blindly would try to add the same person once per chat.
        qint64 handleId = findHandle(*handle);
        if (handleId == 0)
            handleId = insertHandle(*handle);
        joinChatHandle(chatId, handleId);
    }
    return chatId;
}

// Inserts without looking for an existing row, so call findHandle first, as insertChatAndHandles
// does.
qint64 IOS6MessageDb::insertHandle(const _MsgHandle& handle)
{
    openCheck();
    Sqlite3Insert row("handle");
    row.add("id", handle.id);
    row.addIfNotEmpty("country", handle.country);
    row.add("service", handle.service);
    row.addIfNotEmpty("uncanonicalized_id", handle.uncanonicalized_id);
    // Contact name and photo are written even when empty, unlike country and uncanonicalized_id,
    // which are left out then.
    if (has(*this, "handle", "_ct_name TEXT", Qt::CaseInsensitive))
        row.add("_ct_name", handle.contactName);
    if (has(*this, "handle", "_photo BLOB", Qt::CaseInsensitive))
        row.add("_photo", handle.contactPhoto);
    return insertSqlRow(std::move(row));
}

// With REPLACE, joining a pair again leaves one row where the table keeps the pair unique; a plain
// INSERT would throw there.
void IOS6MessageDb::joinChatHandle(qint64 chatId, qint64 handleId)
{
    openCheck();
    Sqlite3Sql sql("replace into chat_handle_join(chat_id,handle_id) values(?,?)");
    sql.addInt64Param(chatId);
    sql.addInt64Param(handleId);
    executeThrow(std::move(sql));
}

// Rowid 0 selects the unbatched form: SQLite assigns the rowid, and absent optional values stay
// out of the statement.
qint64 IOS6MessageDb::insertMessage(const _MsgMessage& message, qint64 senderId, qint64 otherId, const QString& logicHash)
{
    return insertSqlRow(messageRow(message, senderId, otherId, logicHash, 0));
}

// Builds the row without inserting it, though it opens the database because the columns depend on
// the schema. senderId and otherId must be handle rowids of this database, not those in the source
// message.
Sqlite3Insert IOS6MessageDb::messageRow(const _MsgMessage& message, qint64 senderId, qint64 otherId, const QString& logicHash,
    qint64 rowid)
{
    openCheck();
    Sqlite3Insert row("message");
    const bool batched = rowid > 0;
    // What a message may leave out keeps the column's default; a batched row writes that NULL.
    auto addOptional = [&](const char* column, const QVariant& value, bool present) {
        // With an empty group_title, an unbatched row leaves the column out. A batched one names
        // it with NULL, provided NULL is its default, so rows with and without a title have the
        // same column list. A column with another default is left out in both cases, because an
        // explicit NULL would override that default.
        if (present)
            row.add(column, value);
        else if (batched && messageColumnDefaultsToNull(column))
            row.add(column, QVariant());
    };
    if (batched)
        row.add("ROWID", rowid);
    g_writeRecordFields(message, kMsgBaseFields, row);
    for (const MsgField& field : kMsgOptionalTextFields) {
        const QString& text = message.*field.textField;
        addOptional(field.column, text, !text.isEmpty());
    }
    row.add("handle_id", senderId);
    // The body describes the attachments; without them it would point to files that are not there.
    addOptional("attributedBody", message.attributedBody, !message.attributedBody.isEmpty() && !message.attachments.isEmpty());
    // Phones with CloudKit records (ck_record_id) count the three dates in nanoseconds.
    const bool nanoseconds = has(*this, "message", "ck_record_id", Qt::CaseInsensitive);
    // A date of 600000000 seconds is written unchanged or as 600000000000000000 nanoseconds,
    // depending on the schema. All the date columns of a row use the same unit, and
    // g_date21FromStored turns them back when reading.
    for (const MsgField& field : kMsgDateFields) {
        const int date = message.*field.intField;
        row.add(field.column, nanoseconds ? QVariant(g_date21ToNanoseconds(date)) : QVariant(date));
    }
    for (const MsgField& field : kMsgLaterIntFields) {
        if (has(*this, "message", field.column))
            row.add(field.column, message.*field.intField);
    }
    // No other handle means no column at all, whereas handle_id above is always written, with 0
    // for no sender.
    if (has(*this, "message", "other_handle") && otherId > 0)
        row.add("other_handle", otherId);
    if (has(*this, "message", "group_title"))
        addOptional("group_title", message.group_title, !message.group_title.isEmpty());
    // A caller that has already computed the hash for findMessageHash can pass it in and save a
    // second computation.
    if (has(*this, "message", "logic_hash"))
        row.add("logic_hash", logicHash.isEmpty() ? message.logicalHash() : logicHash);
    return row;
}

// Goes through the list version so that a single join gets the same date test and conflict rule.
void IOS6MessageDb::joinChatMessage(qint64 chatId, qint64 messageId, qint64 messageDate)
{
    joinChatMessages({{chatId, messageId, messageDate}});
}

void IOS6MessageDb::joinChatMessages(const std::vector<ChatMessageJoin>& joins)
{
    // An empty list returns before openCheck, so it does not even open the database.
    if (joins.empty())
        return;
    openCheck();
    // Asked once for the whole list, which also gives all its rows the same columns, as a shared
    // statement needs.
    const bool withDate = has(*this, "chat_message_join", "message_date");
    Sqlite3InsertBatch batch(*this);
    for (const ChatMessageJoin& join : joins) {
        Sqlite3Insert row("chat_message_join", Sqlite3Insert::OnConflict::Replace);
        row.add("chat_id", join.chatId);
        row.add("message_id", join.messageId);
        if (withDate)
            row.add("message_date", join.messageDate);
        batch.add(std::move(row));
    }
    // Writes the rows that do not fill a statement: of 250 joins, the last 50 would otherwise
    // never reach the table.
    batch.flush();
}

// Does not check for an existing guid; findAttachment does. Only the row is written: the file
// itself is not copied, and joinMessageAtta has to link the returned rowid to a message.
qint64 IOS6MessageDb::insertAttachment(const _MsgAttachment& attachment)
{
    openCheck();
    Sqlite3Insert row("attachment");
    row.add("guid", attachment.guid);
    row.add("created_date", attachment.created_date);
    row.add("start_date", attachment.start_date);
    row.add("filename", attachment.filename);
    row.add("uti", attachment.uti);
    row.add("mime_type", attachment.mime_type);
    row.add("transfer_state", attachment.transfer_state);
    row.add("is_outgoing", attachment.is_outgoing);
    if (has(*this, "attachment", "user_info") && !attachment.user_info.isEmpty())
        row.add("user_info", attachment.user_info);
    // The name of the file as it lies on this computer, which is what the phone will show.
    if (has(*this, "attachment", "transfer_name"))
        row.add("transfer_name", QFileInfo(attachment.localPath).fileName());
    if (has(*this, "attachment", "total_bytes"))
        row.add("total_bytes", attachment.total_bytes);
    // The row is written as its own original, so both guid columns hold the same text.
    if (has(*this, "attachment", "original_guid"))
        row.add("original_guid", attachment.guid);
    return insertSqlRow(std::move(row));
}

void IOS6MessageDb::joinMessageAtta(qint64 messageId, qint64 attachmentId)
{
    openCheck();
    Sqlite3Sql sql("replace into message_attachment_join(message_id,attachment_id) values(?,?)");
    sql.addInt64Param(messageId);
    sql.addInt64Param(attachmentId);
    executeThrow(std::move(sql));
}

// handleId is the handle's text id, such as a phone number, while chatId is a rowid. The column is
// not tested for here: on a chat table without last_addressed_handle the statement throws.
void IOS6MessageDb::updateChatLastHandle(qint64 chatId, const QString& handleId)
{
    openCheck();
    Sqlite3Sql sql("update chat set last_addressed_handle=? where rowid=?");
    sql.addTextParam(handleId);
    sql.addInt64Param(chatId);
    executeThrow(std::move(sql));
}

// The date only moves forward, so messages can be written in any order: with _last at 700, a date
// of 650 changes nothing and 720 is stored. The comparison is never true for a NULL _last, so the
// row has to hold a number already.
void IOS6MessageDb::updateChatLastDate21(qint64 chatId, int date21)
{
    openCheck();
    if (!has(*this, "chat", "_last INTEGER", Qt::CaseInsensitive))
        return;
    Sqlite3Sql sql("update chat set _last=? where rowid=? and _last < ?");
    sql.addIntParam(date21);
    sql.addInt64Param(chatId);
    sql.addIntParam(date21);
    executeThrow(std::move(sql));
}

// The message must not be null and its rowid must come from this database. Only rows are deleted;
// the model's objects stay as they are, and removing them is left to the caller.
void IOS6MessageDb::deleteMessage(const _MsgMessage* message)
{
    openCheck();
    const qint64 rowid = message->rowid;
    executeThrow(QStringLiteral("DELETE FROM message WHERE rowid=%1").arg(rowid));
    executeThrow(QStringLiteral("DELETE FROM chat_message_join where message_id=%1").arg(rowid));
    executeThrow(QStringLiteral("DELETE FROM message_attachment_join where message_id=%1").arg(rowid));
    // Has to come after the join rows are deleted, or the subselect would still find this message.
    // If chat 7 has another join row, the subselect gives 1 and the chat stays; with none it gives
    // NULL and chat 7 is deleted. A message linked to no chat skips this step.
    if (message->chat) {
        const qint64 chatId = message->chat->rowid;
        executeThrow(
            QStringLiteral("DELETE FROM chat WHERE rowid=%1 and (SELECT 1 from chat_message_join WHERE chat_id=%2 LIMIT 1) IS NULL")
                .arg(chatId)
                .arg(chatId));
    }
}
