#include "utf8mac.h"

#include <QList>

namespace {
// The rows whose decomposition starts with one base unit, by decomposition length.
struct comp1 {
    QList<S4> len1, len2, len3, len4;
};

// Longest first, so that a base letter with two marks is never taken as the letter with one.
constexpr QList<S4> comp1::*kLongestFirst[] = {&comp1::len4, &comp1::len3, &comp1::len2, &comp1::len1};

const QHash<ushort, comp1>& utf8mac_tpl1()
{
    static const QHash<ushort, comp1> tpl1 = [] {
        QHash<ushort, comp1> index;
        for (const S4& row : utf8mac_tpl()) {
            comp1& lists = index[row.units[0]];
            (lists.*kLongestFirst[4 - row.length]).append(row);
        }
        return index;
    }();
    return tpl1;
}

// The row whose units start at `p`, the longest one that fits before the end of the text.
const S4* rowAt(const comp1& lists, const QString& text, qsizetype p)
{
    for (QList<S4> comp1::*list : kLongestFirst) {
        for (const S4& row : lists.*list) {
            if (p + row.length > text.size())
                break; // every row of this list has the same length
            int i = 1;
            while (i < row.length && text.at(p + i).unicode() == row.units[i])
                ++i;
            if (i == row.length)
                return &row;
        }
    }
    return nullptr;
}
}

const QHash<ushort, S4>& utf8mac_tpl()
{
    static const QHash<ushort, S4> tpl = [] {
        QHash<ushort, S4> rows;
        rows.reserve(utf8macRowCount);
        for (int i = 0; i < utf8macRowCount; ++i)
            rows.insert(utf8macRows[i].composed, utf8macRows[i]);
        return rows;
    }();
    return tpl;
}

QString utf8mac_to(const QString& text)
{
    const QHash<ushort, S4>& tpl = utf8mac_tpl();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto row = tpl.constFind(c.unicode());
        if (row == tpl.cend()) {
            out += c;
            continue;
        }
        for (int i = 0; i < row->length; ++i)
            out += QChar(row->units[i]);
    }
    return out;
}

QString utf8mac_from(const QString& text)
{
    const QHash<ushort, comp1>& tpl1 = utf8mac_tpl1();
    QString out;
    out.reserve(text.size());
    for (qsizetype p = 0; p < text.size();) {
        const auto lists = tpl1.constFind(text.at(p).unicode());
        const S4* row = lists == tpl1.cend() ? nullptr : rowAt(*lists, text, p);
        if (row) {
            out += QChar(row->composed);
            p += row->length;
        } else {
            out += text.at(p);
            ++p;
        }
    }
    return out;
}
