/*
 * Runs the backup's password check on a worker thread and stores the verdict before it reports, so
 * a listener told of success finds it set.
 */
#include "IOSiTunesBKSetPasswordThread.h"

#include "BackupManifest.h"
#include "JobReport.h"

#include <exception>

IOSiTunesBKSetPasswordThread::IOSiTunesBKSetPasswordThread(
    BackupManifest& backup, const QString& passcode, JobReport& form, QObject* parent)
    : QThread(parent)
    , manifest(&backup)
    , password(passcode)
    , progress(&form)
{
}

void IOSiTunesBKSetPasswordThread::run()
{
    // Cleared first, so a repeated start whose check throws does not keep an earlier verdict.
    result = false;
    progress->invokeUpdateProgress(tr("Verifying. Please wait..."), 99, QString());
    try {
        result = manifest->setPasscodeNoUIThrow(password);
        progress->invokeSucceed(QString());
    } catch (const std::exception& e) {
        progress->invokeErrorOccurred(QStringLiteral("IOSiTunesBKSetPasswordThread: %1").arg(QString::fromUtf8(e.what())));
    }
}
