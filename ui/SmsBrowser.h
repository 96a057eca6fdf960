// The conversation view: the messages handed to it, already sorted, as HTML pages of 50, sent
// messages on the right half and received ones on the left, with links to the previous and
// next page. Only one page is ever turned into HTML, however long the conversation. The
// messages belong to a tree node's MsgData; whoever reloads or removes that node first empties
// this view or shows other messages.
#pragma once

#include "ExportDateText.h"
#include "_MsgMessage.h"

#include <QList>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

constexpr int SMS_PAGE_SIZE = 50;

class SmsBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SmsBrowser(QWidget* parent = nullptr);
    ~SmsBrowser() override;

    // Shows the list from its first page; an empty list empties the view.
    void showConversation(const QList<_MsgMessage*>& list);
    // Renders a page (1 to pageCount; anything else does nothing); currentPage is the caller's.
    void gotoPage(int page);
    // Brings the page of that list position into view and scrolls to its message once the
    // page has been laid out.
    void scrollToPos(int row);
    // Empties the list and the view; the page numbers stay.
    void clearHtml();
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();

    QList<_MsgMessage*> messages; // not owned
    QTextDocument document;
    int pageCount = 0;
    int currentPage = 0; // from 1; 0 while nothing is shown

public slots:
    // The page links turn pages; a link to a local file goes to the system's opener; any other
    // link is ignored (the browser follows none itself).
    void onAnchorClicked(const QUrl& link);

private:
    void showHtml(const QString& html);

    ExportDateText dates;
};
