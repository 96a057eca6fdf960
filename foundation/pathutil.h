// File-system helpers kept portable to Qt's own file classes: the per-user data folder,
// two reversible encodings of a file name for file systems that refuse some names or
// characters, recursive removal and copying, and opening a path with the system's opener.
// Nothing here throws.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <functional>

namespace pathutil {
// "Library/Application Support" below the home folder on macOS, the XDG data folder elsewhere.
QDir sysDataDir();

// Percent-encodes every byte that is not plain and safe in a file name; a device name (CON,
// NUL, COM1 ...) is encoded whole so that it no longer reads as one.
QString encodeFileName(const QString& name);
QString decodeFileName(const QString& name);

// The light form: only device names and the characters % \ / : * ? " < > | LF CR TAB.
QString encodeFileNameWin(const QString& name);
QString decodeFileNameWin(const QString& name);

void open(const QString& path);

// Removes a folder with its contents; links are removed, never followed.
void rmpath(const QString& folder);

// Called with each file of a copy before its destination is looked at.
using CopyFileSeen = std::function<void(const QFileInfo& file)>;

// Copies a file or folder into the target folder, leaving out hidden entries. An existing file
// at the destination is kept (and counts as copied); a link to a folder is not descended into,
// and a link below the target, where a file or folder would go, is kept the same way, so
// nothing is written through it. A target inside the source is not copied into itself. On
// failure the first failing copy's error text goes into `error` when given.
bool cpr(const QString& source, QDir target, QString* error = nullptr, const CopyFileSeen& fileSeen = {});
}
