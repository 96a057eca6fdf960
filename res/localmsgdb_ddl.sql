-- The schema of a local database: the phone's iOS 6+ message tables plus four columns of our
-- own (chat._last, handle._ct_name, handle._photo, message.logic_hash). Run as one batch when a
-- local database (or a missing phone database) is created. The readers and writers test for
-- columns by searching these CREATE texts, so "_last INTEGER", "_ct_name TEXT" and
-- "_photo BLOB" must stay written exactly so. Foreign keys are not enforced: the triggers
-- remove the rows that a deletion orphans.

CREATE TABLE message (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  guid TEXT UNIQUE NOT NULL,
  text TEXT,
  replace INTEGER DEFAULT 0,
  service_center TEXT,
  handle_id INTEGER DEFAULT 0,
  subject TEXT,
  country TEXT,
  attributedBody BLOB,
  version INTEGER DEFAULT 0,
  type INTEGER DEFAULT 0,
  service TEXT,
  account TEXT,
  account_guid TEXT,
  error INTEGER DEFAULT 0,
  date INTEGER,
  date_read INTEGER,
  date_delivered INTEGER,
  is_delivered INTEGER DEFAULT 0,
  is_finished INTEGER DEFAULT 0,
  is_emote INTEGER DEFAULT 0,
  is_from_me INTEGER DEFAULT 0,
  is_empty INTEGER DEFAULT 0,
  is_delayed INTEGER DEFAULT 0,
  is_auto_reply INTEGER DEFAULT 0,
  is_prepared INTEGER DEFAULT 0,
  is_read INTEGER DEFAULT 0,
  is_system_message INTEGER DEFAULT 0,
  is_sent INTEGER DEFAULT 0,
  has_dd_results INTEGER DEFAULT 0,
  is_service_message INTEGER DEFAULT 0,
  is_forward INTEGER DEFAULT 0,
  was_downgraded INTEGER DEFAULT 0,
  is_archive INTEGER DEFAULT 0,
  cache_has_attachments INTEGER DEFAULT 0,
  cache_roomnames TEXT,
  was_data_detected INTEGER DEFAULT 0,
  was_deduplicated INTEGER DEFAULT 0,
  is_audio_message INTEGER DEFAULT 0,
  is_played INTEGER DEFAULT 0,
  date_played INTEGER,
  item_type INTEGER DEFAULT 0,
  other_handle INTEGER DEFAULT -1,
  group_title TEXT,
  group_action_type INTEGER DEFAULT 0,
  share_status INTEGER,
  share_direction INTEGER,
  is_expirable INTEGER DEFAULT 0,
  expire_state INTEGER DEFAULT 0,
  message_action_type INTEGER DEFAULT 0,
  logic_hash TEXT
);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_logic_hash ON message(logic_hash);
-- The sender of a deleted message goes once no chat lists it and no other message names it.
CREATE TRIGGER clean_orphaned_handles2 AFTER DELETE ON message
BEGIN
  DELETE FROM handle WHERE ROWID = OLD.handle_id
    AND (SELECT 1 FROM chat_handle_join WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL
    AND (SELECT 1 FROM message WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL;
END;

CREATE TABLE handle (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,
  id TEXT NOT NULL,
  country TEXT,
  service TEXT NOT NULL,
  uncanonicalized_id TEXT,
  _ct_name TEXT,
  _photo BLOB,
  UNIQUE (id, service)
);

CREATE TABLE chat (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  guid TEXT UNIQUE NOT NULL,
  style INTEGER,
  state INTEGER,
  account_id TEXT,
  properties BLOB,
  chat_identifier TEXT,
  service_name TEXT,
  room_name TEXT,
  account_login TEXT,
  is_archived INTEGER DEFAULT 0,
  last_addressed_handle TEXT,
  display_name TEXT,
  group_id TEXT,
  _last INTEGER DEFAULT 0
);
CREATE INDEX chat_idx_last ON chat(_last);
CREATE INDEX chat_idx_identifier ON chat(chat_identifier);

CREATE TABLE attachment (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  guid TEXT UNIQUE NOT NULL,
  created_date INTEGER DEFAULT 0,
  start_date INTEGER DEFAULT 0,
  filename TEXT,
  uti TEXT,
  mime_type TEXT,
  transfer_state INTEGER DEFAULT 0,
  is_outgoing INTEGER DEFAULT 0,
  user_info BLOB,
  transfer_name TEXT,
  total_bytes INTEGER DEFAULT 0
);

CREATE TABLE chat_handle_join (
  chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE,
  UNIQUE(chat_id, handle_id)
);
-- A participant taken out of a chat goes once no other chat lists it and no message names it.
CREATE TRIGGER clean_orphaned_handles AFTER DELETE ON chat_handle_join
BEGIN
  DELETE FROM handle WHERE ROWID = OLD.handle_id
    AND (SELECT 1 FROM chat_handle_join WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL
    AND (SELECT 1 FROM message WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL;
END;

CREATE TABLE chat_message_join (
  chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
  message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
  PRIMARY KEY (chat_id, message_id)
);
CREATE INDEX chat_message_join_idx_message_id ON chat_message_join(message_id, chat_id);
-- The message of the deleted row goes once no chat holds it any more (the index above serves
-- the test). Only that message is tested: our writers join every message they insert, so a
-- message can lose its last chat only here, and testing every message made each deleted row
-- cost a scan of the whole table (minutes for a large chat).
CREATE TRIGGER clean_orphaned_messages AFTER DELETE ON chat_message_join
BEGIN
  DELETE FROM message WHERE ROWID = OLD.message_id AND NOT EXISTS
    (SELECT 1 FROM chat_message_join WHERE message_id = OLD.message_id);
END;

CREATE TABLE message_attachment_join (
  message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
  attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE,
  UNIQUE(message_id, attachment_id)
);
-- An attachment goes with the last message that uses it.
CREATE TRIGGER clean_orphaned_attachments AFTER DELETE ON message_attachment_join
BEGIN
  DELETE FROM attachment WHERE ROWID = OLD.attachment_id
    AND (SELECT 1 FROM message_attachment_join WHERE attachment_id = OLD.attachment_id LIMIT 1) IS NULL;
END;
CREATE TRIGGER set_message_has_attachments AFTER INSERT ON message_attachment_join
BEGIN
  UPDATE message SET cache_has_attachments = 1 WHERE ROWID = NEW.message_id;
END;
CREATE TRIGGER clear_message_has_attachments AFTER DELETE ON message_attachment_join
BEGIN
  UPDATE message SET cache_has_attachments = 0 WHERE ROWID = OLD.message_id
    AND (SELECT 1 FROM message_attachment_join WHERE message_id = OLD.message_id LIMIT 1) IS NULL;
END;
