/*
 * Holds one hook for the whole process in a function-local static, made on first use; an empty
 * hook is skipped.
 */
#include "BackupWriteStep.h"

namespace {
std::function<void(const QString&)>& stepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
}

void g_setBackupWriteStepHook(std::function<void(const QString& step)> hook)
{
    stepHook() = std::move(hook);
}

void g_backupWriteStep(const QString& step)
{
    if (stepHook())
        stepHook()(step);
}
