/*
 * Builds a small iOS 6+ message database with known rows, deletes some of them, and states what a
 * recovery should find in the freed space. makeCache creates the file, fill writes messages 1 to
 * 163, and deleteRows then frees rows in a fixed order that decides which bytes survive.
 * contents() never reads the file: it derives the expected values from the same rowid functions
 * that insertMessage uses, so a changed rule moves both sides together. surviving() then narrows
 * those expectations to the texts whose bytes are still in a given file.
 */
#include "IOS6RecoveryFixture.h"

#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <iterator>

namespace ios6fixture {

namespace {

// The phone's message table, column by column as its CREATE TABLE declares them.
const char* const kMessageColumns[] = {
    "ROWID INTEGER PRIMARY KEY AUTOINCREMENT",
    "guid TEXT UNIQUE NOT NULL",
    "text TEXT",
    "replace INTEGER DEFAULT 0",
    "service_center TEXT",
    "handle_id INTEGER DEFAULT 0",
    "subject TEXT",
    "country TEXT",
    "attributedBody BLOB",
    "version INTEGER DEFAULT 0",
    "type INTEGER DEFAULT 0",
    "service TEXT",
    "account TEXT",
    "account_guid TEXT",
    "error INTEGER DEFAULT 0",
    "date INTEGER",
    "date_read INTEGER",
    "date_delivered INTEGER",
    "is_delivered INTEGER DEFAULT 0",
    "is_finished INTEGER DEFAULT 0",
    "is_emote INTEGER DEFAULT 0",
    "is_from_me INTEGER DEFAULT 0",
    "is_empty INTEGER DEFAULT 0",
    "is_delayed INTEGER DEFAULT 0",
    "is_auto_reply INTEGER DEFAULT 0",
    "is_prepared INTEGER DEFAULT 0",
    "is_read INTEGER DEFAULT 0",
    "is_system_message INTEGER DEFAULT 0",
    "is_sent INTEGER DEFAULT 0",
    "has_dd_results INTEGER DEFAULT 0",
    "is_service_message INTEGER DEFAULT 0",
    "is_forward INTEGER DEFAULT 0",
    "was_downgraded INTEGER DEFAULT 0",
    "is_archive INTEGER DEFAULT 0",
    "cache_has_attachments INTEGER DEFAULT 0",
    "cache_roomnames TEXT",
    "was_data_detected INTEGER DEFAULT 0",
    "was_deduplicated INTEGER DEFAULT 0",
    "is_audio_message INTEGER DEFAULT 0",
    "is_played INTEGER DEFAULT 0",
    "date_played INTEGER",
    "item_type INTEGER DEFAULT 0",
    "other_handle INTEGER DEFAULT 0",
    "group_title TEXT",
    "group_action_type INTEGER DEFAULT 0",
    "share_status INTEGER DEFAULT 0",
    "share_direction INTEGER DEFAULT 0",
    "is_expirable INTEGER DEFAULT 0",
    "expire_state INTEGER DEFAULT 0",
    "message_action_type INTEGER DEFAULT 0",
    "message_source INTEGER DEFAULT 0",
    "associated_message_guid TEXT",
    "associated_message_type INTEGER DEFAULT 0",
    "balloon_bundle_id TEXT",
    "payload_data BLOB",
    "expressive_send_style_id TEXT",
    "associated_message_range_location INTEGER DEFAULT 0",
    "associated_message_range_length INTEGER DEFAULT 0",
    "time_expressive_send_played INTEGER",
    "message_summary_info BLOB",
    "ck_sync_state INTEGER DEFAULT 0",
    "ck_record_id TEXT",
    "ck_record_change_tag TEXT",
    "destination_caller_id TEXT",
    "sr_ck_sync_state INTEGER DEFAULT 0",
    "sr_ck_record_id TEXT",
    "sr_ck_record_change_tag TEXT",
    "is_corrupt INTEGER DEFAULT 0",
    "reply_to_guid TEXT DEFAULT NULL",
    "sort_id INTEGER DEFAULT 0",
    "is_spam INTEGER DEFAULT 0",
    "has_unseen_mention INTEGER DEFAULT 0",
    "thread_originator_guid TEXT DEFAULT NULL",
    "thread_originator_part TEXT DEFAULT NULL",
    "syndication_ranges TEXT DEFAULT NULL",
    "was_delivered_quietly INTEGER DEFAULT 0",
    "did_notify_recipient INTEGER DEFAULT 0",
    "synced_syndication_ranges TEXT DEFAULT NULL",
};
// fill compares its column count with 78 to choose the handle table, so a column added or lost
// here must stop the build. Order matters too, because SQLite records hold their values by
// position.
static_assert(std::size(kMessageColumns) == 78);

// SQLite acts on the ON DELETE CASCADE clauses only while foreign keys are switched on. deleteRows
// does not rely on them and deletes the join rows itself.
const char kOtherTables[] =
    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, "
    "state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, "
    "account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT, "
    "group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER);"
    "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
    "created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, "
    "transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, "
    "total_bytes INTEGER DEFAULT 0);"
    "CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
    "handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));"
    "CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
    "message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0, "
    "PRIMARY KEY (chat_id, message_id));"
    "CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
    "attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));";

struct HandleRow {
    qint64 rowid;
    const char* id;
    const char* country; // null: NULL
    const char* service;
    const char* formatted; // what the recovery must make of the id
};
// Rowids must run from 1 without gaps, because contents() finds a sender at index rowid - 1.
// Handle 4 holds a national number, so its recovered form needs the country: 015187654321 with
// "de" becomes +4915187654321. Handle 5 has no expected form and sends no message. Handle 6 must
// follow it for the cell layout that deleteRows depends on.
const HandleRow kHandles[] = {
    {1, "+4915112345678", "de", "SMS", "+4915112345678"},
    {2, "bob@example.com", nullptr, "iMessage", "bob@example.com"},
    {3, "+33612345678", "fr", "SMS", "+33612345678"},
    {4, "015187654321", "de", "SMS", "+4915187654321"},
    {5, "12345", "zz", "SMS", nullptr},
    {6, "+4917011122233", "de", "SMS", "+4917011122233"},
};

// Rowids above this one are special cases, and isDeleted treats all of them as deleted.
const qint64 kOrdinaryMessages = 160;
const qint64 kForgottenSender = 161; // from handle 4, deleted with it
const qint64 kGroupEvent = 162;
// Its date is stored in nanoseconds, the others in seconds. It is also the last rowid filled, and
// the loops in this file end at it, so a further special message needs those bounds moved.
const qint64 kNanoseconds = 163;
// Deleted and then written again under a new rowid (a message that came back from a sync):
// its old record stays in free space with a live guid.
const qint64 kReturned = 30;
const qint64 kReturnedAs = 164;
// Thirty neighbours of more than 100 bytes each overrun a 1024-byte page several times, so whole
// pages empty out. The scattered rows instead leave gaps between live neighbours.
const qint64 kFreedRun[] = {40, 69}; // first and last
const qint64 kScattered[] = {5, 17, 90, 123};

// Messages of rowid % 3 == 1 come from handle 1 (chat 1), == 2 from handle 2 in the group
// chat 2, == 0 from handle 3 in its own chat 3.
qint64 handleOf(qint64 rowid)
{
    // The special rowids must be tested before the modulo rule, which would give 161 to handle 2
    // and 162 to handle 3.
    if (rowid == kForgottenSender)
        return 4;
    if (rowid == kGroupEvent)
        return 2;
    if (rowid == kNanoseconds)
        return 1;
    const qint64 r = rowid % 3;
    return r == 1 ? 1 : r == 2 ? 2 : 3;
}

// Chat and sender share a number. Handle 3 is also a member of group chat 2, but its messages go
// to chat 3.
qint64 chatOf(qint64 rowid)
{
    const qint64 handle = handleOf(rowid);
    return handle == 4 ? 4 : handle;
}

// One minute apart, so each message has its own date: 161 gives 600009660. All values fit an int
// as seconds, but not as nanoseconds.
int dateOf(qint64 rowid)
{
    return 600000000 + int(rowid) * 60;
}

// The number stands between fixed words, so no text is contained in another: "message 5 says" does
// not occur in "message 15 says". The search in surviving() needs this.
QString textOf(qint64 rowid)
{
    return QStringLiteral("message %1 says: %2").arg(rowid).arg(QStringLiteral("lorem ipsum dolor sit amet ").repeated(2));
}

// Message 30 is not counted here although its first record is deleted, because its guid lives on
// under rowid 164.
bool isDeleted(qint64 rowid)
{
    if (rowid >= kFreedRun[0] && rowid <= kFreedRun[1])
        return true;
    for (const qint64 r : kScattered)
        if (rowid == r)
            return true;
    return rowid > kOrdinaryMessages;
}

// Chat 4 already carries the international number while its handle row holds the national one, so
// the two agree only after the handle has been formatted.
QString chatIdentifierOf(qint64 chat)
{
    switch (chat) {
    case 1: return QStringLiteral("+4915112345678");
    case 2: return QStringLiteral("chat200");
    case 3: return QStringLiteral("+33612345678");
    default: return QStringLiteral("+4915187654321");
    }
}

// Message `rowid` of the fixture, stored under `storedRowid`.
void insertMessage(fixture::TestDb& db, qint64 rowid, qint64 storedRowid)
{
    // All content follows rowid, and only the key follows storedRowid. Writing 30 under 164
    // therefore repeats its guid, text and date exactly.
    const qint64 handle = handleOf(rowid);
    // The date must be widened before the multiplication: 600009780 times 1000000000 fits 64 bits
    // but far exceeds an int.
    const qint64 stored = rowid == kNanoseconds ? qint64(dateOf(rowid)) * 1000000000LL : dateOf(rowid);
    const bool event = rowid == kGroupEvent;
    // The group event has a NULL text, item_type 2 and a title, so it cannot be found by its text
    // as the others can.
    db.run("INSERT INTO message (ROWID, guid, text, handle_id, service, account, date, date_read, date_delivered, "
           "is_from_me, is_sent, is_read, item_type, group_title) VALUES (?, ?, ?, ?, ?, 'e:', ?, ?, ?, ?, 1, 1, ?, ?)",
           {storedRowid, guidOf(rowid), event ? QVariant() : QVariant(textOf(rowid)), handle,
            handle == 2 ? QStringLiteral("iMessage") : QStringLiteral("SMS"), stored, stored, stored, int(rowid % 2),
            event ? 2 : 0, event ? QVariant(QStringLiteral("Trip")) : QVariant()});
    db.run("INSERT INTO chat_message_join VALUES (?, ?, ?)", {chatOf(rowid), storedRowid, stored});
}

}

// The rowid fills the last group as twelve decimal digits: 30 gives
// A1B2C3D4-0000-4000-8000-000000000030. Decimal digits are also hex digits, so the UUID shape
// holds.
QString guidOf(qint64 rowid)
{
    return QStringLiteral("A1B2C3D4-0000-4000-8000-%1").arg(rowid, 12, 10, QLatin1Char('0'));
}

// Takes the first columns of the list, which yields a narrower table for smaller numbers. The
// count may not exceed 78, and for fill it must be at least 44, since insertMessage writes
// group_title, the 44th column.
QString messageTableSql(int columns)
{
    QStringList declarations;
    for (int i = 0; i < columns; ++i)
        declarations.append(QString::fromLatin1(kMessageColumns[i]));
    return QStringLiteral("CREATE TABLE message (%1);").arg(declarations.join(QStringLiteral(", ")));
}

void fill(fixture::TestDb& db, int messageColumns)
{
    db.exec(messageTableSql(messageColumns));
    // Only the full 78-column message table is paired with a handle table that has
    // person_centric_id; any narrower one gets five handle columns.
    db.exec(messageColumns == 78
                ? "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
                  "service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));"
                : "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
                  "service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service));");
    db.exec(QString::fromLatin1(kOtherTables));

    db.exec("BEGIN");
    // Inserting in rowid order settles where the handle cells lie in their page, and deleteRows
    // counts on that placement.
    for (const HandleRow& h : kHandles)
        db.run("INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (?, ?, ?, ?, ?)",
               {h.rowid, QString::fromLatin1(h.id), h.country ? QVariant(QString::fromLatin1(h.country)) : QVariant(),
                QString::fromLatin1(h.service), QString::fromLatin1(h.id)});
    for (qint64 chat = 1; chat <= 4; ++chat) {
        const bool group = chat == 2;
        const QString identifier = chatIdentifierOf(chat);
        db.run("INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, account_login) "
               "VALUES (?, ?, ?, 3, ?, ?, 'E:')",
               {chat, (group ? QStringLiteral("iMessage;+;") : QStringLiteral("SMS;-;")) + identifier, group ? 43 : 45,
                identifier, group ? QStringLiteral("iMessage") : QStringLiteral("SMS")});
    }
    // The group has two members, handles 2 and 3. Handles 5 and 6 belong to no chat.
    db.exec("INSERT INTO chat_handle_join VALUES (1, 1), (2, 2), (2, 3), (3, 3), (4, 4)");

    for (qint64 rowid = 1; rowid <= kNanoseconds; ++rowid)
        insertMessage(db, rowid, rowid);
    db.exec("COMMIT");
}

void deleteRows(fixture::TestDb& db)
{
    db.exec("BEGIN");
    for (qint64 rowid = 1; rowid <= kNanoseconds; ++rowid) {
        if (!isDeleted(rowid))
            continue;
        db.run("DELETE FROM chat_message_join WHERE message_id = ?", {rowid});
        db.run("DELETE FROM message WHERE ROWID = ?", {rowid});
    }
    db.exec("DELETE FROM chat_handle_join WHERE chat_id = 4");
    db.exec("DELETE FROM chat WHERE ROWID = 4");
    // Cells fill a page from its end, so handle 5's cell lies between 6's and 4's. Freed first,
    // 5 becomes a freeblock; freeing 4 then merges into it instead of writing a freeblock header
    // over 4's own cell header, so 4's rowid survives, which files message 161 under its
    // salvaged sender. (A cell freed alone loses the first four bytes, rowid and all.)
    db.exec("DELETE FROM handle WHERE ROWID = 5");
    db.exec("DELETE FROM handle WHERE ROWID = 4");
    db.run("DELETE FROM chat_message_join WHERE message_id = ?", {kReturned});
    // The old row must go before the new one is written, because guid is UNIQUE and the insert
    // would fail otherwise. Coming after the other deletions, the new row may also reuse space
    // they freed, so not every deleted text is certain to survive.
    db.run("DELETE FROM message WHERE ROWID = ?", {kReturned});
    insertMessage(db, kReturned, kReturnedAs);
    db.exec("COMMIT");
}

Contents contents()
{
    Contents c;
    for (qint64 rowid = 1; rowid <= kNanoseconds; ++rowid) {
        if (!isDeleted(rowid)) {
            c.liveGuids.insert(guidOf(rowid));
            continue;
        }
        // The event has no text to compare, so its guid is reported apart from the deleted
        // messages. That leaves 36 entries there: 30 from the run, 4 scattered, and messages 161
        // and 163.
        if (rowid == kGroupEvent) {
            c.groupEventGuid = guidOf(rowid);
            continue;
        }
        Deleted d;
        d.rowid = rowid;
        d.text = textOf(rowid);
        // Expected in seconds for message 163 as well, although its row holds nanoseconds; a
        // reader has to bring both units to one.
        d.date = dateOf(rowid);
        d.isFromMe = int(rowid % 2);
        d.handleId = handleOf(rowid);
        d.chatIdentifier = chatIdentifierOf(chatOf(rowid));
        // The group chat's first handle by key is handle 2.
        d.handle = d.handleId == 3 ? QStringLiteral("+33612345678")
                                   : QString::fromLatin1(kHandles[d.handleId - 1].formatted);
        c.deleted.insert(guidOf(rowid), d);
    }
    c.returnedText = textOf(kReturned);
    c.deletedSender = QString::fromLatin1(kHandles[3].formatted);
    return c;
}

// Takes the raw bytes of a database file. A text counts only if it is there whole and unbroken, so
// a message whose space was partly overwritten is no longer expected. At this row size a record
// fits within one page, so an intact text is never split.
QSet<QString> surviving(const Contents& contents, const QByteArray& file)
{
    QSet<QString> guids;
    for (auto it = contents.deleted.cbegin(); it != contents.deleted.cend(); ++it)
        if (file.contains(it->text.toUtf8()))
            guids.insert(it.key());
    return guids;
}

QString makeCache(const QString& name, int messageColumns)
{
    const QDir cache(testenv::freshDir(name));
    const QString path = cache.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixture::DbOptions options;
    // The page size has to be known before the first table is written. Small pages spread the
    // messages over many leaves, so the deletions produce both emptied and partly filled pages.
    options.pageSize = 1024;
    fixture::TestDb db(path, options);
    fill(db, messageColumns);
    deleteRows(db);
    db.close();
    // Returns the cache folder, not the database path; the file lies below it under file-relay.
    // The database is closed first, so callers can read the finished file.
    return cache.absolutePath();
}

}
