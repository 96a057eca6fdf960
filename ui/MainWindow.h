// The program's one main window: the tree of devices, local databases and chats on the left,
// the message list above the conversation view on the right, and the status-bar link. It owns
// the two models and the device watcher. Built at start-up with the local databases (read when
// first selected) and the virtual devices of "virtual_ios" (read at once).
#pragma once

#include "MobiledeviceSubscribe.h"

#include <QItemSelection>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QString>
#include <QTimer>

#include <memory>

class ItemModelMain;
class ItemModelSms;
class QLabel;
class QNetworkReply;
class Ui_MainWindow;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

public slots:
    // The answers of the update check and of the status-bar link request, each with its whole body.
    void onCheckVersionReadyRead(QNetworkReply* reply);
    void onGetAdvLinkRead(QNetworkReply* reply);
    // Device arrival and removal, queued from the watcher's event thread; the parameter is the udid.
    void iosDeviceConnected(QString udid);
    void iosDeviceDisconnected(QString udid);
    void onMainTreeSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onMainTreeContextMenu();
    void onSMSItemSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onSMSSortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void onSMSContextMenu();
    void searchMessages();
    void searchCotnact();
    // The hint shown when no phone has arrived in the first seconds.
    void androidUsbTips();
    // Tools menu: opens the update check page of the web service in the browser.
    void miCheckUpdate();

private:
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

    std::unique_ptr<Ui_MainWindow> ui;
    ItemModelMain* mainModel = nullptr;
    ItemModelSms* smsModel = nullptr;
    QNetworkAccessManager versionHttp;
    QNetworkAccessManager linkHttp;
    QLabel* linkLabel = nullptr;
    MobiledeviceSubscribe deviceWatcher;
    QString deferredDownloadLink;
    QTimer deferredDownloadTimer;
};
