// One conversation read by both message-database readers: fixtures/conversation_ios5.sql and
// fixtures/conversation_ios6.sql hold the same chats and messages, one in each phone schema, and
// every check below runs against both. A one-to-one SMS chat with an MMS photo, an SMS group
// whose members come with national numbers of two countries, a one-to-one iMessage chat with a
// photo, an iMessage group; sent and received. Only what both schemas can carry is compared:
// what one schema has alone (SMS guids, SMS read times, iMessage countries, flag columns) stays
// with the per-schema suites.
#include "MessageDbReader.h"

#include "MsgDbFixture.h"
#include "MsgOrder.h"
#include "QStringPrint.h"
#include "safe_sort.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

using namespace msgfixture;

namespace {
// The photos of the conversation: the iMessage photo lies in the phone's file tree in either
// schema; the MMS photo is a part in the iOS 5 database and a file in the iOS 6+ tree.
const char kTicketsPhotoHex[] = "FFD8FFE1000A4578";
const char kMmsPhotoHex[] = "FFD8FFE000104A46";
const char kTicketsPhotoPath[] = "var/mobile/Library/SMS/Attachments/4f/06/IMG_0001.JPG";
const char kMmsPhotoPath[] =
    "var/mobile/Library/SMS/Attachments/8f/07/8F076504-E63D-5D35-2AA4-7571B6ADFD7F/IMG_0002.jpg";

struct MirrorFile {
    const char* path; // below file-relay
    const char* hex;
};

struct Schema {
    const char* name;
    const char* fixture;
    int type;
    std::vector<MirrorFile> files; // the phone's files beside the database
};

void PrintTo(const Schema& schema, std::ostream* os)
{
    *os << schema.name;
}

const Schema kSchemas[] = {
    {"IOS5", "conversation_ios5.sql", 5, {{kTicketsPhotoPath, kTicketsPhotoHex}}},
    {"IOS6", "conversation_ios6.sql", 6,
     {{kTicketsPhotoPath, kTicketsPhotoHex}, {kMmsPhotoPath, kMmsPhotoHex}}},
};

// The conversation as both readers must give it, newest chat first. A chat: guid, identifier,
// room name, service, style, newest date (Date21), then its participants by id.
struct ExpectedChat {
    const char* chat;
    QStringList participants;
    QStringList messages; // in the list's order
};

const ExpectedChat kConversation[] = {
    {"iMessage;+;chat483920175564738291 chat483920175564738291 room= iMessage 43 350003100",
     {"+33612345678 iMessage", "dan@example.org iMessage"},
     {"in iMessage 350003000 from dan@example.org \"Who brings the cake?\" guid=IM-D1 read=350003010 delivered=0",
      "in iMessage 350003050 from +33612345678 \"Moi !\" guid=IM-D2 read=350003060 delivered=0",
      "out iMessage 350003100 from - \"Great, thanks\" guid=IM-D3 read=0 delivered=350003101"}},
    {"iMessage;-;+4917612345678 +4917612345678 room= iMessage 45 350002100",
     {"+4917612345678 iMessage"},
     {"out iMessage 350002000 from +4917612345678 \"Did you get the tickets?\" guid=IM-C1 read=350002030 "
      "delivered=350002002",
      "in iMessage 350002100 from +4917612345678 \"Here they are<FFFC>\" guid=IM-C2 read=350002150 delivered=0 "
      "attachments=4F6A1C2E-8B3D-4E5F-9A0B-1C2D3E4F5A6B"}},
    {"SMS;+;chat144753723611898180 chat144753723611898180 room=chat144753723611898180 SMS 43 350001100",
     {"+33612345678 SMS", "+4915112345678 SMS Ann Lee"},
     {"in SMS 350001000 from +33612345678 \"Bonjour à tous\" subject= center=+33609001390 country=fr",
      "in SMS 350001060 from +4915112345678 \"Hi Claire!\" subject= center=+491770610000 country=de",
      "out SMS 350001100 from - \"See you both\" subject= center= country=de"}},
    // The third message's clock ran behind: stored neighbours keep the stored order.
    {"SMS;-;+4915112345678 +4915112345678 room= SMS 45 350000160",
     {"+4915112345678 SMS Ann Lee"},
     {"in SMS 350000000 from +4915112345678 \"Are you coming tonight?\" subject= center=+491770610000 country=de",
      "out SMS 350000100 from +4915112345678 \"Yes, at eight.\" subject= center= country=de",
      "in SMS 350000070 from +4915112345678 \"Bring a torch.\" subject= center=+491770610000 country=de",
      "in SMS 350000160 from +4915112345678 \"The way in<FFFC>\" subject=Directions center=+491770610000 "
      "country=de attachments=8F076504-E63D-5D35-2AA4-7571B6ADFD7F"}},
};

// An attachment: guid, file name on the phone, MIME type, UTI, transfer state, direction.
const char* const kAttachments[] = {
    "4F6A1C2E-8B3D-4E5F-9A0B-1C2D3E4F5A6B ~/Library/SMS/Attachments/4f/06/IMG_0001.JPG image/jpeg public.jpeg 5 in",
    "8F076504-E63D-5D35-2AA4-7571B6ADFD7F "
    "~/Library/SMS/Attachments/8f/07/8F076504-E63D-5D35-2AA4-7571B6ADFD7F/IMG_0002.jpg image/jpeg public.jpeg 5 in",
};

QList<_MsgChat*> chatsNewestFirst(const MsgData& model)
{
    QList<_MsgChat*> chats = model.chats();
    g_safeSort(chats.begin(), chats.end(), compareMsgChatLastDesc);
    return chats;
}

QList<_MsgMessage*> messagesInOrder(const _MsgChat& chat)
{
    QList<_MsgMessage*> messages = chat.messages.values();
    g_safeSort(messages.begin(), messages.end(), compareMsgMessageAsc);
    return messages;
}

QString describeChat(const _MsgChat& chat)
{
    return QStringLiteral("%1 %2 room=%3 %4 %5 %6")
        .arg(chat.guid, chat.chat_identifier, chat.room_name, chat.service_name)
        .arg(chat.style)
        .arg(chat.lastDate);
}

QStringList describeParticipants(const _MsgChat& chat)
{
    QStringList lines;
    for (const _MsgHandle* handle : chat.handles)
        lines << QStringLiteral("%1 %2 %3").arg(handle->id, handle->service, handle->contactName).trimmed();
    lines.sort();
    return lines;
}

// The facts of a message that both schemas carry. The iOS 5 schema gives an SMS neither a guid
// nor read and delivery times, and an iMessage no country: those stay out.
QString describeMessage(const _MsgMessage& message)
{
    QString text = message.text;
    text.replace(QChar(0xFFFC), QStringLiteral("<FFFC>"));
    QString line = QStringLiteral("%1 %2 %3 from %4 \"%5\"")
                       .arg(message.is_from_me ? QStringLiteral("out") : QStringLiteral("in"), message.service)
                       .arg(message.date)
                       .arg(message.handle ? message.handle->id : QStringLiteral("-"), text);
    if (message.service == QLatin1String("SMS"))
        line += QStringLiteral(" subject=%1 center=%2 country=%3")
                    .arg(message.subject, message.service_center, message.country);
    else
        line += QStringLiteral(" guid=%1 read=%2 delivered=%3")
                    .arg(message.guid)
                    .arg(message.date_read)
                    .arg(message.date_delivered);
    QStringList guids;
    for (const _MsgAttachment* attachment : message.attachments)
        guids << attachment->guid;
    guids.sort();
    if (!guids.isEmpty())
        line += QStringLiteral(" attachments=") + guids.join(QLatin1Char(','));
    return line;
}

QString describeAttachment(const _MsgAttachment& attachment)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(attachment.guid, attachment.filename, attachment.mime_type, attachment.uti)
        .arg(attachment.transfer_state)
        .arg(attachment.is_outgoing ? QStringLiteral("out") : QStringLiteral("in"));
}

// The whole conversation with every chat and message checked against kConversation.
void expectConversation(const MsgData& model)
{
    const QList<_MsgChat*> chats = chatsNewestFirst(model);
    ASSERT_EQ(chats.size(), int(std::size(kConversation)));
    for (int i = 0; i < chats.size(); ++i) {
        const ExpectedChat& expected = kConversation[i];
        SCOPED_TRACE(expected.chat);
        EXPECT_EQ(describeChat(*chats[i]), expected.chat);
        EXPECT_EQ(describeParticipants(*chats[i]), expected.participants);
        const QList<_MsgMessage*> messages = messagesInOrder(*chats[i]);
        ASSERT_EQ(messages.size(), expected.messages.size());
        for (int j = 0; j < messages.size(); ++j) {
            EXPECT_EQ(describeMessage(*messages[j]), expected.messages[j]);
            EXPECT_EQ(messages[j]->chat, chats[i]);
            // The sender is the chat's own participant record, not a look-alike.
            if (messages[j]->handle) {
                EXPECT_TRUE(chats[i]->handles.values().contains(messages[j]->handle)) << j;
            }
        }
    }
}

class OneConversation : public ::testing::TestWithParam<Schema> {
protected:
    QDir dir = phoneFolder(QStringLiteral("suite-%1").arg(QString::fromLatin1(GetParam().name)),
                           fixtureSql(QString::fromLatin1(GetParam().fixture)));
    // The reader that the program chooses for the file.
    std::unique_ptr<AbsIOSMessageDb> db = g_messageDbReader(dir, germany(), false);
    MsgData model;

    void SetUp() override
    {
        addAddressBook(dir);
        for (const MirrorFile& file : GetParam().files) {
            const QString path = relay(QString::fromLatin1(file.path));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            const QByteArray bytes = QByteArray::fromHex(file.hex);
            ASSERT_EQ(out.write(bytes), bytes.size());
        }
    }
    QString relay(const QString& relative) const
    {
        return dir.absoluteFilePath(QStringLiteral("file-relay/") + relative);
    }
};
}

TEST_P(OneConversation, TheFileIsReadInItsOwnSchema)
{
    EXPECT_EQ(AbsIOSMessageDb::checkDbType(smsDbPath(dir)), GetParam().type);
    EXPECT_EQ(db->type(), GetParam().type);
}

TEST_P(OneConversation, ChatsComeNewestFirstWithTheirParticipants)
{
    db->chats(model);
    const QList<_MsgChat*> chats = chatsNewestFirst(model);
    ASSERT_EQ(chats.size(), int(std::size(kConversation)));
    for (int i = 0; i < chats.size(); ++i) {
        EXPECT_EQ(describeChat(*chats[i]), kConversation[i].chat);
        EXPECT_EQ(describeParticipants(*chats[i]), kConversation[i].participants);
        EXPECT_TRUE(chats[i]->messages.isEmpty());
    }
}

TEST_P(OneConversation, MessagesComeInOrderWithTheirSendersTextsAndDates)
{
    db->messages(model, 0);
    expectConversation(model);
    int expected = 0;
    for (const ExpectedChat& chat : kConversation)
        expected += chat.messages.size();
    EXPECT_EQ(model.p()->messages.size(), expected); // none outside a chat
}

TEST_P(OneConversation, AttachmentsNameTheSameFilesWithTheSameContents)
{
    db->messages(model, 0);
    QStringList lines;
    QHash<QString, QByteArray> contents;
    for (const _MsgAttachment* attachment : model.p()->attachments) {
        lines << describeAttachment(*attachment);
        contents.insert(attachment->guid, fileBytes(attachment->localPath));
        EXPECT_TRUE(attachment->localPath.startsWith(relay(QString()))) << attachment->localPath.toStdString();
    }
    lines.sort();
    EXPECT_EQ(lines, QStringList(std::begin(kAttachments), std::end(kAttachments)));
    EXPECT_EQ(contents.value("4F6A1C2E-8B3D-4E5F-9A0B-1C2D3E4F5A6B"), QByteArray::fromHex(kTicketsPhotoHex));
    EXPECT_EQ(contents.value("8F076504-E63D-5D35-2AA4-7571B6ADFD7F"), QByteArray::fromHex(kMmsPhotoHex));
}

TEST_P(OneConversation, ReadingChatByChatGivesTheSameConversationAndAFullReadAddsNothing)
{
    db->chats(model);
    for (const _MsgChat* chat : model.chats())
        db->messages(model, chat->rowid);
    expectConversation(model);

    const auto messages = model.p()->messages.size();
    const auto attachments = model.p()->attachments.size();
    db->messages(model, 0);
    EXPECT_EQ(model.p()->messages.size(), messages);
    EXPECT_EQ(model.p()->attachments.size(), attachments);
    expectConversation(model);
}

INSTANTIATE_TEST_SUITE_P(Schemas, OneConversation, ::testing::ValuesIn(kSchemas),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixtures themselves, read by the sqlite3 command without either reader: the same messages
// at the same times (iOS 5 SMS in Unix seconds, its iMessages and iOS 6+ in seconds and
// nanoseconds since 2001), in the same directions and services, stored in the same order.
TEST(ConversationFixtures, HoldTheSameMessages)
{
    const QDir ios5 = phoneFolder(QStringLiteral("suite-facts-ios5"), fixtureSql("conversation_ios5.sql"));
    const QDir ios6 = phoneFolder(QStringLiteral("suite-facts-ios6"), fixtureSql("conversation_ios6.sql"));
    const QString fromIos5 = sqlite(smsDbPath(ios5),
        "select case is_madrid when 0 then date - 978307200 else date end, "
        "case is_madrid when 0 then flags = 3 else madrid_date_delivered > 0 end, "
        "case is_madrid when 0 then 'SMS' else 'iMessage' end from message order by rowid;");
    const QString fromIos6 = sqlite(smsDbPath(ios6),
        "select date / 1000000000, is_from_me, service from message order by rowid;");
    EXPECT_EQ(fromIos5.count('\n'), 11);
    EXPECT_EQ(fromIos5, fromIos6);
}
