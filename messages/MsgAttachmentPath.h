// Where an attachment of a phone database lies on this computer. Both phone readers (iOS 5 and
// iOS 6+) take the phone's file name from the database, which is outside input, and must find the
// file inside the cache folder's "file-relay" mirror of the phone, never anywhere else.
#pragma once

#include <QDir>
#include <QString>

// The attachment's file below the phone mirror: the phone's path with a leading "/" dropped,
// "~/" (the mobile user's home) spelt out as "var/mobile/", and the characters that no file name
// on a Mac or Windows disk may hold removed (\ : * ? " < > | and line feed, carriage return,
// tab). A name that would climb out of the mirror (".." and the like) gives an empty path and a
// warning.
QString g_attachmentLocalPath(const QDir& fileRelayDir, const QString& filename);
