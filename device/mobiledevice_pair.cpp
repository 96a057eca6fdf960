#include "mobiledevice_pair.h"

#include "iDevice.h"

#include <QCoreApplication>

mobiledevice_pair::mobiledevice_pair(const QString& udid)
    : udid(udid)
{
}

bool mobiledevice_pair::pair()
{
    iDevice device(udid);
    QString detail;
    if (device.newDevice() != IDEVICE_E_SUCCESS) {
        detail = QStringLiteral("No device found.");
    } else if (device.lockdowndWithHandshake() == LOCKDOWN_E_SUCCESS) {
        return true;
    } else if (const int code = device.lockdown(); code != LOCKDOWN_E_SUCCESS) {
        detail = QString::asprintf("Could not connect to lockdownd, error code %d\n", code);
    } else if (lockdownd_pair(device.lockdownClient, nullptr) == LOCKDOWN_E_SUCCESS) {
        return true;
    }
    const QString advice = QCoreApplication::translate("QObject",
        "Please launch iTunes (Finder if MacOS 10.15 or above) first and then re-connect your iPhone. Once your "
        "iPhone is visible in iTunes (Finder if MacOS 10.15 or above), please restart Larkspindle software.");
    errorString = QStringLiteral("%1<br/><br/>Error detail: %2").arg(advice, detail);
    return false;
}
