// Helpers on message text: making it safe inside HTML, and replacing parts of it through a
// callback, as the summary line does with every emoji.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

// The replace-by-callback loop: cb(const QRegularExpressionMatch&) returns the replacement of each match.
// A caret in the expression anchors at the start of the text, wherever the search resumes.
template <typename Callback>
QString rx_replace(const QString& text, const QRegularExpression& rx, Callback cb)
{
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const QRegularExpressionMatch match = rx.match(text, pos);
        if (!match.hasMatch())
            break;
        result += QStringView(text).mid(pos, match.capturedStart() - pos);
        result += cb(match);
        pos = match.capturedEnd();
        if (match.capturedLength() == 0) {
            // An empty match would be found again at the same place: step over one unit.
            if (pos == text.size())
                break;
            result += text.at(pos++);
        }
    }
    result += QStringView(text).mid(pos);
    return result;
}

using RxReplaceCallback = QString (*)(void* context, const QRegularExpressionMatch& match);
QString rx_replace(const QString& text, const QRegularExpression& rx, RxReplaceCallback cb, void* context);

// Calls cb with the upper-case hexadecimal code of each emoji (a unit of the old private-use
// emoji range, one of a few BMP symbols, or a pair behind the high surrogates D83C and D83D)
// and puts its answer in the emoji's place.
using EmojiReplaceCallback = QString (*)(void* context, const QString& hexCode);
QString emoji_replace(const QString& text, EmojiReplaceCallback cb, void* context);

// Escapes &, < and >, and turns each line break (LF or CR LF) into <br/>; quotes stay.
QString g_htmlEncode(const QString& text);
