// Opening iOS 6+ message databases: the schema test (which never changes the file) and the
// choice of reader made from it, the creation of a local database from the shipped schema and
// its triggers, the upgrade of older local databases, the phone's sync tables and SQL functions,
// and what a failed open leaves behind. Databases are made and inspected with the sqlite3
// command.
#include "AbsIOSMessageDb.h"
#include "IOS6MessageDb.h"
#include "MessageDbReader.h"

#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace msgfixture;

namespace {
// checkDbType goes by table names, so one dummy column x per table is enough. Leaving out a single
// table turns the answer from 6 to 5, as the "four of five" case below shows.
const char kFiveTables[] = "CREATE TABLE chat(x); CREATE TABLE handle(x); CREATE TABLE chat_handle_join(x);"
                           "CREATE TABLE message(x); CREATE TABLE chat_message_join(x);";

// Everything the schema of a file consists of, to compare before and after an open.
QString schemaOf(const QString& path)
{
    // Sorting by type and name makes the result independent of creation order, so a dropped and
    // recreated index compares equal. The sql column also brings in added columns, because SQLite
    // rewrites the stored CREATE text on ALTER TABLE.
    return sqlite(path, "select type, name, sql from sqlite_master order by type, name;");
}

QString columnsOf(const QString& path, const QString& table)
{
    return sqlite(path, QStringLiteral("select group_concat(name, ',') from pragma_table_info('%1');").arg(table));
}

// Gives the message of a failed open as text, so a test can compare it whole or by its start. An
// open that succeeds yields "nothing thrown", which matches no expected message. Exceptions that
// are not a std::runtime_error pass through and fail the test.
std::string thrownBy(IOS6MessageDb& db)
{
    try {
        db.openCheck();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}
}

TEST(CheckDbType, TellsTheSchemasApartByTheirFiveTables)
{
    // Type 6 needs all five names, as tables and in exact case; everything else that is a readable
    // database is 5. SQLite itself would accept Chat for chat, but names compared as text in
    // sqlite_master differ by case. The first case creates and drops a table so that a real
    // database file without tables is left behind.
    const struct {
        const char* name;
        QString sql;
        int type;
    } cases[] = {
        {"no tables", "CREATE TABLE t(x); DROP TABLE t;", 5},
        {"iOS 5", "CREATE TABLE message(x); CREATE TABLE msg_group(x); CREATE TABLE group_member(x);", 5},
        {"four of five", "CREATE TABLE chat(x); CREATE TABLE handle(x); CREATE TABLE chat_handle_join(x);"
                         "CREATE TABLE message(x);",
         5},
        {"five and more", QString::fromLatin1(kFiveTables) + "CREATE TABLE attachment(x); CREATE TABLE other(x);", 6},
        {"chat is a view", "CREATE TABLE chats(x); CREATE VIEW chat AS SELECT * FROM chats; CREATE TABLE handle(x);"
                           "CREATE TABLE chat_handle_join(x); CREATE TABLE message(x); CREATE TABLE chat_message_join(x);",
         5},
        {"Chat in capitals", "CREATE TABLE Chat(x); CREATE TABLE handle(x); CREATE TABLE chat_handle_join(x);"
                             "CREATE TABLE message(x); CREATE TABLE chat_message_join(x);",
         5},
        {"early iOS 6 phone", fixtureSql("ios6_early.sql"), 6},
    };
    const QDir dir(testenv::freshDir(QStringLiteral("checkdbtype")));
    int i = 0;
    for (const auto& c : cases) {
        // A new file per case: the sqlite3 command adds to an existing file, so a shared one would
        // carry the tables of earlier cases into later ones.
        const QString path = dir.absoluteFilePath(QStringLiteral("db%1.sqlite").arg(i++));
        sqlite(path, c.sql);
        EXPECT_EQ(AbsIOSMessageDb::checkDbType(path), c.type) << c.name;
    }
}

TEST(CheckDbType, ThrowsForAMissingFileAndForOneThatIsNoDatabase)
{
    const QDir dir(testenv::freshDir(QStringLiteral("checkdbtype-bad")));
    const QString missing = dir.absoluteFilePath(QStringLiteral("missing.db"));
    EXPECT_THROW(AbsIOSMessageDb::checkDbType(missing), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(missing)); // read-write, never created

    QFile text(dir.absoluteFilePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 64 characters repeated 20 times give 1280 bytes, well over SQLite's 100-byte header, so a
    // full header is read and its signature found wrong. SQLite notices this at the first read
    // rather than on opening, so that error must be reported too and not be taken for "no tables",
    // which is 5.
    text.write(QByteArray("these are no database pages, just some text that is long enough ").repeated(20));
    // The text is still in QFile's buffer until the file is closed; checkDbType would otherwise
    // see an empty file.
    text.close();
    EXPECT_THROW(AbsIOSMessageDb::checkDbType(text.fileName()), std::runtime_error);
}

namespace {
// A file's bytes and modification time, or nothing for a missing file.
struct FileState {
    bool exists;
    QByteArray bytes;
    QDateTime modified;
    // Two missing files compare equal, with empty bytes and an invalid time on both sides. A file
    // created between two calls of stateOf therefore counts as a change as well.
    bool operator==(const FileState& other) const
    {
        return exists == other.exists && bytes == other.bytes && modified == other.modified;
    }
};

FileState stateOf(const QString& path)
{
    const QFileInfo info(path);
    return {info.exists(), info.exists() ? fileBytes(path) : QByteArray(), info.lastModified()};
}

// Dated well into the past, so that any write would show in the time as well as the bytes.
void backdate(const QString& path)
{
    // The file has to be open for its time to be set. ReadOnly leaves the content alone, where
    // WriteOnly would truncate it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
}

// The five tables written into the database's "-wal" only, the main file holding an older schema.
void makeWalDatabase(const QString& path)
{
    // The main file is a valid database that lacks the five tables. A check that ignored the log
    // would therefore answer 5, and only one that reads through it answers 6.
    sqlite(path, "CREATE TABLE older(x);");
    QProcess python;
    python.start("python3", {QStringLiteral(LARK_MAKE_WAL_DB), QFileInfo(path).absolutePath(), kFiveTables, QFileInfo(path).fileName()});
    // A failed ASSERT leaves just this helper, not the test that called it; the test is marked as
    // failed but runs on.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The log must outlive the process that wrote it. If it had been folded into the main file,
    // the case would pass without testing anything about logs.
    ASSERT_TRUE(QFileInfo::exists(path + "-wal"));
}
}

TEST(CheckDbType, OpensReadOnlyAndNeverChangesTheFileOrItsLog)
{
    // Lies outside the real types 5 and 6, so that an exception can stand in the same column of
    // expected values as a type.
    const int kThrows = -1;
    // Each case makes its file with a function, because a log, an empty file or plain text cannot
    // come from SQL alone. SQLite takes a file of zero bytes for an empty database, hence type 5
    // there and no exception.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        int type;
    } cases[] = {
        {"rollback journal", [](const QString& path) { sqlite(path, kFiveTables); }, 6},
        // Read through the log, or the tables would be missing; a read-write connection would
        // fold the log into the file on close and delete it.
        {"tables only in the -wal", makeWalDatabase, 6},
        {"empty file", [](const QString& path) { QFile(path).open(QIODevice::WriteOnly); }, 5},
        {"no database",
         [](const QString& path) {
             QFile text(path);
             ASSERT_TRUE(text.open(QIODevice::WriteOnly));
             text.write(QByteArray("plain text, no database pages at all ").repeated(40));
         },
         kThrows},
    };
    const QDir dir(testenv::freshDir(QStringLiteral("checkdbtype-readonly")));
    int i = 0;
    for (const auto& c : cases) {
        const QString path = dir.absoluteFilePath(QStringLiteral("db%1.sqlite").arg(i++));
        c.make(path);
        // The times are set back after the file is made and before its state is taken. Without
        // this, a write shortly after creation could leave the same time. The log is tested for
        // first, since backdate fails on a missing file.
        for (const char* suffix : {"", "-wal"}) {
            if (QFileInfo::exists(path + suffix))
                backdate(path + suffix);
        }
        const FileState file = stateOf(path);
        const FileState log = stateOf(path + "-wal");

        int type = kThrows;
        try {
            type = AbsIOSMessageDb::checkDbType(path);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_TRUE(stateOf(path) == file) << c.name;
        // Where a case has no log, this also requires that the check did not create one.
        EXPECT_TRUE(stateOf(path + "-wal") == log) << c.name;
    }
}

TEST(MessageDbReader, PicksTheReaderByTheSchemaAndLeavesItUnopened)
{
    const int kThrows = -1;
    // The type follows from the schema, but a local database has to be the iOS 6 kind: the same
    // iOS 5 schema gives a reader for a phone and an exception with local set.
    const struct {
        const char* name;
        QString sql; // empty: no database file at all
        bool local;
        int type;
    } cases[] = {
        {"iOS 5 phone", fixtureSql("ios5.sql"), false, 5},
        {"iOS 6 phone", fixtureSql("ios6_newer.sql"), false, 6},
        {"local database", fixtureSql("ios6_early.sql"), true, 6},
        {"iOS 5 schema as a local database", fixtureSql("ios5.sql"), true, kThrows},
        {"no file", QString(), false, kThrows},
    };
    for (const auto& c : cases) {
        const QDir dir = c.sql.isEmpty() ? QDir(testenv::freshDir(QStringLiteral("reader-none")))
                                         : phoneFolder(QStringLiteral("reader"), c.sql);
        const QString path = g_messageDbPath(dir);
        // Both ways of finding the file must agree, or the unchanged-file test below would watch a
        // file the reader does not use.
        EXPECT_EQ(path, smsDbPath(dir));
        const FileState before = stateOf(path);
        std::unique_ptr<AbsIOSMessageDb> reader;
        try {
            reader = g_messageDbReader(dir, {}, c.local);
        } catch (const std::runtime_error&) {
        }
        // After an exception the pointer is still null and counts as kThrows, so type() is called
        // on a real reader only.
        EXPECT_EQ(reader ? reader->type() : kThrows, c.type) << c.name;
        // Unopened: an iOS 6 reader would empty the phone's sync tables on opening.
        EXPECT_TRUE(stateOf(path) == before) << c.name;
        // The cast gives null for the iOS 5 reader and for no reader at all, so these checks run
        // just for the iOS 6 cases.
        if (auto* ios6 = dynamic_cast<IOS6MessageDb*>(reader.get())) {
            EXPECT_EQ(ios6->handle, nullptr) << c.name;
            EXPECT_EQ(ios6->isLocalDb, c.local) << c.name;
            EXPECT_EQ(ios6->iosDbPath, path) << c.name;
        }
    }
}

TEST(LocalDatabase, IsCreatedWithTheFullSchemaAndReopenedUnchanged)
{
    // With no database in the folder, the local flag makes no difference: both settings create the
    // same full schema.
    for (const bool local : {true, false}) {
        const QDir dir(testenv::freshDir(QStringLiteral("create")));
        IOS6MessageDb db(dir, {}, local);
        EXPECT_FALSE(db.isItemTypeEnabled()); // nothing opened yet
        EXPECT_FALSE(QFileInfo::exists(db.iosDbPath));
        // The constructor only works out the path. total() opens the database on demand and
        // thereby creates the file, which is why the checks for "not there yet" have to come
        // before it.
        EXPECT_EQ(db.total(), 0);
        EXPECT_EQ(db.type(), 6);
        EXPECT_TRUE(db.isItemTypeEnabled());
        ASSERT_EQ(db.iosDbPath, smsDbPath(dir));
        ASSERT_TRUE(QFileInfo::exists(db.iosDbPath)) << "also for a phone folder: " << local;

        const QString path = db.iosDbPath;
        EXPECT_EQ(columnsOf(path, "message"),
                  "ROWID,guid,text,replace,service_center,handle_id,subject,country,attributedBody,version,type,"
                  "service,account,account_guid,error,date,date_read,date_delivered,is_delivered,is_finished,"
                  "is_emote,is_from_me,is_empty,is_delayed,is_auto_reply,is_prepared,is_read,is_system_message,"
                  "is_sent,has_dd_results,is_service_message,is_forward,was_downgraded,is_archive,"
                  "cache_has_attachments,cache_roomnames,was_data_detected,was_deduplicated,is_audio_message,"
                  "is_played,date_played,item_type,other_handle,group_title,group_action_type,share_status,"
                  "share_direction,is_expirable,expire_state,message_action_type,logic_hash");
        EXPECT_EQ(columnsOf(path, "chat"),
                  "ROWID,guid,style,state,account_id,properties,chat_identifier,service_name,room_name,"
                  "account_login,is_archived,last_addressed_handle,display_name,group_id,_last");
        EXPECT_EQ(columnsOf(path, "handle"), "ROWID,id,country,service,uncanonicalized_id,_ct_name,_photo");
        // Names starting with sqlite_ are indexes SQLite makes itself for unique columns. The
        // inner query sorts, because group_concat alone promises no order.
        EXPECT_EQ(sqlite(path, "select group_concat(name, ',') from (select name from sqlite_master where type in "
                               "('index', 'trigger') and name not like 'sqlite_%' order by name);"),
                  "chat_idx_identifier,chat_idx_last,chat_message_join_idx_message_id,clean_orphaned_attachments,"
                  "clean_orphaned_handles,clean_orphaned_handles2,clean_orphaned_messages,"
                  "clear_message_has_attachments,message_idx_handle,message_idx_logic_hash,"
                  "set_message_has_attachments");
        // The schema tests of readers and writers rely on these declarations being literal.
        EXPECT_TRUE(db.tableDeclares("chat", "_last INTEGER"));
        EXPECT_TRUE(db.tableDeclares("handle", "_ct_name TEXT"));
        EXPECT_TRUE(db.tableDeclares("handle", "_photo BLOB"));
        // A message without another party thus reads -1, also when an insert leaves the column
        // out.
        EXPECT_EQ(sqlite(path, "select dflt_value from pragma_table_info('message') where name='other_handle';"), "-1");

        const QString before = schemaOf(path);
        db.close();
        // Opened as local even if the file came from the phone setting, so the upgrade steps are
        // tried on a complete schema and must find nothing to add.
        IOS6MessageDb again(dir, {}, true);
        again.openCheck();
        EXPECT_EQ(schemaOf(path), before);
    }
}

TEST(LocalDatabase, TriggersRemoveWhatADeletionOrphans)
{
    const QDir dir(testenv::freshDir(QStringLiteral("triggers")));
    IOS6MessageDb db(dir, {}, true);
    db.openCheck();
    // From here on the sqlite3 command does the work, which shows that the triggers live in the
    // file and need nothing from the reader's connection.
    db.close();
    const QString path = smsDbPath(dir);
    // Handles 1 to 3; chat 1 holds handle 1, chat 2 handle 2. Messages 1 and 2 in chat 1 (from
    // handles 3 and 1), 3 in chats 1 and 2; attachment 1 belongs to messages 1 and 2, 2 to 1 only.
    const char setup[] =
        "DELETE FROM message; DELETE FROM handle; DELETE FROM chat; DELETE FROM attachment;"
        "DELETE FROM chat_handle_join; DELETE FROM chat_message_join; DELETE FROM message_attachment_join;"
        "INSERT INTO handle (ROWID, id, service) VALUES (1, 'a', 'SMS'), (2, 'b', 'SMS'), (3, 'c', 'SMS');"
        "INSERT INTO chat (ROWID, guid) VALUES (1, 'C1'), (2, 'C2');"
        "INSERT INTO chat_handle_join VALUES (1, 1), (2, 2);"
        "INSERT INTO message (ROWID, guid, handle_id) VALUES (1, 'M1', 3), (2, 'M2', 1), (3, 'M3', 2);"
        "INSERT INTO chat_message_join VALUES (1, 1), (1, 2), (1, 3), (2, 3);"
        "INSERT INTO attachment (ROWID, guid) VALUES (1, 'A1'), (2, 'A2');"
        "INSERT INTO message_attachment_join VALUES (1, 1), (2, 1), (1, 2);";
    // The action and the query run in one call, and just the query prints. Example: deleting the
    // joins of message 1 removes attachment 2, which no other message uses, but keeps attachment 1
    // for message 2, giving "1". In the case with message 9, a trigger that scanned the whole
    // table would remove 9 too and leave "3" instead of "3,9".
    const struct {
        const char* name;
        const char* action;
        const char* query;
        QString expected;
    } cases[] = {
        {"inserting a join marks the message", "", "select group_concat(f) from (select cache_has_attachments as f from message order by ROWID);", "1,1,0"},
        {"handle2: a sender nothing else names goes", "DELETE FROM message WHERE ROWID = 1;",
         "select group_concat(ROWID) from (select ROWID from handle order by 1);", "1,2"},
        {"handle2: a sender a chat lists stays", "DELETE FROM message WHERE ROWID = 2;",
         "select group_concat(ROWID) from (select ROWID from handle order by 1);", "1,2,3"},
        {"handles: a participant no message names goes", "DELETE FROM message WHERE ROWID = 2; "
                                                         "DELETE FROM chat_handle_join WHERE chat_id = 1;",
         "select group_concat(ROWID) from (select ROWID from handle order by 1);", "2,3"},
        {"handles: a participant a message names stays", "DELETE FROM chat_handle_join WHERE chat_id = 2;",
         "select group_concat(ROWID) from (select ROWID from handle order by 1);", "1,2,3"},
        {"messages: one no chat holds goes", "DELETE FROM chat_message_join WHERE message_id = 2;",
         "select group_concat(ROWID) from (select ROWID from message order by 1);", "1,3"},
        {"messages: one still in another chat stays", "DELETE FROM chat_message_join WHERE chat_id = 1 AND message_id = 3;",
         "select group_concat(ROWID) from (select ROWID from message order by 1);", "1,2,3"},
        // Only the deleted row's message is tested, so one deletion never scans the whole table; a
        // message that some other program left without a chat is not this deletion's to remove.
        {"messages: only the deleted row's message is tested", "DELETE FROM chat_message_join WHERE message_id = 1; "
                                        "INSERT INTO message (ROWID, guid) VALUES (9, 'M9');"
                                        "DELETE FROM chat_message_join WHERE message_id = 2;",
         "select group_concat(ROWID) from (select ROWID from message order by 1);", "3,9"},
        {"attachments: a shared one stays", "DELETE FROM message_attachment_join WHERE message_id = 2;",
         "select group_concat(ROWID) from (select ROWID from attachment order by 1);", "1,2"},
        {"attachments: the last user takes it", "DELETE FROM message_attachment_join WHERE message_id = 1;",
         "select group_concat(ROWID) from (select ROWID from attachment order by 1);", "1"},
        {"clear: the flag stays while one is left", "DELETE FROM message_attachment_join WHERE attachment_id = 2;",
         "select group_concat(f) from (select cache_has_attachments as f from message order by ROWID);", "1,1,0"},
        {"clear: the flag goes with the last", "DELETE FROM message_attachment_join WHERE message_id = 1;",
         "select group_concat(f) from (select cache_has_attachments as f from message order by ROWID);", "0,1,0"},
    };
    for (const auto& c : cases) {
        // The setup empties the tables and fills them again with fixed row ids, so no case depends
        // on what an earlier one deleted.
        sqlite(path, setup);
        EXPECT_EQ(sqlite(path, QString::fromLatin1(c.action) + c.query), c.expected) << c.name;
    }
}

TEST(LocalDatabase, OldestVersionGetsEveryLaterColumnInOrderAndTheIndex)
{
    const QDir dir = phoneFolder(QStringLiteral("upgrade"), fixtureSql("local_oldest.sql"));
    const QString path = smsDbPath(dir);
    // The true makes this a local database and allows the upgrade; the helper's name does not
    // matter. A phone's file opened with false keeps its schema.
    IOS6MessageDb db(dir, {}, true);
    db.openCheck();
    EXPECT_TRUE(columnsOf(path, "message")
                    .endsWith("was_deduplicated,is_audio_message,is_played,date_played,item_type,other_handle,"
                              "group_title,group_action_type,share_status,share_direction,is_expirable,"
                              "expire_state,message_action_type,logic_hash"));
    // ALTER TABLE appends, so group_id comes after _last here but before it in a newly created
    // database. Code must address chat columns by name, never by position.
    EXPECT_TRUE(columnsOf(path, "chat").endsWith("_last,group_id"));
    EXPECT_EQ(sqlite(path, "select sql from sqlite_master where name='message_idx_logic_hash';"),
              "CREATE INDEX message_idx_logic_hash ON message(logic_hash)");
    // The row from before the upgrade takes the defaults of the new columns. Its logic_hash stays
    // null, which equals no key, so such a message can be found by its guid but not by its
    // duplicate key.
    EXPECT_EQ(sqlite(path, "select text, other_handle, item_type, logic_hash is null from message;"), "kept|-1|0|1");
    // The cache sees the upgraded tables.
    EXPECT_TRUE(db.isItemTypeEnabled());
    EXPECT_TRUE(db.tableDeclares("message", "logic_hash"));

    const QString upgraded = schemaOf(path);
    db.close();
    // Reopening runs the column tests again. A step repeated by mistake would fail with a
    // duplicate column name.
    db.openCheck();
    EXPECT_EQ(schemaOf(path), upgraded);
}

TEST(LocalDatabase, OneLackingOnlyLogicHashGetsThatStepAndTheIndex)
{
    const QDir dir(testenv::freshDir(QStringLiteral("upgrade-hash")));
    IOS6MessageDb(dir, {}, true).openCheck();
    const QString path = smsDbPath(dir);
    // The index has to go first, because SQLite refuses to drop a column that an index uses.
    sqlite(path, "DROP INDEX message_idx_logic_hash; ALTER TABLE message DROP COLUMN logic_hash;");
    const QString before = schemaOf(path);

    IOS6MessageDb db(dir, {}, true);
    db.openCheck();
    EXPECT_TRUE(columnsOf(path, "message").endsWith("message_action_type,logic_hash"));
    EXPECT_EQ(sqlite(path, "select count(*) from sqlite_master where name='message_idx_logic_hash';"), "1");
    // Apart from the column and its index, nothing changed.
    sqlite(path, "DROP INDEX message_idx_logic_hash; ALTER TABLE message DROP COLUMN logic_hash;");
    // Undoing the one step with the same statements must give back the earlier schema text
    // exactly; any other step that had run would remain visible.
    EXPECT_EQ(schemaOf(path), before);
}

TEST(LocalDatabase, FailingUpgradeReportsItsLineKeepsTheEarlierStepsAndStaysClosed)
{
    // A column spelt in other letter case counts as missing, and adding it again fails.
    const QDir dir = phoneFolder(QStringLiteral("upgrade-fail"),
                                 fixtureSql("local_oldest.sql") + "ALTER TABLE message ADD COLUMN Other_Handle INTEGER;");
    const QString path = smsDbPath(dir);
    IOS6MessageDb db(dir, {}, true);
    // The message contains a source line number, so moving that upgrade step in its file means
    // changing the 175 here and in the second check below.
    EXPECT_EQ(thrownBy(db), "line:175, sql:ALTER TABLE message ADD COLUMN other_handle INTEGER DEFAULT -1;, "
                            "error:duplicate column name: other_handle");
    EXPECT_EQ(db.handle, nullptr);
    EXPECT_FALSE(db.isItemTypeEnabled()); // no stale schema tests
    EXPECT_TRUE(columnsOf(path, "chat").endsWith(",group_id"));
    // The steps run in order and are not rolled back together: chat has its group_id and message
    // its columns up to item_type, while group_title and the later ones were never reached.
    EXPECT_TRUE(columnsOf(path, "message").endsWith("Other_Handle,is_audio_message,is_played,date_played,item_type"));
    // The next use starts again rather than working on a half-opened database.
    EXPECT_EQ(thrownBy(db).substr(0, 9), "line:175,");
    EXPECT_THROW(db.total(), std::runtime_error);
}

TEST(LocalDatabase, ANewFileWhoseSchemaFailsIsRemovedAndTheNextOpenTriesAgain)
{
    const QDir dir(testenv::freshDir(QStringLiteral("ddl-fail")));
    const QString path = smsDbPath(dir);
    // SQLite cannot make its rollback journal where a folder of that name stands.
    ASSERT_TRUE(QDir().mkpath(path + "-journal"));
    IOS6MessageDb db(dir, {}, true);
    // rfind with position 0 matches at the start only, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(thrownBy(db).rfind("create IOS6MessageDb error. ", 0), 0u);
    EXPECT_EQ(db.handle, nullptr);
    // SQLite has already made the file when the schema fails. With it removed, the next open finds
    // nothing there and creates the schema from the beginning.
    EXPECT_FALSE(QFileInfo::exists(path));

    ASSERT_TRUE(QDir().rmdir(path + "-journal"));
    EXPECT_EQ(db.total(), 0);
    EXPECT_TRUE(db.isItemTypeEnabled());
}

TEST(PhoneDatabase, IsOpenedWithoutUpgradeAndItsSyncTablesEmptied)
{
    const QDir early = phoneFolder(QStringLiteral("phone-early"), fixtureSql("ios6_early.sql"));
    const QString before = schemaOf(smsDbPath(early));
    IOS6MessageDb earlyDb(early, {}, false);
    earlyDb.openCheck();
    EXPECT_EQ(schemaOf(smsDbPath(early)), before);
    EXPECT_FALSE(earlyDb.isItemTypeEnabled());
    EXPECT_EQ(earlyDb.total(), 4); // a message in two chats counts twice

    const QDir newer = phoneFolder(QStringLiteral("phone-newer"), fixtureSql("ios6_newer.sql"));
    const QString path = smsDbPath(newer);
    const char counts[] = "select (select count(*) from deleted_messages) || (select count(*) from sync_deleted_messages)"
                          " || (select count(*) from sync_deleted_chats) || (select count(*) from sync_deleted_attachments);";
    // Each digit is the row count of one sync table. They must hold a row beforehand, or the
    // "0000" after opening would prove nothing.
    ASSERT_EQ(sqlite(path, counts), "1111");
    IOS6MessageDb db(newer, {}, false);
    db.openCheck();
    EXPECT_EQ(sqlite(path, counts), "0000");
    EXPECT_TRUE(db.isItemTypeEnabled());
    EXPECT_EQ(db.total(), 4); // item_type 4 left out
}

TEST(PhoneDatabase, TriggersCallingThePhonesFunctionsRunOnEveryConnection)
{
    const QDir dir = phoneFolder(QStringLiteral("phone-functions"), fixtureSql("ios6_newer.sql"));
    const QString path = smsDbPath(dir);
    // Without the function the phone's trigger fails, which is why the reader registers it.
    QProcess plain;
    // Started directly because the failing exit code is the result wanted here. The failed
    // statement is undone, so attachment 3 is still there for the reader to delete.
    plain.start("sqlite3", {path, "DELETE FROM attachment WHERE ROWID = 3;"});
    ASSERT_TRUE(plain.waitForFinished(30000));
    ASSERT_NE(plain.exitCode(), 0);

    IOS6MessageDb db(dir, {}, false);
    db.openCheck();
    db.executeThrow("DELETE FROM attachment WHERE ROWID = 3");
    db.close();
    db.openCheck(); // registered again on the new connection
    // SQL functions belong to a connection and are lost on close. A different row is needed: 3 is
    // gone, and a DELETE that matches nothing fires no row trigger.
    db.executeThrow("DELETE FROM attachment WHERE ROWID = 2");
}

TEST(PhoneDatabase, EveryOpenAfterCloseRepeatsEveryStepOnTheFileAsItIsNow)
{
    const QDir dir = phoneFolder(QStringLiteral("phone-reopen"), fixtureSql("ios6_early.sql"));
    const QString path = smsDbPath(dir);
    IOS6MessageDb db(dir, {}, false);
    db.openCheck();
    EXPECT_TRUE(db.tableSql.contains("attachment"));
    db.close();

    // Three changes behind the reader's back, one for each thing an open works out: the cached
    // table declarations, the sync tables to empty and the item_type test.
    sqlite(path, "DROP TABLE attachment; CREATE TABLE deleted_messages (guid TEXT); INSERT INTO deleted_messages VALUES ('x');"
                 "ALTER TABLE message ADD COLUMN item_type INTEGER DEFAULT 0;");
    // This reopens the file. The new column is 0 in the existing rows, so the count that leaves
    // out item_type 4 is still 4.
    EXPECT_EQ(db.total(), 4);
    // The cache is built anew on each open; merely adding to it would keep the dropped table.
    EXPECT_FALSE(db.tableSql.contains("attachment"));
    EXPECT_TRUE(db.isItemTypeEnabled());
    EXPECT_EQ(sqlite(path, "select count(*) from deleted_messages;"), "0");
}

TEST(PhoneDatabase, SetIOSDbPathMovesTheNextOpenAndMakesItsFolder)
{
    const QDir dir(testenv::freshDir(QStringLiteral("setpath")));
    IOS6MessageDb db(dir, {}, false);
    const QString path = dir.absoluteFilePath("elsewhere/deeper/copy.db");
    // Set before anything is opened. The total() below then has to create two missing folders as
    // well as the database, and the default place stays empty.
    db.setIOSDbPath(path);
    EXPECT_EQ(db.total(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(smsDbPath(dir)));
}
