// Look-ups between MIME types and file-name extensions (without the leading dot).
// Comparisons are exact; both give the empty text when nothing matches.
#pragma once

#include <QString>

QString mimetype2ext(const QString& mimeType);
// With a non-empty `typePrefix` only types beginning with it count, compared by SQL LIKE:
// ASCII letters ignore case, and "%" or "_" inside the prefix are wildcards.
QString ext2mimetype(const QString& ext, const QString& typePrefix);
