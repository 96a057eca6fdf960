#include "MobiledeviceSubscribe.h"

#include "device_udid.h"
#include "idevice_errors.h"

#include <QDebug>

#include <libimobiledevice/libimobiledevice.h>

namespace {
void subscribe(const idevice_event_t* event, void* userData)
{
    if (!event || !event->udid || event->conn_type != CONNECTION_USBMUXD)
        return;
    if (event->event != IDEVICE_DEVICE_ADD && event->event != IDEVICE_DEVICE_REMOVE)
        return;
    auto* watcher = static_cast<MobiledeviceSubscribe*>(userData);
    const QString udid = QString::fromLatin1(event->udid);
    // The identifier becomes a folder name later; one that could climb out of its folder or
    // name another is dropped here, before anything sees it.
    if (!g_isSafeDeviceUdid(udid)) {
        qWarning("MobiledeviceSubscribe::subscribe: ignored a device event with the unusable udid %s",
            qUtf8Printable(udid.toUtf8().toPercentEncoding()));
        return;
    }
    if (event->event == IDEVICE_DEVICE_ADD)
        watcher->invokeNewDevice(udid);
    else
        watcher->invokeKickDevice(udid);
}
}

MobiledeviceSubscribe::MobiledeviceSubscribe(QObject* parent)
    : QObject(parent)
{
}

MobiledeviceSubscribe::~MobiledeviceSubscribe()
{
    idevice_event_unsubscribe();
}

bool MobiledeviceSubscribe::start()
{
    newDeviceCount = 0;
    // The caller's warning says only that watching failed; the log keeps the library's reason.
    const idevice_error_t result = idevice_event_subscribe(subscribe, this);
    if (result != IDEVICE_E_SUCCESS)
        g_logDeviceError("MobiledeviceSubscribe::start", "idevice_event_subscribe", DeviceErrorKind::Device, result);
    return result == IDEVICE_E_SUCCESS;
}

bool MobiledeviceSubscribe::stop()
{
    return idevice_event_unsubscribe() == IDEVICE_E_SUCCESS;
}

void MobiledeviceSubscribe::invokeNewDevice(const QString& udid)
{
    ++newDeviceCount;
    emit newDevice(udid);
}

void MobiledeviceSubscribe::invokeKickDevice(const QString& udid)
{
    --newDeviceCount;
    emit kickDevice(udid);
}
