// The PDF writer of the export job: one PDF file per chat, laid out by SMSPrinterPrivacy on a
// QPdfWriter (no printing support needed).
#pragma once

#include "AbsFormatExport.h"
#include "SMSPrinterPrivacy.h"
#include "_MsgMessage.h"

#include <QPdfWriter>
#include <QString>

// Runs in the export job's worker thread (PDF writers and their painters need no GUI thread).
class ExportSMSPdf : public AbsFormatExport<_MsgMessage> {
public:
    // An A4 PDF at screen resolution (screenResolution()) on `path` with margins of 20 points,
    // and the layout begun on it: the file is created (or truncated) here, not in init().
    explicit ExportSMSPdf(const QString& path);
    // Ends the painting when uninit() was not called; the job removes what was written.
    ~ExportSMSPdf() override = default;

    // Throws "Cannot write the file %1." when the PDF could not be begun (a missing folder, a
    // folder at the path, a file that cannot be written).
    void init() override;
    // Draws the message; pages are added as the messages need them.
    void write(_MsgMessage& message) override;
    // Completes the file. Throws "Cannot write the file %1." when ending the painter fails or
    // the file on disk is not a complete PDF (the PDF engine does not report failed writes,
    // such as a full disk, so the file's closing "%%EOF" is checked).
    void uninit() override;

    QPdfWriter printer;
    SMSPrinterPrivacy layout;

private:
    [[noreturn]] void throwWriteError() const;

    QString path;
};
