// IOS6MessageDb: recovery of deleted messages and senders. Their rows are still in the bytes of
// sms.db, as cells of table pages that went to the freelist and as carved records in free
// space; they are salvaged into the recycle store and given back as recycled messages. This
// file belongs to the recovery library (it reads the raw file), so the message store itself
// never depends on it.
#include "IOS6MessageDb.h"

#include "MessageRecoveryRun.h"
#include "MsgHashOrder.h"
#include "MsgMessageColumns.h"
#include "SqliteFileRecords.h"

#include <QHash>

#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

// How a layout column treats a stored NULL, as the carver reads the flags.
enum ColumnFlag {
    None, // NULL accepted
    NotNull,
    Default, // declared with a non-NULL default: a NULL is refused
    // Declared DEFAULT NULL on the phone: SQLite stores NULL there unless a value is given, so a
    // NULL is accepted (hasDefault stays clear, as g_tableCarveLayout reads such a declaration).
    // Refusing it would refuse every message that is no reply or thread member.
    DefaultNull,
    Key,
};

struct LayoutColumn {
    const char* name;
    const char* type;
    ColumnFlag flag;
    // The message field that a salvaged row's value fills (values 1 to 49 of a message row).
    // The three dates are Int fields read through g_date21FromStored; date_played is taken as
    // it is stored.
    std::optional<MsgField> field;

    LayoutColumn(const char* name, const char* type, ColumnFlag flag)
        : name(name)
        , type(type)
        , flag(flag)
    {
    }
    template <typename T>
    LayoutColumn(const char* name, const char* type, ColumnFlag flag, T _MsgMessage::*member)
        : name(name)
        , type(type)
        , flag(flag)
        , field(MsgField(name, member))
    {
    }
};

// The message table of iOS 6 and later, in table order. Older phones have the first 74
// columns, newer ones all 78.
const LayoutColumn kMessageColumns[] = {
    {"ROWID", "INTEGER", Key},
    {"guid", "TEXT", NotNull, &_MsgMessage::guid},
    {"text", "TEXT", None, &_MsgMessage::text},
    {"replace", "INTEGER", Default, &_MsgMessage::replace},
    {"service_center", "TEXT", None, &_MsgMessage::service_center},
    {"handle_id", "INTEGER", Default, &_MsgMessage::handle_id},
    {"subject", "TEXT", None, &_MsgMessage::subject},
    {"country", "TEXT", None, &_MsgMessage::country},
    {"attributedBody", "BLOB", None, &_MsgMessage::attributedBody},
    {"version", "INTEGER", Default, &_MsgMessage::version},
    {"type", "INTEGER", Default, &_MsgMessage::type},
    {"service", "TEXT", None, &_MsgMessage::service},
    {"account", "TEXT", None, &_MsgMessage::account},
    {"account_guid", "TEXT", None, &_MsgMessage::account_guid},
    {"error", "INTEGER", Default, &_MsgMessage::error},
    {"date", "INTEGER", None, &_MsgMessage::date},
    {"date_read", "INTEGER", None, &_MsgMessage::date_read},
    {"date_delivered", "INTEGER", None, &_MsgMessage::date_delivered},
    {"is_delivered", "INTEGER", Default, &_MsgMessage::is_delivered},
    {"is_finished", "INTEGER", Default, &_MsgMessage::is_finished},
    {"is_emote", "INTEGER", Default, &_MsgMessage::is_emote},
    {"is_from_me", "INTEGER", Default, &_MsgMessage::is_from_me},
    {"is_empty", "INTEGER", Default, &_MsgMessage::is_empty},
    {"is_delayed", "INTEGER", Default, &_MsgMessage::is_delayed},
    {"is_auto_reply", "INTEGER", Default, &_MsgMessage::is_auto_reply},
    {"is_prepared", "INTEGER", Default, &_MsgMessage::is_prepared},
    {"is_read", "INTEGER", Default, &_MsgMessage::is_read},
    {"is_system_message", "INTEGER", Default, &_MsgMessage::is_system_message},
    {"is_sent", "INTEGER", Default, &_MsgMessage::is_sent},
    {"has_dd_results", "INTEGER", Default, &_MsgMessage::has_dd_results},
    {"is_service_message", "INTEGER", Default, &_MsgMessage::is_service_message},
    {"is_forward", "INTEGER", Default, &_MsgMessage::is_forward},
    {"was_downgraded", "INTEGER", Default, &_MsgMessage::was_downgraded},
    {"is_archive", "INTEGER", Default, &_MsgMessage::is_archive},
    {"cache_has_attachments", "INTEGER", Default, &_MsgMessage::cache_has_attachments},
    {"cache_roomnames", "TEXT", None, &_MsgMessage::cache_roomnames},
    {"was_data_detected", "INTEGER", Default, &_MsgMessage::was_data_detected},
    {"was_deduplicated", "INTEGER", Default, &_MsgMessage::was_deduplicated},
    {"is_audio_message", "INTEGER", Default, &_MsgMessage::is_audio_message},
    {"is_played", "INTEGER", Default, &_MsgMessage::is_played},
    {"date_played", "INTEGER", None, &_MsgMessage::date_played},
    {"item_type", "INTEGER", Default, &_MsgMessage::item_type},
    {"other_handle", "INTEGER", Default, &_MsgMessage::other_handle},
    {"group_title", "TEXT", None, &_MsgMessage::group_title},
    {"group_action_type", "INTEGER", Default, &_MsgMessage::group_action_type},
    {"share_status", "INTEGER", Default, &_MsgMessage::share_status},
    {"share_direction", "INTEGER", Default, &_MsgMessage::share_direction},
    {"is_expirable", "INTEGER", Default, &_MsgMessage::is_expirable},
    {"expire_state", "INTEGER", Default, &_MsgMessage::expire_state},
    {"message_action_type", "INTEGER", Default, &_MsgMessage::message_action_type},
    {"message_source", "INTEGER", Default},
    {"associated_message_guid", "TEXT", None},
    {"associated_message_type", "INTEGER", Default},
    {"balloon_bundle_id", "TEXT", None},
    {"payload_data", "BLOB", None},
    {"expressive_send_style_id", "TEXT", None},
    {"associated_message_range_location", "INTEGER", Default},
    {"associated_message_range_length", "INTEGER", Default},
    {"time_expressive_send_played", "INTEGER", None},
    {"message_summary_info", "BLOB", None},
    {"ck_sync_state", "INTEGER", Default},
    {"ck_record_id", "TEXT", None},
    {"ck_record_change_tag", "TEXT", None},
    {"destination_caller_id", "TEXT", None},
    {"sr_ck_sync_state", "INTEGER", Default},
    {"sr_ck_record_id", "TEXT", None},
    {"sr_ck_record_change_tag", "TEXT", None},
    {"is_corrupt", "INTEGER", Default},
    {"reply_to_guid", "TEXT", DefaultNull},
    {"sort_id", "INTEGER", Default},
    {"is_spam", "INTEGER", Default},
    {"has_unseen_mention", "INTEGER", Default},
    {"thread_originator_guid", "TEXT", DefaultNull},
    {"thread_originator_part", "TEXT", DefaultNull},
    {"syndication_ranges", "TEXT", DefaultNull},
    {"was_delivered_quietly", "INTEGER", Default},
    {"did_notify_recipient", "INTEGER", Default},
    {"synced_syndication_ranges", "TEXT", DefaultNull},
};
const int kMessageColumnsOld = 74;

// The handle table; older phones lack person_centric_id.
const LayoutColumn kHandleColumns[] = {
    {"ROWID", "INTEGER", Key},
    {"id", "TEXT", NotNull},
    {"country", "TEXT", None},
    {"service", "TEXT", NotNull},
    {"uncanonicalized_id", "TEXT", None},
    {"person_centric_id", "TEXT", None},
};
const int kHandleColumnsOld = 5;

template <int N>
QList<_SqliteCol> layout(const LayoutColumn (&columns)[N], int count)
{
    QList<_SqliteCol> result;
    for (int i = 0; i < count && i < N; ++i) {
        _SqliteCol column;
        column.name = QString::fromLatin1(columns[i].name);
        column.type = QString::fromLatin1(columns[i].type);
        column.notNull = columns[i].flag == NotNull;
        column.hasDefault = columns[i].flag == Default;
        column.primaryKey = columns[i].flag == Key;
        result.append(column);
    }
    return result;
}

const QList<_SqliteCol>& messageLayoutOld()
{
    static const QList<_SqliteCol> columns = layout(kMessageColumns, kMessageColumnsOld);
    return columns;
}
const QList<_SqliteCol>& messageLayoutNew()
{
    static const QList<_SqliteCol> columns = layout(kMessageColumns, int(std::size(kMessageColumns)));
    return columns;
}
const QList<_SqliteCol>& handleLayoutOld()
{
    static const QList<_SqliteCol> columns = layout(kHandleColumns, kHandleColumnsOld);
    return columns;
}
const QList<_SqliteCol>& handleLayoutNew()
{
    static const QList<_SqliteCol> columns = layout(kHandleColumns, int(std::size(kHandleColumns)));
    return columns;
}

// Value positions of a message row.
const int kMessageMinValues = 38; // up to was_deduplicated
const int kMessageLaterValues = 50; // up to message_action_type
const int kServiceValue = 11;
const int kHandleMinValues = 5;
const int kHandleServiceValue = 3;

bool isMessageService(const QVariant& value)
{
    const QString service = value.toString();
    return service.compare(QLatin1String("SMS"), Qt::CaseInsensitive) == 0
        || service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0;
}

// The row filters of the carving: the cheap part of the fetch, so that chance matches are
// dropped before a message is built.
bool checkMessageRowValid(const _SqliteFileRowData& row)
{
    return row.values.size() >= kMessageMinValues && isMessageService(row.values.at(kServiceValue));
}

bool checkHandleRow(const _SqliteFileRowData& row)
{
    return row.values.size() >= kHandleMinValues && isMessageService(row.values.at(kHandleServiceValue));
}

bool isStoredDate(int position)
{
    return position >= 15 && position <= 17;
}

// Values [from, to) into their fields; a NULL reads as 0, empty text or empty bytes.
void fetchValues(const _SqliteFileRowData& row, int from, int to, _MsgMessage& message)
{
    for (int k = from; k < to; ++k) {
        const QVariant& value = row.values.at(k);
        if (!kMessageColumns[k].field)
            continue; // every column up to message_action_type has its field
        const MsgField& field = *kMessageColumns[k].field;
        switch (field.kind) {
        case MsgField::Int: {
            const qint64 number = value.toLongLong();
            message.*field.intField = isStoredDate(k) ? g_date21FromStored(number) : int(number);
            break;
        }
        case MsgField::Int64:
            message.*field.int64Field = value.toLongLong();
            break;
        case MsgField::Text:
            message.*field.textField = value.toString();
            break;
        case MsgField::Blob:
            message.*field.blobField = value.toByteArray();
            break;
        }
    }
}

// The chat a salvaged message of a sender is filed under: the sender's last one-to-one chat in
// the list, else the first group chat in the list that holds it.
QHash<qint64, _MsgChat*> chatsByHandle(const QList<_MsgChat*>& chats)
{
    QHash<qint64, _MsgChat*> map;
    for (_MsgChat* chat : chats) {
        if (!chat)
            continue;
        const bool group = chat->isGroup();
        for (const _MsgHandle* handle : g_valuesByKey(chat->handles)) {
            if (!handle)
                continue;
            if (!group || !map.contains(handle->rowid))
                map.insert(handle->rowid, chat);
        }
    }
    return map;
}

void refuseLocalDb(const IOS6MessageDb& db)
{
    // A local database is the user's own store, not a cached copy of a phone's database.
    if (db.isLocalDb)
        throw std::runtime_error("Deleted messages are only recovered from the program's cached copy of a phone's "
                                 "message database, not from a local database.");
}

}

bool IOS6MessageDb::recoverFetchMessage(const _SqliteFileRowData& row, _MsgMessage* message)
{
    const int count = int(row.values.size());
    if (count < kMessageMinValues)
        return false;
    message->rowid = row.rowid;
    fetchValues(row, 1, kServiceValue + 1, *message);
    if (!isMessageService(message->service))
        return false;
    fetchValues(row, kServiceValue + 1, kMessageMinValues, *message);
    if (count >= kMessageLaterValues)
        fetchValues(row, kMessageMinValues, kMessageLaterValues, *message);
    return true;
}

bool IOS6MessageDb::recoverFetchHandle(const _SqliteFileRowData& row, _MsgHandle* handle)
{
    if (row.values.size() < kHandleMinValues)
        return false;
    handle->rowid = row.rowid;
    handle->id = row.values.at(1).toString();
    handle->country = row.values.at(2).toString();
    bool found = false;
    const _CountryInfo country = countryDb.infoByCode(handle->country, &found);
    if (!handle->country.isEmpty() && !found)
        return false;
    handle->id = country.formatNumber(handle->id);
    handle->service = row.values.at(kHandleServiceValue).toString();
    if (!isMessageService(handle->service))
        return false;
    handle->uncanonicalized_id = row.values.at(4).toString();
    return true;
}

void IOS6MessageDb::recycleDeletedMessages(const QList<_MsgChat*>& chats, JobReport* progress)
{
    refuseLocalDb(*this);
    MessageRecoveryRun run(*this, recycleDatabase, fileRelayDir, iosDbPath, progress);
    const QHash<qint64, _MsgChat*> chatOfHandle = chatsByHandle(chats);

    // A message filed under a live chat needs no source row in phase B: the chat places it.
    auto store = [&](const _MsgMessage& message, qint64 freelistRowid, bool freelist) {
        QString identifier;
        QString handleText;
        qint64 source = freelist ? freelistRowid : 0;
        if (const _MsgChat* chat = chatOfHandle.value(message.handle_id)) {
            identifier = chat->chat_identifier;
            const QList<_MsgHandle*> handles = g_valuesByKey(chat->handles);
            if (!handles.isEmpty() && handles.first())
                handleText = handles.first()->id;
        } else {
            identifier = recycleDatabase.handleBySrcRowId(message.handle_id).id;
            handleText = identifier;
            if (!freelist)
                source = message.rowid;
        }
        recycleDatabase.insertMessage(&message, identifier, handleText, source);
    };
    // SQLite leaves stale copies of live rows behind when it moves cells between pages, on freed
    // pages and in free space alike: a record whose guid is live is no deleted message.
    auto isNew = [&](const _MsgMessage& message) {
        return recycleDatabase.findMessage(&message) == 0 && findMessage(message.guid) == 0;
    };

    run.begin();
    run.walkFreelist([&](const _SqliteFileRowData& row, qint64 cellRowid) {
        _MsgMessage message;
        if (recoverFetchMessage(row, &message) && message.item_type == 0 && isNew(message))
            store(message, cellRowid, true);
    });
    if (run.noteLiveTable(QStringLiteral("message"))) {
        run.carvePages([&](const _SqliteBtreePage& page) {
            QList<_MsgMessage> kept;
            for (const QList<_SqliteCol>* columns : {&messageLayoutOld(), &messageLayoutNew()}) {
                for (const _SqliteFileRowData& row : run.carve(page, *columns, checkMessageRowValid)) {
                    _MsgMessage message;
                    if (recoverFetchMessage(row, &message) && message.item_type == 0)
                        kept.append(message);
                }
            }
            for (const _MsgMessage& message : kept) {
                if (run.cancelled())
                    return false;
                if (isNew(message))
                    store(message, 0, false);
            }
            return true;
        });
    }
    run.commit();
}

void IOS6MessageDb::recycleDeletedHandles(JobReport* progress)
{
    refuseLocalDb(*this);
    MessageRecoveryRun run(*this, recycleDatabase, fileRelayDir, iosDbPath, progress);
    run.begin();
    run.walkFreelist([&](const _SqliteFileRowData& row, qint64 cellRowid) {
        _MsgHandle handle;
        if (recoverFetchHandle(row, &handle) && recycleDatabase.findHandle(&handle) == 0)
            recycleDatabase.insertHandle(&handle, cellRowid);
    });
    if (run.noteLiveTable(QStringLiteral("handle"))) {
        run.carvePages([&](const _SqliteBtreePage& page) {
            QList<_MsgHandle> kept;
            for (const QList<_SqliteCol>* columns : {&handleLayoutOld(), &handleLayoutNew()}) {
                if (run.cancelled())
                    return false;
                for (const _SqliteFileRowData& row : run.carve(page, *columns, checkHandleRow)) {
                    _MsgHandle handle;
                    if (recoverFetchHandle(row, &handle))
                        kept.append(handle);
                }
            }
            for (const _MsgHandle& handle : kept) {
                if (run.cancelled())
                    return false;
                if (recycleDatabase.findHandle(&handle) == 0)
                    recycleDatabase.insertHandle(&handle, handle.rowid);
            }
            return true;
        });
    }
    run.commit();
}

void IOS6MessageDb::deletedMessages(MsgData& data)
{
    openCheck();
    const QList<RecycleMsg> stored = recycleDatabase.messages();
    QList<RecycleMsg> deleted;
    deleted.reserve(stored.size());
    for (const RecycleMsg& record : stored) {
        if (findMessage(record.message.guid) == 0)
            deleted.append(record);
    }
    recycleDatabase.mergeMessages(data, deleted);
}
