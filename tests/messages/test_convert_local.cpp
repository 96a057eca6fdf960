// The start-up conversion of old single-file local databases. The old files are made here with
// the sqlite3 command: a table and the view "view_sms" over it, bodies enciphered with RC4 under
// the 32 ASCII bytes of the old key (the cipher itself checked against RFC 6229 first).
#include "LocalDbUpdateThread.h"
#include "JobRecording.h"
#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "Rc4.h"
#include "TestEnv.h"
#include "data_path_util.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace msgfixture;

namespace {
// Written out here, not taken from the settings, so a changed key fails the test.
const QByteArray kOldKey = QByteArrayLiteral("C3F05E7A29D1B6480F7E3C5A92D0B16E");

// One row for an old database. Address and person are pasted into the SQL between single quotes
// without escaping, so they must hold neither a quote nor a place marker such as %1.
struct OldRow {
    const char* address;
    const char* person;
    const char* body; // nullptr for NULL
    // Unix seconds. The converted tables count from 2001-01-01, so 978307200 + 500 here is
    // expected back as 500.
    qint64 date;
    int isSend;
};

// The cipher text goes into the SQL as a hex blob, because RC4 output can hold zero bytes and
// quotes that would break a text literal.
QString bodyLiteral(const char* body)
{
    // A null pointer gives NULL, while an empty string gives X'', a blob of no bytes. The
    // conversion has to cope with both.
    if (!body)
        return QStringLiteral("NULL");
    return QStringLiteral("X'%1'").arg(QString::fromLatin1(g_rc4(kOldKey, QByteArray(body)).toHex()));
}

// Collects the whole script first and runs it in one sqlite3 call. The path must not hold such a
// database yet, or CREATE TABLE fails.
void makeOldDb(const QString& path, const QList<OldRow>& rows)
{
    QString sql = QStringLiteral("CREATE TABLE sms (id INTEGER PRIMARY KEY, address TEXT, person TEXT, body BLOB,"
                                 " date INTEGER, is_send INTEGER);"
                                 "CREATE VIEW view_sms AS SELECT address, person, body, date, is_send FROM sms;");
    for (const OldRow& r : rows)
        sql += QStringLiteral("INSERT INTO sms (address, person, body, date, is_send) VALUES ('%1', '%2', %3, %4, %5);")
                   .arg(QString::fromUtf8(r.address), QString::fromUtf8(r.person), bodyLiteral(r.body))
                   .arg(r.date)
                   .arg(r.isSend);
    sqlite(path, sql);
}

QString dbIn(const QString& folderName)
{
    return smsDbPath(QDir(g_localDbDir().absoluteFilePath(folderName)));
}

QStringList entries()
{
    return testenv::entries(g_localDbDir().path());
}

// Each test starts with an empty database folder, puts files into it by path() and then calls
// convert(), which may run more than once.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir dir = g_localDbDir();
        dir.removeRecursively();
        // The result is dropped: the call is there to have the folder back after its removal,
        // before a test writes files into it.
        g_localDbDir();
    }
    QString path(const QString& name) const { return g_localDbDir().absoluteFilePath(name); }
    // Starts at -1, so a run that never hands over its count cannot pass for one that converted 0
    // files.
    int converted = -1;
    // The first callable builds the job around the recording form; the second takes the count from
    // the job into the fixture. A second run overwrites the first count.
    jobrun::Outcome convert()
    {
        return jobrun::run(
            [](jobrun::RecordingJobReport& form) { return std::make_unique<LocalDbUpdateThread>(form); },
            [this](const LocalDbUpdateThread& job) { converted = job.convertedFiles(); });
    }
};

const QString kRestart = QStringLiteral("Successfully updated local database. Please restart software.");
}

TEST(Rc4, MatchesRfc6229)
{
    // RC4 XORs its key stream with the input, so enciphering 32 zero bytes yields the bare key
    // stream, which is what the RFC lists.
    const QByteArray stream = g_rc4(QByteArray::fromHex("0102030405"), QByteArray(32, '\0'));
    EXPECT_EQ(stream.toHex(), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
    // Deciphering is enciphering again.
    EXPECT_EQ(g_rc4("key", g_rc4("key", "plain text")), "plain text");
    EXPECT_EQ(AppSettings::oldLocalDbBodyKey(), kOldKey);
}

TEST_F(Conversion, FilesWithAndWithoutSuffixBecomeFoldersOfTheirName)
{
    // The third row has the earliest date, so it comes first in the query ordered by date below.
    makeOldDb(path("mydb"), {{"+49 151 1234-5678", "Ann", "hello", 978307200 + 500, 0},
                                {"+49 151 1234-5678", "Ann", nullptr, 978307200 + 600, 2},
                                {"Bob@Example.org", "Bob", "", 978307200, 1}});
    makeOldDb(path("old.db"), {{"0170 1234567", "Cy", "grüße", 978307200 + 100, 0}});

    const jobrun::Outcome outcome = convert();
    // Stops here on failure, as the box is read by index below.
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes[0].text, kRestart);
    EXPECT_EQ(converted, 2);
    EXPECT_EQ(entries(), QStringList({"mydb", "old.db"}));
    EXPECT_TRUE(QFileInfo(path("mydb")).isDir());
    EXPECT_TRUE(QFileInfo(path("old.db")).isDir());

    // Two rows of one address share a chat and a handle; null and empty bodies give empty text;
    // is_send 2 counts as sent; 2001-01-01 is date 0.
    EXPECT_EQ(sqlite(dbIn("mydb"), "select count(*) from chat; select count(*) from handle;"), "2\n2");
    // The fourth column is 1 where the text is null or empty: for Bob's empty body and Ann's NULL
    // one, but 0 for "hello". Blanks and dashes are gone from the number, and the mail address is
    // in lower case.
    EXPECT_EQ(sqlite(dbIn("mydb"), "select c.guid, h.id, h._ct_name, m.text is null or m.text = '', m.date,"
                                   " m.is_from_me, m.service, m.is_sent, m.is_read from message m"
                                   " join handle h on h.ROWID = m.handle_id"
                                   " join chat_message_join j on j.message_id = m.ROWID join chat c on c.ROWID = j.chat_id"
                                   " order by m.date;"),
        "SMS;-;bob@example.org|bob@example.org|Bob|1|0|1|SMS|1|1\n"
        "SMS;-;+4915112345678|+4915112345678|Ann|0|500|0|SMS|1|1\n"
        "SMS;-;+4915112345678|+4915112345678|Ann|1|600|1|SMS|1|1");
    EXPECT_EQ(sqlite(dbIn("mydb"), "select text from message where date = 500;"), "hello");
    EXPECT_EQ(sqlite(dbIn("old.db"), "select text, date from message;"), "grüße|100");
}

TEST_F(Conversion, LeftoverTmpFileConvertsIntoTheSameFolderWithoutDuplicates)
{
    const QList<OldRow> rows = {{"+4930111", "Di", "one", 978307200 + 10, 0}, {"+4930111", "Di", "two", 978307200 + 20, 1}};
    makeOldDb(path("old.db"), rows);
    // This run turns old.db into a folder, so the leftover file below meets a target that already
    // exists.
    ASSERT_EQ(convert().result, jobrun::Accepted);
    // An interrupted later run: the same rows plus one, already renamed.
    QList<OldRow> more = rows;
    more.append({"+4930111", "Di", "three", 978307200 + 30, 0});
    makeOldDb(path("old.db.__tmp"), more);

    const jobrun::Outcome outcome = convert();
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    // Counts the files of this run alone, not the 2 of both runs together.
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(entries(), QStringList({"old.db"}));
    EXPECT_EQ(sqlite(dbIn("old.db"), "select group_concat(text) from (select text from message order by date);"),
        "one,two,three");
    // Checked apart from the texts: a message kept once could still have been joined to its chat
    // twice.
    EXPECT_EQ(sqlite(dbIn("old.db"), "select count(*) from chat_message_join;"), "3");
}

TEST_F(Conversion, EmptyFolderSucceedsWithoutARestartRequest)
{
    const jobrun::Outcome outcome = convert();
    EXPECT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_TRUE(outcome.boxes.isEmpty());
    EXPECT_EQ(converted, 0);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(Conversion, FilesThatAreNoOldDatabaseAreLeftAlone)
{
    const QByteArray junk("not a database at all");
    // The last name carries the suffix of an interrupted run, yet its content is no database, so
    // the suffix alone must not be enough.
    for (const char* name : {"notes.txt", ".DS_Store", "stray.__tmp"}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    sqlite(path("other.db"), "CREATE TABLE sms (body BLOB);"); // a database, but no view_sms
    // Read before the run, so that any write to the file shows in the comparison below.
    const QByteArray other = fileBytes(path("other.db"));

    const jobrun::Outcome outcome = convert();
    EXPECT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_TRUE(outcome.boxes.isEmpty());
    EXPECT_EQ(converted, 0);
    // stray.__tmp must also keep its name: a rename back to "stray" would show here.
    EXPECT_EQ(entries(), QStringList({".DS_Store", "notes.txt", "other.db", "stray.__tmp"}));
    EXPECT_EQ(fileBytes(path("notes.txt")), junk);
    EXPECT_EQ(fileBytes(path("stray.__tmp")), junk);
    EXPECT_EQ(fileBytes(path("other.db")), other);
}

TEST_F(Conversion, JunkBesideAnOldDatabaseStaysWhileTheDatabaseConverts)
{
    makeOldDb(path("real"), {{"+4930111", "Di", "x", 978307200 + 1, 0}});
    QFile junk(path("junk.__tmp"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    // Closed by hand because the object lives until the end of the test, and the bytes must be on
    // disk before the job looks at the file.
    junk.close();

    const jobrun::Outcome outcome = convert();
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_EQ(outcome.boxes[0].text, kRestart);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(entries(), QStringList({"junk.__tmp", "real"}));
}
