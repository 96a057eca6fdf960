// A request and response channel to another process (the peer) over two anonymous pipes:
// property lists behind a 4-byte length in this computer's byte order (little-endian here),
// requests written as XML, responses read as XML or binary. Every wait has the time-out.
//
// The peer inherits two descriptors, named by peerReadFd (it reads the requests) and
// peerWriteFd (it writes the responses). A descriptor of -1 is not open.
#pragma once

#include "PlistCFType.h"

#include <QString>

class mobiledevice_pipe
{
public:
    // The longest response accepted; a longer length field gives a null response unread.
    static constexpr int kMaxResponseBytes = 64 * 1024 * 1024;

    // timeoutMs: the time-out of every wait; 0 or less waits without limit.
    explicit mobiledevice_pipe(int timeoutMs);
    ~mobiledevice_pipe();
    mobiledevice_pipe(const mobiledevice_pipe&) = delete;
    mobiledevice_pipe& operator=(const mobiledevice_pipe&) = delete;

    // Makes the two pipes (closing earlier ones); true when both were made. The peer texts are
    // set either way ("-1" for an end that was not made).
    bool create();
    // Nothing to do for pipes; true.
    bool connect();
    // Closes every open descriptor and marks it -1.
    void close();

    // Reads up to len bytes, waiting before each read; returns the count, 0 to len: less after
    // a time-out, the peer's end of writing, or an error.
    int read(char* data, int len);
    // One write of len bytes after waiting for room, then fsync when sync; the count written,
    // which may be short, or 0 (time-out, error, len of 0 or less, pipe not open). A peer that
    // has gone gives 0, never SIGPIPE.
    int write(const char* data, int len, bool sync);
    // One framed XML request; true when the length and every byte went. A null request writes
    // nothing and gives true.
    bool writeRequest(const PlistCFType& request);
    // One framed response; null on a time-out, a length of 0 or less or above
    // kMaxResponseBytes (then nothing more is read), a short body or bytes that do not parse.
    PlistCFType readReponse();

    int timeoutMs;
    // [0]: read by this side; [1]: the peer's write end.
    int inPipe[2] = {-1, -1};
    // [0]: the peer's read end; [1]: written by this side.
    int outPipe[2] = {-1, -1};
    QString peerReadFd;
    QString peerWriteFd;

private:
    // poll() (select() cannot watch descriptors of 1024 and above); true when ready.
    bool waitFor(int fd, short events) const;
};
