// The window's commands that write chosen messages of a local database into a phone or into a
// backup on the computer. Both rebuild a copy of the target's message database with the messages
// merged in and write it with the attachment files into a backup; the transfer then restores the
// program's own backup of the phone to it. Each step is a job behind its own form, and the chain
// stops at the first that does not succeed.
//
// A phone can be unplugged while a form runs its event loop. The window is busy meanwhile, so its
// node stays until the chain ends; the chain still holds its own shares of the phone's record and
// database, and of the model the chosen messages belong to.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "BackupManifest.h"
#include "BusyGuard.h"
#include "CountryLibDb.h"
#include "DataSourceSelForm.h"
#include "IOS6MessageDb.h"
#include "ITunesCacheSMSThread.h"
#include "IOS6RestoreMessagesThread.h"
#include "IOSDeviceWarnings.h"
#include "IOSMergeWAFiles2iTunesBKThread.h"
#include "IOSMobileRestoreThread.h"
#include "ItemModelMain.h"
#include "HeldMessages.h"
#include "ItemModelSms.h"
#include "PasscodeDlg.h"
#include "ProgressForm.h"
#include "Tips.h"
#include "_IOSDeviceItemNode.h"
#include "backup2tool_texts.h"
#include "iosbackup_temp.h"
#include "textutil.h"

#include <exception>

namespace {
// The link is spliced between two separately translated pieces, so the first must keep ending just
// before it and the second must keep starting with the full stop after it.
QString notesText()
{
    return MainWindow::tr("Notes:<br/>1) \"Find My iPhone\" must be disabled on iPhone. Check ")
        + g_webServiceLink(QStringLiteral("/guides/how-to-disable-find-my-iphone.html"), QStringLiteral("detail"))
        + MainWindow::tr(".<br/>2) If your iPhone is protected with a passcode, please go to your iPhone "
                         "<b>Settings</b> -&gt; <b>Touch ID &amp; Passcode</b> -&gt;<b>Turn Pasccode Off</b> to turn "
                         "off passcode first.<br/><br/><img src=\":res/turn-off-passcode-on-iphone.jpg\" "
                         "width=\"250\"/>");
}
}

// Runs two jobs in a fixed order: the first rebuilds the database and yields a list of items, the
// second merges those items into the backup behind manifest. False means one of them did not
// succeed. restoredCount is already set when only the merge fails, so callers use it only after
// true. Both callers wrap the call in a try block, which turns an exception from here into an
// error box.
bool MainWindow::mergeIntoBackup(BackupManifest& manifest, const QDir& cacheFolder, const _CountryInfo& country,
    const QList<_MsgMessage*>& messages, int& restoredCount)
{
    // The rebuild job gets a pointer to this object, so it is declared outside the inner block and
    // outlives the job.
    IOS6MessageDb source(cacheFolder, country, false);
    QList<IOSMergeWAFiles2iTunesBKThread::_Item> items;
    {
        // The block destroys the first form and its job before the second form is created.
        ProgressForm form(QString(), this);
        IOS6RestoreMessagesThread rebuild(country, messages, &source, form, this);
        if (!form.runJob(rebuild))
            return false;
        // Copied out here because the rebuild job is gone by the time the merge needs the list.
        items = rebuild.items;
        restoredCount = rebuild.restoredCount;
    }
    ProgressForm form(QString(), this);
    IOSMergeWAFiles2iTunesBKThread merge(manifest, items, form, this);
    return form.runJob(merge);
}

// Takes the messages through the whole chain to a phone: choose the target, check it, unlock its
// cached backup, refresh the message cache, merge, write a separate manifest, restore. The order
// matters, as each step uses what the one before it left in manifest, cache or device. The
// pointers in messages are not owned here.
void MainWindow::restore2ios(const QList<_MsgMessage*>& messages)
{
    AbsTreeItemModel::_ItemNode* current = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    // Nothing below reads this, yet it has to be a named local: a temporary would let go at the
    // end of the statement, while the dialogs and jobs below still use the pointers in messages.
    const HeldMessages held = HeldMessages::of(current);

    QString sourceUdid;
    // A chat stands one level below its source, so its parent is looked at; any other node counts
    // as the source itself. A chat under a phone gives that phone's udid, while a source that is
    // no phone leaves sourceUdid empty.
    const AbsTreeItemModel::_ItemNode* sourceNode
        = current && current->type == ITEMNODE_CHAT_SESSION ? current->parent : current;
    if (sourceNode && sourceNode->type == ITEMNODE_IOS_DEVICE) {
        const auto* device = static_cast<const _IOSDeviceItemNode*>(sourceNode);
        if (device->device)
            sourceUdid = device->device->udid;
    }

    // Only connected phones: a virtual device has no phone to restore to.
    QList<DataSourceSelForm::_SelItem> targets;
    for (AbsTreeItemModel::_ItemNode* child : mainModel->rootDevices->children) {
        if (child->type != ITEMNODE_IOS_DEVICE)
            continue;
        auto* node = static_cast<_IOSDeviceItemNode*>(child);
        // The source phone is left out by udid rather than by node, so a second node for the same
        // phone would be left out too. The null test comes first because the udid is read through
        // device.
        if (node->isVirtual || !node->device || node->device->udid == sourceUdid)
            continue;
        targets << DataSourceSelForm::_SelItem(QStringLiteral(":res/iphone.png"), node->device->name, node);
    }
    QSharedPointer<IOSDevice> device;
    QSharedPointer<AbsMessageDb> targetDb;
    {
        DataSourceSelForm chooser(this);
        // The cast holds because the items added above carry _IOSDeviceItemNode pointers; a null
        // result means nothing was chosen.
        auto* chosen = static_cast<_IOSDeviceItemNode*>(chooser.execSel(QObject::tr("IDS_SEL_ONE_IOS_DEVICE"), targets));
        if (!chosen)
            return;
        // Both shares are taken before another event loop can run, and the node pointer ends with
        // this block, so later steps cannot reach a node that may be gone.
        device = chosen->device;
        targetDb = chosen->messageDb;
    }
    // A phone with no message database gets the same refusal as one of another type; the null test
    // must come first.
    if (!targetDb || targetDb->type() != 6) {
        Tips::warning(QStringLiteral("Failed to recover. Only iOS 6 or above is supported."));
        return;
    }
    if (!g_checkiTunesBackupSettingsShown(*device, true, false))
        return;
    // A product type such as "iPhone12,1" goes straight on, while "iPad7,5" brings up the question
    // and a No ends the command.
    if (!device->productType.startsWith(QLatin1String("iPhone"), Qt::CaseInsensitive)
        && !Tips::question(QStringLiteral("You can transfer iMessage only to an iPad/iPod. Want to continue?")))
        return;
    Tips::info(notesText());

    // The root holds one folder per phone, named by udid. The manifest opens that folder, while
    // the restore job further down is given the root and the device.
    const QDir root = iosbackup_temp_dir(QStringLiteral("sys"));
    ProgressForm cacheForm(QString(), this);
    BackupManifest manifest(root.absoluteFilePath(device->udid), this);
    try {
        // This has to come first because isEncrypted is read from what it loads, and parseInfo
        // waits until an encrypted backup has its passcode.
        manifest.readManifestInfo();
        if (manifest.info.isEncrypted) {
            // A remembered password is tried without asking. If there is none, or setPasscode
            // refuses it, the dialog asks for one.
            const bool kept = !device->backupPassword.isEmpty() && manifest.setPasscode(device->backupPassword);
            if (!kept) {
                PasscodeDlg passcode(&manifest, this);
                if (passcode.exec() != QDialog::Accepted)
                    return;
                // Stored in the shared device record, where the restore step below picks it up and
                // a later transfer with the same record tries it first.
                device->backupPassword = passcode.passcode;
            }
        }
        manifest.parseInfo();
    } catch (const std::exception& e) {
        Tips::error(QString::fromUtf8(e.what()));
        return;
    }
    // Only a Manifest.db backup gets a restore manifest of the changed files; without one the
    // restore would send the whole backup. Refused before anything is written.
    if (!manifest.backupDir.exists(QStringLiteral("Manifest.db"))) {
        Tips::error(tr("The backup of this iPhone (iOS %1) lists its files in Manifest.mbdb. Transferring messages "
                       "to iOS 9 or earlier is not supported.")
                        .arg(g_htmlEncode(device->productVersion)));
        return;
    }

    // The job stays alive to the end of the function, and its cacheDir() is the source folder for
    // the merge.
    ITunesCacheSMSThread cache(manifest, cacheForm, this);
    if (!cacheForm.runJob(cache))
        return;

    int restoredCount = 0;
    try {
        // The result is held as an object of its own, so the temporary CountryLibDb may go at the
        // end of this statement.
        const _CountryInfo country = CountryLibDb(QString()).infoByCode(device->countryCode, nullptr);
        if (!mergeIntoBackup(manifest, cache.cacheDir(), country, messages, restoredCount))
            return;
        try {
            // Must follow the merge, which works on this same manifest. The inner try adds a
            // prefix to the error text and returns, so the restore never starts after a failed
            // save.
            manifest.saveManifestDbAsThrow(
                true, {}, manifest.backupDir.absoluteFilePath(QStringLiteral("Manifest-sys.db")), nullptr);
        } catch (const std::exception& e) {
            Tips::error(QStringLiteral("RestoreMessages2IOS: ") + QString::fromUtf8(e.what()));
            return;
        }
        ProgressForm form(QString(), this);
        IOSMobileRestoreThread restore(true, device, root, true, form, nullptr);
        // Must be the same name as the file saved above.
        restore.manifestDbOverride = QStringLiteral("Manifest-sys.db");
        if (!device->backupPassword.isEmpty())
            restore.setBackupPasscode(device->backupPassword);
        if (!form.runJob(restore, IOSMobileRestoreThread::kCancelGrace))
            return;
    } catch (const std::exception& e) {
        Tips::error(QString::fromUtf8(e.what()));
        return;
    }
    // Reached only when the restore job succeeded; the number is the one the rebuild reported, not
    // the length of the list passed in.
    Tips::info(tr("Successfully recovered %1 SMS to iPhone. Now please disconnect your iPhone from computer.")
                   .arg(restoredCount));
}

// Shares the merge step with restore2ios but works directly on the backup the user picks: it
// writes no separate manifest and starts no restore.
void MainWindow::export2iTunes(const QList<_MsgMessage*>& messages)
{
    // Kept for its lifetime alone, as in restore2ios.
    const HeldMessages held = HeldMessages::of(AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex()));
    const QSharedPointer<BackupManifest> manifest = chooseComputerBackup();
    if (!manifest)
        return;
    // Filled in by cacheBackupMessages and used only when that returns true.
    QDir cacheFolder;
    if (!cacheBackupMessages(*manifest, cacheFolder))
        return;
    int restoredCount = 0;
    try {
        // No phone takes part here to supply a country code, so a default country is passed; the
        // temporary lives until the call returns.
        if (!mergeIntoBackup(*manifest, cacheFolder, _CountryInfo(), messages, restoredCount))
            return;
    } catch (const std::exception& e) {
        Tips::error(QString::fromUtf8(e.what()));
        return;
    }
    Tips::info(tr("IDS_SUC_RESTORE_%1_MESSAGES_TO_IOS").arg(restoredCount));
}

// The three variants are handed to runFamily. Each takes its own guard and so also works when
// started alone, which means that guards nest when one is run from here.
void MainWindow::miI2I()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miI2ISel, &MainWindow::miI2IChat, &MainWindow::miI2IAll);
}

void MainWindow::miI2ISel()
{
    BusyGuard busy(deviceEvents);
    restore2ios(selectedMessages());
}

void MainWindow::miI2IChat()
{
    BusyGuard busy(deviceEvents);
    // The list is copied, so a change to the model's own list while forms are open does not alter
    // what is being transferred.
    restore2ios(QList<_MsgMessage*>(smsModel->messages));
}

void MainWindow::miI2IAll()
{
    BusyGuard busy(deviceEvents);
    const QList<_MsgMessage*> messages = curAllMessages();
    // An empty list ends the command before the phone chooser opens.
    if (!messages.isEmpty())
        restore2ios(messages);
}

// This family ends in the same restore2ios as the miI2I one. Which phone is left out of the choice
// depends on the current tree node, not on the command used.
void MainWindow::miDb2I()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miDb2ISel, &MainWindow::miDb2IChat, &MainWindow::miDb2IAll);
}

void MainWindow::miDb2ISel()
{
    BusyGuard busy(deviceEvents);
    restore2ios(selectedMessages());
}

void MainWindow::miDb2IChat()
{
    BusyGuard busy(deviceEvents);
    restore2ios(QList<_MsgMessage*>(smsModel->messages));
}

void MainWindow::miDb2IAll()
{
    BusyGuard busy(deviceEvents);
    const QList<_MsgMessage*> messages = curAllMessages();
    if (!messages.isEmpty())
        restore2ios(messages);
}

// Built like the two families above, but its variants end in export2iTunes.
void MainWindow::miExport2iTunes()
{
    BusyGuard busy(deviceEvents);
    runFamily(&MainWindow::miExport2iTunesSel, &MainWindow::miExport2iTunesChat, &MainWindow::miExport2iTunesAll);
}

void MainWindow::miExport2iTunesSel()
{
    BusyGuard busy(deviceEvents);
    export2iTunes(selectedMessages());
}

void MainWindow::miExport2iTunesChat()
{
    BusyGuard busy(deviceEvents);
    export2iTunes(QList<_MsgMessage*>(smsModel->messages));
}

void MainWindow::miExport2iTunesAll()
{
    BusyGuard busy(deviceEvents);
    const QList<_MsgMessage*> messages = curAllMessages();
    if (!messages.isEmpty())
        export2iTunes(messages);
}
