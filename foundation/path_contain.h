// Confines paths taken from outside input (a message database, a backup manifest, a phone) to
// one folder. Such a path is only ever a name below a folder of ours; it must never climb out
// of it or name an absolute place on the computer.
#pragma once

#include <QString>

// The cleaned absolute path of `relative` inside the folder `root`, or an empty string when the
// path would leave the folder: a ".." component, an absolute path, a NUL character, or nothing
// left once empty and "." components are dropped. The check is on the text alone; callers
// only create entries below folders of their own making.
QString g_containedPath(const QString& root, const QString& relative);
