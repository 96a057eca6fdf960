// The HTML export: the exact page of a small chat, checked well-formed by xmllint (libxml2-utils),
// with values that must stay literal ("%4", markup) or be dropped (characters XML forbids), and
// open and write failures that must never pass for success.
#include "ExportSMSHtml.h"
#include "MsgData.h"

#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace {
// 7 March 2013, 15:05:09 in Berlin.
const int kMarch7 = 384357909;

// The adjacent literals join into one string with no line breaks between them, and the page is
// compared as a whole, so a single changed character in the writer's header fails both page tests.
const QString kHead = QStringLiteral(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
    "<title>Larkspindle Textvault for Mac</title></head><body>");
const QString kTail = QStringLiteral("</body></html>");

// Text with units that a QStringLiteral cannot hold (NUL, lone surrogates).
template <size_t N>
QString units(const char16_t (&text)[N])
{
    return QString::fromUtf16(text, N - 1);
}

QString exportPage(const QString& name, const QList<_MsgMessage*>& messages)
{
    const QString path = testenv::freshDir(name) + "/chat.html";
    ExportSMSHtml writer(path);
    writer.init();
    for (_MsgMessage* m : messages)
        writer.write(*m);
    // The writer is still alive when the file is read back, so the destructor cannot help: uninit
    // itself has to bring the page's tail and all buffered text to disk.
    writer.uninit();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Checked on the raw bytes, because decoding with fromUtf8 can swallow a leading mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";

    // Well-formed XML; --noout alone never loads the DTD, so nothing goes to the network.
    QProcess xmllint;
    xmllint.start("xmllint", {"--noout", "--nonet", path});
    // Also false when xmllint is not installed, so a missing tool fails the test instead of
    // skipping the check.
    EXPECT_TRUE(xmllint.waitForFinished(30000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    return QString::fromUtf8(bytes);
}
}

TEST(XmlChars, DropsWhatXmlForbidsAndKeepsEveryPair)
{
    // Surrogates are judged in order: D83D DE00 is one emoji and stays, while DE00 D83D is two
    // lone units and both go. A high surrogate at the very end has no partner to look at and goes
    // too.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("tab\t lf\n cr\r"), QStringLiteral("tab\t lf\n cr\r")},
        {units(u"a\u0000b\u0001\u0008c\u000B\u000Cd\u000E\u001Fe"), "abcde"},
        {QStringLiteral("x\uFFFEy\uFFFFz\uFFFD"), QStringLiteral("xyz\uFFFD")},
        {QStringLiteral("\U0001F600 \U00010000"), QStringLiteral("\U0001F600 \U00010000")},
        {units(u"lone \xD800 high, lone \xDC00 low, reversed \xDE00\xD83D."),
         "lone  high, lone  low, reversed ."},
        {units(u"ends high \xD83D"), "ends high "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_xmlCharsOnly(c.text), c.expected) << c.text.toStdString();
}

TEST(HtmlExport, WritesTheExactWellFormedPage)
{
    MsgData data;
    auto* ann = new _MsgHandle;
    ann->rowid = 7;
    ann->id = "+4930111";
    // The space before the two forbidden units stays, so the expected name has two spaces before
    // its bracket.
    ann->contactName = units(u"Ann %4 & <Co> \u0001\xD800");
    data.p()->handles.insert(7, ann);
    auto* chat = new _MsgChat;
    chat->rowid = 1;
    chat->chat_identifier = "+4930111";
    chat->handles.insert("7", ann);
    data.p()->chats.insert(1, chat);
    // The 5 in the last row shows that a value other than 1 also counts as sent.
    const struct {
        qint64 rowid;
        bool inChat;
        int fromMe;
        QString text;
    } rows[] = {
        {42, true, 0, QStringLiteral("a<b & c\nrest %3 %1")},
        {43, true, 1, QStringLiteral("sent \U0001F600 \"quoted\"\u000C\uFFFF")},
        {44, false, 0, "no chat"},
        {45, false, 5, "no chat, sent"},
    };
    QList<_MsgMessage*> messages;
    for (const auto& r : rows) {
        auto* m = new _MsgMessage;
        m->rowid = r.rowid;
        m->chat = r.inChat ? chat : nullptr;
        m->is_from_me = r.fromMe;
        // The expected 15:05:09 holds only while the test runs in Berlin time.
        m->date = kMarch7;
        m->text = r.text;
        data.p()->messages.insert(r.rowid, m);
        messages.append(m);
    }

    const QString block = QStringLiteral(
        "<a name=\"sms%1\"></a><div style=\"color:%2;font-size:16px;\"><div>7 Mar 2013 15:05:09</div>"
        "<div>%3</div></div><div style=\"font-size:14px;\">%4</div><br/><br/>\n");
    // The chat's name keeps its "%4" and is escaped; the characters XML forbids are gone.
    const QString party = QStringLiteral("Ann %4 &amp; &lt;Co&gt;  (+4930111)");
    // The four values go into one arg call, which replaces all markers in a single pass. Chained
    // calls would fill the "%4" of the name and the "%3 %1" of the text with later values.
    const QString expected = kHead
        + block.arg("42", "#0000FF", "From: " + party, "a&lt;b &amp; c<br/>rest %3 %1")
        + block.arg("43", "#008040", "To: " + party, "sent [EMOJI] \"quoted\"")
        + block.arg("44", "#0000FF", "From: ", "no chat")
        + block.arg("45", "#008040", "To: ", "no chat, sent") + kTail;
    EXPECT_EQ(exportPage("page", messages), expected);
}

TEST(HtmlExport, PageWithoutMessagesIsHeadAndTail)
{
    // With no messages, init and uninit alone must still give a complete document.
    EXPECT_EQ(exportPage("empty", {}), kHead + kTail);
}

TEST(HtmlExport, OpenAndWriteFailuresThrowTheFileError)
{
    const QString missing = testenv::freshDir("fail") + "/no such folder/chat.html";
    ExportSMSHtml unopenable(missing);
    EXPECT_FALSE(QFile::exists(missing)) << "the constructor opens nothing";
    try {
        unopenable.init();
        ADD_FAILURE() << "init into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }

    _MsgMessage message;
    message.text = "lost on a full disk";
    // On Linux this device opens normally and refuses the data with "no space". Buffering decides
    // which of the three calls notices, so all of them stand inside the try.
    ExportSMSHtml full("/dev/full");
    try {
        full.init();
        full.write(message);
        full.uninit();
        ADD_FAILURE() << "an export to a full disk succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No space left on device");
    }
}
