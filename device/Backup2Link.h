// What the mobilebackup2 client exchanges with the phone while it serves a DeviceLink file
// message: the raw byte stream between messages (Backup2Raw frames it) and the status response
// that answers the message. Backup2ClientLink goes through a libimobiledevice client; a test may
// put any byte stream in its place. Results are MOBILEBACKUP2_E_* numbers, with the meanings
// mobilebackup2_send_raw, mobilebackup2_receive_raw and mobilebackup2_send_status_response give
// them (see Backup2Raw.h for what a short send or an empty receive means).
#pragma once

#include <libimobiledevice/mobilebackup2.h>

#include <cstdint>

class Backup2Link
{
public:
    virtual ~Backup2Link() = default;

    virtual int sendRaw(const char* data, uint32_t length, uint32_t* sent) = 0;
    virtual int receiveRaw(char* data, uint32_t length, uint32_t* received) = 0;
    // `text` and `options` may be null; `options` stays the caller's.
    virtual int sendStatusResponse(int code, const char* text, plist_t options) = 0;
};
