// Writes the messages of one chat as one XHTML 1.0 Transitional page (UTF-8, no byte-order
// mark). The export job makes one writer per chat and copies the "files" and "emoji" folders
// beside the pages; the page itself refers to neither.
//
// Per message: an anchor named "sms" and the rowid, then the date and the party line in green
// (#008040, sent) or blue (#0000FF, received), then the summary(), then two line breaks. The
// values are HTML-escaped (g_htmlEncode) and rid of the characters XML 1.0 does not allow, so
// the page stays well-formed whatever a message holds; they are put in the block in one pass,
// so a "%3" or "%4" in a chat name or a text stays as written.
//
// Driven as AbsFormatExport: init() opens (ExportTextFile: a temporary file beside the path) and
// writes the head, write() appends one message, uninit() writes "</body></html>" and puts the
// file in place. Each of them throws std::runtime_error with the file's error text when opening
// or writing failed; a file that was at the path stays as it was until uninit() succeeds. The
// constructor opens nothing.
#pragma once

#include "AbsFormatExport.h"
#include "ExportDateText.h"
#include "ExportLineTexts.h"
#include "ExportTextFile.h"
#include "_MsgMessage.h"

#include <QString>

class ExportSMSHtml : public AbsFormatExport<_MsgMessage> {
public:
    explicit ExportSMSHtml(QString path);

    void init() override;
    void write(_MsgMessage& message) override;
    void uninit() override;

private:
    ExportTextFile file;
    ExportDateText dates;
    ExportPartyNames parties; // escaped for the page
    QString block; // the text of one message; kept for its capacity
};

// The text without the characters that XML 1.0 does not allow: the controls other than tab,
// line feed and carriage return, U+FFFE, U+FFFF and surrogates that are not part of a pair.
QString g_xmlCharsOnly(const QString& text);
