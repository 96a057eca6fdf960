/*
 * Keeps messages and handles in a SQLite store of its own and reads them back as model records.
 * Each database operation goes through openCheck(), directly or by way of findMessage(), which
 * opens the store or creates it with its schema on first use. The find methods return a ROWID or
 * 0, and the insert methods do not look for an existing row themselves, so finding comes before
 * inserting. Tables that pair column names with members drive both writing and reading. A
 * message's chat and handle are stored beside it as text.
 */
#include "MessageRecycleDb.h"

#include "MsgIdentifiers.h"
#include "MsgMessageColumns.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace {
// The store's schema, created once per cache folder. Its message table holds the base message
// columns of the iOS 6+ schema plus where the message belongs; the chat table is kept for the
// file's sake and never used.
const char kSchema[] =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, replace "
    "INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, attributedBody "
    "BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, error "
    "INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, "
    "is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_empty INTEGER "
    "DEFAULT 0, is_delayed INTEGER DEFAULT 0, is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, "
    "is_read INTEGER DEFAULT 0, is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results "
    "INTEGER DEFAULT 0, is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER "
    "DEFAULT 0, is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, "
    "was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0,chat_identifier TEXT, handle TEXT, "
    "src_rowid INTEGER, is_skip INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX message_idx_chat_identifier on message(is_skip, chat_identifier, date);"
    "CREATE INDEX message_idx_chat_date on message(date);"
    "CREATE INDEX message_idx_handle_id on message(handle_id);"
    "CREATE INDEX message_idx_src_rowid on message(src_rowid);"
    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, state "
    "INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, "
    "account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT,src_rowid "
    "INTEGER);"
    "CREATE INDEX chat_idx_identifier ON chat(chat_identifier);"
    "CREATE INDEX chat_idx_src_rowid ON chat(src_rowid);"
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, service "
    "TEXT NOT NULL, uncanonicalized_id TEXT, src_rowid INTEGER, UNIQUE (id, service));"
    "CREATE INDEX handle_idx_src_rowid ON handle(src_rowid);";

// Model keys of messages read back from the store: -2047483648 minus the store's ROWID.
const qint64 kRecycledMessageKeyBase = -2047483648LL;

// 0 stands for "no row", which is unambiguous here because AUTOINCREMENT hands out ROWIDs from 1
// upwards.
qint64 firstRowId(MessageRecycleDb& db, const Sqlite3Sql& sql)
{
    Sqlite3Cursor cursor = db.queryThrow(sql);
    return cursor.moveNext() ? cursor.getInt64(QStringLiteral("rowid")) : 0;
}

// The rowid member is not in this table because the two readers fill it from different columns:
// handles() from the store's own rowid, handleBySrcRowId() from src_rowid.
const RecordField<_MsgHandle> kHandleFields[] = {
    {"id", &_MsgHandle::id},
    {"service", &_MsgHandle::service},
    {"uncanonicalized_id", &_MsgHandle::uncanonicalized_id},
};
}

// True for groups of 8, 4, 4, 4 and 12 characters parted by hyphens. Only the shape counts: any
// ASCII letter or digit passes, not just hex digits, so a Z is accepted while "SMS-1" is not.
bool g_isUuidShaped(const QString& text)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[a-zA-Z0-9]{8}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{12}$"));
    return uuid.match(text).hasMatch();
}

MessageRecycleDb::MessageRecycleDb(const QString& path)
    : path(path)
{
}

void MessageRecycleDb::openCheck()
{
    if (handle)
        return;
    // An existing file is opened read-write as found, without running the schema, whose CREATE
    // TABLE would fail on tables already there. Only a missing file is created, with mode 6.
    if (QFileInfo::exists(path)) {
        openThrow(path, 2);
        return;
    }
    openThrow(path, 6);
    QString error;
    if (exec(QString::fromLatin1(kSchema), error) != 0) {
        // A store with only some of its tables would be opened as found from then on.
        close();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        throw std::runtime_error(QStringLiteral("create MessageRecycleDb error. %1").arg(error).toStdString());
    }
}

// Adds one row and returns its ROWID. Columns that are not put into the row take the schema's
// defaults; is_skip is not set here and defaults to 0, which is what messages() selects.
qint64 MessageRecycleDb::insertMessage(const _MsgMessage* message, const QString& chat_identifier,
                                       const QString& handle, qint64 srcRowId)
{
    openCheck();
    Sqlite3Row row;
    g_writeRecordFields(*message, kMsgBaseFields, row);
    g_writeRecordFields(*message, kMsgDateFields, row);
    for (const MsgField& field : kMsgOptionalTextFields) {
        if (!(message->*field.textField).isEmpty())
            row.insert(QString::fromLatin1(field.column), message->*field.textField);
    }
    if (!message->attributedBody.isEmpty())
        row.insert(QStringLiteral("attributedBody"), message->attributedBody);
    // The column is UNIQUE NOT NULL, so a guid of another shape, an empty one included, is
    // replaced by a new UUID. Such a row can no longer be found by the message's own guid;
    // findMessage() then depends on date, direction and text.
    row.insert(QStringLiteral("guid"), g_isUuidShaped(message->guid) ? message->guid : genUUID());
    row.insert(QStringLiteral("handle_id"), message->handle_id);
    // Only whether the message had attachments is recorded, as 0 or 1.
    row.insert(QStringLiteral("cache_has_attachments"), message->attachments.isEmpty() ? 0 : 1);
    row.insert(QStringLiteral("chat_identifier"), chat_identifier);
    row.insert(QStringLiteral("handle"), handle);
    if (srcRowId > 0)
        row.insert(QStringLiteral("src_rowid"), srcRowId);
    insertSqlRow(row, QStringLiteral("message"), {});
    return lastInsertId();
}

qint64 MessageRecycleDb::findMessage(const _MsgMessage* message)
{
    openCheck();
    // A message without text matches a stored one whose text is empty or NULL: `text=?` would
    // never match NULL, and such a message would be stored again on every run.
    Sqlite3Sql sql("select rowid from message where guid=? or (date=? and is_from_me=? and ifnull(text,'')=?)");
    // Bound in the order of the question marks. is_skip is not part of the condition, so a stored
    // message that messages() leaves out is still found here.
    sql.addTextParam(message->guid);
    sql.addIntParam(message->date);
    sql.addIntParam(message->is_from_me);
    sql.addTextParam(message->text);
    return firstRowId(*this, sql);
}

void MessageRecycleDb::updateMessageChat(const _MsgMessage* message, const QString& chat_identifier,
                                         const QString& handle)
{
    // Uses the same match as the search for duplicates, so the guid may differ if date, direction
    // and text agree. A message that is not in the store is passed over without an error.
    const qint64 rowid = findMessage(message);
    if (rowid == 0)
        return;
    Sqlite3Sql sql("update message set chat_identifier=?, handle=? where rowid=?");
    sql.addTextParam(chat_identifier);
    sql.addTextParam(handle);
    sql.addInt64Param(rowid);
    executeThrow(sql);
}

QList<RecycleMsg> MessageRecycleDb::messages()
{
    openCheck();
    Sqlite3Cursor cursor = queryThrow("select * from message where is_skip=0");
    // Column positions are looked up once, before the loop, and then reused for every row.
    RecordColumns<_MsgMessage> columns;
    columns.add(cursor, kMsgBaseFields);
    columns.add(cursor, kMsgOptionalTextFields);
    columns.add(cursor, kMsgDateFields);
    columns.add(cursor, {"handle_id", &_MsgMessage::handle_id});
    columns.add(cursor, {"attributedBody", &_MsgMessage::attributedBody});
    const int rowid = cursor.columnIndex(QStringLiteral("rowid"));
    const int chatIdentifier = cursor.columnIndex(QStringLiteral("chat_identifier"));
    const int handle = cursor.columnIndex(QStringLiteral("handle"));

    QList<RecycleMsg> result;
    while (cursor.moveNext()) {
        RecycleMsg record;
        columns.read(cursor, record.message);
        // ROWID 7 becomes -2147483655. As ROWIDs start at 1, these keys lie below the range of a
        // 32-bit int and cannot meet a positive key, but they must be held in 64 bits.
        record.message.rowid = kRecycledMessageKeyBase - cursor.getInt64(rowid);
        record.message.isRecycled = true;
        record.chat_identifier = cursor.getText(chatIdentifier);
        record.handle = cursor.getText(handle);
        result.append(record);
    }
    return result;
}

qint64 MessageRecycleDb::findHandle(const _MsgHandle* handle)
{
    openCheck();
    // The table's UNIQUE (id, service) allows one match at most; the same id under two services is
    // two handles.
    Sqlite3Sql sql("select rowid from handle where id=? and service=?");
    sql.addTextParam(handle->id);
    sql.addTextParam(handle->service);
    return firstRowId(*this, sql);
}

qint64 MessageRecycleDb::insertHandle(const _MsgHandle* handle, qint64 srcRowId)
{
    openCheck();
    Sqlite3Row row;
    row.insert(QStringLiteral("id"), handle->id);
    row.insert(QStringLiteral("country"), handle->country);
    row.insert(QStringLiteral("service"), handle->service);
    row.insert(QStringLiteral("uncanonicalized_id"), handle->uncanonicalized_id);
    // Without a positive source key the column stays NULL, and handleBySrcRowId() cannot find this
    // handle.
    if (srcRowId > 0)
        row.insert(QStringLiteral("src_rowid"), srcRowId);
    return insertSqlRow(row, QStringLiteral("handle"), {});
}

QList<_MsgHandle> MessageRecycleDb::handles()
{
    openCheck();
    Sqlite3Cursor cursor = queryThrow("select * from handle");
    RecordColumns<_MsgHandle> columns;
    columns.add(cursor, kHandleFields);
    columns.add(cursor, {"rowid", &_MsgHandle::rowid});
    QList<_MsgHandle> result;
    while (cursor.moveNext()) {
        _MsgHandle handle;
        columns.read(cursor, handle);
        result.append(handle);
    }
    return result;
}

_MsgHandle MessageRecycleDb::handleBySrcRowId(qint64 srcRowId)
{
    openCheck();
    _MsgHandle handle;
    // The value is an integer, so it can go into the text without quoting. src_rowid is indexed
    // but not unique: the first row returned is taken, and with no row the handle goes back as
    // constructed.
    Sqlite3Cursor cursor = queryThrow(QStringLiteral("select * from handle where src_rowid=%1").arg(srcRowId));
    if (cursor.moveNext()) {
        RecordColumns<_MsgHandle> columns;
        columns.add(cursor, kHandleFields);
        // The result carries the source's key, not the store's: a handle stored with ROWID 3 and
        // src_rowid 41 has rowid 41 when read here and 3 when read by handles().
        columns.add(cursor, {"src_rowid", &_MsgHandle::rowid});
        columns.read(cursor, handle);
    }
    return handle;
}
