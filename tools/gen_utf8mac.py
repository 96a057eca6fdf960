#!/usr/bin/env python3
"""Writes foundation/utf8mac_table.cpp, the decomposition table of Mac file names.

The table is the canonical decomposition (NFD of the character alone) of every BMP character
from U+00C0 to U+FB4E, except Hangul syllables, U+2000..U+2FFF and U+F900..U+FAFF, with the
rows that the Mac's file system handles differently: characters it leaves composed, characters
it decomposes without a canonical mapping, and rows whose marks it writes in another form or
order.

Usage: tools/gen_utf8mac.py [UnicodeData.txt] [output.cpp]
Debian's unicode-data package provides /usr/share/unicode/UnicodeData.txt.
"""
import os
import sys

FIRST, LAST = 0x00C0, 0xFB4E
SKIPPED_RANGES = [(0xAC00, 0xD7A3), (0x2000, 0x2FFF), (0xF900, 0xFAFF)]


def spans(*items):
    out = []
    for item in items:
        if isinstance(item, tuple):
            out.extend(range(item[0], item[1] + 1))
        else:
            out.append(item)
    return out


# Left composed by the Mac file system.
NO_ROW = spans(0x01F8, 0x01F9, (0x0218, 0x021B), 0x021E, 0x021F, (0x0226, 0x0233),
               0x0400, 0x040D, 0x0450, 0x045D, 0x04EC, 0x04ED, 0x0A33, 0x0A36,
               0x0DDA, (0x0DDC, 0x0DDE), 0x1026,
               0x1B06, 0x1B08, 0x1B0A, 0x1B0C, 0x1B0E, 0x1B12,
               0x1B3B, 0x1B3D, 0x1B40, 0x1B41, 0x1B43, 0xFB1D)

# Decomposed by the Mac file system although Unicode gives no canonical mapping.
EXTRA_ROWS = {
    0x0310: [0x0306, 0x0307],
    0x04D4: [0x00C6],
    0x04D5: [0x00E6],
    0x04D8: [0x018F],
    0x04D9: [0x0259],
    0x04E0: [0x01B7],
    0x04E1: [0x0292],
    0x04E8: [0x019F],
    0x04E9: [0x0275],
    0x09B0: [0x09AC, 0x09BC],
    0x0A5C: [0x0A21, 0x0A3C],
    0x0B5F: [0x0B2F, 0x0B3C],
    0x0E33: [0x0E4D, 0x0E32],
    0x0EB3: [0x0ECD, 0x0EB2],
    0x0F77: [0x0FB2, 0x0F80, 0x0F71],
    0x0F79: [0x0FB3, 0x0F80, 0x0F71],
}

# Greek tonos written as U+030D (vertical line above) in place of U+0301.
TONOS_AS_VERTICAL_LINE = spans(0x0344, 0x0385, 0x0386, (0x0388, 0x038A), 0x038C, (0x038E, 0x0390),
                               (0x03AC, 0x03B0), (0x03CC, 0x03CE), 0x03D3)
# Cyrillic letters whose base letter is itself an extra row: the base is taken down to it.
BASE_FROM_EXTRA_ROW = [0x04DA, 0x04DB, 0x04EA, 0x04EB]
# Tibetan vowel signs with their two units swapped.
REVERSED = [0x0F73, 0x0F75, 0x0F81]
# Ypogegrammeni / prosgegrammeni right after the base letter, the other marks after it.
IOTA_SUBSCRIPT_FIRST = spans((0x1F80, 0x1FAF), 0x1FB2, 0x1FB4, 0x1FB7, 0x1FC2, 0x1FC4, 0x1FC7,
                             0x1FF2, 0x1FF4, 0x1FF7)
YPOGEGRAMMENI = 0x0345

EXPECTED_LENGTH_COUNTS = {1: 17, 2: 682, 3: 215, 4: 36}


def read_unicode_data(path):
    canonical, ccc = {}, {}
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.split(";")
            code = int(fields[0], 16)
            ccc[code] = int(fields[3])
            if fields[5] and not fields[5].startswith("<"):
                canonical[code] = [int(u, 16) for u in fields[5].split()]
    return canonical, ccc


def nfd(code, canonical, ccc):
    def expand(c):
        if c not in canonical:
            return [c]
        return [u for part in canonical[c] for u in expand(part)]

    units = expand(code)
    # Canonical ordering: a stable sort of each run of non-starters by combining class.
    out, run = [], []
    for u in units + [None]:
        if u is not None and ccc.get(u, 0) != 0:
            run.append(u)
            continue
        out.extend(sorted(run, key=lambda m: ccc[m]))
        run = []
        if u is not None:
            out.append(u)
    return out


def build_rows(canonical, ccc):
    rows = {}
    for code in range(FIRST, LAST + 1):
        if code in canonical and not any(lo <= code <= hi for lo, hi in SKIPPED_RANGES):
            rows[code] = nfd(code, canonical, ccc)
    for code in NO_ROW:
        del rows[code]
    for code, units in EXTRA_ROWS.items():
        assert code not in rows, hex(code)
        rows[code] = list(units)
    for code in TONOS_AS_VERTICAL_LINE:
        assert 0x0301 in rows[code], hex(code)
        rows[code] = [0x030D if u == 0x0301 else u for u in rows[code]]
    for code in BASE_FROM_EXTRA_ROW:
        rows[code] = EXTRA_ROWS[rows[code][0]] + rows[code][1:]
    for code in REVERSED:
        assert len(rows[code]) == 2, hex(code)
        rows[code] = rows[code][::-1]
    for code in IOTA_SUBSCRIPT_FIRST:
        units = rows[code]
        assert YPOGEGRAMMENI in units, hex(code)
        marks = [u for u in units[1:] if u != YPOGEGRAMMENI]
        rows[code] = [units[0], YPOGEGRAMMENI] + marks
    return rows


def check(rows):
    counts = {n: sum(1 for units in rows.values() if len(units) == n) for n in range(1, 5)}
    assert counts == EXPECTED_LENGTH_COUNTS, counts
    assert len(rows) == sum(EXPECTED_LENGTH_COUNTS.values())
    assert all(u <= 0xFFFF for units in rows.values() for u in units)
    assert len({tuple(units) for units in rows.values()}) == len(rows), "two rows share units"


def render(rows):
    lines = [
        "// GENERATED by tools/gen_utf8mac.py from Unicode's UnicodeData.txt; do not edit.",
        "// Regenerate with: apt-get install unicode-data &&",
        "//   python3 tools/gen_utf8mac.py /usr/share/unicode/UnicodeData.txt foundation/utf8mac_table.cpp",
        '#include "utf8mac.h"',
        "",
        "const S4 utf8macRows[] = {",
    ]
    for code in sorted(rows):
        units = rows[code] + [0] * (4 - len(rows[code]))
        lines.append("    {%d, 0x%04X, {%s}}," % (len(rows[code]), code, ", ".join("0x%04X" % u for u in units)))
    lines += [
        "};",
        "",
        "const int utf8macRowCount = int(sizeof(utf8macRows) / sizeof(utf8macRows[0]));",
        "",
    ]
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "foundation", "utf8mac_table.cpp")
    rows = build_rows(*read_unicode_data(source))
    check(rows)
    with open(target, "w", encoding="ascii", newline="\n") as f:
        f.write(render(rows))


if __name__ == "__main__":
    main()
