// The program's one main window: the tree of devices, local databases and chats on the left,
// the message list above the conversation view on the right, and the status-bar link. It owns
// the two models and the device watcher. Built at start-up with the local databases (read when
// first selected) and the virtual devices of "virtual_ios" (read at once).
#pragma once

#include "AbsTreeItemModel.h"
#include "DeviceEventGate.h"
#include "MobiledeviceSubscribe.h"

#include <QDir>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class BackupManifest;
class ItemModelMain;
class ItemModelSms;
class QAction;
class QLabel;
class QNetworkReply;
class Ui_MainWindow;
struct _CountryInfo;
struct _MsgMessage;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // How long after construction the no-phone hint waits for a phone; tests shorten it before
    // they build a window.
    static inline std::chrono::milliseconds noPhoneHintDelay{10000};

public slots:
    // The answers of the update check and of the status-bar link request, each with its whole body.
    void onCheckVersionReadyRead(QNetworkReply* reply);
    void onGetAdvLinkRead(QNetworkReply* reply);
    // Device arrival and removal, queued from the watcher's event thread; the parameter is the udid.
    // While the window is busy both wait in deviceEvents.
    void iosDeviceConnected(QString udid);
    void iosDeviceDisconnected(QString udid);
    void onMainTreeSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onMainTreeContextMenu();
    void onSMSItemSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onSMSSortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void onSMSContextMenu();
    void searchMessages();
    void searchCotnact();

    // The message commands. Each family X comes as X (the tool bar's and File menu's action, on
    // the current node), XSel (the selected rows of the list), XChat (the current chat) and XAll
    // (every message of the current database node).
    void miBackup();
    void miBackupSel();
    void miBackupChat();
    void miBackupAll();
    void miExport();
    void miExportSel();
    void miExportChat();
    void miExportAll();
    void miPrint();
    void miPrintSel();
    void miPrintChat();
    void miPrintAll();
    void miDel();
    void miDelSel();
    void miDelChat();
    void miDelAll();
    // Transfer to a phone and export into an iTunes backup; the I2I family and miExport2iTunes
    // are reached by no menu entry.
    void miI2I();
    void miI2ISel();
    void miI2IChat();
    void miI2IAll();
    void miDb2I();
    void miDb2ISel();
    void miDb2IChat();
    void miDb2IAll();
    void miExport2iTunes();
    void miExport2iTunesSel();
    void miExport2iTunesChat();
    void miExport2iTunesAll();
    void miImportItunes();
    void miImportToLocalDb();
    // The hint shown when no phone has arrived in the first seconds.
    void androidUsbTips();
    void miViewCache();
    void miOpenDbFolder();
    // Tools menu: opens the update check page of the web service in the browser.
    void miCheckUpdate();
    void miHelp();
    void miFeedback();
    void miAbout();
    // Opens an empty link; no menu entry reaches it.
    void miHome();
    void miClearCache();
    // Removes the current device node at once; the phone itself is not touched.
    void miUnmoutDevice();

private:
    // From a trusted phone to its node with its chats shown: pairing, lockdown values, the device
    // backup, its manifest and password, the cache, the reader. Each failure ends it after its box.
    void arriveDevice(const QString& udid);
    // Removes the first device node of the udid; the list and conversation it fed are emptied first.
    void removeDeviceNode(const QString& udid);
    // Runs the oldest event that waited while the window was busy.
    void replayDeviceEvent();

    void loadLocalDatabases();
    void loadVirtualDevices();
    // Opens only http and https links of the status-bar text, through the system's opener: the
    // text comes from the web service, and any other scheme could start a local program.
    void openStatusLink(const QString& link);
    // Sends the update check and the status-bar link request when a web host is set and the
    // last check is more than a day old.
    void startUpdateCheck();
    // Offers a download link (forces it on a first run); following it ends the program. While a
    // job's progress form is open the link waits until none is.
    void offerDownload(const QString& link);
    void offerDeferredDownload();
    // Ends the process at once, without the teardown.
    void exitProgram();

    // Builds the File, Tools and Help menus and the tool bar, once.
    void initMainMenu();
    // Enables the five main actions from the current tree node.
    void updateMenuActionState();

    // Shows a sorted copy of the list in the message list and the conversation view.
    void showMessages(QList<_MsgMessage*> messages);
    void resetMessagesShow();
    // Expands the node and makes it current once the event loop runs again.
    void iniShowDSNode(const AbsTreeItemModel::_ItemNode* node);
    // The messages of the selected rows, in the selection's order.
    QList<_MsgMessage*> selectedMessages() const;
    // Every message of the current database node, read again and in the list's order; empty
    // (after an error box) when it cannot be read.
    QList<_MsgMessage*> curAllMessages();

    // The command of a family's head X: XSel when the list has selected rows, else XChat on a
    // chat node, else XAll on any other node; nothing without a current node.
    void runFamily(void (MainWindow::*sel)(), void (MainWindow::*chat)(), void (MainWindow::*all)());
    // Backs the messages up into a local database the user picks or names, proposing the
    // current node's name plus "_Backup"; the second form proposes the name given.
    void backupMessages(const QList<_MsgMessage*>& messages);
    void backupMessages(const QString& defaultName, const QList<_MsgMessage*>& messages);
    // Exports to a file or per-chat folder the user picks, in the format of the chosen filter.
    void exportSMS(const QList<_MsgMessage*>& messages);
    // Shows the messages in the print preview, from where the user prints them.
    void printSMS(const QList<_MsgMessage*>& messages);

    // Imports every message of a backup the user picks on the computer into a local database,
    // proposing `name`, or the backup's device name plus "_Backup" when it is empty.
    void importFromiTunes(const QString& name);
    // The chooser of a backup on the computer, its password and its file list; null when the
    // user cancelled or the backup failed (after its box).
    QSharedPointer<BackupManifest> chooseComputerBackup();
    // The cache job on the backup behind its own form; true on success, with the cache folder.
    bool cacheBackupMessages(BackupManifest& manifest, QDir& cacheFolder);
    // Transfers the messages to a connected phone the user picks: rebuild, merge into the
    // program's backup of the phone, restore.
    void restore2ios(const QList<_MsgMessage*>& messages);
    // Writes the messages into a backup on the computer the user picks; no restore follows.
    void export2iTunes(const QList<_MsgMessage*>& messages);
    // The rebuild of the cached message database with the messages merged in, then the merge of
    // its files into the backup, each behind its own form; true when both succeeded.
    bool mergeIntoBackup(BackupManifest& manifest, const QDir& cacheFolder, const _CountryInfo& country,
        const QList<_MsgMessage*>& messages, int& restoredCount);

    std::unique_ptr<Ui_MainWindow> ui;
    ItemModelMain* mainModel = nullptr;
    ItemModelSms* smsModel = nullptr;
    QNetworkAccessManager versionHttp;
    QNetworkAccessManager linkHttp;
    QLabel* linkLabel = nullptr;
    // Shared by the File menu and the tool bar, so one switch acts on both.
    QAction* actBackup = nullptr;
    QAction* actDb2I = nullptr;
    QAction* actExport = nullptr;
    QAction* actPrint = nullptr;
    QAction* actDel = nullptr;
    DeviceEventGate deviceEvents;
    MobiledeviceSubscribe deviceWatcher;
    QString deferredDownloadLink;
    QTimer deferredDownloadTimer;
};
