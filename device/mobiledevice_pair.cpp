/*
 * Pairs a phone with this computer by trying steps in order, each one running only when those
 * before it did not settle the matter: find the device, handshake with lockdownd, open a plain
 * lockdown connection, send a pairing request. One local iDevice serves all the steps of a call.
 * Failures meet in one block that builds `errorString`; a success leaves that text as it was.
 */
#include "mobiledevice_pair.h"

#include "iDevice.h"
#include "idevice_errors.h"

#include <QCoreApplication>

mobiledevice_pair::mobiledevice_pair(const QString& udid)
    : udid(udid)
{
}

bool mobiledevice_pair::pair()
{
    iDevice device(udid);
    QString detail;
    // The details shown keep their fixed wording; the log names the library's code beside them.
    if (const int code = device.newDevice(); code != IDEVICE_E_SUCCESS) {
        g_logDeviceError("mobiledevice_pair::pair", "idevice_new_with_options", DeviceErrorKind::Device, code);
        detail = QStringLiteral("No device found.");
    } else if (device.lockdowndWithHandshake() == LOCKDOWN_E_SUCCESS) {
        return true;
    } else if (const int code = device.lockdown(); code != LOCKDOWN_E_SUCCESS) {
        g_logDeviceError("mobiledevice_pair::pair", "lockdownd_client_new", DeviceErrorKind::Lockdown, code);
        detail = QString::asprintf("Could not connect to lockdownd, error code %d\n", code);
    } else if (const lockdownd_error_t code = lockdownd_pair(device.lockdownClient, nullptr);
               code != LOCKDOWN_E_SUCCESS) {
        g_logDeviceError("mobiledevice_pair::pair", "lockdownd_pair", DeviceErrorKind::Lockdown, code);
    } else {
        return true;
    }
    const QString advice = QCoreApplication::translate("QObject",
        "Please launch iTunes (Finder if MacOS 10.15 or above) first and then re-connect your iPhone. Once your "
        "iPhone is visible in iTunes (Finder if MacOS 10.15 or above), please restart Larkspindle software.");
    // Both values go in with one arg() call, so a "%1" inside either would not be replaced.
    errorString = QStringLiteral("%1<br/><br/>Error detail: %2").arg(advice, detail);
    return false;
}
