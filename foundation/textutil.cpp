#include "textutil.h"

#include <algorithm>
#include <iterator>

namespace {
// The BMP symbols that phones show as emoji, besides the old private-use range E000..E537.
constexpr ushort kEmojiSymbols[] = {
    0x203C, 0x2049, 0x2139, 0x2194, 0x2195, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x23EB, 0x23EC,
    0x23F0, 0x23F3, 0x24C2, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25FD, 0x25FE, 0x2611, 0x267B,
    0x2693, 0x26AA, 0x26AB, 0x26C5, 0x26D4, 0x2705, 0x2709, 0x270F, 0x2712, 0x2714, 0x2744,
    0x2747, 0x274E, 0x2795, 0x2796, 0x2797, 0x27B0, 0x2934, 0x2935, 0x2B1B, 0x2B1C, 0x3030,
};

bool isBmpEmoji(ushort unit)
{
    return (unit >= 0xE000 && unit <= 0xE537)
        || std::binary_search(std::begin(kEmojiSymbols), std::end(kEmojiSymbols), unit);
}

QString hexCode(uint code)
{
    return QString::number(code, 16).toUpper();
}
}

QString rx_replace(const QString& text, const QRegularExpression& rx, RxReplaceCallback cb, void* context)
{
    return rx_replace(text, rx, [cb, context](const QRegularExpressionMatch& match) { return cb(context, match); });
}

// Scanned by hand, not with QRegularExpression: message text may hold lone surrogates, which
// PCRE2 refuses as a subject, and the pair pass must take whatever unit follows D83C or D83D.
QString emoji_replace(const QString& text, EmojiReplaceCallback cb, void* context)
{
    // Most messages hold no emoji at all: they come back as they are, without a copy. A unit
    // below U+2000 is neither a BMP emoji nor a lead surrogate.
    const auto mayBeEmoji = [](QChar c) {
        const ushort unit = c.unicode();
        return unit >= 0x2000 && (isBmpEmoji(unit) || unit == 0xD83C || unit == 0xD83D);
    };
    if (std::none_of(text.cbegin(), text.cend(), mayBeEmoji))
        return text;

    QString bmpDone;
    bmpDone.reserve(text.size());
    for (const QChar c : text) {
        if (isBmpEmoji(c.unicode()))
            bmpDone += cb(context, hexCode(c.unicode()));
        else
            bmpDone += c;
    }

    // The second pass runs over the first one's result, replacements included.
    QString result;
    result.reserve(bmpDone.size());
    for (qsizetype i = 0; i < bmpDone.size(); ++i) {
        const ushort unit = bmpDone.at(i).unicode();
        if ((unit == 0xD83C || unit == 0xD83D) && i + 1 < bmpDone.size()) {
            // Decoded as a pair whatever the next unit is; a unit at the very end stays.
            const int low = bmpDone.at(++i).unicode();
            result += cb(context, hexCode(uint((unit - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000)));
        } else {
            result += QChar(unit);
        }
    }
    return result;
}

// One pass over the units; the same as replacing &, <, > and then "\r?\n" in turn, but it also
// works on text with lone surrogates, where a regular expression would not match at all. Text
// with nothing to escape (nearly every message) comes back as it is, without a copy; otherwise
// the units between two escapes are copied as one run.
QString g_htmlEncode(const QString& text)
{
    const auto special = [](QChar c) {
        return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r');
    };
    const qsizetype first = std::find_if(text.cbegin(), text.cend(), special) - text.cbegin();
    if (first == text.size())
        return text;

    QString out;
    out.reserve(text.size() + 16);
    qsizetype copied = 0; // the units before it are in out
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text.at(i);
        QLatin1StringView escape;
        if (c == QLatin1Char('&'))
            escape = QLatin1StringView("&amp;");
        else if (c == QLatin1Char('<'))
            escape = QLatin1StringView("&lt;");
        else if (c == QLatin1Char('>'))
            escape = QLatin1StringView("&gt;");
        else if (c == QLatin1Char('\n'))
            escape = QLatin1StringView("<br/>");
        else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            escape = QLatin1StringView(""); // dropped: the line feed that follows writes the <br/>
        else
            continue;
        out += QStringView(text).mid(copied, i - copied);
        out += escape;
        copied = i + 1;
    }
    out += QStringView(text).mid(copied);
    return out;
}
