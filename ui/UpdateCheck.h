// What the start-up update check decides from the bytes it is given: whether to ask the web
// service at all, whether the update answer is a download link, and how the status-bar link is
// shown. No files, no clock and no network here, so each rule can be tried on its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace UpdateCheck {
// The files of the data folder: the time of the last check that gave no download (decimal
// seconds since 1970, no line end; its absence marks a first run) and the last status-bar link.
inline constexpr char kCheckTimeFile[] = "last-check-version-time";
inline constexpr char kStatusLinkFile[] = "last-adv";

// Whether to send the two requests, given the bytes of the check-time file (empty when it is
// missing or unreadable) and the current time in seconds since 1970. The bytes up to the first
// zero byte are a decimal time t (0 when they are not a number); a non-zero t less than 86401
// seconds before now skips the check. The difference is taken as an unsigned 32-bit number, so
// a time in the future does not skip.
bool isDue(const QByteArray& checkTimeBytes, qint64 now);

// The download link in the update answer (the body of a 200 reply, up to its first zero byte,
// trimmed), or an empty string. Only a link that begins with "http://" in any letter case and
// parses strictly as an http URL with a host counts: anything else is an ordinary answer, so a
// garbled reply cannot force a download on every start.
QString downloadLink(const QByteArray& body);

// The status-bar text for the link answer (UTF-8 up to its first zero byte): the answer with
// its opening "<a" (any letter case) restyled orange and without underline, the rest unchanged;
// an empty string when the answer does not begin with "<a".
QString styledStatusLink(const QByteArray& body);

// The current time as the check-time file holds it.
QByteArray checkTimeBytes(qint64 now);
}
