// The recycle store "recycle.db" of one device cache folder: messages and senders salvaged from
// deleted records of the phone's message database, kept across runs and merged back into a
// message model as recycled messages. Each phone message database object owns one, unopened.
#pragma once

#include "AbsDb.h"
#include "MsgData.h"

#include <QList>
#include <QString>

// One stored message with the two texts that place it: the chat identifier (a room name or an
// address, empty when unknown) and the sender's or peer's address. `message` is a plain value:
// its links (chat, handle, attachments) are empty.
struct RecycleMsg {
    _MsgMessage message;
    QString chat_identifier;
    QString handle;
};

class MessageRecycleDb : public AbsDb {
public:
    QString path;

    // Keeps the path; opens nothing.
    explicit MessageRecycleDb(const QString& path);

    // Opens the file read-write, or creates it with the store's tables when it does not exist.
    // A failed creation throws "create MessageRecycleDb error. <SQLite's message>", closes the
    // connection and removes the half-made file, so the next call starts again.
    void openCheck() override;

    // Stores the base message columns (guid to was_deduplicated; dates as Date21 seconds), the
    // two texts and the source rowid (only when above 0). A guid that is not of the 8-4-4-4-12
    // shape is replaced by a new genUUID(). Returns the new ROWID. A guid already stored
    // throws the wrapper's error (callers test with findMessage first).
    qint64 insertMessage(const _MsgMessage* message, const QString& chat_identifier, const QString& handle,
                         qint64 srcRowId);
    // The ROWID of a stored message with the same guid, or with the same date, direction and
    // text; 0 when there is none. A message with an empty (or null) text matches a stored one
    // whose text is empty or NULL, so a message without text is not stored again on every run.
    qint64 findMessage(const _MsgMessage* message);
    // Re-files a stored message (found as findMessage finds it) under other texts; nothing when
    // it is not stored.
    void updateMessageChat(const _MsgMessage* message, const QString& chat_identifier, const QString& handle);
    // Every stored message not marked skipped, in the store's order: isRecycled true, rowid
    // -2047483648 minus the store's ROWID, sourceRowId 0, the later columns at their defaults.
    QList<RecycleMsg> messages();

    // Files the records into the model: each one the model lacks (by rowid) becomes a new
    // message with sourceRowId = -rowid, put into the chat of its identifier: an iMessage or
    // SMS chat of the model, else one made here ("unknown" + handle_id for records without an
    // identifier). Made chats and their single handles take a key the model does not use yet:
    // the documented key (-1947483647 or -2047483647 minus handle_id) or the next free one
    // below it. Runs no SQL and does not open the store. The model owns all it adds.
    void mergeMessages(MsgData& data, const QList<RecycleMsg>& list);

    // The ROWID of the stored handle with the same id and service, 0 when none.
    qint64 findHandle(const _MsgHandle* handle);
    // Stores id, country, service, uncanonicalized_id and the source rowid (only when above 0).
    // An (id, service) already stored throws the wrapper's error.
    qint64 insertHandle(const _MsgHandle* handle, qint64 srcRowId);
    // Every stored handle: rowid, id, service and uncanonicalized_id (country is not read).
    QList<_MsgHandle> handles();
    // The stored handle salvaged from that source rowid, with rowid = the source rowid; without
    // one an empty handle (rowid 0, service "SMS").
    _MsgHandle handleBySrcRowId(qint64 srcRowId);
};

// A new SMS chat of the model for the identifier, with one handle of that id (service "SMS",
// keyed by the id in the chat's handles): guid "SMS;-;" + identifier, style 45, state 3,
// account_login "E:". Chat and handle share one key: `key` when neither of the model's chat
// and handle tables uses it yet, else the next lower free one, so no record is ever replaced.
// Returns the chat, owned by the model.
_MsgChat* createSMSChat(MsgData& data, qint64 key, const QString& identifier);

// Whether the whole text has the 8-4-4-4-12 shape of a UUID (letters and digits, no braces):
// such guids and account guids are kept, others replaced.
bool g_isUuidShaped(const QString& text);
