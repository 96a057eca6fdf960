#include "ExportSMSHtml.h"

#include "settings.h"
#include "textutil.h"

#include <algorithm>

namespace {
const char kHead[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />";

bool xmlAllowed(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// A value as it goes into the page: XML-legal, then escaped. Nearly every value has nothing to
// drop or escape (no control, surrogate, U+FFFE/U+FFFF, &, < or >): one scan, and no copy.
QString pageText(const QString& value)
{
    const bool asItIs = std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        const char16_t unit = c.unicode();
        return unit >= 0x20 && unit < 0xD800 && unit != u'&' && unit != u'<' && unit != u'>';
    });
    return asItIs ? value : g_htmlEncode(g_xmlCharsOnly(value));
}
}

QString g_xmlCharsOnly(const QString& text)
{
    // Nearly every text is clean: hand it back shared, without a copy.
    const bool clean = std::all_of(text.cbegin(), text.cend(),
                                   [](QChar c) { return !c.isSurrogate() && xmlAllowed(c.unicode()); });
    if (clean)
        return text;
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
        } else if (!c.isSurrogate() && xmlAllowed(c.unicode())) {
            result += c;
        }
    }
    return result;
}

ExportSMSHtml::ExportSMSHtml(QString path)
    : file(path)
    , parties(QString(), pageText)
{
}

void ExportSMSHtml::init()
{
    file.open();
    // The title is the program's own catalogue text, written as it is.
    file.out() << kHead << "<title>" << AppSettings::productTitle() << "</title></head><body>";
}

void ExportSMSHtml::write(_MsgMessage& message)
{
    // Built by concatenation rather than QString::arg one value after the other, so a value
    // holding "%4" is never taken for a placeholder; into one text that goes into the stream at
    // once. The party line's prefix is plain ASCII: escaping the name alone gives the same text.
    block.resize(0);
    block += u"<a name=\"sms";
    block += QString::number(message.rowid);
    block += u"\"></a><div style=\"color:";
    block += message.is_from_me != 0 ? u"#008040" : u"#0000FF";
    block += u";font-size:16px;\"><div>";
    block += pageText(dates.shortText(message.date));
    block += u"</div><div>";
    block += g_exportPartyPrefix(message);
    block += parties.name(message);
    block += u"</div></div><div style=\"font-size:14px;\">";
    block += pageText(message.summary());
    block += u"</div><br/><br/>\n";
    file.out() << block;
    file.check();
}

void ExportSMSHtml::uninit()
{
    file.out() << "</body></html>";
    file.close();
}
