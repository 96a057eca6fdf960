/*
 * Draws a list of messages as HTML one page at a time and turns clicks on the page links into page
 * changes. The navigation methods set currentPage and then call gotoPage, which builds the page
 * from messages but leaves currentPage alone, so a caller must keep the two in step. Clicks return
 * through onAnchorClicked, which compares them with the paths gotoPage wrote. Message pointers are
 * read again at each page drawn and each scroll request, so they must stay valid while the list is
 * held.
 */
#include "SmsBrowser.h"

#include "data_path_util.h"
#include "textutil.h"

#include <QTextCursor>

#include <algorithm>

namespace {
// The class names are those gotoPage writes; the heading cell is green in a sent message and blue
// in a received one.
const char kStyleSheet[] =
    ".t{font-size:13px;padding:5px 10px} .c,.sc{font-size:14px;padding:5px 10px;background-color:#EEEEEE;}"
    ".send{/*background-color:#CEE0EC;*/} .send .t{color:#008040;}.rec{/*background-color:#F5FFE2;*/} "
    ".rec .t{color:#0000FF;}";
// These must equal the href values spelled out in gotoPage, or the page links stop working.
const QString kPreviousPage = QStringLiteral("/pre_page");
const QString kNextPage = QStringLiteral("/next_page");

// Rounds up: 0 messages give 0 pages, 50 give 1 and 51 give 2.
int pagesFor(qsizetype count)
{
    return int((count + SMS_PAGE_SIZE - 1) / SMS_PAGE_SIZE);
}
}

SmsBrowser::SmsBrowser(QWidget* parent) : QTextBrowser(parent)
{
    // A default style sheet affects only HTML set after it, so it is in place before any page is
    // drawn.
    document.setDefaultStyleSheet(QString::fromLatin1(kStyleSheet));
    setDocument(&document);
    // Without this the browser would try to load the page links as documents; anchorClicked is
    // still emitted.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &SmsBrowser::onAnchorClicked);
}

SmsBrowser::~SmsBrowser()
{
    // The member document dies before the base's text control, which must not outlive its
    // hold on it: hand the control a document of its own first.
    setDocument(nullptr);
}

void SmsBrowser::showConversation(const QList<_MsgMessage*>& list)
{
    messages = list;
    if (messages.isEmpty()) {
        pageCount = 0;
        currentPage = 0;
        clearHtml();
        return;
    }
    // Set before gotoPage, which checks the page against it.
    pageCount = pagesFor(messages.size());
    currentPage = 1;
    gotoPage(1);
    moveCursor(QTextCursor::Start);
}

void SmsBrowser::gotoPage(int page)
{
    if (page < 1 || page > pageCount)
        return;
    QString html = QStringLiteral("<a name=\"start\"></a>");
    if (page != 1)
        html += QStringLiteral("<p><a href=\"/pre_page\">&lt;&lt;Previous Page</a></p>");
    // The last page may be short: with 120 messages, page 3 runs from index 100 up to, but not
    // including, 120.
    const qsizetype end = std::min<qsizetype>(messages.size(), qsizetype(page) * SMS_PAGE_SIZE);
    for (qsizetype i = qsizetype(page - 1) * SMS_PAGE_SIZE; i < end; ++i) {
        const _MsgMessage* message = messages.at(i);
        const bool sent = message->is_from_me != 0;
        // scrollToPos builds the same name from the rowid to find the message.
        html += QStringLiteral("<a name=\"sms_%1\"></a>").arg(message->rowid);
        html += QStringLiteral("<table class=\"%1\" width=\"100%\" cellpadding=\"0\" border=\"0\" cellspacing=\"0\">")
                    .arg(sent ? QStringLiteral("send") : QStringLiteral("rec"));
        // Each message is a table with a heading row and a text row. An empty cell comes first for
        // a sent message, pushing it right, and last for a received one.
        html += sent ? QStringLiteral("<tr><td width=\"50%\" class=\"st\"></td>") : QStringLiteral("<tr>");
        html += QStringLiteral("<td width=\"50%\" class=\"t\">") + dates.shortText(message->date) + QStringLiteral("<br/>")
                + (sent ? QStringLiteral("To:") : QStringLiteral("From:")) + QLatin1Char(' ')
                + g_htmlEncode(message->contactInfo()) + QStringLiteral("</td>");
        html += sent ? QStringLiteral("</tr>") : QStringLiteral("<td width=\"50%\" class=\"st\"></td></tr>");
        html += sent ? QStringLiteral("<tr><td width=\"50%\" class=\"sc\"></td>") : QStringLiteral("<tr>");
        html += QStringLiteral("<td width=\"50%\" class=\"c\">") + g_htmlEncode(message->summary()) + QStringLiteral("</td>");
        html += sent ? QStringLiteral("</tr>") : QStringLiteral("<td width=\"50%\" class=\"sc\"></td></tr>");
        html += QStringLiteral("</table>");
    }
    if (page != pageCount)
        html += QStringLiteral("<p><a href=\"/next_page\">&gt;&gt;Next Page</a></p>");
    html += QStringLiteral("<a name=\"end\"></a>");
    showHtml(html);
}

void SmsBrowser::scrollToPos(int row)
{
    if (row < 0 || row >= messages.size())
        return;
    // Rows count from 0 and pages from 1, so row 49 is on page 1 and row 50 on page 2.
    const int page = row / SMS_PAGE_SIZE + 1;
    if (page != currentPage) {
        currentPage = page;
        gotoPage(page);
    }
    // Built now and captured by value, because the list may have changed by the time the queued
    // call runs.
    const QString anchor = QStringLiteral("sms_%1").arg(messages.at(row)->rowid);
    // After the event loop, once the new page has been laid out.
    QMetaObject::invokeMethod(this, [this, anchor] { scrollToAnchor(anchor); }, Qt::QueuedConnection);
}

void SmsBrowser::clearHtml()
{
    messages.clear();
    showHtml(QString());
}

void SmsBrowser::firstPage()
{
    currentPage = 1;
    gotoPage(1);
    moveCursor(QTextCursor::Start);
}

void SmsBrowser::previousPage()
{
    if (currentPage <= 1)
        return;
    --currentPage;
    gotoPage(currentPage);
    // The reader lands on the last message of the earlier page.
    moveCursor(QTextCursor::End);
}

void SmsBrowser::nextPage()
{
    if (currentPage >= pageCount)
        return;
    ++currentPage;
    gotoPage(currentPage);
    moveCursor(QTextCursor::Start);
}

void SmsBrowser::lastPage()
{
    currentPage = pageCount;
    gotoPage(currentPage);
    moveCursor(QTextCursor::End);
}

void SmsBrowser::onAnchorClicked(const QUrl& link)
{
    // Only the path is compared, and the page links are tested before the local file case.
    const QString path = link.path();
    if (path == kPreviousPage)
        previousPage();
    else if (path == kNextPage)
        nextPage();
    else if (link.isLocalFile())
        g_openFileOrFolder(link.toLocalFile());
}

// Painting is off while the content is replaced, so the view repaints once with the finished page.
void SmsBrowser::showHtml(const QString& html)
{
    setUpdatesEnabled(false);
    setHtml(html);
    setUpdatesEnabled(true);
}
