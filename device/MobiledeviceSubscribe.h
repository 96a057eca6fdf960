// The device watcher: turns libimobiledevice's device events into the Qt signals newDevice and
// kickDevice. Only phones attached through usbmuxd by USB count; phones seen over the network,
// "paired" events and identifiers that fail g_isSafeDeviceUdid are ignored (the last logged).
//
// The signals are emitted on the library's event thread: connect them with the automatic
// connection type so that receivers in the GUI thread get them queued.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class MobiledeviceSubscribe : public QObject
{
    Q_OBJECT
public:
    explicit MobiledeviceSubscribe(QObject* parent = nullptr);
    // Unsubscribes (whether or not start succeeded) before the object goes, so no event arrives
    // for a destroyed watcher. The library keeps one event callback per process: this also ends
    // the subscription of any other watcher.
    ~MobiledeviceSubscribe() override;

    // Resets newDeviceCount, then subscribes; true when the library accepted the subscription.
    // The library reports the phones already attached as added at once. When its connection to
    // usbmuxd ends, it reports every phone it knew as removed.
    bool start();
    // Ends the subscription; true when the library returns success.
    bool stop();

    // Counted, then emitted: called on the event thread.
    void invokeNewDevice(const QString& udid);
    void invokeKickDevice(const QString& udid);

    // Device-added minus device-removed events since start; written on the event thread, read by
    // the GUI thread's no-phone hint (0 means no phone is attached).
    std::atomic<int> newDeviceCount{0};

signals:
    void newDevice(QString devid);
    void kickDevice(QString devid);
};
