// Backing messages up into a local database through the job, as the main window runs it: the
// model is read from a phone fixture, the result read back with the sqlite3 command.
#include "BackupSMSThread.h"
#include "IOS6MessageDb.h"
#include "JobRecording.h"
#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace msgfixture;

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// ios6_early.sql read as the phone's database, with the files of its first two attachments on disk.
class PhoneBackup : public ::testing::Test {
protected:
    QDir phone = phoneFolder(QStringLiteral("backup-phone"), fixtureSql("ios6_early.sql"));
    QDir local = testenv::freshDir(QStringLiteral("backup-local"));
    IOS6MessageDb reader{phone, germany(), false};
    MsgData model;

    void SetUp() override
    {
        writeFile(reader.fileRelayDir.absoluteFilePath("var/mobile/Library/SMS/Attachments/ab/IMG_1.jpeg"), "jpeg");
        writeFile(reader.fileRelayDir.absoluteFilePath("var/mobile/Library/SMS/Attachments/cd/abcd.png"), "png");
        reader.messages(model, 0);
        reader.close();
    }

    jobrun::Outcome backup(const QList<_MsgMessage*>& messages)
    {
        return jobrun::run([&](jobrun::RecordingJobReport& form) {
            return std::make_unique<BackupSMSThread>(messages, local, germany(), form);
        });
    }
    // All messages, cancelled after the second: the writer logs a line for a chatless message
    // sorted between M2 and M3, in the job's own thread, and the cancel comes right there.
    jobrun::Outcome backupCancelledAfterM2()
    {
        QList<_MsgMessage*> messages = model.messages();
        _MsgMessage chatless;
        chatless.guid = QStringLiteral("CANCEL-HERE");
        chatless.date = (messages[1]->date + messages[2]->date) / 2;
        messages.append(&chatless);

        static jobrun::RecordingJobReport* running = nullptr;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains("skip message with empty chat") && running)
                jobrun::cancelNow(*running);
        });
        const jobrun::Outcome outcome = jobrun::run([&](jobrun::RecordingJobReport& form) {
            running = &form;
            return std::make_unique<BackupSMSThread>(messages, local, germany(), form);
        });
        qInstallMessageHandler(previous);
        running = nullptr;
        return outcome;
    }
    QString db() const { return smsDbPath(local); }
    QString relay(const QString& relative) const { return local.absoluteFilePath("file-relay/" + relative); }
    QString counts() const
    {
        return sqlite(db(), "select (select count(*) from chat) || ' ' || (select count(*) from handle) || ' ' ||"
                            " (select count(*) from message) || ' ' || (select count(*) from attachment) || ' ' ||"
                            " (select count(*) from message_attachment_join) || ' ' ||"
                            " (select count(*) from chat_message_join);");
    }
};

QString successText(int n)
{
    return QStringLiteral("Successfully Backup %1 SMS to local Database.").arg(n);
}

QString indexesOf(const QString& db)
{
    return sqlite(db, "select name || ': ' || ifnull(sql, '') from sqlite_master where type = 'index' order by name;");
}

// The indexes of a local database just created, before anything was written into it.
QString newDatabaseIndexes()
{
    const QDir folder = testenv::freshDir(QStringLiteral("backup-new-schema"));
    IOS6MessageDb fresh(folder, germany(), true);
    fresh.openCheck();
    fresh.close();
    return indexesOf(smsDbPath(folder));
}
}

TEST_F(PhoneBackup, SecondBackupAddsNoRowsYetCountsEveryMessage)
{
    const jobrun::Outcome first = backup(model.messages());
    ASSERT_EQ(first.result, jobrun::Accepted);
    ASSERT_EQ(first.boxes.size(), 1);
    EXPECT_EQ(first.boxes[0].text, successText(3));
    // Three chats (message 3 stays in chat 2 only), three handles, five attachments.
    const QString afterFirst = counts();
    EXPECT_EQ(afterFirst, "2 3 3 5 5 3");
    EXPECT_EQ(sqlite(db(), "select guid from message order by date;"), "M1\nM2\nM3");
    // Each chat's last date is its newest message.
    const QString lastDates = "select count(*) from chat c where c._last = (select max(m.date) from message m"
                              " join chat_message_join j on j.message_id = m.ROWID where j.chat_id = c.ROWID);";
    EXPECT_EQ(sqlite(db(), lastDates), "2");

    const jobrun::Outcome second = backup(model.messages());
    ASSERT_EQ(second.result, jobrun::Accepted);
    EXPECT_EQ(second.boxes[0].text, successText(3));
    EXPECT_EQ(counts(), afterFirst);
}

// A first backup builds the secondary indexes after its rows: they come out as a new database
// has them, and they index every row.
TEST_F(PhoneBackup, FirstBackupLeavesTheIndexesOfANewDatabase)
{
    ASSERT_EQ(backup(model.messages()).result, jobrun::Accepted);
    EXPECT_EQ(indexesOf(db()), newDatabaseIndexes());
    EXPECT_TRUE(indexesOf(db()).contains("message_idx_logic_hash: CREATE INDEX")) << indexesOf(db()).toStdString();
    EXPECT_EQ(sqlite(db(), "pragma integrity_check;"), "ok");
    EXPECT_EQ(sqlite(db(), "select count(*) from message indexed by message_idx_logic_hash where logic_hash > '';"), "3");
}

// Only the schema's own index definitions are dropped and built again; another one is kept as it is.
TEST_F(PhoneBackup, AnIndexOfAnotherDefinitionIsLeftAsItIs)
{
    IOS6MessageDb created(local, germany(), true);
    created.openCheck();
    created.close();
    sqlite(db(), "DROP INDEX message_idx_handle; CREATE INDEX message_idx_handle ON message(handle_id);");
    ASSERT_EQ(backup(model.messages()).result, jobrun::Accepted);
    EXPECT_EQ(sqlite(db(), "select sql from sqlite_master where name = 'message_idx_handle';"),
        "CREATE INDEX message_idx_handle ON message(handle_id)");
    EXPECT_EQ(sqlite(db(), "pragma integrity_check;"), "ok");
}

// A first backup writes its own rowids: they continue above the highest one the table ever had,
// as AUTOINCREMENT would give them, with the chat joins and attachments pointing at them.
TEST_F(PhoneBackup, FirstBackupRowidsContinueAboveDeletedOnes)
{
    IOS6MessageDb created(local, germany(), true);
    created.openCheck();
    created.close();
    sqlite(db(), "insert into message(ROWID, guid) values(41, 'gone'); delete from message;");
    ASSERT_EQ(backup(model.messages()).result, jobrun::Accepted);
    EXPECT_EQ(sqlite(db(), "select group_concat(ROWID || '=' || guid, ' ') from (select ROWID, guid from message order by ROWID);"),
        "42=M1 43=M2 44=M3");
    EXPECT_EQ(sqlite(db(), "select seq from sqlite_sequence where name = 'message';"), "44");
    EXPECT_EQ(sqlite(db(), "select count(*) from chat_message_join j join message m on m.ROWID = j.message_id;"), "3");
    EXPECT_EQ(sqlite(db(), "select count(*) from message where cache_has_attachments = 1;"),
        sqlite(db(), "select count(distinct message_id) from message_attachment_join;"));
}

// Twins within one run of a first backup, found without the logic_hash index: another guid with
// the same content, and the same guid with other content.
TEST_F(PhoneBackup, TwinsByContentOrByGuidInOneRunAreOneRow)
{
    QList<_MsgMessage*> messages = model.messages();
    _MsgMessage sameContent = *messages[0];
    sameContent.guid = QStringLiteral("M1-twin");
    _MsgMessage sameGuid = *messages[1];
    sameGuid.text = QStringLiteral("edited later");
    messages << &sameContent << &sameGuid;

    ASSERT_EQ(backup(messages).result, jobrun::Accepted);
    EXPECT_EQ(counts(), "2 3 3 5 5 3");
    EXPECT_EQ(sqlite(db(), "select guid from message order by guid;"), "M1\nM2\nM3");
}

// A group chat's last sender is the sender of its newest message, whatever order they came in.
TEST_F(PhoneBackup, AGroupRemembersTheSenderOfItsNewestMessage)
{
    QList<_MsgMessage*> messages = model.messages();
    const _MsgMessage* inGroup = nullptr;
    for (const _MsgMessage* message : messages)
        if (message->chat && message->chat->isGroup() && message->handle)
            inGroup = message;
    ASSERT_NE(inGroup, nullptr);
    const _MsgHandle* other = nullptr;
    for (const _MsgHandle* handle : inGroup->chat->handles)
        if (handle && handle->id != inGroup->handle->id)
            other = handle;
    ASSERT_NE(other, nullptr);
    _MsgMessage later = *inGroup;
    later.guid = QStringLiteral("G-later");
    later.text = QStringLiteral("the newest");
    later.date = inGroup->date + 3600;
    later.handle = const_cast<_MsgHandle*>(other);
    messages.prepend(&later);

    ASSERT_EQ(backup(messages).result, jobrun::Accepted);
    EXPECT_EQ(sqlite(db(), "select last_addressed_handle from chat where guid = '" + inGroup->chat->guid + "';"), other->id);
}

// A message given twice in one run is one row, with its attachments joined once.
TEST_F(PhoneBackup, AMessageGivenTwiceInOneRunIsOneRow)
{
    const jobrun::Outcome outcome = backup(model.messages() + model.messages());
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_EQ(outcome.boxes[0].text, successText(6));
    EXPECT_EQ(counts(), "2 3 3 5 5 3");
}

TEST_F(PhoneBackup, MissingAttachmentRowsComeBackWithTheSecondBackup)
{
    ASSERT_EQ(backup(model.messages()).result, jobrun::Accepted);
    sqlite(db(), "delete from message_attachment_join where message_id = (select ROWID from message where guid = 'M3');"
                 "delete from attachment where guid in ('A1', 'A2', 'A3');");
    ASSERT_EQ(sqlite(db(), "select count(*) from message_attachment_join;"), "2");

    ASSERT_EQ(backup(model.messages()).result, jobrun::Accepted);
    EXPECT_EQ(sqlite(db(), "select group_concat(a.guid) from (select a.guid from message m"
                           " join message_attachment_join j on j.message_id = m.ROWID"
                           " join attachment a on a.ROWID = j.attachment_id where m.guid = 'M3' order by 1) a;"),
        "A1,A2,A3");
    EXPECT_EQ(sqlite(db(), "select count(*) from message;"), "3");
}

TEST_F(PhoneBackup, AttachmentFilesLandBelowFileRelayAndNeverOutside)
{
    _MsgMessage* m1 = model.p()->messages[1];
    // The reader refuses these names (empty localPath); give them files to prove the writer
    // refuses them too. The rows are written all the same.
    const QString bait = QDir(testenv::freshDir("backup-bait")).absoluteFilePath("bait.txt");
    writeFile(bait, "bait");
    model.p()->attachments[4]->localPath = bait; // "~/../../../../etc/passwd"
    model.p()->attachments[5]->localPath = bait; // "/Library/../../../outside.txt"
    // A destination already there is never overwritten.
    writeFile(relay("var/mobile/Library/SMS/Attachments/cd/abcd.png"), "older");

    ASSERT_EQ(backup(model.messages()).result, jobrun::Accepted);
    EXPECT_EQ(fileBytes(relay("var/mobile/Library/SMS/Attachments/ab/IMG_1.jpeg")), "jpeg"); // "~/" -> var/mobile/
    EXPECT_EQ(fileBytes(relay("var/mobile/Library/SMS/Attachments/cd/abcd.png")), "older"); // ":?*\"<>|\t" dropped
    EXPECT_FALSE(QFileInfo::exists(local.absoluteFilePath("outside.txt")));
    EXPECT_FALSE(QFileInfo::exists(testenv::home() + "/outside.txt"));
    EXPECT_FALSE(QFileInfo::exists(local.absoluteFilePath("../outside.txt")));
    EXPECT_EQ(sqlite(db(), "select count(*) from message_attachment_join where message_id ="
                           " (select ROWID from message where guid = 'M1');"),
        "2");
    EXPECT_EQ(m1->attachments.size(), 2);
}

TEST(LocalAttachmentPath, PhoneNamesMapBelowFileRelay)
{
    const QDir relay(QStringLiteral("/x/file-relay"));
    const struct {
        const char* filename;
        const char* expected;
    } cases[] = {
        {"~/Library/SMS/Attachments/0a/10/IMG_0001.JPG", "/x/file-relay/var/mobile/Library/SMS/Attachments/0a/10/IMG_0001.JPG"},
        {"/var/mobile/x.jpg", "/x/file-relay/var/mobile/x.jpg"},
        {"a:b?c.jpg", "/x/file-relay/abc.jpg"},
        {"~/../../x.jpg", ""},
        {"//etc/passwd", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_localAttachmentPath(relay, QString::fromUtf8(c.filename)), QString::fromUtf8(c.expected)) << c.filename;
}

TEST_F(PhoneBackup, PlaceholderAndChatlessMessagesAddNothing)
{
    _MsgChat placeholder;
    placeholder.rowid = -2047483648;
    placeholder.guid = QStringLiteral("SMS;-;+4999");
    _MsgMessage salvaged;
    salvaged.guid = QStringLiteral("R1");
    salvaged.chat = &placeholder;
    _MsgMessage chatless;
    chatless.guid = QStringLiteral("R2");

    const jobrun::Outcome outcome = backup({&salvaged, &chatless});
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_EQ(outcome.boxes[0].text, successText(2));
    EXPECT_EQ(counts(), "0 0 0 0 0 0");
}

TEST_F(PhoneBackup, CancelMidwayLeavesTheDatabaseAsItWas)
{
    ASSERT_EQ(backup({model.p()->messages[1]}).result, jobrun::Accepted);
    const QString before = counts();
    const QString rows = sqlite(db(), "select * from message; select * from chat; select * from handle;");

    const jobrun::Outcome outcome = backupCancelledAfterM2();
    EXPECT_EQ(outcome.result, jobrun::Rejected);
    EXPECT_TRUE(outcome.boxes.isEmpty());
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(sqlite(db(), "select * from message; select * from chat; select * from handle;"), rows);
}

// A cancel during a first backup, with its indexes dropped for the load: the rollback brings
// them back and leaves no row.
TEST_F(PhoneBackup, CancelDuringAFirstBackupLeavesANewDatabase)
{
    const jobrun::Outcome outcome = backupCancelledAfterM2();
    EXPECT_EQ(outcome.result, jobrun::Rejected);
    EXPECT_EQ(counts(), "0 0 0 0 0 0");
    EXPECT_EQ(indexesOf(db()), newDatabaseIndexes());
}

TEST(LocalBackup, EmptyListCreatesTheDatabaseAndReportsZero)
{
    const QDir local = testenv::freshDir(QStringLiteral("backup-empty"));
    const jobrun::Outcome outcome = jobrun::run([&](jobrun::RecordingJobReport& form) {
        return std::make_unique<BackupSMSThread>(QList<_MsgMessage*>(), local, _CountryInfo(), form);
    });
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_EQ(outcome.boxes[0].text, successText(0));
    EXPECT_EQ(sqlite(smsDbPath(local), "select count(*) from message;"), "0");
}

TEST(LocalBackup, AnUncreatableDatabaseIsReportedAsAnError)
{
    const QDir parent = testenv::freshDir(QStringLiteral("backup-blocked"));
    QFile blocker(parent.absoluteFilePath("db"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder must go
    blocker.close();
    _MsgMessage message;
    const jobrun::Outcome outcome = jobrun::run([&](jobrun::RecordingJobReport& form) {
        return std::make_unique<BackupSMSThread>(QList<_MsgMessage*>{&message}, QDir(parent.absoluteFilePath("db")),
            _CountryInfo(), form);
    });
    EXPECT_EQ(outcome.result, jobrun::Rejected);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes[0].icon, jobrun::Critical);
}
