// larkspindle-probe gen-db and read: the generated database is deterministic and reads back
// whole; reading never changes the given file (nor its write-ahead log); files that are no
// iOS 6+ message database end with status 1 and their error, never a crash.
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace msgfixture;

namespace {
using probetest::ProbeRun;

// Gives the tests the exit status and both output streams separately, since read uses them
// differently with and without --json.
ProbeRun probe(const QStringList& arguments)
{
    return probetest::run(QStringLiteral(LARK_PROBE), arguments);
}
}

TEST(ProbeGenDb, TheSameSeedGivesTheSameFileAndReadsBackWhole)
{
    const QDir dir(testenv::freshDir("probe-gen"));
    const QString a = dir.absoluteFilePath("a.db"), b = dir.absoluteFilePath("b.db"), c = dir.absoluteFilePath("c.db");
    // The three runs share these sizes, so only the seed can make their files differ.
    const QStringList shape = {"--messages", "600", "--chats", "30", "--attachments", "40"};
    ASSERT_EQ(probe(QStringList{"gen-db", a} + shape + QStringList{"--seed", "7"}).status, 0);
    ASSERT_EQ(probe(QStringList{"gen-db", b} + shape + QStringList{"--seed", "7"}).status, 0);
    ASSERT_EQ(probe(QStringList{"gen-db", c} + shape + QStringList{"--seed", "8"}).status, 0);
    EXPECT_EQ(fileBytes(a), fileBytes(b));
    // Without this check a generator that ignored its seed would pass the comparison above.
    EXPECT_NE(fileBytes(a), fileBytes(c));
    // An existing file is refused, not overwritten: the checks below still find the 600 messages
    // of the first run in it.
    EXPECT_EQ(probe({"gen-db", a, "--messages", "1", "--chats", "1", "--attachments", "0"}).status, 1); // exists

    // Handles with and without country, nanosecond dates, attachment messages with a body.
    EXPECT_EQ(sqlite(a, "select count(*) from handle where country is null;") != "0", true);
    EXPECT_EQ(sqlite(a, "select count(*) from handle where country = 'de';") != "0", true);
    // Dates in seconds have about nine digits and would stay far below this limit, so all 600 must
    // be in nanoseconds.
    EXPECT_EQ(sqlite(a, "select count(*) from message where date > 100000000000000000;"), "600");
    EXPECT_EQ(sqlite(a, "select count(*) from message where attributedBody is not null;"), "40");

    const QByteArray before = fileBytes(a);
    const ProbeRun read = probe({"read", a, "--country", "DE"});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    // The comparison ends at "ms=" because the time that follows differs on every run.
    EXPECT_TRUE(read.out.startsWith("type=6 chats=30 handles=30 messages=600 attachments=40 ms=")) << read.out.toStdString();
    EXPECT_EQ(fileBytes(a), before);
    // No journal, log or working copy may remain beside the databases.
    EXPECT_EQ(testenv::entries(dir.path()), QStringList({"a.db", "b.db", "c.db"}));
}

TEST(ProbeRead, PrintsTheModelAsJsonAndLeavesTheInputAndItsLogAsTheyWere)
{
    const QDir dir(testenv::freshDir("probe-json"));
    const QString db = dir.absoluteFilePath("sms.db");
    sqlite(db, fixtureSql("ios6_newer.sql"));
    // Move the last rows into a write-ahead log that is copied along with the file, the way a
    // copy of a database in use looks; the reader must see them.
    QProcess python;
    // Closing the last connection would write the log back into the database and delete it. The
    // script therefore copies both files while the connection is open and moves the copies back
    // after closing. With automatic checkpoints off, message 6 exists only in the log.
    python.start("python3", {"-c",
                             "import shutil, sqlite3, sys\n"
                             "db = sys.argv[1]\n"
                             "con = sqlite3.connect(db)\n"
                             "con.execute('PRAGMA journal_mode=WAL')\n"
                             "con.execute('PRAGMA wal_autocheckpoint=0')\n"
                             "con.execute(\"INSERT INTO message (ROWID, guid, text, handle_id, date) VALUES (6, 'W6', 'from the log', 1, 700000000)\")\n"
                             "con.execute('INSERT INTO chat_message_join VALUES (1, 6, 0)')\n"
                             "con.commit()\n"
                             "shutil.copy(db, db + '.keep')\n"
                             "shutil.copy(db + '-wal', db + '-wal.keep')\n"
                             "con.close()\n"
                             "shutil.move(db + '.keep', db)\n"
                             "shutil.move(db + '-wal.keep', db + '-wal')\n",
                             db});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Without the log there would be nothing to test: the row from it would be missing and the
    // comparison of its bytes would be void.
    ASSERT_TRUE(QFile::exists(db + "-wal"));
    const QByteArray main = fileBytes(db), wal = fileBytes(db + "-wal");
    // Taken before the first read, so that a file added or removed by the reader shows at the end.
    const QStringList files = testenv::entries(dir.path());

    const ProbeRun run = probe({"read", db, "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // With --json the summary line goes to standard error, which keeps standard output parseable
    // as JSON. The fourth message is the one from the log.
    EXPECT_TRUE(run.err.startsWith("type=6 chats=3 handles=3 messages=4 attachments=3 ms=")) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(json["type"].toInt(), 6);
    const QJsonArray chats = json["chats"].toArray();
    ASSERT_EQ(chats.size(), 3);
    EXPECT_EQ(chats[0].toObject()["identifier"].toString(), "+4915112345678");
    EXPECT_EQ(chats[1].toObject()["handles"].toArray(), QJsonArray({2, 3}));
    EXPECT_EQ(chats[1].toObject()["lastDate"].toInt(), 650000002);
    const QJsonArray messages = json["messages"].toArray();
    // The entries are accessed by index below, so the size must be right first.
    ASSERT_EQ(messages.size(), 4);
    const QJsonObject group = messages[2].toObject();
    EXPECT_EQ(group["rowid"].toInt(), 5);
    EXPECT_EQ(group["chat"].toInt(), 2);
    EXPECT_EQ(group["handle_id"].toInt(), 3);
    // The attachment shows up in the summary as [IMAGE] after the text.
    EXPECT_EQ(group["summary"].toString(), "group hi [IMAGE]");
    ASSERT_EQ(group["attachments"].toArray().size(), 1);
    // Only the end of the path is compared, because its beginning depends on where the test folder
    // lies.
    EXPECT_TRUE(group["attachments"].toArray()[0].toString().endsWith("/file-relay/var/mobile/Library/SMS/Attachments/z/hi.jpeg"));
    EXPECT_EQ(messages[3].toObject()["summary"].toString(), "from the log");

    // Read as a local database, the copy is upgraded; the input is not.
    EXPECT_EQ(probe({"read", db, "--local", "--chat", "2"}).status, 0);
    EXPECT_EQ(fileBytes(db), main);
    EXPECT_EQ(fileBytes(db + "-wal"), wal);
    // Both reads together must leave the same set of files, without a shared-memory file or an
    // upgraded copy beside the input.
    EXPECT_EQ(testenv::entries(dir.path()), files);
}

TEST(ProbeRead, FilesThatAreNoIOS6DatabaseEndWithTheirError)
{
    const QDir dir(testenv::freshDir("probe-bad"));
    const QString text = dir.absoluteFilePath("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text is 2300 bytes long. An empty file would not do, since SQLite takes it for an empty
    // database.
    file.write(QByteArray("not a database at all; ").repeated(100));
    file.close();
    const QString ios5 = dir.absoluteFilePath("ios5.db");
    // A valid SQLite file, but with the msg_group table of the older schema, so it can be opened
    // and has to be rejected by its tables.
    sqlite(ios5, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT); CREATE TABLE msg_group (ROWID INTEGER PRIMARY KEY);");
    const QString broken = dir.absoluteFilePath("broken.db");
    sqlite(broken, fixtureSql("ios6_early.sql"));
    // The tables are all there, but the message table's pages are garbage.
    QFile cut(broken);
    // Opening for writing alone would truncate the file; this mode keeps everything around the
    // overwritten part.
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // The first 4096 bytes stay intact, so the file still begins with a proper SQLite header and
    // is not rejected as a foreign format like the text file.
    cut.seek(4096);
    cut.write(QByteArray(4096, '\x5a'));
    cut.close();

    // The list also has a path that does not exist and a folder in place of a file.
    for (const QString& path : {text, ios5, dir.absoluteFilePath("missing.db"), dir.path(), broken}) {
        const ProbeRun run = probe({"read", path});
        EXPECT_EQ(run.status, 1) << path.toStdString() << run.out.toStdString();
        // The wrapper's warnings may come first; the error text is the last line.
        EXPECT_TRUE(run.err.trimmed().section('\n', -1).startsWith("larkspindle-probe: ")) << run.err.toStdString();
        // A caller that reads standard output must not get a partial result from a failed read.
        EXPECT_TRUE(run.out.isEmpty());
    }
    // A missing path is a bad argument, so the status is 2 and not the 1 of a file that can't be
    // read.
    EXPECT_EQ(probe({"read"}).status, 2);
}
