/*
 * Draws one chat's messages into a PDF: construction starts the painter, init() only checks that
 * it runs, write() draws, and uninit() finishes the file.
 */
#include "ExportSMSPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>

#include <stdexcept>

ExportSMSPdf::ExportSMSPdf(const QString& path)
    : file(path)
    , printer(&file.device())
    , path(path)
{
    // Page setup precedes layout.reset(), since painting starts there with the writer's current
    // metrics.
    printer.setResolution(screenResolution());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
    // Without an open file nothing is begun, which init() reports.
    if (file.open(QIODevice::WriteOnly))
        layout.reset(&printer);
}

void ExportSMSPdf::init()
{
    if (!layout.painter.isActive())
        throwWriteError();
}

void ExportSMSPdf::write(_MsgMessage& message)
{
    layout.print(message);
}

// Ending the painter writes the PDF's closing data, so it must come before commit(); a failed step
// skips the rest.
void ExportSMSPdf::uninit()
{
    // The PDF engine reports no failed write; the file does.
    if (!layout.painter.isActive() || !layout.end() || !file.commit())
        throwWriteError();
}

void ExportSMSPdf::throwWriteError() const
{
    const QString text = QCoreApplication::translate("ExportSMSPdf", "Cannot write the file %1.")
                             .arg(QDir::toNativeSeparators(path));
    // toStdString() yields UTF-8, which ExportSMSThread::run() decodes with fromUtf8(), so
    // non-ASCII paths stay readable.
    throw std::runtime_error(text.toStdString());
}
