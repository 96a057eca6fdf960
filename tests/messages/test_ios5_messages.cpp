// Reading the messages of an iOS 5 message database: dates and directions of SMS and iMessage
// rows, chats and senders, iMessage attachments found in madrid_attachmentInfo, MMS parts as
// text, as files and as further messages, hostile part names that must never write outside the
// cache folder's mirror, and a second read that must change nothing.
#include "IOS5MessageDb.h"

#include "MsgDbFixture.h"
#include "MsgHashOrder.h"
#include "MsgIdentifiers.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QStringList>

using namespace msgfixture;

namespace {
const QChar kFFFC(0xFFFC);

QString md5Uuid(const QString& text)
{
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
    return QStringLiteral("%1-%2-%3-%4-%5").arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20));
}

QStringList sortedKeys(const QHash<QString, _MsgAttachment*>& hash)
{
    QStringList keys = hash.keys();
    keys.sort();
    return keys;
}

// Every file below the folder, relative to it, sorted.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What a second read could disturb, as one text (SMS guids are new per model, so they stay out).
QString snapshot(const MsgData& model)
{
    QStringList lines;
    for (const _MsgMessage* message : model.messages()) {
        QStringList attachments;
        for (const _MsgAttachment* attachment : message->sortedAttachments())
            attachments << QStringLiteral("%1=%2").arg(attachment->rowid).arg(attachment->localPath);
        lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                     .arg(message->rowid)
                     .arg(message->text)
                     .arg(message->chat ? message->chat->rowid : 0)
                     .arg(message->handle ? message->handle->rowid : 0)
                     .arg(QString::fromLatin1(message->attributedBody.toHex()))
                     .arg(attachments.join(','))
                     .arg(message->chat ? message->chat->messages.size() : 0);
    }
    lines << QStringLiteral("attachments %1").arg(model.p()->attachments.size());
    return lines.join('\n');
}

class IOS5Messages : public ::testing::Test {
protected:
    QDir dir = phoneFolder(QStringLiteral("ios5-messages"), fixtureSql("ios5.sql"));
    IOS5MessageDb db{dir, germany()};
    MsgData model;

    __MsgData& m() { return *model.p(); }
    QString relay(const QString& relative) const { return db.fileRelayDir.absoluteFilePath(relative); }
};
}

TEST_F(IOS5Messages, SmsRowsTakeDatesDirectionsChatsAndSenders)
{
    db.messages(model, 0);
    ASSERT_EQ(m().messages.size(), 15); // 13 rows and two further-part messages

    const _MsgMessage* in = m().messages[1];
    EXPECT_EQ(in->date, 1000);
    EXPECT_EQ(in->date_read, 1000);
    EXPECT_EQ(in->date_delivered, 1000);
    EXPECT_EQ(in->is_from_me, 0);
    EXPECT_EQ(in->service, "SMS");
    EXPECT_EQ(in->account, "e:");
    EXPECT_EQ(in->service_center, "+491770610000");
    EXPECT_EQ(in->subject, "subj");
    EXPECT_EQ(in->country, "de");
    EXPECT_EQ(in->sourceRowId, 1);
    EXPECT_EQ(in->handle_id, 0);
    EXPECT_EQ(in->version, 10);
    EXPECT_EQ(in->is_finished + in->is_prepared + in->is_read + in->is_sent + in->was_data_detected, 5);
    EXPECT_EQ(in->is_delivered + in->is_emote + in->cache_has_attachments, 0);
    EXPECT_EQ(in->guid.size(), 36);
    EXPECT_EQ(in->chat, m().chats[1]);
    EXPECT_EQ(in->handle, m().handles[1]);
    EXPECT_TRUE(in->attributedBody.isEmpty());

    const _MsgMessage* out = m().messages[2];
    EXPECT_EQ(out->date, 0); // 978307200 Unix seconds is Date21 0
    EXPECT_EQ(out->date_read, 0);
    EXPECT_EQ(out->date_delivered, 0);
    EXPECT_EQ(out->is_from_me, 1);
    EXPECT_EQ(out->handle, m().handles[1]); // a chat's only handle, either direction

    // In the group: the member under the formatted address; none for a stranger or the owner.
    EXPECT_EQ(m().messages[3]->handle, m().handles[2]);
    EXPECT_EQ(m().messages[4]->handle, nullptr);
    EXPECT_EQ(m().messages[6]->handle, nullptr);
    EXPECT_EQ(m().messages[4]->chat, m().chats[2]);
    EXPECT_EQ(m().messages[5]->handle, nullptr); // a group without members

    // A group_id without a chat: in the model, in no chat, and no chat is made for it.
    const _MsgMessage* lost = m().messages[7];
    EXPECT_EQ(lost->chat, nullptr);
    EXPECT_EQ(lost->handle, nullptr);
    EXPECT_FALSE(m().chats.contains(77));
    EXPECT_EQ(m().chats[2]->messages.keys().size(), 4); // 3, 4, 6 and the part copy of 3
    EXPECT_TRUE(m().chats[2]->messages.contains("3"));
}

// SMS rows store Unix seconds in 64 bits: a date the model's 32-bit Date21 cannot hold reads as
// 0, at both 64-bit limits too (where the subtraction itself would overflow), never as a wrapped
// other date; the last one that fits is kept.
TEST_F(IOS5Messages, SmsDatesOutsideTheModelsRangeReadAsZero)
{
    sqlite(dir.absoluteFilePath("file-relay/var/mobile/Library/SMS/sms.db"),
           "UPDATE message SET date = -9223372036854775808 WHERE ROWID = 1;"
           "UPDATE message SET date = 9223372036854775807 WHERE ROWID = 2;"
           "UPDATE message SET date = 978307200 + 2147483648 WHERE ROWID = 3;"
           "UPDATE message SET date = 978307200 + 2147483647 WHERE ROWID = 4;"
           "UPDATE message SET date = 978307200 - 2147483648 WHERE ROWID = 6;");
    db.messages(model, 0);
    EXPECT_EQ(m().messages[1]->date, 0);
    EXPECT_EQ(m().messages[2]->date, 0);
    EXPECT_EQ(m().messages[3]->date, 0);
    EXPECT_EQ(m().messages[3]->date_read, 0);
    EXPECT_EQ(m().messages[4]->date, 2147483647);
    EXPECT_EQ(m().messages[6]->date, -2147483647 - 1);
}

TEST_F(IOS5Messages, IMessageRowsFindTheirChatsByRoomOrFormattedHandle)
{
    db.messages(model, 0);
    const _MsgMessage* room = m().messages[10];
    EXPECT_EQ(room->guid, "G-10");
    EXPECT_EQ(room->service, "iMessage");
    EXPECT_EQ(room->account, "P:me@x.de");
    EXPECT_EQ(room->account_guid, "ACC-GUID");
    EXPECT_EQ(room->date, 300000000);
    EXPECT_EQ(room->date_read, 300000010);
    EXPECT_EQ(room->date_delivered, 0);
    EXPECT_EQ(room->is_from_me, 0);
    EXPECT_EQ(room->chat, m().chats[-1]);
    EXPECT_EQ(room->handle, m().handles[-6]); // "A@B.de" formatted

    const _MsgMessage* mine = m().messages[11];
    EXPECT_EQ(mine->is_from_me, 1);
    EXPECT_EQ(mine->error, 7);
    EXPECT_EQ(mine->chat, m().chats[-2]); // empty room: placed by "+491701234567"
    EXPECT_EQ(mine->handle, m().handles[-8]);

    // An iMessage to a number that only an SMS chat has goes into that chat.
    EXPECT_EQ(m().messages[12]->chat, m().chats[1]);
    EXPECT_EQ(m().messages[12]->handle, m().handles[1]);
    // In a room of two, an address that is no participant's gives no sender.
    EXPECT_EQ(m().messages[13]->chat, m().chats[-1]);
    EXPECT_EQ(m().messages[13]->handle, nullptr);
    EXPECT_EQ(m().messages[14]->chat, nullptr);
    EXPECT_TRUE(m().chats[-1]->messages.contains("10"));
}

TEST_F(IOS5Messages, IMessageAttachmentsComeFromTheGuidsOfTheAttachmentInfo)
{
    db.messages(model, 0);
    const _MsgMessage* one = m().messages[10];
    ASSERT_EQ(sortedKeys(one->attachments), QStringList({"AAAAAAAA-1111-2222-3333-444444444444"}));
    EXPECT_EQ(one->attributedBody, msgAttaAttributeBody("AAAAAAAA-1111-2222-3333-444444444444"));
    const _MsgAttachment* image = m().attachments[-1];
    EXPECT_EQ(one->attachments.value("AAAAAAAA-1111-2222-3333-444444444444"), image);
    EXPECT_EQ(image->filename, "~/Library/SMS/Attachments/aa/img.jpg");
    EXPECT_EQ(image->localPath, relay("var/mobile/Library/SMS/Attachments/aa/img.jpg"));
    EXPECT_EQ(image->created_date, 300000001);
    EXPECT_EQ(image->start_date, 300000002);
    EXPECT_EQ(image->uti, "public.jpeg");
    EXPECT_EQ(image->mime_type, "image/jpeg");
    EXPECT_EQ(image->is_outgoing, 0);

    // Two known GUIDs and one unknown: two attachments and the phone's own attributed body.
    const _MsgMessage* two = m().messages[11];
    EXPECT_EQ(sortedKeys(two->attachments),
              QStringList({"BBBBBBBB-1111-2222-3333-444444444444", "DDDDDDDD-1111-2222-3333-444444444444"}));
    EXPECT_EQ(two->attributedBody, QByteArray("\x0a\x0b\x0c"));
    EXPECT_EQ(m().attachments[-2]->localPath, ""); // "../.." in its file name
    EXPECT_EQ(m().attachments[-4]->localPath, relay("var/mobile/Library/SMS/Attachments/dd/clip1.mov"));
    EXPECT_EQ(m().attachments[-4]->is_outgoing, 1);

    // Read also for a message without chat; an empty file name gives no path.
    ASSERT_EQ(m().messages[14]->attachments.size(), 1);
    EXPECT_EQ(m().attachments[-3]->localPath, "");
    EXPECT_FALSE(m().attachments.contains(-5));
}

TEST_F(IOS5Messages, MmsPartsBecomeTextFilesAndFurtherMessages)
{
    db.messages(model, 0);
    // Message 3: text part joined, first image in the message, second image in a copy.
    const _MsgMessage* mms = m().messages[3];
    EXPECT_EQ(mms->text, QStringLiteral("group text\npart text") + kFFFC);
    const QString firstPath = "var/mobile/Library/SMS/Parts/02/03/3-1.jpeg";
    const QString firstGuid = md5Uuid(firstPath);
    ASSERT_EQ(sortedKeys(mms->attachments), QStringList({firstGuid}));
    EXPECT_EQ(mms->attributedBody, msgAttaAttributeBody(firstGuid));
    const _MsgAttachment* first = m().attachments[2];
    EXPECT_EQ(first->guid, firstGuid);
    EXPECT_EQ(first->filename, QStringLiteral("~/Library/SMS/Attachments/%1/%2/%3/image.jpeg")
                                   .arg(firstGuid.left(2).toLower(), firstGuid.mid(2, 2).toLower(), firstGuid));
    EXPECT_EQ(first->uti, "public.jpeg");
    EXPECT_EQ(first->mime_type, "image/jpeg");
    EXPECT_EQ(first->transfer_name, "image.jpeg");
    EXPECT_EQ(first->transfer_state, 5);
    EXPECT_EQ(first->is_outgoing, 0);
    EXPECT_EQ(first->start_date, 0);
    EXPECT_GT(first->created_date, 600000000); // the time of reading
    EXPECT_EQ(first->localPath, relay(firstPath));
    EXPECT_EQ(fileBytes(first->localPath), QByteArray("\xff\xd8\xff\x01", 4));

    const qint64 copyKey = -1647483648LL - 3;
    ASSERT_TRUE(m().messages.contains(copyKey));
    const _MsgMessage* copy = m().messages[copyKey];
    const _MsgAttachment* second = m().attachments[3];
    EXPECT_EQ(copy->rowid, copyKey);
    EXPECT_EQ(copy->text, QString(kFFFC));
    EXPECT_EQ(copy->guid, md5Uuid(second->guid + "(3)"));
    ASSERT_EQ(sortedKeys(copy->attachments), QStringList({second->guid}));
    EXPECT_EQ(copy->attributedBody, msgAttaAttributeBody(second->guid));
    EXPECT_EQ(copy->date, mms->date);
    EXPECT_EQ(copy->sourceRowId, 3);
    EXPECT_EQ(copy->handle, mms->handle);
    EXPECT_EQ(copy->chat, m().chats[2]);
    EXPECT_EQ(m().chats[2]->messages.value(QString::number(copyKey)), copy);
    EXPECT_EQ(second->uti, "public.PNG"); // "IMAGE/PNG" is an image all the same
    EXPECT_EQ(second->localPath, relay("var/mobile/Library/SMS/Parts/02/03/3-2.png"));
    // The SMIL part ("APPLICATION/smil") and the part without a type make nothing.
    EXPECT_FALSE(m().attachments.contains(4));
    EXPECT_FALSE(m().attachments.contains(5));

    // The path example: group 300, message 1234, part 2, "image.jpeg"; an empty message text
    // with a text part is the part's text alone.
    const _MsgMessage* example = m().messages[1234];
    EXPECT_EQ(example->text, QStringLiteral("only part") + kFFFC);
    EXPECT_EQ(m().attachments[7]->localPath, relay("var/mobile/Library/SMS/Parts/2c/02/1234-2.jpeg"));
    EXPECT_TRUE(QFile::exists(relay("var/mobile/Library/SMS/Parts/2c/02/1234-2.jpeg")));
    // A bare type word and a name without suffix; no data gives a record and no file.
    const _MsgAttachment* bare = m().attachments[8];
    EXPECT_EQ(bare->uti, "public.");
    EXPECT_EQ(bare->localPath, relay("var/mobile/Library/SMS/Parts/2c/02/1234-3."));
    EXPECT_FALSE(QFile::exists(bare->localPath));
    EXPECT_TRUE(m().messages.contains(-1647483648LL - 8));

    EXPECT_EQ(filesBelow(relay("var/mobile/Library/SMS/Parts")),
              QStringList({"02/03/3-1.jpeg", "02/03/3-2.png", "2c/02/1234-2.jpeg"}));
}

TEST_F(IOS5Messages, ASecondReadChangesNothingAndWritesNoPartAgain)
{
    db.messages(model, 0);
    const QString first = snapshot(model);
    const QString part = relay("var/mobile/Library/SMS/Parts/02/03/3-1.jpeg");
    ASSERT_TRUE(QFile::remove(part));
    db.messages(model, 0);
    EXPECT_EQ(snapshot(model), first);
    EXPECT_FALSE(QFile::exists(part)); // part files are written once per model

    // A new model reads everything again, the files too.
    MsgData again;
    db.messages(again, 0);
    EXPECT_EQ(snapshot(again), first);
    EXPECT_TRUE(QFile::exists(part));
}

TEST_F(IOS5Messages, OneChatAtATime)
{
    // An SMS group: its messages and parts only.
    db.messages(model, 2);
    EXPECT_EQ(QList<qint64>({-1647483651LL, 3, 4, 6}), [&] {
        QList<qint64> keys;
        for (const _MsgMessage* message : model.messages())
            keys << message->rowid;
        return keys;
    }());
    EXPECT_EQ(m().messages[3]->text, QStringLiteral("group text\npart text") + kFFFC);

    // An iMessage chat by its negative key: joined by room or handle, no MMS parts read.
    MsgData room;
    db.messages(room, -1);
    QList<qint64> keys;
    for (const _MsgMessage* message : room.messages())
        keys << message->rowid;
    EXPECT_EQ(keys, QList<qint64>({10, 13}));
    for (const _MsgAttachment* attachment : g_valuesByKey(room.p()->attachments))
        EXPECT_LT(attachment->rowid, 0); // iMessage attachments only
}

// content_loc comes from the sender's phone and names the part file, its suffix and the
// transfer name that later jobs turn into write destinations: it is reduced to one safe name.
TEST(IOS5MessageParts, HostilePartNamesStayInsideTheMirror)
{
    struct Case {
        const char* contentLoc;
        const char* name; // the transfer name and last component of the file name
        const char* file; // below Parts/01/01/
    };
    const Case cases[] = {
        {"../../x", "x", "1-1."},
        {"a/b", "b", "1-1."},
        {"\\", "part", "1-1."},
        {".", "part", "1-1."},
        {"..", "part", "1-1."},
        {"a/", "part", "1-1."},
        {"/etc/cron.d/evil.sh", "evil.sh", "1-1.sh"},
        {"..\\..\\win.ini", "win.ini", "1-1.ini"},
        {"x.../..", "part", "1-1."},
        {"pic.j/../../../../../../../../tmp/e", "e", "1-1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentLoc);
        QString loc = QString::fromLatin1(c.contentLoc);
        loc.replace("'", "''");
        const QDir dir = phoneFolder(QStringLiteral("ios5-hostile"),
                                     fixtureSql("ios5.sql") +
                                         "DELETE FROM msg_pieces;"
                                         "INSERT INTO msg_pieces (ROWID, message_id, data, part_id, content_type,"
                                         " content_loc) VALUES (1, 1, X'4142', 1, 'image/gif', '" +
                                         loc + "');");
        IOS5MessageDb db{dir, germany()};
        MsgData model;
        db.messages(model, 0);
        ASSERT_TRUE(model.p()->attachments.contains(1));
        const _MsgAttachment* part = model.p()->attachments[1];
        EXPECT_EQ(part->transfer_name, c.name);
        EXPECT_TRUE(part->filename.endsWith(QStringLiteral("/%1/%2").arg(part->guid, c.name))) << part->filename.toStdString();
        EXPECT_EQ(part->filename.count('/'), 7);
        EXPECT_EQ(part->localPath, db.fileRelayDir.absoluteFilePath(QStringLiteral("var/mobile/Library/SMS/Parts/01/01/") + c.file));
        // The one file written is the part, inside the mirror; the folder holds nothing else new.
        QStringList expected = {"file-relay/var/mobile/Library/SMS/Parts/01/01/" + QString::fromLatin1(c.file),
                                "file-relay/var/mobile/Library/SMS/sms.db"};
        expected.sort();
        EXPECT_EQ(filesBelow(dir.absolutePath()), expected);
    }
}

TEST(IOS5MessageParts, ThePartNameCannotCarryNul)
{
    const QDir dir = phoneFolder(QStringLiteral("ios5-nul"),
                                 fixtureSql("ios5.sql") +
                                     "DELETE FROM msg_pieces;"
                                     "INSERT INTO msg_pieces (ROWID, message_id, data, part_id, content_type, content_loc)"
                                     " VALUES (1, 1, X'4142', 1, 'image/gif', 'a/ev' || char(0) || 'il.gif');");
    IOS5MessageDb db{dir, germany()};
    MsgData model;
    db.messages(model, 0);
    ASSERT_TRUE(model.p()->attachments.contains(1));
    const _MsgAttachment* part = model.p()->attachments[1];
    EXPECT_FALSE(part->transfer_name.contains(QChar(0)));
    EXPECT_FALSE(part->filename.contains(QChar(0)));
    EXPECT_FALSE(part->localPath.isEmpty());
    EXPECT_TRUE(QFile::exists(part->localPath));
}
