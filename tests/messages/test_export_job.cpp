// The export job as the main window runs it (reporting into a recording of its dialog), on a model built
// in code: every message exactly once and in its chat's file, whatever the chats' last dates,
// names and letter case; and a failed or cancelled export takes back only what it wrote.
#include "ExportSMSThread.h"
#include "JobRecording.h"
#include "MsgData.h"
#include "QStringPrint.h"
#include "TestEnv.h"
#include "safe_sort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Four chats (two of them one chat in different letter case, two sharing a last date, two whose
// cleaned names are equal) and two messages without a chat. Every text is "m" and the rowid.
class ChatsModel {
public:
    MsgData model;
    _MsgChat* ann; // "ann@example.com", last date 1000
    _MsgChat* annUpper; // "ANN@example.com": the same chat key, last date 500
    _MsgChat* group; // "chat111", two handles, last date 1000 like ann
    // Named "ann@example.com?", cleaned like ann's name; its last date 700 lies between the two
    // last dates of ann's key, which an order by each chat's own last date would split.
    _MsgChat* bob;

    ChatsModel()
    {
        ann = chat(1, "ann@example.com", 1000, {"ann@example.com"});
        annUpper = chat(2, "ANN@example.com", 500, {"ANN@example.com"});
        group = chat(3, "chat111", 1000, {"+4915100000002", "+4915100000003"});
        bob = chat(4, "bob@example.com", 700, {"bob@example.com"});
        bob->display_name = QStringLiteral("ann@example.com?");
        message(1, nullptr, 50);
        message(2, nullptr, 5000);
        message(10, ann, 100);
        message(11, ann, 900);
        message(12, ann, 1000);
        message(20, annUpper, 60);
        message(21, annUpper, 300);
        message(22, annUpper, 500);
        message(30, group, 150);
        message(31, group, 950);
        message(32, group, 1000);
        message(40, bob, 200);
        message(41, bob, 700);
    }

    // By date, the way the message list shows them: the chats are interleaved.
    QList<_MsgMessage*> byDate() const
    {
        QList<_MsgMessage*> list = model.messages();
        g_safeSort(list, [](const _MsgMessage* a, const _MsgMessage* b) { return a->date < b->date; });
        return list;
    }

private:
    _MsgChat* chat(qint64 rowid, const char* identifier, int lastDate, const QStringList& handleIds)
    {
        auto* c = new _MsgChat;
        c->rowid = rowid;
        c->chat_identifier = QString::fromUtf8(identifier);
        c->lastDate = lastDate;
        model.p()->chats.insert(rowid, c);
        for (const QString& id : handleIds) {
            auto* h = new _MsgHandle;
            h->rowid = model.p()->handles.size() + 1;
            h->id = id;
            model.p()->handles.insert(h->rowid, h);
            c->handles.insert(QString::number(h->rowid), h);
        }
        return c;
    }

    void message(qint64 rowid, _MsgChat* chat, int date)
    {
        auto* m = new _MsgMessage;
        m->rowid = rowid;
        m->text = QStringLiteral("m%1").arg(rowid);
        m->date = date;
        m->is_from_me = rowid % 2;
        m->chat = chat;
        if (chat)
            chat->messages.insert(QString::number(rowid), m);
        model.p()->messages.insert(rowid, m);
    }
};

QString outcomeText(int n)
{
    return QStringLiteral("Successfully exported %1 SMS.").arg(n);
}

jobrun::Outcome exportJob(
    const QList<_MsgMessage*>& messages, const QString& path, ExportSMSThread::FormatType format, bool ascending = true)
{
    return jobrun::run([&](jobrun::RecordingJobReport& form) {
        return std::make_unique<ExportSMSThread>(messages, path, format, ascending, form);
    });
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// 20,000 messages of one chat, dated after every message of the fixture: a chat long enough for
// a test to cancel while its file is written. They live as long as `owned`.
QList<_MsgMessage*> longChat(_MsgChat* chat, std::vector<std::unique_ptr<_MsgMessage>>& owned)
{
    QList<_MsgMessage*> messages;
    for (int i = 0; i < 20000; ++i) {
        owned.push_back(std::make_unique<_MsgMessage>());
        owned.back()->rowid = 1000 + i;
        owned.back()->date = 3000 + i;
        owned.back()->text = QStringLiteral("a long chat");
        owned.back()->chat = chat;
        messages.append(owned.back().get());
    }
    return messages;
}

// The rowids of the anchors "sms<rowid>" of each page of an HTML export, in page order.
std::map<QString, QList<int>> htmlAnchors(const QString& folder)
{
    static const QRegularExpression anchor(QStringLiteral("<a name=\"sms(\\d+)\"></a>"));
    std::map<QString, QList<int>> pages;
    for (const QString& name : QDir(folder).entryList({"*.html"}, QDir::Files | QDir::Hidden)) {
        QList<int>& rowids = pages[name];
        const QString page = QString::fromUtf8(fileBytes(QDir(folder).filePath(name)));
        for (auto match = anchor.globalMatch(page); match.hasNext();)
            rowids.append(match.next().captured(1).toInt());
    }
    return pages;
}

// The texts "m<rowid>" of a PDF, in page order (pdftotext, poppler-utils).
QList<int> pdfRowids(const QString& path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(pdftotext.waitForFinished(30000));
    QList<int> rowids;
    static const QRegularExpression text(QStringLiteral("^m(\\d+)$"), QRegularExpression::MultilineOption);
    for (auto match = text.globalMatch(QString::fromUtf8(pdftotext.readAllStandardOutput())); match.hasNext();)
        rowids.append(match.next().captured(1).toInt());
    return rowids;
}

// Leaves the application folder override at its default after each test.
class ExportJob : public ::testing::Test {
protected:
    ChatsModel chats;
    void TearDown() override { ExportSMSThread::setApplicationDirOverride(QString()); }
};
}

// ---- The per-chat order ----------------------------------------------------------------------

TEST_F(ExportJob, ChatsSharingALastDateAreAStrictOrderAndStayTogether)
{
    const _MsgMessage* ann = chats.model.p()->messages[10];
    const _MsgMessage* group = chats.model.p()->messages[30];
    const _MsgMessage* chatless = chats.model.p()->messages[1];
    // Equal last dates: the key decides, one way only.
    EXPECT_NE(compareMsgMessageChatDateAsc(ann, group), compareMsgMessageChatDateAsc(group, ann));
    EXPECT_EQ(compareMsgMessageChatDateDesc(ann, group), compareMsgMessageChatDateAsc(group, ann));
    EXPECT_FALSE(compareMsgMessageChatDateAsc(ann, ann));
    EXPECT_FALSE(compareMsgMessageChatDateDesc(ann, ann));
    // A chat with last date 0 and an empty identifier is still not "no chat".
    _MsgChat empty;
    _MsgMessage inEmpty;
    inEmpty.chat = &empty;
    EXPECT_NE(g_exportChatKey(inEmpty), g_exportChatKey(*chatless));
    EXPECT_NE(compareMsgMessageChatDateAsc(&inEmpty, chatless), compareMsgMessageChatDateAsc(chatless, &inEmpty));
    EXPECT_EQ(g_exportChatKey(*chats.model.p()->messages[20]), g_exportChatKey(*ann));

    for (bool ascending : {true, false}) {
        QList<_MsgMessage*> list = chats.byDate();
        g_sortForChatExport(list, ascending);
        QStringList runs; // one entry per run of equal keys
        for (const _MsgMessage* m : list) {
            if (runs.isEmpty() || runs.last() != g_exportChatKey(*m))
                runs.append(g_exportChatKey(*m));
        }
        EXPECT_EQ(runs.size(), 4) << runs.join(' ').toStdString();
        EXPECT_EQ(runs.removeDuplicates(), 0);
    }
}

// ---- Where every message lands -----------------------------------------------------------------

TEST_F(ExportJob, HtmlPutsEveryMessageOnceIntoItsChatsPage)
{
    const QString out = testenv::freshDir("export-html") + "/out";
    const jobrun::Outcome outcome = exportJob(chats.byDate(), out, ExportSMSThread::FormatHtml);
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes[0].text, outcomeText(13));
    // The case variants share the page of the first of them, whose name meets bob's earlier one
    // without letter case (one file on the Mac) and is numbered.
    const std::map<QString, QList<int>> expected = {
        {"unknown-chat.html", {1, 2}},
        {"ann@example.com.html", {40, 41}},
        {"ANN@example.com(1).html", {20, 10, 21, 22, 11, 12}},
        {"chat111.html", {30, 31, 32}},
    };
    EXPECT_EQ(htmlAnchors(out), expected);
}

TEST_F(ExportJob, DescendingPutsTheNewestChatFirstAndEachChatNewestFirst)
{
    const QString out = testenv::freshDir("export-desc") + "/out";
    ASSERT_EQ(exportJob(chats.byDate(), out, ExportSMSThread::FormatHtml, false).result, jobrun::Accepted);
    // ann's key now comes before bob's and takes the plain name, after its newest message's chat.
    const std::map<QString, QList<int>> expected = {
        {"chat111.html", {32, 31, 30}},
        {"ann@example.com.html", {12, 11, 22, 21, 10, 20}},
        {"ann@example.com(1).html", {41, 40}},
        {"unknown-chat.html", {2, 1}},
    };
    EXPECT_EQ(htmlAnchors(out), expected);
}

TEST_F(ExportJob, PdfWritesOneFilePerChatWithItsMessages)
{
    const QString out = testenv::freshDir("export-pdf") + "/out";
    const jobrun::Outcome outcome = exportJob(chats.byDate(), out, ExportSMSThread::FormatPdf);
    ASSERT_EQ(outcome.result, jobrun::Accepted);
    EXPECT_EQ(outcome.boxes[0].text, outcomeText(13));
    EXPECT_EQ(testenv::entries(out), QStringList({"ANN@example.com(1).pdf", "ann@example.com.pdf", "chat111.pdf", "unknown-chat.pdf"}));
    EXPECT_EQ(pdfRowids(out + "/unknown-chat.pdf"), QList<int>({1, 2}));
    EXPECT_EQ(pdfRowids(out + "/ann@example.com.pdf"), QList<int>({40, 41}));
    EXPECT_EQ(pdfRowids(out + "/ANN@example.com(1).pdf"), QList<int>({20, 10, 21, 22, 11, 12}));
    EXPECT_EQ(pdfRowids(out + "/chat111.pdf"), QList<int>({30, 31, 32}));
}

TEST_F(ExportJob, TextAndCsvKeepTheCallersOrderAndHoldEveryMessageOnce)
{
    const QString dir = testenv::freshDir("export-flat");
    const QList<_MsgMessage*> list = chats.byDate();
    QList<int> order;
    for (const _MsgMessage* m : list)
        order.append(int(m->rowid));

    ASSERT_EQ(exportJob(list, dir + "/all.csv", ExportSMSThread::FormatCsv).result, jobrun::Accepted);
    QStringList lines = QString::fromUtf8(fileBytes(dir + "/all.csv")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.takeFirst(), "date,send,person,number,content");
    QList<int> csvOrder;
    for (const QString& line : lines)
        csvOrder.append(line.section(',', -1).mid(1).toInt());
    EXPECT_EQ(csvOrder, order);

    ASSERT_EQ(exportJob(list, dir + "/all.txt", ExportSMSThread::FormatTxt).result, jobrun::Accepted);
    QList<int> txtOrder;
    static const QRegularExpression text(QStringLiteral("^m(\\d+)$"), QRegularExpression::MultilineOption);
    for (auto match = text.globalMatch(QString::fromUtf8(fileBytes(dir + "/all.txt"))); match.hasNext();)
        txtOrder.append(match.next().captured(1).toInt());
    EXPECT_EQ(txtOrder, order);
    EXPECT_EQ(testenv::entries(dir), QStringList({"all.csv", "all.txt"}));
}

TEST_F(ExportJob, ExportingAgainIntoTheSameFolderReplacesTheSameFiles)
{
    const QString out = testenv::freshDir("export-again") + "/out";
    ASSERT_EQ(exportJob(chats.byDate(), out, ExportSMSThread::FormatHtml).result, jobrun::Accepted);
    const QStringList first = testenv::entries(out);
    const std::map<QString, QList<int>> pages = htmlAnchors(out);
    ASSERT_EQ(exportJob(chats.byDate(), out, ExportSMSThread::FormatHtml).result, jobrun::Accepted);
    EXPECT_EQ(testenv::entries(out), first);
    EXPECT_EQ(htmlAnchors(out), pages);
}

TEST_F(ExportJob, AnEmptyListWritesNoFileAsTextOrCsvAndAnEmptyFolderAsPdfOrHtml)
{
    const QString dir = testenv::freshDir("export-empty");
    const struct {
        ExportSMSThread::FormatType format;
        const char* name;
        bool folder; // an empty folder is left, else nothing
    } cases[] = {
        {ExportSMSThread::FormatTxt, "empty.txt", false},
        {ExportSMSThread::FormatCsv, "empty.csv", false},
        {ExportSMSThread::FormatPdf, "empty-pdf", true},
        {ExportSMSThread::FormatHtml, "empty-html", true},
    };
    for (const auto& c : cases) {
        const QString path = dir + "/" + c.name;
        const jobrun::Outcome outcome = exportJob({}, path, c.format);
        ASSERT_EQ(outcome.result, jobrun::Accepted) << c.name;
        ASSERT_EQ(outcome.boxes.size(), 1);
        EXPECT_EQ(outcome.boxes[0].text, outcomeText(0));
        EXPECT_EQ(QFileInfo(path).isDir(), c.folder) << c.name;
        EXPECT_EQ(QFileInfo::exists(path), c.folder) << c.name;
        EXPECT_EQ(testenv::entries(path), QStringList()) << c.name;
    }
}

TEST_F(ExportJob, HtmlCopiesTheBubbleAndEmojiFilesOnceAndNeverOverAFileThere)
{
    const QString app = testenv::freshDir("export-app");
    QDir(app).mkpath("bubble/sub");
    QDir(app).mkpath("emoji");
    writeFile(app + "/bubble/bubble.css", "css");
    writeFile(app + "/bubble/left.svg", "svg");
    writeFile(app + "/bubble/.hidden", "hidden");
    writeFile(app + "/bubble/sub/deep.svg", "deep");
    writeFile(app + "/emoji/smile.svg", "smile");
    ExportSMSThread::setApplicationDirOverride(app);

    const QString out = testenv::freshDir("export-assets");
    QDir(out).mkpath("files");
    writeFile(out + "/files/left.svg", "mine");
    ASSERT_EQ(exportJob(chats.byDate(), out, ExportSMSThread::FormatHtml).result, jobrun::Accepted);
    EXPECT_EQ(testenv::entries(out + "/files"), QStringList({"bubble.css", "left.svg"}));
    EXPECT_EQ(fileBytes(out + "/files/bubble.css"), "css");
    EXPECT_EQ(fileBytes(out + "/files/left.svg"), "mine");
    EXPECT_EQ(testenv::entries(out + "/emoji"), QStringList({"smile.svg"}));
    EXPECT_EQ(htmlAnchors(out).size(), 4u);

    // Without the folders beside the program only an empty "files" folder comes.
    ExportSMSThread::setApplicationDirOverride(testenv::freshDir("export-bare-app"));
    const QString bare = testenv::freshDir("export-bare") + "/out";
    ASSERT_EQ(exportJob(chats.byDate(), bare, ExportSMSThread::FormatHtml).result, jobrun::Accepted);
    EXPECT_EQ(testenv::entries(bare + "/files"), QStringList());
    EXPECT_FALSE(QFileInfo::exists(bare + "/emoji"));
}

// ---- Failures and cancels --------------------------------------------------------------------

// The job is cancelled once its last, long chat has begun: everything below the base folder that
// it made (the output folder with two parents) goes, files of the earlier chats included.
TEST_F(ExportJob, ACancelIntoANewFolderLeavesNothing)
{
    _MsgChat* last = chats.bob;
    last->lastDate = 100000;
    std::vector<std::unique_ptr<_MsgMessage>> owned;
    const QList<_MsgMessage*> many = longChat(last, owned);
    const QString base = testenv::freshDir("export-cancel");
    const QString out = base + "/made/by/job";
    for (ExportSMSThread::FormatType format : {ExportSMSThread::FormatPdf, ExportSMSThread::FormatHtml}) {
        // bob's key is last now; the group's file before it is put in place as bob's chat begins.
        const QString beforeLast = out + (format == ExportSMSThread::FormatPdf ? "/chat111.pdf" : "/chat111.html");
        // Cancels as soon as that file is there; stopped before the form goes away.
        std::atomic<bool> done{false};
        std::thread watcher;
        const jobrun::Outcome outcome = jobrun::run(
            [&](jobrun::RecordingJobReport& form) {
                watcher = std::thread([&form, &done, beforeLast] {
                    while (!done && !QFileInfo::exists(beforeLast))
                        std::this_thread::yield();
                    if (!done)
                        jobrun::cancelNow(form);
                });
                return std::make_unique<ExportSMSThread>(chats.byDate() + many, out, format, true, form);
            },
            [&](const ExportSMSThread&) {
                done = true;
                watcher.join();
            });
        EXPECT_EQ(outcome.result, jobrun::Rejected);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.boxes.isEmpty());
        EXPECT_EQ(testenv::entries(base), QStringList());
    }
}

// An existing folder with files of its own, a FIFO where bob's page goes and a folder where the
// group's (last) page goes: the export fails there and takes back only what it wrote and made.
TEST_F(ExportJob, AFailureIntoAnExistingFolderKeepsWhatWasThere)
{
    const QString app = testenv::freshDir("export-fail-app");
    QDir(app).mkpath("bubble");
    QDir(app).mkpath("emoji");
    writeFile(app + "/bubble/bubble.css", "css");
    writeFile(app + "/emoji/smile.svg", "smile");
    ExportSMSThread::setApplicationDirOverride(app);

    const QString out = testenv::freshDir("export-fail");
    writeFile(out + "/keep.txt", "earlier");
    QDir(out).mkpath("files");
    writeFile(out + "/files/keep.css", "earlier");
    writeFile(out + "/unknown-chat.html", "an earlier export");
    QDir(out).mkpath("chat111.html");
    const QString fifo = out + "/ann@example.com.html";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A reader that never blocks, so that the job's writer can open the FIFO and write into it.
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const jobrun::Outcome outcome = exportJob(chats.byDate(), out, ExportSMSThread::FormatHtml);
    close(reader);
    EXPECT_EQ(outcome.result, jobrun::Rejected);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes[0].icon, jobrun::Critical);

    // The job's complete unknown-chat.html had replaced the earlier one: that one is back.
    EXPECT_EQ(testenv::entries(out), QStringList({"ann@example.com.html", "chat111.html", "files", "keep.txt", "unknown-chat.html"}));
    EXPECT_EQ(testenv::entries(out + "/files"), QStringList({"keep.css"}));
    EXPECT_EQ(fileBytes(out + "/keep.txt"), "earlier");
    EXPECT_EQ(fileBytes(out + "/unknown-chat.html"), "an earlier export");
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The user's earlier export at every chat's name. The job fails at the last chat (a folder stands
// at its name) or is cancelled in it (a long chat), after three complete files have replaced
// earlier ones: each earlier file is back byte for byte, and nothing else is left, no
// temporary file, no copied bubble file, no folder.
TEST_F(ExportJob, AFailureOrACancelInTheLastChatPutsBackTheEarlierFiles)
{
    const QString app = testenv::freshDir("export-back-app");
    QDir(app).mkpath("bubble");
    writeFile(app + "/bubble/bubble.css", "css");
    ExportSMSThread::setApplicationDirOverride(app);
    chats.bob->lastDate = 100000; // bob's chat, "ann@example.com(1)", comes last
    std::vector<std::unique_ptr<_MsgMessage>> owned;
    const QList<_MsgMessage*> longLastChat = chats.byDate() + longChat(chats.bob, owned);

    const struct {
        ExportSMSThread::FormatType format;
        const char* extension;
    } formats[] = {{ExportSMSThread::FormatPdf, ".pdf"}, {ExportSMSThread::FormatHtml, ".html"}};
    for (const auto& f : formats) {
        const ExportSMSThread::FormatType format = f.format;
        const QString extension = QString::fromUtf8(f.extension);
        const QString group = "chat111" + extension;
        const QString last = "ann@example.com(1)" + extension;
        for (bool cancel : {false, true}) {
            const QString out = testenv::freshDir("export-back" + extension + (cancel ? "-cancel" : "-failure"));
            std::map<QString, QByteArray> earlier;
            for (const QString& name : {"unknown-chat" + extension, "ANN@example.com" + extension, group, last}) {
                if (name == last && !cancel) {
                    QDir(out).mkpath(name);
                    continue;
                }
                earlier[name] = "earlier " + name.toUtf8() + QByteArray(3000, 'x');
                writeFile(out + "/" + name, earlier[name]);
            }
            const QStringList before = testenv::entries(out);

            // The group's file replaces the earlier one as bob's chat begins: then the cancel comes.
            const QByteArray groupEarlier = earlier.at(group);
            std::atomic<bool> done{false};
            std::thread watcher;
            const jobrun::Outcome outcome = jobrun::run(
                [&](jobrun::RecordingJobReport& form) {
                    if (cancel) {
                        watcher = std::thread([&form, &done, groupEarlier, file = out + "/" + group] {
                            while (!done && fileBytes(file) == groupEarlier)
                                std::this_thread::yield();
                            if (!done)
                                jobrun::cancelNow(form);
                        });
                    }
                    return std::make_unique<ExportSMSThread>(cancel ? longLastChat : chats.byDate(), out, format, true, form);
                },
                [&](const ExportSMSThread&) {
                    done = true;
                    if (watcher.joinable())
                        watcher.join();
                });
            const std::string when = (extension + (cancel ? " cancel" : " failure")).toStdString();
            EXPECT_EQ(outcome.result, jobrun::Rejected) << when;
            // A failure shows one error box; a cancel shows nothing.
            EXPECT_EQ(outcome.boxes.size(), cancel ? 0 : 1) << when;
            EXPECT_EQ(testenv::entries(out), before) << when;
            for (const auto& [name, bytes] : earlier)
                EXPECT_TRUE(fileBytes(out + "/" + name) == bytes) << when << ": " << name.toStdString();
        }
    }
}

// A write that fails half-way (the file size limit stands in for a full disk) leaves no file, and
// an earlier file at the path as it was; a file that could not even be opened was never the
// job's and is not touched.
TEST_F(ExportJob, AFailedTextExportLeavesNoFile)
{
    const QString dir = testenv::freshDir("export-txt-fail");
    const QString keptDir = testenv::freshDir("export-txt-fail-kept");
    const QByteArray earlier = "an earlier export\n" + QByteArray(6000, 'x');
    writeFile(keptDir + "/big.txt", earlier);
    writeFile(keptDir + "/big.csv", earlier);
    QList<_MsgMessage*> many;
    for (int i = 0; i < 400; ++i)
        many += chats.byDate();

    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    jobrun::Outcome txt = exportJob(many, dir + "/big.txt", ExportSMSThread::FormatTxt);
    jobrun::Outcome csv = exportJob(many, dir + "/big.csv", ExportSMSThread::FormatCsv);
    jobrun::Outcome keptTxt = exportJob(many, keptDir + "/big.txt", ExportSMSThread::FormatTxt);
    jobrun::Outcome keptCsv = exportJob(many, keptDir + "/big.csv", ExportSMSThread::FormatCsv);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    for (const jobrun::Outcome& outcome : {txt, csv, keptTxt, keptCsv}) {
        EXPECT_EQ(outcome.result, jobrun::Rejected);
        ASSERT_EQ(outcome.boxes.size(), 1);
        EXPECT_EQ(outcome.boxes[0].icon, jobrun::Critical);
    }
    EXPECT_EQ(testenv::entries(dir), QStringList());
    EXPECT_EQ(testenv::entries(keptDir), QStringList({"big.csv", "big.txt"}));
    EXPECT_TRUE(fileBytes(keptDir + "/big.txt") == earlier);
    EXPECT_TRUE(fileBytes(keptDir + "/big.csv") == earlier);

    // A folder at the path cannot be opened as a file: the job made nothing, so it removes nothing.
    QDir(dir).mkpath("a folder.txt");
    const jobrun::Outcome blocked = exportJob(chats.byDate(), dir + "/a folder.txt", ExportSMSThread::FormatTxt);
    EXPECT_EQ(blocked.result, jobrun::Rejected);
    EXPECT_TRUE(QFileInfo(dir + "/a folder.txt").isDir());

    // A format outside the four.
    const jobrun::Outcome unknown = exportJob(chats.byDate(), dir + "/x.doc", ExportSMSThread::FormatType(7));
    EXPECT_EQ(unknown.result, jobrun::Rejected);
    ASSERT_EQ(unknown.boxes.size(), 1);
    EXPECT_TRUE(unknown.boxes[0].text.contains("<br/>not support export format.<br/>")) << unknown.boxes[0].text.toStdString();
    EXPECT_EQ(testenv::entries(dir), QStringList({"a folder.txt"}));
}
