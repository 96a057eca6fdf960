// The program's one main window: the tree of devices, local databases and chats on the left,
// the message list above the conversation view on the right, and the status-bar link. It owns
// the two models and the device watcher. Built at start-up with the local databases (read when
// first selected) and the virtual devices of "virtual_ios" (read at once).
#pragma once

#include "MobiledeviceSubscribe.h"

#include <QItemSelection>
#include <QMainWindow>
#include <QString>

#include <memory>

class ItemModelMain;
class ItemModelSms;
class QLabel;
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

private:
    void loadLocalDatabases();
    void loadVirtualDevices();
    // Opens only http and https links of the status-bar text, through the system's opener: the
    // text comes from the web service, and any other scheme could start a local program.
    void openStatusLink(const QString& link);

    std::unique_ptr<Ui_MainWindow> ui;
    ItemModelMain* mainModel = nullptr;
    ItemModelSms* smsModel = nullptr;
    QLabel* linkLabel = nullptr;
    MobiledeviceSubscribe deviceWatcher;
};
