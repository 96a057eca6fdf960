// A look at property-list bytes before they reach libplist. Property lists come from phones,
// backups and files the user picks, so they are outside input; libplist 2.2 recurses when it
// parses, copies, frees and writes a tree, and a deeply nested input overflows the stack. These
// scans never recurse: they measure how deeply arrays and dictionaries nest and refuse what is
// too deep, or malformed in a way that would let libplist build such a tree.
#pragma once

#include <QByteArray>

namespace PlistDepthScan {

// Deepest nesting of arrays and dictionaries that a parse accepts; real property lists nest a
// handful of levels, the keyed archives of a manifest about ten.
constexpr int kMaxDepth = 512;

// Nesting depth of the binary property list (0 for a lone scalar), or -1 when it is refused:
// nested deeper than kMaxDepth, a reference cycle, a shared-object graph whose expanded tree
// is far larger than the file, any trailer, offset, reference or length out of bounds, a
// dictionary key that is not a string, or a string holding a NUL character.
int binaryDepth(const QByteArray& bytes);

// Nesting depth of the XML property list, reading markup the way libplist's XML reader does
// (comments, CDATA, processing instructions and the DOCTYPE are skipped), or -1 when it is
// nested deeper than kMaxDepth, holds a NUL byte, or has an unterminated tag, quote, comment
// or declaration.
int xmlDepth(const QByteArray& bytes);

}
