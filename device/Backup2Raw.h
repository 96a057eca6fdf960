// The raw byte stream of a mobilebackup2 connection, between its DeviceLink messages: the
// length-prefixed elements (names, file blocks, status blocks) that carry file contents both ways.
// All lengths are unsigned 32-bit big-endian.
//
// What the library gives (libimobiledevice 1.3, through Backup2ClientLink): mobilebackup2_send_raw
// may send less than asked (and fails a send that cannot go out within about a second);
// mobilebackup2_receive_raw waits for data (about 30 s) and then gives back what arrived, possibly
// nothing. Once the phone has gone every receive gives nothing at once, so an empty receive only
// means "wait more" when it really waited. Nothing here throws: callers turn failures into their
// own texts.
#pragma once

#include "Backup2Link.h"

#include <QtGlobal>

#include <functional>

class Backup2Raw
{
public:
    explicit Backup2Raw(Backup2Link& link);

    // Every byte out, in repeated raw sends; 0 or the failing send's result (a send that moved
    // nothing without a result counts as MOBILEBACKUP2_E_MUX_ERROR).
    int sendAll(const char* data, quint32 length);
    // The four length bytes, then the payload.
    int sendElement(const char* payload, quint32 length);

    enum class Length {
        Whole, // all four bytes
        Waited, // nothing, after the library's receive waited a second or more
        Nothing, // nothing, at once: the connection is gone
        Partial, // some bytes, then nothing
    };
    Length receiveLength(quint32& value);
    // Reads `length` bytes in chunks of at most 64 KiB, handing each to `chunk` as it comes;
    // false when a receive gives nothing before the end.
    bool receivePayload(quint32 length, const std::function<void(const char* data, quint32 size)>& chunk);

    static constexpr quint32 kChunk = 64 * 1024;
    // A receive that gave nothing after this long was the library's own wait running out; one
    // that gave nothing sooner found the connection gone.
    static constexpr qint64 kRealWaitMs = 1000;

private:
    Backup2Link& link;
};
