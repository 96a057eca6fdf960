#include "ExportSMSPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>

#include <stdexcept>

namespace {
// Every complete PDF ends with this marker, possibly followed by a line end. The PDF engine
// writes it last, so a file cut short by a failed write lacks it.
bool endsWithEofMarker(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 6)
        return false;
    const qint64 tail = qMin<qint64>(file.size(), 32);
    if (!file.seek(file.size() - tail))
        return false;
    return file.read(tail).trimmed().endsWith("%%EOF");
}
}

ExportSMSPdf::ExportSMSPdf(const QString& path)
    : printer(path)
    , path(path)
{
    printer.setResolution(screenResolution());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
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

void ExportSMSPdf::uninit()
{
    if (!layout.painter.isActive() || !layout.end() || !endsWithEofMarker(path))
        throwWriteError();
}

void ExportSMSPdf::throwWriteError() const
{
    const QString text = QCoreApplication::translate("ExportSMSPdf", "Cannot write the file %1.")
                             .arg(QDir::toNativeSeparators(path));
    throw std::runtime_error(text.toStdString());
}
