// The window's commands around backups on the computer and the program's own folders: the import
// of every message of an iTunes backup into a local database, the cache folder of a device, the
// local-databases folder and the clearing of the device caches.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "BackupManifest.h"
#include "BusyGuard.h"
#include "ITunesCacheSMSThread.h"
#include "ItemModelMain.h"
#include "LoadItunesBackupDlg.h"
#include "MessageDbReader.h"
#include "PasscodeDlg.h"
#include "ProgressForm.h"
#include "Tips.h"
#include "_IOSDeviceItemNode.h"
#include "_LocalDBItemNode.h"
#include "data_path_util.h"
#include "iosbackup_temp.h"

#include <QDir>

#include <exception>

namespace {
// Both logs the text and shows it, so a failed import also leaves a trace in the program's output.
void showFailure(const std::exception& e)
{
    qWarning("%s", e.what());
    Tips::error(QString::fromUtf8(e.what()));
}
}

// Returns null for a cancelled dialog, a refused passcode or a backup that can't be parsed. The
// parse error has already been shown by then, so the caller only tests the pointer and stops
// quietly.
QSharedPointer<BackupManifest> MainWindow::chooseComputerBackup()
{
    LoadItunesBackupDlg chooser(this);
    if (chooser.exec() != QDialog::Accepted || !chooser.selected)
        return {};
    const QSharedPointer<BackupManifest> manifest = chooser.selected;
    // The passcode comes before parseInfo(), so an encrypted backup is parsed only once its dialog
    // was accepted.
    if (manifest->info.isEncrypted) {
        PasscodeDlg passcode(manifest.data(), this);
        if (passcode.exec() != QDialog::Accepted)
            return {};
    }
    try {
        manifest->parseInfo();
    } catch (const std::exception& e) {
        Tips::error(QString::fromUtf8(e.what()));
        return {};
    }
    return manifest;
}

// The cache folder goes out through the parameter even when the job did not finish, so it counts
// only when the result is true.
bool MainWindow::cacheBackupMessages(BackupManifest& manifest, QDir& cacheFolder)
{
    ProgressForm form(QString(), this);
    ITunesCacheSMSThread cache(manifest, form, this);
    const bool done = form.runJob(cache);
    cacheFolder = cache.cacheDir();
    return done;
}

// Chooses a backup, caches its messages in a folder, reads them back through a database reader and
// hands them to backupMessages(). Each step depends on the one before, and a cancelled one ends
// the import before any local database is touched.
void MainWindow::importFromiTunes(const QString& name)
{
    const QSharedPointer<BackupManifest> manifest = chooseComputerBackup();
    if (!manifest)
        return;
    QDir cacheFolder;
    if (!cacheBackupMessages(*manifest, cacheFolder))
        return;
    try {
        const QSharedPointer<AbsMessageDb> database(g_messageDbReader(cacheFolder, _CountryInfo(), false).release());
        // These messages belong to no tree node, so the model that backupMessages() holds for the
        // current node does not cover them. This local model has to stay in scope until that call
        // returns.
        MsgData model;
        database->messages(model, 0);
        // An empty name means a general import: a device called "Phone" gives "Phone_Backup".
        // Otherwise the name is that of an existing database, which backupMessages() merges into
        // if the user keeps it.
        const QString proposed = name.isEmpty() ? manifest->info.deviceName + QStringLiteral("_Backup") : name;
        backupMessages(proposed, model.messages());
    } catch (const std::exception& e) {
        showFailure(e);
    }
}

void MainWindow::miImportItunes()
{
    BusyGuard busy(deviceEvents);
    importFromiTunes(QString());
}

// The current database's name is only the proposal; the name chooser still opens and can lead the
// import elsewhere.
void MainWindow::miImportToLocalDb()
{
    BusyGuard busy(deviceEvents);
    const AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!node || node->type != ITEMNODE_LOCALDB)
        return;
    importFromiTunes(node->name);
}

void MainWindow::miViewCache()
{
    BusyGuard busy(deviceEvents);
    const AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!node || node->type != ITEMNODE_IOS_DEVICE)
        return;
    const auto* deviceNode = static_cast<const _IOSDeviceItemNode*>(node);
    if (!deviceNode->device)
        return;
    // A virtual device's udid is its own folder; a cache folder named after that path below
    // "ios_cache" would only be an empty tree.
    if (deviceNode->isVirtual) {
        g_openFileOrFolder(QDir(deviceNode->device->udid).absolutePath());
        return;
    }
    try {
        g_openFileOrFolder(deviceNode->device->cacheDir().absolutePath());
    } catch (const std::exception& e) {
        Tips::error(QString::fromUtf8(e.what()));
    }
}

void MainWindow::miOpenDbFolder()
{
    BusyGuard busy(deviceEvents);
    g_openFileOrFolder(g_localDbDir().absolutePath());
}

// One listed iOS device that is not virtual stops the command before anything is deleted. With two
// virtual devices and no other, the clearing goes ahead.
void MainWindow::miClearCache()
{
    BusyGuard busy(deviceEvents);
    for (const AbsTreeItemModel::_ItemNode* child : mainModel->rootDevices->children) {
        if (child->type == ITEMNODE_IOS_DEVICE && !static_cast<const _IOSDeviceItemNode*>(child)->isVirtual) {
            Tips::warning(tr("To delete and clear the cache files, please disconnect your phone first."));
            return;
        }
    }
    g_delDirCascade(g_dataSaveDir().absoluteFilePath(QStringLiteral("ios_cache")));
    iosbackup_clear_temp(QStringLiteral("sys"));
    Tips::info(tr("IDS_SUC_CLEAR_CACHE"));
}
