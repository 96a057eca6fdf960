// A short-lived handle on one phone: libimobiledevice's device and a lockdown client. Device
// operations make one for a single call and let it go before they return, so no lockdown
// connection outlives the call that opened it; only the AFC handle keeps one longer.
#pragma once

#include <QString>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

// The client label of every lockdown client and service of the program; the phone logs it.
extern const char* const kLockdownLabel;

class iDevice
{
public:
    // Stores the identifier; talks to nothing.
    explicit iDevice(const QString& udid);
    // Frees the lockdown client (its session ends), then the device.
    ~iDevice();
    iDevice(const iDevice&) = delete;
    iDevice& operator=(const iDevice&) = delete;

    // Looks the phone up on usbmuxd only (never on the network) and stores `device`. Returns the
    // library's idevice_error_t: 0, or IDEVICE_E_NO_DEVICE (-3) for an identifier usbmuxd does
    // not know.
    int newDevice();
    // newDevice, then lockdowndWithHandshake; true when both succeed. The handshake is not tried
    // after a failed lookup. Without a pair record the library's handshake itself asks the phone
    // to pair (the phone then shows its "Trust" question).
    bool open();
    // A lockdown client with a session (pair record, StartSession) into `lockdownClient`. Returns
    // the library's lockdownd_error_t, 0 on success; -1 (invalid argument) without a device.
    int lockdowndWithHandshake();
    // A lockdown client without a session: only the phone's public values can be read with it.
    // Returns the lockdownd_error_t like lockdowndWithHandshake.
    int lockdown();

    QString udid;
    idevice_t device = nullptr;
    lockdownd_client_t lockdownClient = nullptr;

private:
    void freeLockdownClient();
};
