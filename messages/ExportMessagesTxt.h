// Writes chosen messages as one plain text file (also the export's ".doc" choice): UTF-8
// without a byte-order mark, lines ending in "\n", no header. Per message four lines: "Date: "
// and the date (g_exportDateText), the party line (g_exportPartyLine, "Unknown" without a
// chat), the summary() (a group event's summary holds a line break of its own), an empty line.
//
// Driven as AbsFormatExport: init() opens (ExportTextFile: a temporary file beside the path) and
// writes nothing, write() appends one message, uninit() puts the file in place. Each of them
// throws std::runtime_error with the file's error text when opening or writing failed; a file
// that was at the path stays as it was until uninit() succeeds. The constructor opens nothing.
#pragma once

#include "AbsFormatExport.h"
#include "ExportDateText.h"
#include "ExportLineTexts.h"
#include "ExportTextFile.h"
#include "_MsgMessage.h"

#include <QString>

class ExportMessagesTxt : public AbsFormatExport<_MsgMessage> {
public:
    explicit ExportMessagesTxt(QString path);

    void init() override;
    void write(_MsgMessage& message) override;
    void uninit() override;

private:
    ExportTextFile file;
    ExportDateText dates;
    ExportPartyNames parties;
};
