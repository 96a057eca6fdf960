// The conversation view: pages of 50, the page links, scrolling to a message after the event
// loop, texts shown literally, and which links it follows. The document is checked by walking
// its text formats, as the browser itself finds anchors.
#include "MsgData.h"
#include "MsgDate21.h"
#include "QStringPrint.h"
#include "SmsBrowser.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Every link (once: a link's text may span fragments) and every anchor name of the document.
struct Anchors {
    QStringList hrefs;
    QStringList names;
};

Anchors anchorsOf(const QTextDocument& document)
{
    // Qt keeps links and anchor names as character formats of text fragments, so the walk goes
    // through each block's fragments.
    Anchors found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.anchorHref().isEmpty())
                found.hrefs << format.anchorHref();
            // Names stay as found, duplicates included, so an anchor that covers two fragments or
            // is written twice raises the counts the tests compare.
            found.names << format.anchorNames();
        }
    }
    found.hrefs.removeDuplicates();
    return found;
}

QStringList messageAnchors(const QTextDocument& document)
{
    // The pattern is tied to the start of the name, so the page's own "start" and "end" drop out.
    // The result keeps document order, which the tests use to read the first and last message.
    return anchorsOf(document).names.filter(QRegularExpression(QStringLiteral("^sms_")));
}

class ConversationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chat = new _MsgChat;
        chat->rowid = 1;
        chat->chat_identifier = QStringLiteral("+4915111111111");
        ann = new _MsgHandle;
        ann->rowid = 1;
        ann->id = chat->chat_identifier;
        ann->contactName = QStringLiteral("Ann");
        chat->handles.insert(QStringLiteral("1"), ann);
        data.p()->chats.insert(1, chat);
        data.p()->handles.insert(1, ann);
        // A small fixed size keeps a page of 50 messages taller than the viewport; without that
        // the scroll bar would have no range and the scroll tests could not see a value above 0.
        view.resize(400, 300);
        view.show();
    }

    // Messages with rowids first, first + 1, ..., alternately received and sent.
    QList<_MsgMessage*> messages(int count, qint64 first = 1)
    {
        QList<_MsgMessage*> list;
        for (int i = 0; i < count; ++i) {
            auto* m = new _MsgMessage;
            // The rowid is not the row: messages(51) gives row 50 the rowid 51, and the anchor is
            // named after the rowid, "sms_51".
            m->rowid = first + i;
            m->chat = chat;
            m->handle = ann;
            m->is_from_me = i % 2;
            m->service = QStringLiteral("SMS");
            m->text = QStringLiteral("message %1").arg(m->rowid);
            // Dates rise with the index but start from the same value in every call, so a list
            // joined from two calls is not in date order.
            m->date = 600000000 + i * 60;
            // The map is keyed by rowid, so two calls within one test need ranges that do not
            // overlap.
            data.p()->messages.insert(m->rowid, m);
            list << m;
        }
        return list;
    }

    int scrolled() const { return view.verticalScrollBar()->value(); }

    // Members are destroyed in reverse order, so the view goes before the data whose messages it
    // was given.
    MsgData data;
    _MsgChat* chat = nullptr;
    _MsgHandle* ann = nullptr;
    SmsBrowser view;
};

} // namespace

TEST_F(ConversationTest, FiftyMessagesAreOnePageWithoutLinks)
{
    view.showConversation(messages(50));
    EXPECT_EQ(view.pageCount, 1);
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_TRUE(anchorsOf(view.document).hrefs.isEmpty());
    EXPECT_EQ(messageAnchors(view.document).size(), 50);
    // A newly shown conversation starts with the cursor at the top of its first page.
    EXPECT_EQ(view.textCursor().position(), 0);
}

TEST_F(ConversationTest, FiftyOneMessagesMakeTwoPages)
{
    const QList<_MsgMessage*> list = messages(51);
    view.showConversation(list);
    EXPECT_EQ(view.pageCount, 2);
    EXPECT_EQ(messageAnchors(view.document).size(), 50);
    // The first page has a link forwards and none backwards; the last page below is the mirror
    // image.
    EXPECT_EQ(anchorsOf(view.document).hrefs, QStringList({"/next_page"}));
    EXPECT_TRUE(view.document.toPlainText().trimmed().endsWith(">>Next Page"));

    // The slot is called with the same relative address the page link carries, so no mouse
    // position has to be computed.
    view.onAnchorClicked(QUrl(QStringLiteral("/next_page")));
    EXPECT_EQ(view.currentPage, 2);
    // 51 - 50 leaves one message for page 2, the one at row 50.
    EXPECT_EQ(messageAnchors(view.document), QStringList({"sms_51"}));
    EXPECT_EQ(anchorsOf(view.document).hrefs, QStringList({"/pre_page"}));
    EXPECT_TRUE(view.document.toPlainText().startsWith("<<Previous Page"));
    EXPECT_EQ(view.textCursor().position(), 0);

    // At the ends the links change nothing.
    const QString lastPage = view.document.toHtml();
    view.onAnchorClicked(QUrl(QStringLiteral("/next_page")));
    EXPECT_EQ(view.currentPage, 2);
    // The whole HTML is compared, so a page that was rebuilt differently would show even if the
    // page number stayed right.
    EXPECT_EQ(view.document.toHtml(), lastPage);

    // Back: the reader lands at the end of the earlier page.
    view.onAnchorClicked(QUrl(QStringLiteral("/pre_page")));
    EXPECT_EQ(view.currentPage, 1);
    // characterCount() includes the final paragraph separator, so the last position a cursor can
    // take is one less.
    EXPECT_EQ(view.textCursor().position(), view.document.characterCount() - 1);
    const QString firstPage = view.document.toHtml();
    view.onAnchorClicked(QUrl(QStringLiteral("/pre_page")));
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(view.document.toHtml(), firstPage);

    // Out of range: nothing.
    view.gotoPage(0);
    // Pages count from 1; with two pages, 0 and 3 are the nearest numbers outside on either side.
    view.gotoPage(3);
    EXPECT_EQ(view.document.toHtml(), firstPage);
    EXPECT_EQ(view.currentPage, 1);

    view.lastPage();
    EXPECT_EQ(view.currentPage, 2);
    view.firstPage();
    EXPECT_EQ(view.document.toHtml(), firstPage);
}

TEST_F(ConversationTest, ScrollsToARowAfterTheEventLoop)
{
    view.showConversation(messages(51));
    // The bar must start at the top, or the later value above 0 would not prove that scrollToPos()
    // moved it.
    ASSERT_EQ(scrolled(), 0);

    // Row 49 is on page 1: only a scroll, and only once the loop has run.
    view.scrollToPos(49);
    // Rows count from 0: 49 / 50 = 0 is the first page, 50 / 50 = 1 the second.
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(scrolled(), 0);
    QCoreApplication::processEvents();
    EXPECT_GT(scrolled(), 0);

    // Row 50 is the only message of page 2.
    view.scrollToPos(50);
    // The page changes inside the call itself; just the scrolling is left to the event loop.
    EXPECT_EQ(view.currentPage, 2);
    EXPECT_EQ(messageAnchors(view.document), QStringList({"sms_51"}));
    QCoreApplication::processEvents();

    // Outside the list: nothing.
    view.scrollToPos(51);
    // The last row is 50, so 51 is the first one past the end.
    view.scrollToPos(-1);
    EXPECT_EQ(view.currentPage, 2);
}

TEST_F(ConversationTest, ANegativeRowidKeepsItsSignAndCanBeScrolledTo)
{
    QList<_MsgMessage*> list = messages(49, 1);
    // The extra message gets rowid -5 but sits at row 49, so the 50 entries still fit on one page.
    list << messages(1, -5);
    view.showConversation(list);
    EXPECT_EQ(messageAnchors(view.document).last(), "sms_-5");
    view.scrollToPos(49);
    QCoreApplication::processEvents();
    EXPECT_GT(scrolled(), 0);
}

TEST_F(ConversationTest, TextsAndContactsShowLiterally)
{
    // The messages share this one handle, so the name appears in received and sent headers alike.
    ann->contactName = QStringLiteral("<b>Ann</b> & <a href=\"http://x/\">co</a>");
    QList<_MsgMessage*> list = messages(2);
    list[0]->text = QStringLiteral("a < b & c\n<a href=\"file:///etc/passwd\">next</a> <i>line</i>");
    view.showConversation(list);

    const QString plain = view.document.toPlainText();
    // toPlainText() returns the text after HTML parsing. Tags and entities come back unchanged if
    // they were escaped before, and the line feed has to survive as a line break.
    EXPECT_TRUE(plain.contains(QStringLiteral("a < b & c\n<a href=\"file:///etc/passwd\">next</a> <i>line</i>")))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("From: <b>Ann</b> & <a href=\"http://x/\">co</a>"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("To: <b>Ann</b> & <a href=\"http://x/\">co</a>"))) << plain.toStdString();

    // No link at all on a single page, and no anchor name but the page's own ones.
    const Anchors anchors = anchorsOf(view.document);
    // With two messages there are no page links, so a link found here could come just from the
    // text or the contact name.
    EXPECT_TRUE(anchors.hrefs.isEmpty()) << anchors.hrefs.join(' ').toStdString();
    for (const QString& name : anchors.names)
        EXPECT_TRUE(name == "start" || name == "end" || name == "sms_1" || name == "sms_2") << name.toStdString();
    // Nothing in the text was taken as formatting.
    for (QTextBlock block = view.document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // The "<i>" in the first text is the probe: parsed as HTML it would give an italic
            // fragment.
            EXPECT_FALSE(it.fragment().charFormat().fontItalic()) << it.fragment().text().toStdString();
        }
    }
}

TEST_F(ConversationTest, HeaderLinesCarryDateDirectionAndContact)
{
    const QList<_MsgMessage*> list = messages(2);
    view.showConversation(list);
    const QString plain = view.document.toPlainText();
    // The expected dates are formatted with the machine's own locale, so the test does not depend
    // on one language setting.
    const QLocale locale = QLocale::system();
    EXPECT_TRUE(plain.contains(locale.toString(dtFromDate21(list[0]->date), QLocale::ShortFormat) + "\nFrom: Ann (+4915111111111)"))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains(locale.toString(dtFromDate21(list[1]->date), QLocale::ShortFormat) + "\nTo: Ann (+4915111111111)"))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains("message 1"));
}

TEST_F(ConversationTest, EmptyListsAndClearing)
{
    view.showConversation({});
    // No messages means zero pages and current page 0, not an empty page 1.
    EXPECT_EQ(view.pageCount, 0);
    EXPECT_EQ(view.currentPage, 0);
    EXPECT_TRUE(view.document.toPlainText().isEmpty());

    view.showConversation(messages(60));
    view.clearHtml();
    EXPECT_TRUE(view.messages.isEmpty());
    EXPECT_TRUE(view.document.toPlainText().isEmpty());
    EXPECT_EQ(view.pageCount, 2); // left as they were
    EXPECT_EQ(view.currentPage, 1);
    // The page counters still say page 1 of 2 here, so the call must cope with a row that the
    // emptied list no longer has.
    view.scrollToPos(0);
    EXPECT_TRUE(view.document.toPlainText().isEmpty());
}

TEST_F(ConversationTest, OnlyLocalFileLinksReachTheOpener)
{
    QStringList opened;
    // The opener is global and captures a local list by reference, so it has to be reset before
    // this test returns.
    g_setPlatformOpener([&](const QString& what) { opened << what; });
    view.showConversation(messages(3));
    const QString shown = view.document.toHtml();
    view.onAnchorClicked(QUrl::fromLocalFile(QStringLiteral("/tmp/attachment one.jpg")));
    view.onAnchorClicked(QUrl(QStringLiteral("http://example.com/")));
    view.onAnchorClicked(QUrl(QStringLiteral("mailto:ann@example.com")));
    view.onAnchorClicked(QUrl(QStringLiteral("PRE_PAGE")));
    g_setPlatformOpener({});
    // The opener gets a plain path with its space, not a percent-encoded address.
    EXPECT_EQ(opened, QStringList({"/tmp/attachment one.jpg"}));
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(view.document.toHtml(), shown);
    // With openLinks on, QTextBrowser would load a clicked target itself and replace the
    // conversation.
    EXPECT_FALSE(view.openLinks());
}
