/*
 * Carries length-prefixed property lists to and from another process over two pipes. create()
 * makes the pipes and the descriptor texts for the peer; writeRequest() and readReponse() then
 * frame a body with write() and read(), which wait in waitFor() before they move bytes. waitFor()
 * refuses a descriptor of -1, so before create() or after close() no bytes move.
 */
#include "mobiledevice_pipe.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {
void closeFd(int& fd)
{
    // The reset to -1 makes a second close harmless; without it, that close could hit another file
    // given the same number since.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// One write() with SIGPIPE held back on this thread, so a peer that has gone makes the write
// fail with EPIPE instead of ending the program. A SIGPIPE raised meanwhile is taken off again.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t len)
{
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do {
        written = ::write(fd, data, len);
    } while (written < 0 && errno == EINTR);
    // The pending signal must be taken off before the old mask returns, or it would be delivered
    // then. The last sigtimedwait sets errno itself, so the caller goes by the result alone.
    if (written < 0 && errno == EPIPE) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}
}

mobiledevice_pipe::mobiledevice_pipe(int timeoutMs)
    : timeoutMs(timeoutMs)
{
}

mobiledevice_pipe::~mobiledevice_pipe()
{
    close();
}

bool mobiledevice_pipe::create()
{
    close();
    // pipe() leaves its array alone (-1) when it fails.
    const bool made = ::pipe(inPipe) == 0 && ::pipe(outPipe) == 0;
    // The ends cross over: with inPipe {5, 6} and outPipe {7, 8} the peer reads from "7" and
    // writes to "6".
    peerReadFd = QString::number(outPipe[0]);
    peerWriteFd = QString::number(inPipe[1]);
    return made;
}

bool mobiledevice_pipe::connect()
{
    return true;
}

void mobiledevice_pipe::close()
{
    closeFd(inPipe[0]);
    closeFd(inPipe[1]);
    closeFd(outPipe[0]);
    closeFd(outPipe[1]);
}

bool mobiledevice_pipe::waitFor(int fd, short events) const
{
    if (fd < 0)
        return false;
    pollfd watched{fd, events, 0};
    for (;;) {
        // poll() would return at once for 0, so no limit is passed as -1. An interrupted wait
        // starts again with the full time-out.
        const int ready = ::poll(&watched, 1, timeoutMs > 0 ? timeoutMs : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // A peer that closed its end also counts as ready: the read or write then says so.
        return ready > 0;
    }
}

int mobiledevice_pipe::read(char* data, int len)
{
    // The time-out counts for each wait, so a peer that sends small pieces can keep this going
    // longer than timeoutMs.
    int total = 0;
    while (total < len) {
        if (!waitFor(inPipe[0], POLLIN))
            break;
        ssize_t count;
        do {
            count = ::read(inPipe[0], data + total, static_cast<size_t>(len - total));
        } while (count < 0 && errno == EINTR);
        if (count <= 0)
            break;
        total += static_cast<int>(count);
    }
    return total;
}

int mobiledevice_pipe::write(const char* data, int len, bool sync)
{
    if (len <= 0) {
        if (sync && outPipe[1] >= 0)
            ::fsync(outPipe[1]);
        return 0;
    }
    if (!waitFor(outPipe[1], POLLOUT))
        return 0;
    const ssize_t written = writeWithoutSigpipe(outPipe[1], data, static_cast<size_t>(len));
    if (written <= 0)
        return 0;
    if (sync)
        ::fsync(outPipe[1]);
    return static_cast<int>(written);
}

bool mobiledevice_pipe::writeRequest(const PlistCFType& request)
{
    const QByteArray body = request.CFPropertyListToBytes(kCFPropertyListXMLFormat_v1_0);
    if (body.isEmpty())
        return true;
    if (body.size() > INT32_MAX || !waitFor(outPipe[1], POLLOUT))
        return false;
    const int32_t length = static_cast<int32_t>(body.size());
    char header[sizeof length];
    // On a little-endian machine a body of 300 bytes gets the header 2C 01 00 00.
    std::memcpy(header, &length, sizeof length);
    if (write(header, sizeof header, true) != static_cast<int>(sizeof header))
        return false;
    return write(body.constData(), length, true) == length;
}

PlistCFType mobiledevice_pipe::readReponse()
{
    int32_t length = 0;
    char header[sizeof length];
    if (read(header, sizeof header) != static_cast<int>(sizeof header))
        return {};
    std::memcpy(&length, header, sizeof length);
    // Checked before the length sizes a buffer: FF FF FF FF reads as -1 and is refused.
    if (length <= 0 || length > kMaxResponseBytes)
        return {};
    QByteArray body(length, Qt::Uninitialized);
    if (read(body.data(), length) != length)
        return {};
    return PlistCFType::createCFPropertyList(body);
}
