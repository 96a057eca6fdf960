/*
 * Shows messages in a print preview and paints them on request. printSMS stores the list and runs
 * the dialog, whose paintRequested signal leads back to onPaintRequested, where a layout object
 * draws the stored messages.
 */
#include "SMSPrinter.h"

#include "SMSPrinterPrivacy.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <utility>

SMSPrinter::SMSPrinter(QObject* parent)
    : QObject(parent)
{
}

void SMSPrinter::printSMS(const QList<_MsgMessage*>& list)
{
    // Stored before the dialog runs, because the paint slot receives only the printer.
    messages = list;
    // measureText takes heights from screen font metrics; at a finer resolution the drawn text
    // would outgrow them.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::NativeFormat);
    if (!printer.isValid()) // no printer installed: the preview still opens, on a PDF printer
        printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);

    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setModal(true);
    dialog.setWindowTitle(tr("IDS_PRINT_SMS"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &SMSPrinter::onPaintRequested);
    dialog.exec();
}

void SMSPrinter::onPaintRequested(QPrinter* printer)
{
    // A new layout for each request restarts position and page number.
    SMSPrinterPrivacy layout;
    layout.reset(printer);
    for (const _MsgMessage* message : std::as_const(messages))
        layout.print(*message);
    // The layout's painter ends as it goes out of scope.
}
