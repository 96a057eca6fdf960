// The PDF writer of the export job: one PDF file per chat, laid out by SMSPrinterPrivacy on a
// QPdfWriter (no printing support needed) that writes through an ExportFile, so a file that was
// at the path stays as it was until the new one is complete.
#pragma once

#include "AbsFormatExport.h"
#include "ExportFile.h"
#include "SMSPrinterPrivacy.h"
#include "_MsgMessage.h"

#include <QPdfWriter>
#include <QString>

// Runs in the export job's worker thread (PDF writers and their painters need no GUI thread).
class ExportSMSPdf : public AbsFormatExport<_MsgMessage> {
public:
    // An A4 PDF at screen resolution (screenResolution()) on `path` with margins of 20 points,
    // and the layout begun on it: the temporary file is begun here, not in init().
    explicit ExportSMSPdf(const QString& path);
    // Ends the painting when uninit() was not called and drops what was written.
    ~ExportSMSPdf() override = default;

    // Throws "Cannot write the file %1." when the PDF could not be begun (a missing folder, a
    // folder at the path, a file that cannot be written).
    void init() override;
    // Draws the message; pages are added as the messages need them.
    void write(_MsgMessage& message) override;
    // Completes the file and puts it in place. Throws "Cannot write the file %1." when ending
    // the painter, a write (such as to a full disk) or putting the file in place failed.
    void uninit() override;

    // In this order: the writer is made on the file's device; the painter ends before the
    // writer goes, and both before the file.
    ExportFile file;
    QPdfWriter printer;
    SMSPrinterPrivacy layout;

private:
    [[noreturn]] void throwWriteError() const;

    QString path;
};
