/*
 * Wraps the C handles of libimobiledevice so that their owner frees them. A lookup with newDevice
 * has to come before either lockdown call, since both build their client on `device`; each call
 * drops the handle it is about to replace.
 */
#include "iDevice.h"

const char* const kLockdownLabel = "LARKSPINDLE";

iDevice::iDevice(const QString& udid)
    : udid(udid)
{
}

iDevice::~iDevice()
{
    // The client talks through the device, so it goes first.
    freeLockdownClient();
    if (device)
        idevice_free(device);
}

int iDevice::newDevice()
{
    if (device) {
        idevice_free(device);
        device = nullptr;
    }
    return idevice_new_with_options(&device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX);
}

bool iDevice::open()
{
    return newDevice() == IDEVICE_E_SUCCESS && lockdowndWithHandshake() == LOCKDOWN_E_SUCCESS;
}

int iDevice::lockdowndWithHandshake()
{
    freeLockdownClient();
    if (!device)
        return LOCKDOWN_E_INVALID_ARG;
    return lockdownd_client_new_with_handshake(device, &lockdownClient, kLockdownLabel);
}

int iDevice::lockdown()
{
    freeLockdownClient();
    if (!device)
        return LOCKDOWN_E_INVALID_ARG;
    return lockdownd_client_new(device, &lockdownClient, kLockdownLabel);
}

void iDevice::freeLockdownClient()
{
    if (lockdownClient) {
        lockdownd_client_free(lockdownClient);
        lockdownClient = nullptr;
    }
}
