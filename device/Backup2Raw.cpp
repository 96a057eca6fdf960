/*
 * Frames data on the raw link as a 4-byte big-endian length followed by that many bytes. Both
 * directions loop over partial transfers; receiving goes by the byte count alone and ignores the
 * link's result code.
 */
#include "Backup2Raw.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <vector>

Backup2Raw::Backup2Raw(Backup2Link& link)
    : link(link)
{
}

int Backup2Raw::sendAll(const char* data, quint32 length)
{
    quint32 done = 0;
    while (done < length) {
        uint32_t sent = 0;
        const int result = link.sendRaw(data + done, length - done, &sent);
        if (result != MOBILEBACKUP2_E_SUCCESS)
            return result;
        // A success that sent nothing would otherwise repeat this loop without end.
        if (sent == 0)
            return MOBILEBACKUP2_E_MUX_ERROR;
        done += sent;
    }
    return MOBILEBACKUP2_E_SUCCESS;
}

int Backup2Raw::sendElement(const char* payload, quint32 length)
{
    const quint32 prefix = qToBigEndian(length);
    const int result = sendAll(reinterpret_cast<const char*>(&prefix), sizeof prefix);
    // An empty element is the prefix alone, so payload is not touched.
    if (result != MOBILEBACKUP2_E_SUCCESS || length == 0)
        return result;
    return sendAll(payload, length);
}

Backup2Raw::Length Backup2Raw::receiveLength(quint32& value)
{
    uchar bytes[4];
    quint32 got = 0;
    QElapsedTimer timer;
    timer.start();
    while (got < sizeof bytes) {
        uint32_t received = 0;
        link.receiveRaw(reinterpret_cast<char*>(bytes) + got, sizeof bytes - got, &received);
        if (received == 0) {
            if (got > 0)
                return Length::Partial;
            // With no byte received, the elapsed time tells a real wait from a call that returned
            // early.
            return timer.elapsed() >= kRealWaitMs ? Length::Waited : Length::Nothing;
        }
        got += received;
    }
    value = qFromBigEndian<quint32>(bytes);
    return Length::Whole;
}

bool Backup2Raw::receivePayload(quint32 length, const std::function<void(const char*, quint32)>& chunk)
{
    std::vector<char> buffer(qMin(length, kChunk));
    while (length > 0) {
        uint32_t received = 0;
        link.receiveRaw(buffer.data(), qMin<quint32>(length, quint32(buffer.size())), &received);
        if (received == 0)
            return false;
        // The next round overwrites the buffer, so the callback must use or copy the bytes before
        // it returns.
        chunk(buffer.data(), received);
        length -= received;
    }
    return true;
}
