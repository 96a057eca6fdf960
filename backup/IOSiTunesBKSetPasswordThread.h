// The password check of an encrypted backup as a job: deriving the password key and decrypting
// Manifest.db take seconds, so BackupManifest::setPasscode runs setPasscodeNoUIThrow in this
// thread behind a progress dialog that cannot be cancelled (see JobReport.h for the protocol).
//
// Endings: a checked password (right or wrong) ends with invokeSucceed and no text; a failure
// (a damaged keybag, a Manifest.db that does not decrypt) with the error
// "IOSiTunesBKSetPasswordThread: <text>". The texts never hold the password.
#pragma once

#include <QString>
#include <QThread>

class BackupManifest;
class JobReport;

class IOSiTunesBKSetPasswordThread : public QThread {
    Q_OBJECT
public:
    // Neither the backup nor the form is owned; both must outlive the thread.
    IOSiTunesBKSetPasswordThread(
        BackupManifest& manifest, const QString& password, JobReport& progress, QObject* parent = nullptr);

    // True only when the backup accepted the password; false when it refused it or the check
    // failed. Read it after the thread has ended.
    bool accepted() const { return result; }

protected:
    void run() override;

private:
    BackupManifest* manifest;
    QString password;
    JobReport* progress;
    bool result = false;
};
