// `gen-db OUT --messages N --chats C --attachments A [--seed S]`: writes a message database of
// the shape newer phones keep (nanosecond dates, CloudKit columns, chat_message_join.message_date,
// the sync tables), filled with made-up conversations, for benchmarks of the reader. It is built
// with plain SQL, never through our writer, so it tests the reader against something the
// writer did not make. The same seed always gives the same file.
#include "ProbeCommand.h"

#include "Sqlite3DB.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {
const char kUsage[] = "usage: larkspindle-probe gen-db OUT --messages N --chats C --attachments A [--seed S]\n";

// Tables and columns as newer phones have them (trimmed of columns the program never reads).
const char kSchema[] = R"SQL(
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
  replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT,
  attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT,
  account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER,
  is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0,
  is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0,
  is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0,
  is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0,
  is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0,
  is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT,
  was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, is_audio_message INTEGER DEFAULT 0,
  is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0,
  group_title TEXT, group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0,
  share_direction INTEGER DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0,
  message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0, associated_message_guid TEXT,
  associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, payload_data BLOB,
  expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0,
  associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER,
  message_summary_info BLOB, ck_sync_state INTEGER DEFAULT 0, ck_record_id TEXT, ck_record_change_tag TEXT,
  destination_caller_id TEXT, sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_record_id TEXT,
  sr_ck_record_change_tag TEXT, is_corrupt INTEGER DEFAULT 0, reply_to_guid TEXT, sort_id INTEGER,
  is_spam INTEGER DEFAULT 0, thread_originator_guid TEXT, thread_originator_part TEXT);
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
  state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT,
  account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT,
  group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER, engram_id TEXT,
  server_change_token TEXT, ck_sync_state INTEGER DEFAULT 0, original_group_id TEXT,
  last_read_message_timestamp INTEGER DEFAULT 0, cloudkit_record_id TEXT, last_addressed_sim_id TEXT,
  is_blackholed INTEGER DEFAULT 0);
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
  service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
  created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT,
  transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT,
  total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB, attribution_info BLOB,
  hide_attachment INTEGER DEFAULT 0, ck_sync_state INTEGER DEFAULT 0, ck_server_change_token_blob BLOB,
  ck_record_id TEXT, original_guid TEXT UNIQUE NOT NULL, sr_ck_sync_state INTEGER DEFAULT 0,
  sr_ck_server_change_token_blob BLOB, sr_ck_record_id TEXT, is_commsafety_sensitive INTEGER DEFAULT 0);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
  PRIMARY KEY (chat_id, message_id));
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
  attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL);
CREATE TABLE sync_deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT);
CREATE TABLE sync_deleted_chats (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT, timestamp INTEGER);
CREATE TABLE sync_deleted_attachments (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_date ON message(date);
CREATE INDEX chat_message_join_idx_message_date_id_chat_id ON chat_message_join(chat_id, message_date, message_id);
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);
CREATE INDEX chat_idx_chat_identifier ON chat(chat_identifier);
)SQL";

// The rows, made in SQL from the row number and the seed alone: {N} messages, {C} chats,
// {A} attachments and {S} the seed are replaced by the numbers. Chat c talks to handle c;
// every tenth chat is a group that also holds the next two handles. Odd handles carry a country
// ("de") and an international number, even ones none and a national number, every fifth is an
// e-mail address on iMessage. Half the messages are sent, the others come from a member of
// their chat. Every (N/A)-th message has one attachment and an attributedBody. Dates start at
// 2019-01-01 and step one minute per message, in nanoseconds.
const char kRows[] = R"SQL(
CREATE TEMP TABLE seq(n INTEGER PRIMARY KEY);
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < max({N}, {C}))
INSERT INTO seq SELECT n FROM s;
INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id)
SELECT n,
  CASE WHEN n % 5 = 0 THEN 'user' || n || '@example.com'
       WHEN n % 2 = 1 THEN '+49151' || printf('%08d', (n * 7919 + {S}) % 100000000)
       ELSE '0151' || printf('%08d', (n * 7919 + {S}) % 100000000) END,
  CASE WHEN n % 2 = 1 AND n % 5 <> 0 THEN 'de' END,
  CASE WHEN n % 5 = 0 THEN 'iMessage' ELSE 'SMS' END,
  CASE WHEN n % 5 <> 0 THEN '0151' || printf('%08d', (n * 7919 + {S}) % 100000000) END
FROM seq WHERE n <= {C};
INSERT INTO chat (ROWID, guid, style, state, account_id, chat_identifier, service_name, account_login,
  display_name, group_id, is_filtered, successful_query, original_group_id)
SELECT c.n,
  CASE WHEN c.n % 10 = 0 THEN h.service || ';+;chat' || (1000000 + c.n * 31 + {S}) ELSE h.service || ';-;' || h.id END,
  CASE WHEN c.n % 10 = 0 THEN 43 ELSE 45 END, 3,
  printf('%08X-0000-4000-8000-%012X', {S}, c.n),
  CASE WHEN c.n % 10 = 0 THEN 'chat' || (1000000 + c.n * 31 + {S}) ELSE h.id END,
  h.service, 'E:',
  CASE WHEN c.n % 10 = 0 THEN 'Group ' || c.n ELSE '' END,
  printf('%08X-1111-4000-8000-%012X', {S}, c.n), 1, 1,
  printf('%08X-1111-4000-8000-%012X', {S}, c.n)
FROM seq AS c JOIN handle AS h ON h.ROWID = c.n WHERE c.n <= {C};
INSERT INTO chat_handle_join (chat_id, handle_id) SELECT n, n FROM seq WHERE n <= {C};
INSERT OR IGNORE INTO chat_handle_join (chat_id, handle_id)
SELECT n, n % {C} + 1 FROM seq WHERE n <= {C} AND n % 10 = 0
UNION ALL SELECT n, (n + 1) % {C} + 1 FROM seq WHERE n <= {C} AND n % 10 = 0;
CREATE TEMP TABLE members AS
SELECT chat_id, handle_id, row_number() OVER (PARTITION BY chat_id ORDER BY handle_id) - 1 AS pos,
  count(*) OVER (PARTITION BY chat_id) AS size FROM chat_handle_join;
CREATE INDEX members_idx ON members(chat_id, pos);
CREATE TEMP TABLE plan AS
SELECT n,
  ((n * 48271 + {S} * 16807) % 2147483647) % {C} + 1 AS chat,
  (n * 69621 + {S}) % 2147483647 AS r,
  CASE WHEN {A} > 0 AND (n - 1) % ({N} / {A}) = 0 AND (n - 1) / ({N} / {A}) < {A} THEN (n - 1) / ({N} / {A}) + 1 END AS atta
FROM seq WHERE n <= {N};
INSERT INTO message (ROWID, guid, text, handle_id, attributedBody, service, account, account_guid, date,
  date_read, date_delivered, is_delivered, is_finished, is_from_me, is_read, is_sent, cache_has_attachments,
  ck_record_id, sort_id)
SELECT p.n,
  printf('%08X-%04X-4%03X-8%03X-%012X', {S}, p.n % 65536, p.r % 4096, p.chat % 4096, p.n),
  CASE WHEN p.atta IS NOT NULL THEN char(65532) ELSE '' END || 'Message ' || p.n || ' '
    || substr('lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut '
              || 'labore et dolore magna aliqua ut enim ad minim veniam quis nostrud exercitation', 1 + p.r % 40,
              10 + p.r % 80),
  CASE WHEN p.r % 2 = 0 THEN 0 ELSE
    (SELECT handle_id FROM members AS k WHERE k.chat_id = p.chat AND k.pos = (p.r / 2) % k.size) END,
  CASE WHEN p.atta IS NOT NULL THEN zeroblob(320) END,
  h.service, CASE WHEN h.service = 'iMessage' THEN 'e:me@example.com' ELSE 'p:+4915100000000' END,
  printf('%08X-2222-4000-8000-000000000000', {S}),
  (567993600 + p.n * 60) * 1000000000, (567993600 + p.n * 60 + 30) * 1000000000,
  (567993600 + p.n * 60 + 5) * 1000000000,
  1, 1, p.r % 2 = 0, 1, p.r % 2 = 0, p.atta IS NOT NULL, '', p.n
FROM plan AS p JOIN handle AS h ON h.ROWID = p.chat;
INSERT INTO chat_message_join (chat_id, message_id, message_date)
SELECT p.chat, p.n, (567993600 + p.n * 60) * 1000000000 FROM plan AS p;
INSERT INTO attachment (ROWID, guid, created_date, start_date, filename, uti, mime_type, transfer_state,
  is_outgoing, transfer_name, total_bytes, original_guid)
SELECT p.atta, printf('AT%06X-%04X-4000-8000-%012X', {S}, p.atta % 65536, p.atta),
  567993600 + p.n * 60, 0,
  '~/Library/SMS/Attachments/' || printf('%02x/%02d/', p.atta % 256, p.atta % 16) || 'IMG_' || p.atta || '.jpeg',
  'public.jpeg', 'image/jpeg', 5, p.r % 2 = 0, 'IMG_' || p.atta || '.jpeg', 100000 + p.r % 900000,
  printf('AT%06X-%04X-4000-8000-%012X', {S}, p.atta % 65536, p.atta)
FROM plan AS p WHERE p.atta IS NOT NULL;
INSERT INTO message_attachment_join (message_id, attachment_id) SELECT n, atta FROM plan WHERE atta IS NOT NULL;
INSERT INTO deleted_messages (guid) VALUES ('00000000-0000-0000-0000-000000000001');
INSERT INTO sync_deleted_messages (guid, recordID) VALUES ('00000000-0000-0000-0000-000000000002', 'r');
DROP TABLE plan;
DROP TABLE members;
DROP TABLE seq;
)SQL";

bool parseCount(const QString& text, qint64 max, qint64* value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= 0 && *value <= max;
}

int runGenDb(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const QString out = arguments.first();
    qint64 messages = -1, chats = -1, attachments = -1, seed = 1;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments.at(i);
        qint64* target = option == QLatin1String("--messages") ? &messages
            : option == QLatin1String("--chats")               ? &chats
            : option == QLatin1String("--attachments")         ? &attachments
            : option == QLatin1String("--seed")                ? &seed
                                                               : nullptr;
        if (!target || !parseCount(arguments.at(i + 1), 100000000, target)) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    if (arguments.size() % 2 != 1 || messages < 1 || chats < 1 || attachments < 0 || attachments > messages) {
        std::fprintf(stderr, "%sN and C must be at least 1, A at most N.\n", kUsage);
        return 2;
    }
    if (QFileInfo::exists(out)) {
        std::fprintf(stderr, "larkspindle-probe: %s exists; gen-db only writes new files\n", qPrintable(out));
        return 1;
    }
    try {
        Sqlite3DB db;
        db.openThrow(out, 6);
        QString rows = QString::fromLatin1(kRows);
        rows.replace(QLatin1String("{N}"), QString::number(messages));
        rows.replace(QLatin1String("{C}"), QString::number(chats));
        rows.replace(QLatin1String("{A}"), QString::number(attachments));
        rows.replace(QLatin1String("{S}"), QString::number(seed));
        QString error;
        if (db.exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;") + QString::fromLatin1(kSchema)
                        + rows + QStringLiteral("COMMIT;"),
                    error)
            != 0) {
            db.close();
            QFile::remove(out);
            std::fprintf(stderr, "larkspindle-probe: %s\n", qPrintable(error));
            return 1;
        }
        db.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
    std::printf("wrote %s: %lld messages in %lld chats, %lld attachments\n", qPrintable(out), messages, chats,
                attachments);
    return 0;
}

const bool registered = registerProbeCommand(
    {"gen-db", "OUT --messages N --chats C --attachments A [--seed S]",
     "write a phone-shaped message database of the newer schema for benchmarks (nanosecond dates, join tables,\n"
     "      handles with and without country); fills guid, text, service, account, handle_id, the three dates,\n"
     "      is_from_me, and attributedBody only on attachment messages; the same seed gives the same file",
     runGenDb});
}
