// The question for the password of an encrypted backup. Each password typed is checked with the
// backup's setPasscode (the check job, behind a progress dialog that cannot be cancelled); the
// dialog closes with Accepted only once one is accepted, and with Rejected when the user cancels.
//
// Run it modally with exec(); on Accepted read `passcode`. The password is kept only in memory:
// in the field while typed and in `passcode` (and the backup object) once accepted.
#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QString>

#include <memory>

class BackupManifest;
class Ui_PasscodeDlg;

class PasscodeDlg : public QDialog {
    Q_OBJECT
public:
    // The backup is not owned and must outlive the dialog.
    PasscodeDlg(BackupManifest* manifest, QWidget* parent = nullptr);
    ~PasscodeDlg() override;

    // The accepted password; empty until one is accepted.
    QString passcode;

public slots:
    // Checks the typed password (unchanged, blanks included): an empty one is refused with a
    // warning and starts no job; a wrong one gives "Invalid password." and empties the field.
    void btnOKPressed();

private:
    std::unique_ptr<Ui_PasscodeDlg> ui;
    WinMovable movable;
    BackupManifest* manifest;
};
