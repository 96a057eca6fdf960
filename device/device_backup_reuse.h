// Whether a device backup job may build on the phone's previous backup instead of starting over.
#pragma once

#include <QDir>
#include <QString>

// True when the device folder holds a finished backup ("Status.plist" with SnapshotState
// exactly "finished", a "Manifest.db" or "Manifest.mbdb", a "Manifest.plist") made by the same
// iOS version (Lockdown/ProductVersion exactly `productVersion`). A missing, unreadable or
// damaged file counts as not finished: the phone then backs up in full.
bool g_deviceBackupReusable(const QDir& deviceDir, const QString& productVersion);
