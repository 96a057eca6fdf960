// The names of libimobiledevice's error codes, for the log beside the texts the user sees: the
// texts carry the bare number, which says little without the library's headers at hand. One
// table holds every error enum the device code meets. The enums' numbers overlap (-3 is
// IDEVICE_E_NO_DEVICE, LOCKDOWN_E_PLIST_ERROR and MOBILESYNC_E_MUX_ERROR), so every look-up
// names its enum. Any thread.
#pragma once

#include <QString>

enum class DeviceErrorKind {
    Device, // idevice_error_t
    Lockdown, // lockdownd_error_t
    Afc, // afc_error_t
    Mobilesync, // mobilesync_error_t
};

// The constant's name in the library's headers, such as "LOCKDOWN_E_PASSWORD_PROTECTED"; for a
// code the enum does not define "unknown" and the enum's type, such as "unknown
// lockdownd_error_t" (a newer library, or a number that came from elsewhere).
QString g_deviceErrorName(DeviceErrorKind kind, int code);
// The code and its name: "-17 (LOCKDOWN_E_PASSWORD_PROTECTED)".
QString g_deviceErrorCode(DeviceErrorKind kind, int code);
// Logs the warning "<where>: <call> failed, error code -17 (LOCKDOWN_E_PASSWORD_PROTECTED)".
void g_logDeviceError(const char* where, const char* call, DeviceErrorKind kind, int code);
