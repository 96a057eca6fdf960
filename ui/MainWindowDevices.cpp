// Phones coming and going: the road from a reported udid to a shown device node, the removal of
// a node when its phone goes or the user disconnects it, and the hint when no phone came.
//
// The road runs its boxes, forms and dialogs modally, so further device events arrive during
// it; the busy guard keeps them waiting until the road is over (DeviceEventGate.h).
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "BackupManifest.h"
#include "BusyGuard.h"
#include "CountryLibDb.h"
#include "DeviceCountry.h"
#include "IOSDevice.h"
#include "IOSDeviceWarnings.h"
#include "IOSMobileBackupThread.h"
#include "ITunesCacheSMSThread.h"
#include "ItemModelMain.h"
#include "MessageBox.h"
#include "MessageDbReader.h"
#include "PasscodeDlg.h"
#include "PlistCFType.h"
#include "ProgressForm.h"
#include "Tips.h"
#include "_IOSDeviceItemNode.h"
#include "device_udid.h"
#include "mobiledevice_info.h"
#include "mobiledevice_pair.h"

#include <QSharedPointer>

#include <exception>

namespace {
// Puts the same text into the log and the error box. The fixed "%s" format keeps percent signs in
// the text from being read as conversions.
void showFailure(const std::exception& e)
{
    qWarning("%s", e.what());
    Tips::error(QString::fromUtf8(e.what()));
}
}

void MainWindow::iosDeviceConnected(QString udid)
{
    // The udid names folders below the data and backup folders.
    if (!g_isSafeDeviceUdid(udid)) {
        // Percent-encoding keeps the log entry on one line and readable whatever the udid holds:
        // "../x" is logged as "..%2Fx", and a line break as %0A.
        qWarning("MainWindow::iosDeviceConnected: ignored the unusable udid %s",
            qUtf8Printable(udid.toUtf8().toPercentEncoding()));
        return;
    }
    if (deviceEvents.hold(DeviceEventGate::Kind::Arrival, udid))
        return;
    // Taken only after hold has let the event through; with the guard in place first, the gate
    // would already count as busy and this very event would be put aside.
    BusyGuard busy(deviceEvents);
    arriveDevice(udid);
}

void MainWindow::iosDeviceDisconnected(QString udid)
{
    // A removal reported while its phone is still on the way in waits here and runs later through
    // replayDeviceEvent. Done at once it would find no node, and the arrival would then add one
    // for a phone that has gone.
    if (deviceEvents.hold(DeviceEventGate::Kind::Removal, udid))
        return;
    removeDeviceNode(udid);
}

// Handles one event per call. With an arrival and a removal waiting, the first call runs the
// arrival, the end of its guard brings about the next call, and that one runs the removal; an
// empty queue ends the chain. The udid of an arrival was checked before it was held, so it is not
// checked again.
void MainWindow::replayDeviceEvent()
{
    const std::optional<DeviceEventGate::Event> event = deviceEvents.takeNext();
    if (!event)
        return;
    // The guard's end asks for the next waiting event.
    BusyGuard busy(deviceEvents);
    if (event->kind == DeviceEventGate::Kind::Arrival)
        arriveDevice(event->udid);
    else
        removeDeviceNode(event->udid);
}

// The try around the whole body catches what the steps outside the inner handlers throw. The
// locals are already destroyed when its handler runs, so that handler can use only the exception.
void MainWindow::arriveDevice(const QString& udid)
try {
    QSharedPointer<IOSDevice> device(new IOSDevice);

    mobiledevice_pair pairing(udid);
    // Asks again after every failed attempt until pairing succeeds; only Abort leaves the loop,
    // showing the error of the last attempt.
    while (!pairing.pair()) {
        const int answer = g_showMessageBox(QMessageBox::Warning,
            tr("You need to allow this computer to access data on your iPhone. Please choose <b>\"Trust\"</b> option on "
               "your iPhone screen and then click the \"Retry\" button below. <br/><br/><img "
               "src=\":res/trust_iphone.png\"/>"),
            QMessageBox::Abort | QMessageBox::Retry, true);
        if (answer == QMessageBox::Abort) {
            Tips::error(pairing.errorString);
            return;
        }
    }

    device->udid = udid;
    // One answer serves the name, the version and the type. The locale lies in a domain of its own
    // and needs a second request; the country code made from it later selects the country info for
    // the reader.
    const PlistCFType lockdown = mobiledevice_info(udid, QString(), QString());
    device->name = lockdown.get(QStringLiteral("DeviceName")).CFStringQString();
    device->productVersion = lockdown.get(QStringLiteral("ProductVersion")).CFStringQString();
    device->productType = lockdown.get(QStringLiteral("ProductType")).CFStringQString();
    device->countryCode = g_countryCodeOfLocale(
        mobiledevice_info(udid, QStringLiteral("com.apple.international"), QStringLiteral("Locale")).CFStringQString());

    // Needs the device values filled in above. A false result ends the arrival before any backup
    // starts.
    if (!g_checkiTunesBackupSettingsShown(*device, true, false))
        return;

    QDir backupRoot;
    {
        // The block closes the form and ends the job object before the next form opens; only the
        // backup's root folder is carried out of it.
        ProgressForm form(QString(), this);
        IOSMobileBackupThread backup(true, device, true, QStringLiteral("sys"), form, this);
        if (!form.runJob(backup, IOSMobileBackupThread::kCancelGrace))
            return;
        backupRoot = backup.root();
    }

    {
        ProgressForm form(QString(), this);
        BackupManifest manifest(backupRoot.absoluteFilePath(udid), this);
        try {
            // The order matters: readManifestInfo fills info, isEncrypted then decides whether a
            // password is needed, and parseInfo comes last, when an encrypted backup has been
            // given its password. Cancelling the password dialog ends the arrival without a
            // further box.
            manifest.readManifestInfo();
            if (manifest.info.isEncrypted) {
                PasscodeDlg passcode(&manifest, this);
                if (passcode.exec() != QDialog::Accepted)
                    return;
                // Kept with the device, because the manifest and the dialog both end with this
                // block.
                device->backupPassword = passcode.passcode;
            }
            manifest.parseInfo();
        } catch (const std::exception& e) {
            Tips::error(QString::fromUtf8(e.what()));
            return;
        }
        // Works into the device's cache folder, which the reader below opens. Up to this point the
        // tree is untouched, so a failed or cancelled job leaves no node behind.
        ITunesCacheSMSThread cache(manifest, device->cacheDir(), form, this);
        if (!form.runJob(cache))
            return;
    }

    try {
        const _CountryInfo country = CountryLibDb(QString()).infoByCode(device->countryCode, nullptr);
        // Ownership passes from the returned pointer to the shared one, which addIOSDevice takes.
        QSharedPointer<AbsMessageDb> database(g_messageDbReader(device->cacheDir(), country, false).release());
        // The node must exist before the chats are read, because chats writes into its msgData. If
        // that read fails, the node stays in the tree without chats and is not made current.
        _IOSDeviceItemNode* node = mainModel->addIOSDevice(database, device, false);
        try {
            database->chats(node->msgData);
        } catch (const std::exception& e) {
            Tips::error(QStringLiteral("%1, line:%2").arg(QString::fromUtf8(e.what())).arg(506));
            return;
        }
        // The chats are listed before the node is shown, so that it has children to expand.
        mainModel->listChats(node);
        iniShowDSNode(node);
    } catch (const std::exception& e) {
        showFailure(e);
    }
} catch (const std::exception& e) {
    showFailure(e);
}

void MainWindow::removeDeviceNode(const QString& udid)
{
    for (AbsTreeItemModel::_ItemNode* child : mainModel->rootDevices->children) {
        // The type is checked first because the static_cast below does no check of its own.
        if (child->type != ITEMNODE_IOS_DEVICE)
            continue;
        const auto* node = static_cast<_IOSDeviceItemNode*>(child);
        if (!node->device || node->device->udid != udid)
            continue;
        // The list and the conversation point into the node's model, which goes with it.
        const AbsTreeItemModel::_ItemNode* current = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
        // True for the device node itself and for a chat directly below it. If another device or
        // database is current, its messages stay on screen.
        if (current && (current == node || current->parent == node))
            resetMessagesShow();
        // Changes the list that this loop is walking, so the return must follow at once.
        mainModel->removeNode(node);
        return;
    }
}

void MainWindow::miUnmoutDevice()
{
    const AbsTreeItemModel::_ItemNode* node = AbsTreeItemModel::nodeOf(ui->treeViewDS->currentIndex());
    if (!node || node->type != ITEMNODE_IOS_DEVICE)
        return;
    // This copy keeps the device alive during the removal: removeDeviceNode gets the udid by
    // reference, and the string would otherwise go with the node's own pointer.
    const QSharedPointer<IOSDevice> device = static_cast<const _IOSDeviceItemNode*>(node)->device;
    if (device)
        removeDeviceNode(device->udid);
}

void MainWindow::androidUsbTips()
{
    // A phone that came and went leaves the count at 0, and the hint is shown.
    if (deviceWatcher.newDeviceCount != 0)
        return;
    // While the box is open, a phone that arrives waits in the gate; its backup and dialogs start
    // after the hint is closed.
    BusyGuard busy(deviceEvents);
    Tips::info(tr("<b>Failed to Detect Your Phone.</b>") + QStringLiteral("<br/><br/>")
        + tr("For iPhone, please follow these steps:<br/>1. Use your passcode to unlock iPhone.<br/>2. Connect your "
             "iPhone with another USB port.<br/>3. Exit Larkspindle and then launch iTunes (Finder  if MacOS 10.15 or "
             "above) to install USB driver."));
}
