// The messages with which the device backup and restore jobs report a failure: the engine's (or
// the hook's) text, already HTML, with the advice and the closing note the user is shown.
#pragma once

#include <QString>

// Failures that mean the phone's lockdown state is at fault ("Connection to device lost", "until
// Setup is finished", in any letter case) become the two-way advice; any other text stays. Then
// the tutorial note (showTutorialTip) or the restart note.
QString g_deviceBackupErrorMessage(const QString& failure, bool showTutorialTip);
// The failure, then the tutorial tip (showTutorialTip) or the restart note.
QString g_deviceRestoreErrorMessage(const QString& failure, bool showTutorialTip);
// Whether a failed restore leaves the device folder unusable, so that it is to be deleted.
bool g_deviceRestoreSpoilsBackup(const QString& failure);
// The text of a udid the jobs refuse, before anything is read, made or deleted.
QString g_deviceUnsafeUdidMessage(const QString& udid);
