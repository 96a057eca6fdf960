// File names in the decomposed form that Mac file systems store: an accented letter becomes the
// base letter followed by its combining marks. Paths inside a phone backup are hashed in that
// form, so a path must be converted before its file id is computed. The table follows the Mac's
// own variant of canonical decomposition over the Basic Multilingual Plane; marks are never
// reordered, Hangul syllables are not decomposed, and surrogate units pass through unchanged.
#pragma once

#include <QHash>
#include <QString>

// One decomposition: `composed` becomes the first `length` entries of `units`; the rest are 0.
struct S4 {
    int length;
    ushort composed;
    ushort units[4];
};

// The generated rows, one per precomposed character (utf8mac_table.cpp, tools/gen_utf8mac.py).
extern const S4 utf8macRows[];
extern const int utf8macRowCount;

// Every precomposed unit with its row. Built once, on first use from any thread; read-only after.
const QHash<ushort, S4>& utf8mac_tpl();

QString utf8mac_to(const QString& text);
// The reverse over the same table; where several rows could start at a unit, the longest wins.
QString utf8mac_from(const QString& text);
