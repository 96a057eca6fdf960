// The points where writing into a backup can be interrupted: before each staged file, the
// manifest write, each commit rename and each restore-manifest step. Tests set a hook that
// throws at one of them to prove that every step before it is undone; the program sets none.
#pragma once

#include <QString>

#include <functional>

// Replaces the hook; an empty function removes it. Not thread-safe: set it while no job runs.
void g_setBackupWriteStepHook(std::function<void(const QString& step)> hook);

// Calls the hook, when set, with the step's name. Whatever the hook throws passes through.
void g_backupWriteStep(const QString& step);
