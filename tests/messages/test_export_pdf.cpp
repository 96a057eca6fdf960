// The PDF export and printing: pages, order and colours of what is drawn, the text area's edges,
// write failures, and the print preview, all read back from real PDF files with poppler-utils
// (pdfinfo, pdftotext, pdftoppm).
#include "ExportLineTexts.h"
#include "ExportSMSPdf.h"
#include "SMSPrinter.h"
#include "_MsgChat.h"
#include "_MsgHandle.h"

#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <deque>
#include <thread>

#include "TestEnv.h"

namespace {
// 7 March 2013, 15:05 in Berlin (the tests' zone).
const int kMarch7At1505 = 384357900;

// One chat with Ann and the messages of the test; the records point at each other.
struct ChatModel {
    _MsgHandle ann;
    _MsgChat chat;
    std::deque<_MsgMessage> messages; // a deque keeps the addresses the chat's hash holds

    ChatModel()
    {
        ann.id = QStringLiteral("+4930111");
        ann.contactName = QStringLiteral("Ann");
        chat.handles.insert(QStringLiteral("1"), &ann);
    }
    _MsgMessage& add(const QString& text, bool sent, bool inChat = true)
    {
        _MsgMessage& m = messages.emplace_back();
        m.rowid = qint64(messages.size());
        m.text = text;
        m.is_from_me = sent ? 1 : 0;
        m.date = kMarch7At1505 + int(messages.size()) * 60;
        if (inChat) {
            m.chat = &chat;
            chat.messages.insert(QString::number(m.rowid), &m);
        }
        return m;
    }
    QList<_MsgMessage*> list()
    {
        QList<_MsgMessage*> all;
        for (_MsgMessage& m : messages)
            all.append(&m);
        return all;
    }
};

void exportPdf(const QString& path, ChatModel& model)
{
    ExportSMSPdf pdf(path);
    pdf.init();
    for (_MsgMessage& m : model.messages)
        pdf.write(m);
    pdf.uninit();
}

QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    const bool finished = process.waitForFinished(30000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << program.toStdString() << " " << args.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

int pdfPageCount(const QString& path)
{
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
        QRegularExpression::MultilineOption).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The non-empty lines of each page as `pdftotext -layout` reads them, trimmed.
QList<QStringList> pdfPageLines(const QString& path)
{
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {"-layout", path, "-"}));
    QList<QStringList> pages;
    for (const QString& page : text.split(QLatin1Char('\f'))) {
        QStringList lines;
        for (const QString& line : page.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        }
        if (!lines.isEmpty())
            pages.append(lines);
    }
    return pages;
}

struct Word {
    QString text;
    QRectF box; // in points from the paper's top-left corner
};

// The words of the first page with their boxes (`pdftotext -bbox`).
QList<Word> firstPageWords(const QString& path)
{
    const QString html = QString::fromUtf8(runTool(QStringLiteral("pdftotext"),
        {"-bbox", "-f", "1", "-l", "1", path, "-"}));
    static const QRegularExpression wordRx(QStringLiteral(
        "<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    for (auto it = wordRx.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.append({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return words;
}

// The message lines expected on the pages: date, party line and body of each message in turn.
QStringList expectedLines(ChatModel& model)
{
    QStringList lines;
    for (const _MsgMessage& m : model.messages)
        lines << g_exportDateText(m) << g_exportPartyLine(m).trimmed() << m.summary();
    return lines;
}
}

// ---- Pages, order and page numbers -----------------------------------------------------------

// Every message appears once, as date, party line and body, in writing order, never split
// across a page break; each page ends with its number.
TEST(PdfExport, MessagesRunOverNumberedPagesInOrder)
{
    ChatModel model;
    for (int i = 0; i < 40; ++i)
        model.add(QStringLiteral("Message number %1").arg(i), i % 2 == 1);
    model.add(QStringLiteral("Nobody's chat"), false, false); // party line "From: " alone
    const QString path = testenv::freshDir("order") + "/chat.pdf";
    exportPdf(path, model);

    const QList<QStringList> pages = pdfPageLines(path);
    ASSERT_GE(pages.size(), 3);
    EXPECT_EQ(pdfPageCount(path), pages.size());
    QStringList drawn;
    for (int p = 0; p < pages.size(); ++p) {
        QStringList lines = pages[p];
        EXPECT_EQ(lines.takeLast(), QString::number(p + 1)) << "foot of page " << p + 1;
        EXPECT_EQ(lines.size() % 3, 0) << "a message split on page " << p + 1;
        drawn += lines;
    }
    EXPECT_EQ(drawn, expectedLines(model));
    EXPECT_EQ(drawn.mid(drawn.size() - 3, 2), QStringList({g_exportDateText(model.messages.back()), "From:"}));

    // A page takes messages while the room left (the top margin taken off once more) holds
    // the next one's three lines and 10 units; each message uses its lines and 40 units.
    ExportSMSPdf probe(testenv::freshDir("order-probe") + "/chat.pdf");
    const SMSPrinterPrivacy& l = probe.layout;
    const _MsgMessage& m = model.messages.front();
    const int width = l.right - l.left + 1;
    const int lines = measureText(g_exportDateText(m), width) + measureText(g_exportPartyLine(m), width)
        + measureText(m.summary(), width);
    const int perPage = (l.bottom - 2 * l.top + 1 - (lines + 10)) / (lines + 40) + 1;
    EXPECT_EQ(pages[0].size(), 3 * perPage + 1);
}

TEST(PdfExport, NoMessageGivesOnePageNumberedOne)
{
    ChatModel model;
    const QString path = testenv::freshDir("empty") + "/chat.pdf";
    exportPdf(path, model);
    EXPECT_EQ(pdfPageCount(path), 1);
    EXPECT_EQ(pdfPageLines(path), QList<QStringList>({{"1"}}));
}

// The room left on a page is bottom - top - curY + 1: the top margin comes off once more, so a
// page keeps that much spare at its foot. Exactly enough room stays on the page; one less breaks.
TEST(PdfExport, PageBreaksWhenTheRoomLeftIsTooSmall)
{
    const QString path = testenv::freshDir("room") + "/chat.pdf";
    ExportSMSPdf pdf(path);
    SMSPrinterPrivacy& l = pdf.layout;
    const int needed = 100;
    l.curY = l.bottom - l.top + 1 - needed;
    l.checkAndNextPage(needed);
    EXPECT_EQ(l.pageNo, 1);
    l.curY += 1;
    l.checkAndNextPage(needed);
    EXPECT_EQ(l.pageNo, 2);
    EXPECT_EQ(l.curY, l.top);
    pdf.uninit();
    EXPECT_EQ(pdfPageLines(path), QList<QStringList>({{"1"}, {"2"}}));
}

// A message taller than the text area starts one new page and runs past its foot; the next
// message then starts the page after.
TEST(PdfExport, TallMessageTakesOneNewPage)
{
    ChatModel model;
    model.add(QStringLiteral("short before"), true);
    QStringList tall;
    for (int i = 0; i < 80; ++i)
        tall << QStringLiteral("tall line %1").arg(i);
    model.add(tall.join('\n'), false);
    model.add(QStringLiteral("short after"), true);
    const QString path = testenv::freshDir("tall") + "/chat.pdf";
    {
        ExportSMSPdf pdf(path);
        pdf.init();
        pdf.write(model.messages[0]);
        EXPECT_EQ(pdf.layout.pageNo, 1);
        pdf.write(model.messages[1]);
        EXPECT_EQ(pdf.layout.pageNo, 2);
        EXPECT_GT(pdf.layout.curY, pdf.layout.bottom) << "the tall message runs past the foot";
        pdf.write(model.messages[2]);
        EXPECT_EQ(pdf.layout.pageNo, 3);
        pdf.uninit();
    }
    EXPECT_EQ(pdfPageCount(path), 3);
    const QList<QStringList> pages = pdfPageLines(path);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0], QStringList({g_exportDateText(model.messages[0]), "To: Ann (+4930111)", "short before", "1"}));
    EXPECT_EQ(pages[1].first(), g_exportDateText(model.messages[1]));
    EXPECT_EQ(pages[2], QStringList({g_exportDateText(model.messages[2]), "To: Ann (+4930111)", "short after", "3"}));
}

// ---- Layout ----------------------------------------------------------------------------------

// With margins of 20 points the text area begins 20 units inside the printer's paint rectangle
// and ends 20 before its far edges; the page number sits right-aligned 2 units below the area.
// Checked against where poppler finds the words on the paper.
TEST(PdfExport, TextAreaAndPageNumberEdges)
{
    ChatModel model;
    model.add(QStringLiteral("Edge"), false);
    const QString path = testenv::freshDir("edges") + "/chat.pdf";
    QRectF paint; // in points
    qreal pointsPerUnit = 0;
    {
        ExportSMSPdf pdf(path);
        const SMSPrinterPrivacy& l = pdf.layout;
        const QRectF device = pdf.printer.pageLayout().paintRectPixels(pdf.printer.resolution());
        EXPECT_EQ(l.left, 20);
        EXPECT_EQ(l.top, 20);
        EXPECT_EQ(l.right, 20 + int(device.width() - 40) - 1);
        EXPECT_EQ(l.bottom, 20 + int(device.height() - 40) - 1);
        EXPECT_EQ(l.curY, l.top);
        paint = pdf.printer.pageLayout().paintRect(QPageLayout::Point);
        pointsPerUnit = 72.0 / pdf.printer.resolution();
        pdf.init();
        pdf.write(model.messages[0]);
        pdf.uninit();

        const QList<Word> words = firstPageWords(path);
        ASSERT_GE(words.size(), 2);
        const Word& first = words.first();
        const Word& pageNo = words.last();
        ASSERT_EQ(pageNo.text, "1");
        EXPECT_NEAR(first.box.left(), paint.left() + l.left * pointsPerUnit, 1.0);
        EXPECT_NEAR(first.box.top(), paint.top() + l.top * pointsPerUnit, 1.0);
        EXPECT_NEAR(pageNo.box.right(), paint.left() + (l.right + 1) * pointsPerUnit, 1.0);
        EXPECT_NEAR(pageNo.box.top(), paint.top() + (l.bottom + 2) * pointsPerUnit, 1.0);
    }
    EXPECT_NEAR(paint.left(), 20.0, 0.5);
    EXPECT_NEAR(paint.top(), 20.0, 0.5);
}

// A sent message's date and party line are green (0, 128, 64), a received one's blue (0, 0, 255);
// bodies are black. Each word's darkest pixel in a 72 dpi rendering (1 pixel a point)
// tells its colour.
TEST(PdfExport, DateAndPartyColouredBodyBlack)
{
    ChatModel model;
    model.add(QStringLiteral("sentbody"), true);
    model.add(QStringLiteral("receivedbody"), false);
    const QString dir = testenv::freshDir("colours");
    exportPdf(dir + "/chat.pdf", model);
    runTool(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-f", "1", "-l", "1", "-singlefile",
                                            dir + "/chat.pdf", dir + "/page"});
    const QImage page(dir + "/page.png");
    ASSERT_FALSE(page.isNull());

    const auto inkOf = [&page](const QRectF& box) {
        QColor ink(Qt::white);
        int best = -1;
        const QRect pixels = box.toAlignedRect().intersected(page.rect());
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QColor c = page.pixelColor(x, y);
                const int strength = 3 * 255 - c.red() - c.green() - c.blue();
                if (strength > best) {
                    best = strength;
                    ink = c;
                }
            }
        }
        return ink;
    };
    const auto near = [](const QColor& c, const QColor& want) {
        return qAbs(c.red() - want.red()) <= 24 && qAbs(c.green() - want.green()) <= 24
            && qAbs(c.blue() - want.blue()) <= 24;
    };
    const QColor green(0, 128, 64), blue(0, 0, 255), black(0, 0, 0);
    const QList<Word> words = firstPageWords(dir + "/chat.pdf");
    ASSERT_EQ(words.size(), 2 * (4 + 3 + 1) + 1); // per message 4 date words, 3 party words, the body
    QColor header = green; // the first message is the sent one
    for (int i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        const bool isBody = word.text.endsWith("body");
        const bool isPageNo = i == words.size() - 1;
        const QColor want = isBody || isPageNo ? black : header;
        const QColor ink = inkOf(word.box);
        EXPECT_TRUE(near(ink, want)) << word.text.toStdString() << " is " << ink.name().toStdString() << ", not "
                                     << want.name().toStdString();
        if (isBody)
            header = blue;
    }
}

// ---- Write failures ----------------------------------------------------------------------------

// A PDF that cannot be written is an error naming the file, never a silent success: a path in a
// missing folder or on a folder cannot begin; a full device (/dev/full) fails at the end.
TEST(PdfExport, WriteFailuresThrowNamingTheFile)
{
    const QString dir = testenv::freshDir("unwritable");
    const struct {
        const char* name;
        QString path;
        bool failsAtInit;
    } cases[] = {
        {"missing folder", dir + "/missing/chat.pdf", true},
        {"a folder", dir, true},
        {"full device", QStringLiteral("/dev/full"), false},
    };
    ChatModel model;
    _MsgMessage& m = model.add(QStringLiteral("lost"), true);
    for (const auto& c : cases) {
        const QString expected = QStringLiteral("Cannot write the file %1.").arg(c.path);
        ExportSMSPdf pdf(c.path);
        try {
            pdf.init();
            EXPECT_FALSE(c.failsAtInit) << c.name;
            pdf.write(m);
            pdf.uninit();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), expected) << c.name;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir + "/missing"));
}

// ---- Printing --------------------------------------------------------------------------------

namespace {
// A PDF printer set up as the print preview's fallback printer is.
void setUpPdfPrinter(QPrinter& printer, const QString& path)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
}

ChatModel& printModel()
{
    static ChatModel model;
    if (model.messages.empty()) {
        for (int i = 0; i < 25; ++i)
            model.add(QStringLiteral("Printed %1").arg(i), i % 3 == 0);
    }
    return model;
}
}

// Each paint request in the GUI thread starts afresh from page 1 and draws what the export
// draws in a worker thread, as the export job runs it.
TEST(SMSPrinter, PaintRequestDrawsTheExportsPages)
{
    ChatModel& model = printModel();
    const QString dir = testenv::freshDir("print");
    std::thread worker([&] { exportPdf(dir + "/export.pdf", model); });
    worker.join();

    SMSPrinter printer;
    printer.messages = model.list();
    for (const QString& name : QStringList({"first.pdf", "second.pdf"})) {
        QPrinter pdf(QPrinter::ScreenResolution);
        setUpPdfPrinter(pdf, dir + "/" + name);
        printer.onPaintRequested(&pdf);
    }
    const QList<QStringList> exported = pdfPageLines(dir + "/export.pdf");
    EXPECT_GE(exported.size(), 2);
    EXPECT_EQ(pdfPageLines(dir + "/first.pdf"), exported);
    EXPECT_EQ(pdfPageLines(dir + "/second.pdf"), exported);
}

// Without an installed printer the preview opens all the same, application-modal, on a PDF
// printer, and renders the messages' pages.
TEST(SMSPrinter, PreviewFallsBackToPdfWithoutAPrinter)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed";
    ChatModel& model = printModel();
    const QString dir = testenv::freshDir("preview");
    exportPdf(dir + "/export.pdf", model);

    bool seen = false;
    QPrinter::OutputFormat format = QPrinter::NativeFormat;
    int previewPages = -1;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (waited.elapsed() > 10000)
                poll.stop();
            return;
        }
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        if (!preview || preview->pageCount() == 0)
            return; // not rendered yet
        seen = true;
        format = dialog->printer()->outputFormat();
        previewPages = preview->pageCount();
        poll.stop();
        dialog->close();
    });
    poll.start(20);

    SMSPrinter printer;
    printer.printSMS(model.list());
    ASSERT_TRUE(seen) << "no preview dialog came up";
    EXPECT_EQ(format, QPrinter::PdfFormat);
    EXPECT_EQ(previewPages, pdfPageCount(dir + "/export.pdf"));
    EXPECT_EQ(printer.messages, model.list());
}
