// The password check job, and BackupManifest::setPasscode, which runs it.
#include "IOSiTunesBKSetPasswordThread.h"

#include "BackupManifest.h"
#include "ProgressForm.h"

#include <exception>

IOSiTunesBKSetPasswordThread::IOSiTunesBKSetPasswordThread(
    BackupManifest& backup, const QString& passcode, ProgressForm& form, QObject* parent)
    : QThread(parent)
    , manifest(&backup)
    , password(passcode)
    , progress(&form)
{
}

void IOSiTunesBKSetPasswordThread::run()
{
    result = false;
    progress->invokeUpdateProgress(tr("Verifying. Please wait..."), 99, QString());
    try {
        result = manifest->setPasscodeNoUIThrow(password);
        progress->invokeSucceed(QString());
    } catch (const std::exception& e) {
        progress->invokeErrorOccurred(QStringLiteral("IOSiTunesBKSetPasswordThread: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool BackupManifest::setPasscode(const QString& password)
{
    ProgressForm progress{QString()};
    progress.setCancelable(false);
    IOSiTunesBKSetPasswordThread job(*this, password, progress);
    job.start(QThread::InheritPriority);
    progress.exec();
    // Never terminated: a thread stopped inside the key derivation or the Manifest.db decryption
    // could leave the backup object half-updated. Both end on their own within seconds.
    progress.waitForThread(job, false);
    return job.accepted();
}
