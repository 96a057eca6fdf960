// The text and CSV exports: both files of one small model against golden files (fixed zone and
// locale), the CSV field quoting, empty exports, and open and write failures that must never
// pass for success.
#include "ExportMessagesCsv.h"
#include "ExportMessagesTxt.h"
#include "MsgData.h"

#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {
// 7 March 2013, 15:05:09 in Berlin, and 2 November 2013, 08:04:03 (winter time).
const int kMarch7 = 384357909;
const int kNovember2 = 405068643;

// The model of the goldens: a group chat, a one-to-one chat whose contact name holds a comma,
// one whose handle has no contact name, a named chat without handles, and messages without a
// chat. Every record belongs to `data`.
struct ExportModel {
    MsgData data;
    QList<_MsgMessage*> messages; // in export order

    _MsgHandle* handle(qint64 rowid, const QString& id, const QString& contact = QString())
    {
        auto* h = new _MsgHandle;
        h->rowid = rowid;
        h->id = id;
        h->contactName = contact;
        data.p()->handles.insert(rowid, h);
        return h;
    }
    _MsgChat* chat(qint64 rowid, const QString& identifier, const QList<_MsgHandle*>& handles)
    {
        auto* c = new _MsgChat;
        c->rowid = rowid;
        c->chat_identifier = identifier;
        for (_MsgHandle* h : handles)
            c->handles.insert(QString::number(h->rowid), h);
        data.p()->chats.insert(rowid, c);
        return c;
    }
    _MsgMessage* message(qint64 rowid, _MsgChat* chat, int fromMe, int date, const QString& text)
    {
        auto* m = new _MsgMessage;
        m->rowid = rowid;
        m->chat = chat;
        m->is_from_me = fromMe;
        m->date = date;
        m->text = text;
        if (chat)
            chat->messages.insert(QString::number(rowid), m);
        data.p()->messages.insert(rowid, m);
        messages.append(m);
        return m;
    }

    ExportModel()
    {
        _MsgHandle* ann = handle(11, "+4930111", "Ann");
        _MsgHandle* bob = handle(12, "+4930222");
        _MsgChat* group = chat(1, "chat8801", {bob, ann});
        _MsgChat* carl = chat(2, "+4930333", {handle(13, "+4930333", "Carl, Jr.")});
        _MsgChat* dora = chat(3, "dora@example.com", {handle(14, "dora@example.com")});
        _MsgChat* empty = chat(4, "+4930555", {});
        empty->display_name = "Empty room";

        message(101, group, 0, kMarch7, "Hello, all")->handle = ann;
        message(102, group, 1, kMarch7 + 60, "She said \"hi\"");
        message(103, carl, 0, kMarch7 + 3600, "line one\nline two");
        message(104, carl, 2, kMarch7 + 3601, "cr\ralone"); // any non-zero is_from_me is sent
        _MsgMessage* picture = message(105, dora, 0, kMarch7 + 7200, QStringLiteral("Look \U0001F600\uFFFC"));
        auto* jpeg = new _MsgAttachment;
        jpeg->rowid = 201;
        jpeg->mime_type = "image/jpeg";
        data.p()->attachments.insert(201, jpeg);
        picture->attachments.insert("201", jpeg);
        message(106, nullptr, 0, kMarch7 + 7201, "plain");
        message(107, nullptr, 1, kMarch7 + 7202, QString());
        _MsgMessage* named = message(108, group, 0, kMarch7, QString());
        named->item_type = 2;
        named->handle = ann;
        named->group_title = "Trip, \"2013\"";
        message(109, empty, 0, kNovember2, "x");
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// An earlier export of the user at the path.
void writeEarlier(const QString& path, const QByteArray& bytes)
{
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(bytes);
}

void exportAll(AbsFormatExport<_MsgMessage>& writer, const QList<_MsgMessage*>& messages)
{
    writer.init();
    for (_MsgMessage* m : messages)
        writer.write(*m);
    writer.uninit();
}

using WriterFactory = std::function<std::unique_ptr<AbsFormatExport<_MsgMessage>>(const QString&)>;
const struct {
    const char* name;
    WriterFactory make;
    const char* golden;
    QByteArray empty; // the file of an export without messages
} kWriters[] = {
    {"csv", [](const QString& p) { return std::make_unique<ExportMessagesCsv>(p); }, "messages.csv",
     "date,send,person,number,content\n"},
    {"txt", [](const QString& p) { return std::make_unique<ExportMessagesTxt>(p); }, "messages.txt", ""},
};
}

TEST(CsvFormat, QuotesOnlyWhatNeedsIt)
{
    const struct {
        QString field;
        QString expected;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"one\ntwo", "\"one\ntwo\""},
        {"one\r\ntwo", "\"one\r\ntwo\""},
        // A bare carriage return ends a record for CSV readers: quoted as well.
        {"cr\ralone", "\"cr\ralone\""},
        {"tab\tand ;semicolon' ", "tab\tand ;semicolon' "},
        {QStringLiteral("caf\u00E9 \U0001F600"), QStringLiteral("caf\u00E9 \U0001F600")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_csvFormat(c.field), c.expected) << c.field.toStdString();
}

TEST(TextCsvExport, MatchesGoldenFiles)
{
    const ExportModel model;
    const QString dir = testenv::freshDir("golden");
    for (const auto& w : kWriters) {
        const QString path = dir + "/out." + w.name;
        auto writer = w.make(path);
        exportAll(*writer, model.messages);
        EXPECT_EQ(readAll(path), readAll(QStringLiteral(LARK_EXPORT_FIXTURES "/") + w.golden)) << w.name;
    }
}

TEST(TextCsvExport, EmptyExportEmptiesAnExistingFileAndWritesOnlyTheHeader)
{
    const QString dir = testenv::freshDir("empty");
    for (const auto& w : kWriters) {
        const QString path = dir + "/out." + w.name;
        const QByteArray earlier = "an earlier, longer export that must not survive\n";
        writeEarlier(path, earlier);

        auto writer = w.make(path);
        EXPECT_EQ(readAll(path), earlier) << w.name << ": the constructor opens nothing";
        writer->init();
        writer->uninit();
        EXPECT_EQ(readAll(path), w.empty) << w.name;
    }
}

// Until uninit() the path keeps what was there: a writer given up half-way (the job's failure or
// cancel) leaves the earlier file byte for byte and nothing beside it. A link at the path stays a
// link; the file it leads to is the one replaced.
TEST(TextCsvExport, AnEarlierFileStaysUntilTheExportIsComplete)
{
    const ExportModel model;
    for (const auto& w : kWriters) {
        const QString dir = testenv::freshDir(QStringLiteral("kept-") + w.name);
        const QString path = dir + "/out." + w.name;
        const QByteArray earlier = "an earlier export\n";
        writeEarlier(path, earlier);
        {
            auto writer = w.make(path);
            writer->init();
            for (_MsgMessage* m : model.messages)
                writer->write(*m);
        }
        EXPECT_EQ(readAll(path), earlier) << w.name;
        EXPECT_EQ(testenv::entries(dir), QStringList({QStringLiteral("out.") + w.name})) << w.name;

        const QString link = dir + "/link." + w.name;
        ASSERT_TRUE(QFile::link(path, link));
        exportAll(*w.make(link), model.messages);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), path) << w.name;
        EXPECT_EQ(readAll(path), readAll(QStringLiteral(LARK_EXPORT_FIXTURES "/") + w.golden)) << w.name;
    }
}

TEST(TextCsvExport, OpenAndWriteFailuresThrowTheFileError)
{
    const ExportModel model;
    const QString missing = testenv::freshDir("fail") + "/no such folder/out";
    for (const auto& w : kWriters) {
        auto unopenable = w.make(missing);
        try {
            unopenable->init();
            ADD_FAILURE() << w.name << ": init into a missing folder succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No such file or directory") << w.name;
        }
        EXPECT_FALSE(QFile::exists(missing));

        // A full disk. A short export fails when it is closed; a long one while it is written
        // (once the stream's buffer goes out), not only after the last message.
        auto shortExport = w.make("/dev/full");
        try {
            exportAll(*shortExport, model.messages);
            ADD_FAILURE() << w.name << ": an export to a full disk succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No space left on device") << w.name;
        }
        auto longExport = w.make("/dev/full");
        longExport->init();
        int written = 0;
        try {
            for (; written < 100000; ++written)
                longExport->write(*model.messages.first());
            ADD_FAILURE() << w.name << ": 100000 writes to a full disk succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No space left on device") << w.name;
            EXPECT_LT(written, 2000) << w.name;
        }
    }
}
