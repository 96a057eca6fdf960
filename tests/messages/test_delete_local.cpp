// Deleting messages from a local database through the job. The database is written by the
// local database writer and read back by the reader, as the main window holds it; SQLite's
// update hook, which runs in the job's thread, cancels at exact points.
#include "DeleteMessagesThread.h"
#include "ExportMessagesDb.h"
#include "IOS6MessageDb.h"
#include "JobRecording.h"
#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using namespace msgfixture;

namespace {
// Two chats: A with messages A1 and A2, B with B1.
void writeLocalDb(const QDir& folder)
{
    _MsgHandle ann, bob;
    ann.id = QStringLiteral("+4915112345678");
    bob.id = QStringLiteral("+4917012345678");
    _MsgChat a, b;
    a.guid = QStringLiteral("SMS;-;") + ann.id;
    a.chat_identifier = ann.id;
    a.handles.insert(QStringLiteral("1"), &ann);
    b.guid = QStringLiteral("SMS;-;") + bob.id;
    b.chat_identifier = bob.id;
    b.handles.insert(QStringLiteral("2"), &bob);
    _MsgMessage messages[3];
    const char* guids[] = {"A1", "A2", "B1"};
    _MsgChat* chats[] = {&a, &a, &b};
    _MsgHandle* handles[] = {&ann, &ann, &bob};
    ExportMessagesDb writer(folder, _CountryInfo());
    writer.init();
    for (int i = 0; i < 3; ++i) {
        messages[i].guid = QString::fromLatin1(guids[i]);
        messages[i].text = messages[i].guid;
        messages[i].date = 1000 + i;
        messages[i].chat = chats[i];
        messages[i].handle = handles[i];
        writer.write(messages[i]);
    }
    writer.uninit();
}

class Deletion : public ::testing::Test {
protected:
    QDir folder = testenv::freshDir(QStringLiteral("delete-local"));
    std::unique_ptr<IOS6MessageDb> db;
    MsgData model;
    QString before;

    void SetUp() override
    {
        writeLocalDb(folder);
        db = std::make_unique<IOS6MessageDb>(folder, _CountryInfo(), true);
        db->messages(model, 0);
        before = state();
    }
    _MsgMessage* byGuid(const char* guid)
    {
        for (_MsgMessage* m : model.messages())
            if (m->guid == QLatin1String(guid))
                return m;
        return nullptr;
    }
    QString state() const
    {
        return sqlite(smsDbPath(folder), "select guid from message order by guid; select guid from chat order by guid;"
                                         " select count(*) from chat_message_join;");
    }
    jobrun::Outcome remove(const QList<_MsgMessage*>& messages)
    {
        return jobrun::run([&](jobrun::RecordingJobReport& form) {
            current = &form;
            return std::make_unique<DeleteMessagesThread>(*db, messages, form);
        });
    }
    // Cancels once the job has deleted this many message rows.
    void cancelAfterDeletedMessages(int n)
    {
        cancelAt = n;
        db->openCheck();
        sqlite3_update_hook(db->handle, &Deletion::onUpdate, this);
    }

private:
    static void onUpdate(void* self, int op, const char*, const char* table, sqlite3_int64)
    {
        auto* test = static_cast<Deletion*>(self);
        if (op == SQLITE_DELETE && qstrcmp(table, "message") == 0 && ++test->deleted == test->cancelAt)
            jobrun::cancelNow(*test->current);
    }
    jobrun::RecordingJobReport* current = nullptr;
    int cancelAt = 0;
    int deleted = 0;
};
}

TEST_F(Deletion, ASubsetGoesAndTheLastMessageOfAChatTakesTheChat)
{
    const jobrun::Outcome outcome = remove({byGuid("A1"), byGuid("B1")});
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes[0].text, "Successfully Deleted 2 SMS.");
    db->close();
    EXPECT_EQ(state(), "A2\nSMS;-;+4915112345678\n1");
}

TEST_F(Deletion, EmptyListCommitsNothingAndReportsZero)
{
    const jobrun::Outcome outcome = remove({});
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_EQ(outcome.boxes[0].text, "Successfully Deleted 0 SMS.");
    db->close();
    EXPECT_EQ(state(), before);
}

TEST_F(Deletion, CancelMidwayRollsEverythingBack)
{
    cancelAfterDeletedMessages(1);
    const jobrun::Outcome outcome = remove({byGuid("A1"), byGuid("A2"), byGuid("B1")});
    EXPECT_EQ(outcome.result, jobrun::Rejected);
    EXPECT_TRUE(outcome.boxes.isEmpty());
    EXPECT_FALSE(db->editing);
    db->close();
    EXPECT_EQ(state(), before);
}

// The cancel is confirmed while the last message is being deleted: the caller sees Rejected and
// keeps the messages in its view, so the file must keep them too.
TEST_F(Deletion, CancelAfterTheLastMessageRollsBackToo)
{
    cancelAfterDeletedMessages(2);
    const jobrun::Outcome outcome = remove({byGuid("A1"), byGuid("B1")});
    EXPECT_EQ(outcome.result, jobrun::Rejected);
    EXPECT_TRUE(outcome.boxes.isEmpty());
    db->close();
    EXPECT_EQ(state(), before);
}
