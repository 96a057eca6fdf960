// The chooser of an iTunes or Finder backup on this computer: every backup of the standard
// backup folder, newest first, and any other folder the user adds. Built on the caller's stack,
// run once; after Accepted, `selected` holds the chosen backup with its Manifest.plist read
// (not yet unlocked or parsed).
#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QSharedPointer>
#include <QString>

#include <memory>

class BackupManifest;
class ItemModelLoadBk;
class Ui_LoadItunesBackupDlg;

class LoadItunesBackupDlg : public QDialog {
    Q_OBJECT
public:
    // Lists the backups found; each that cannot be read gets its error box and is left out. With
    // none listed, warns before the dialog shows, so that one can still be added by hand.
    explicit LoadItunesBackupDlg(QWidget* parent = nullptr);
    ~LoadItunesBackupDlg() override;

    // Null until Load succeeded; shares the manifest with the list, so it outlives the dialog.
    QSharedPointer<BackupManifest> selected;

public slots:
    // Asks for a folder and lists it as a backup when its Manifest.plist can be read.
    void btnAddOtherClicked(const QString& link);
    // Takes the current row, or warns and stays open without one.
    void btnLoadClicked();

protected:
    // The three columns share the width in the proportions 40:25:35.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Reads the backup's Manifest.plist and lists it, making it current when asked; when it
    // cannot be read, logs and shows the error naming `shownPath` and lists nothing.
    void listBackup(const QSharedPointer<BackupManifest>& manifest, const QString& shownPath, bool makeCurrent);

    std::unique_ptr<Ui_LoadItunesBackupDlg> ui;
    WinMovable movable;
    ItemModelLoadBk* model;
};
