// A phone message database of the iOS 6+ schema with deleted messages and senders still in its
// bytes, built with the SQLite library (secure_delete off, no auto-vacuum), for the recovery
// tests. The message table has exactly the 74 or 78 columns, in order and with the declared
// types, of a phone's table; columns that phones declare with a default carry one ("DEFAULT 0",
// or "DEFAULT NULL" for the five reply and thread texts); the handle table has 5 or 6 columns.
//
// What the file holds (small pages, so that a run of deletions frees whole pages):
//   handles 1 "+4915112345678" (de, SMS), 2 "bob@example.com" (iMessage), 3 "+33612345678"
//   (fr, SMS), 4 "015187654321" (de, SMS; deleted with its chat and message), 5 "12345" with the
//   unknown country "zz" (deleted first; no sender can be made of it), 6 "+4917011122233" (de,
//   SMS; in no chat);
//   chats 1 one-to-one with handle 1, 2 the group "chat200" of handles 2 and 3, 3 one-to-one
//   with handle 3, 4 one-to-one with handle 4 (deleted);
//   messages 1 to 160 in those chats, then 161 from handle 4, 162 a group event (item_type 2),
//   163 with a nanosecond date. Deleted: 40 to 69 (whole pages go to the freelist), 5, 17,
//   90, 123 (free space of live pages) and 161 to 163. Message 30 is deleted and written again
//   as 164 with the same guid (it came back from a sync): its old record stays in free space
//   under a live guid.
#pragma once

#include "SqliteFixture.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace ios6fixture {

// One ordinary deleted message and where the recovery must file it.
struct Deleted {
    qint64 rowid = 0;
    QString text;
    int date = 0; // Date21 seconds
    int isFromMe = 0;
    qint64 handleId = 0;
    QString chatIdentifier;
    QString handle;
};

struct Contents {
    QSet<QString> liveGuids;
    QHash<QString, Deleted> deleted; // by guid: the ordinary messages deleted
    QString groupEventGuid; // deleted, item_type 2: never salvaged
    QString returnedText; // of message 30: live, and its old record is still in free space
    QString deletedSender; // the formatted id of handle 4
};

// The guid of message `rowid`: UUID-shaped, as phones write them.
QString guidOf(qint64 rowid);

// CREATE TABLE text of the message table with 74 or 78 columns.
QString messageTableSql(int columns);

// Fills an empty database (schema and rows); `messageColumns` is 74 or 78.
void fill(fixture::TestDb& db, int messageColumns);
// The deletions and the rewrite described above.
void deleteRows(fixture::TestDb& db);
// What fill() and deleteRows() leave.
Contents contents();

// The deleted messages whose text is still in the file's bytes: what a recovery can find. (When
// SQLite rebalances pages after deletions it rewrites their content area, and what was deleted
// there is gone.)
QSet<QString> surviving(const Contents& contents, const QByteArray& file);

// A cache folder `name` (below the test's home) whose file-relay/var/mobile/Library/SMS/sms.db
// is that database; returns the folder's path.
QString makeCache(const QString& name, int messageColumns);

}
