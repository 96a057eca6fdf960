#include "SMSPrinterPrivacy.h"

#include "ExportLineTexts.h"
#include "_MsgMessage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QScreen>
#include <QTextOption>

namespace {
const QColor kSentColour(0, 128, 64);
const QColor kReceivedColour(0, 0, 255);
const qreal kPageNoHeight = 18.0;

// The application font at 12 points, taken once: the PDF export measures in its worker thread
// and printing in the GUI thread, and both must lay out with the same font. A function-local
// static is initialised once even when two threads get here together; it is never changed
// afterwards, so concurrent readers only copy it (QFont copies share their data atomically).
const QFont& printFont()
{
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPointSize(12);
        return f;
    }();
    return font;
}
}

int measureText(const QString& text, int width)
{
    const QFontMetrics metrics(printFont());
    return metrics.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text).height();
}

int screenResolution()
{
    // Kept like the font, so that the export's thread and printing lay out alike.
    static const int dpi = [] {
        if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
            return 96;
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? qRound(screen->logicalDotsPerInchY()) : 100;
    }();
    return dpi;
}

void SMSPrinterPrivacy::reset(QPagedPaintDevice* target)
{
    printer = target;
    const QPageLayout pageLayout = printer->pageLayout();
    const QMarginsF margins = pageLayout.margins(QPageLayout::Point);
    // A paged device paints at its resolution, which is its logical DPI.
    const QRectF page = pageLayout.paintRectPixels(printer->logicalDpiY());
    top = int(margins.top());
    left = int(margins.left());
    bottom = top + int(page.height() - margins.top() - margins.bottom()) - 1;
    right = left + int(page.width() - margins.left() - margins.right()) - 1;
    curY = top;
    pageNo = 1;

    if (!painter.begin(printer))
        return;
    painter.setFont(printFont());
    drawPageNo();
}

void SMSPrinterPrivacy::checkAndNextPage(int needed)
{
    // The top margin comes off once more besides the current position: every page keeps
    // that much room spare at its foot, above the page number.
    const int roomLeft = bottom - top - curY + 1;
    if (roomLeft >= needed)
        return;
    printer->newPage();
    curY = top;
    ++pageNo;
    drawPageNo();
}

void SMSPrinterPrivacy::print(const _MsgMessage& message)
{
    const int width = right - left + 1;
    const QString date = g_exportDateText(message);
    const QString party = g_exportPartyLine(message);
    const QString body = message.summary();
    const int hDate = measureText(date, width);
    const int hParty = measureText(party, width);
    const int hBody = measureText(body, width);

    checkAndNextPage(hDate + hParty + hBody + 10);

    const QTextOption wrapped; // left-aligned, wrapped at word boundaries
    painter.setPen(message.is_from_me != 0 ? kSentColour : kReceivedColour);
    painter.drawText(QRectF(left, curY, width, hDate), date, wrapped);
    curY += hDate + 5;
    painter.drawText(QRectF(left, curY, width, hParty), party, wrapped);
    curY += hParty + 5;
    painter.setPen(Qt::black);
    painter.drawText(QRectF(left, curY, width, hBody), body, wrapped);
    curY += hBody + 30;
}

bool SMSPrinterPrivacy::end()
{
    return painter.end();
}

void SMSPrinterPrivacy::drawPageNo()
{
    painter.drawText(QRectF(left, bottom + 2, right - left + 1, kPageNoHeight), QString::number(pageNo),
        QTextOption(Qt::AlignRight));
}
