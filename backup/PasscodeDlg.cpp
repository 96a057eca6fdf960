/*
 * Ties the OK button to the backup's password check: each press reads the field, then either warns
 * and stays open or records the password and closes.
 */
#include "PasscodeDlg.h"

#include "BackupManifest.h"
#include "Tips.h"
#include "stylesheet.h"
#include "ui_PasscodeDlg.h"

PasscodeDlg::PasscodeDlg(BackupManifest* backup, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_PasscodeDlg>())
    , movable(this)
    , manifest(backup)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());
    connect(ui->btnOK, &QPushButton::pressed, this, &PasscodeDlg::btnOKPressed);
}

PasscodeDlg::~PasscodeDlg() = default;

void PasscodeDlg::btnOKPressed()
{
    const QString typed = ui->txtPasscode->text();
    if (typed.isEmpty()) {
        Tips::warning(tr("IDS_PWD_IS_NULL"));
        return;
    }
    if (manifest->setPasscode(typed)) {
        // Stored before accept(), so the password is in place when exec() returns.
        passcode = typed;
        accept();
        return;
    }
    Tips::warning(tr("IDS_INVALID_PASSWORD"));
    ui->txtPasscode->clear();
}
