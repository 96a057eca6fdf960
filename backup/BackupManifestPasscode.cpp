// BackupManifest::setPasscode: the password check run behind its progress dialog. It lives in
// backup_ui, beside the password dialog that calls it, so the backup library itself has no widget.
#include "BackupManifest.h"
#include "IOSiTunesBKSetPasswordThread.h"
#include "ProgressForm.h"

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
