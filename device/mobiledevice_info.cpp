/*
 * Reads and writes single lockdown values. Each operation has two forms: the one with a udid opens
 * a short-lived iDevice and passes it to the one with a device pointer, which does the work and
 * leaves the connection open for further calls.
 */
#include "mobiledevice_info.h"

#include "iDevice.h"

PlistCFType mobiledevice_info(const QString& udid, const QString& domain, const QString& key)
{
    iDevice device(udid);
    if (!device.open())
        return {};
    // The value is read before `device` is destroyed and is a plist tree in memory, so it outlives
    // the connection.
    return mobiledevice_info(&device, domain, key);
}

PlistCFType mobiledevice_info(iDevice* device, const QString& domain, const QString& key)
{
    if (!device || !device->lockdownClient)
        return {};
    const QByteArray domainText = domain.toUtf8();
    const QByteArray keyText = key.toUtf8();
    plist_t value = nullptr;
    const lockdownd_error_t result = lockdownd_get_value(device->lockdownClient,
        domain.isEmpty() ? nullptr : domainText.constData(), key.isEmpty() ? nullptr : keyText.constData(), &value);
    if (result != LOCKDOWN_E_SUCCESS) {
        if (value)
            plist_free(value);
        return {};
    }
    return PlistCFType(value, true);
}

bool mobiledevice_set(iDevice* device, const QString& domain, const QString& key, const PlistCFType& value)
{
    if (!device || !device->lockdownClient || !value.ref())
        return false;
    // The library frees the node it is given along with its request; without the copy, the node
    // inside `value` would be freed twice.
    return lockdownd_set_value(device->lockdownClient, domain.toUtf8().constData(), key.toUtf8().constData(),
               plist_copy(static_cast<plist_t>(value.ref())))
        == LOCKDOWN_E_SUCCESS;
}

bool mobiledevice_set(const QString& udid, const QString& domain, const QString& key, const PlistCFType& value)
{
    iDevice device(udid);
    if (!device.open())
        return false;
    return mobiledevice_set(&device, domain, key, value);
}
