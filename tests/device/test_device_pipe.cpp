// The pipe channel, with the test as the peer: framing both ways, the time-outs, the length
// limits, descriptors that are not open, a peer that has gone, and descriptors above 1024.
#include "mobiledevice_pipe.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// The test holds both sides of a mobiledevice_pipe. The object writes to outPipe[1] and reads from
// inPipe[0], while the test acts as the peer at outPipe[0] and inPipe[1]. A message is a four-byte
// length in the machine's byte order, followed by that many bytes of property list; writeRequest()
// sends one and readReponse() takes one. create() has to come before any transfer. The
// constructor's number is the time-out in milliseconds, where 0 means waiting without limit.
int peerRead(const mobiledevice_pipe& pipe)
{
    return pipe.peerReadFd.toInt();
}

// Gives the end that feeds readReponse(): bytes written here come out at inPipe[0].
int peerWrite(const mobiledevice_pipe& pipe)
{
    return pipe.peerWriteFd.toInt();
}

// Everything the peer can read at once, without waiting.
QByteArray drain(int fd)
{
    QByteArray all;
    pollfd watched{fd, POLLIN, 0};
    // The poll time-out of 0 ends the loop once the pipe is empty, so read() is never called when
    // it would block. A pipe whose writer has closed ends it too, either without POLLIN or with a
    // read of 0.
    while (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN)) {
        char buffer[65536];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        all.append(buffer, int(count));
    }
    return all;
}

void peerSend(int fd, const QByteArray& bytes)
{
    // Test and pipe object share one thread, so the bytes have to fit into the pipe's buffer; a
    // larger write would block with nobody reading. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
}

// The length is passed separately so that a test can announce something other than what follows.
// framed("<plist", 100) gives ten bytes: four that say 100, then six of body.
QByteArray framed(const QByteArray& body, qint32 length)
{
    QByteArray bytes(reinterpret_cast<const char*>(&length), sizeof length);
    return bytes + body;
}

// Serves as request and as response. The text and the number are read back with get(), the number
// with a fallback of 0, so a lost entry cannot pass for 3.
PlistCFType sampleRequest()
{
    PlistCFType request = PlistCFType::createCFDictionary();
    request.put("Request", PlistCFType::createCFString("Ping"));
    request.put("Count", PlistCFType::createCFNumberInt32(3));
    return request;
}
}

TEST(DevicePipe, RequestAndResponseRoundTrip)
{
    mobiledevice_pipe pipe(2000);
    ASSERT_TRUE(pipe.create());
    EXPECT_TRUE(pipe.connect());
    EXPECT_EQ(pipe.peerReadFd, QString::number(pipe.outPipe[0]));
    EXPECT_EQ(pipe.peerWriteFd, QString::number(pipe.inPipe[1]));

    ASSERT_TRUE(pipe.writeRequest(sampleRequest()));
    const QByteArray sent = drain(peerRead(pipe));
    ASSERT_GE(sent.size(), 4);
    qint32 length = 0;
    // Copied with memcpy because the byte array promises no alignment for a qint32. The length
    // does not count its own four bytes, hence the size minus 4 below.
    std::memcpy(&length, sent.constData(), 4);
    EXPECT_EQ(length, sent.size() - 4);
    EXPECT_TRUE(sent.mid(4).startsWith("<?xml")) << "requests go as XML";
    EXPECT_EQ(PlistCFType::createCFPropertyList(sent.mid(4)).get("Request").CFStringQString(), "Ping");

    // Responses may come binary or as XML.
    for (const CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
        const QByteArray body = sampleRequest().CFPropertyListToBytes(format);
        peerSend(peerWrite(pipe), framed(body, qint32(body.size())));
        const PlistCFType response = pipe.readReponse();
        EXPECT_EQ(response.get("Count").CFNumberInt(0), 3) << format;
    }

    // A null request writes nothing.
    EXPECT_TRUE(pipe.writeRequest(PlistCFType()));
    EXPECT_TRUE(drain(peerRead(pipe)).isEmpty());
}

TEST(DevicePipe, BadResponsesGiveNullAndNothingMoreIsRead)
{
    mobiledevice_pipe pipe(300);
    ASSERT_TRUE(pipe.create());
    const QByteArray trailer = "TRAILER";
    // The refused lengths are zero, a negative one, the first value above the limit, and the
    // largest a qint32 can hold, where adding even 1 would overflow.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"zero length", framed({}, 0)},
        {"negative length", framed({}, -5)},
        {"above the limit", framed({}, mobiledevice_pipe::kMaxResponseBytes + 1)},
        {"the largest length field", framed({}, 2147483647)},
    };
    for (const auto& c : cases) {
        // The trailer stands directly behind the length. That the next seven bytes read are
        // exactly the trailer proves that readReponse() consumed the four length bytes and nothing
        // after them.
        peerSend(peerWrite(pipe), c.bytes + trailer);
        EXPECT_EQ(pipe.readReponse().ref(), nullptr) << c.name;
        char rest[16] = {};
        EXPECT_EQ(pipe.read(rest, int(trailer.size())), trailer.size()) << c.name;
        EXPECT_EQ(QByteArray(rest, int(trailer.size())), trailer) << c.name;
    }
    // Bytes that are no property list.
    peerSend(peerWrite(pipe), framed("not a plist", 11));
    // The length 11 matches the text, so the framing is correct and the null comes from parsing
    // the body.
    EXPECT_EQ(pipe.readReponse().ref(), nullptr);
}

TEST(DevicePipe, APeerThatStopsMidwayCostsOneTimeOut)
{
    mobiledevice_pipe pipe(300);
    ASSERT_TRUE(pipe.create());
    // Half of the four-byte length arrives and then nothing more, so the reader has to give up in
    // the middle of the length.
    peerSend(peerWrite(pipe), QByteArray("\x10\x00", 2));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(pipe.readReponse().ref(), nullptr);
    // The lower bound sits a little under the 300 ms time-out to allow for timer inaccuracy. The
    // upper one leaves room for a slow machine but still catches a wait without end.
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 2000);

    // A body shorter than its length: null after the time-out as well.
    peerSend(peerWrite(pipe), framed("<plist", 100));
    EXPECT_EQ(pipe.readReponse().ref(), nullptr);
}

TEST(DevicePipe, WithoutTimeOutAWaitLastsUntilThePeerWrites)
{
    mobiledevice_pipe pipe(0);
    ASSERT_TRUE(pipe.create());
    // The number is fetched before the thread starts, so the thread never touches the pipe object
    // while the main thread is reading from it.
    const int peer = peerWrite(pipe);
    std::thread late([peer] {
        ::usleep(300 * 1000);
        ASSERT_EQ(::write(peer, "late", 4), 4);
    });
    char buffer[4] = {};
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(pipe.read(buffer, 4), 4);
    EXPECT_GE(timer.elapsed(), 250);
    // Joined before the pipe goes out of scope, because the thread writes to one of its
    // descriptors.
    late.join();
    EXPECT_EQ(QByteArray(buffer, 4), "late");
}

TEST(DevicePipe, WritesOfNothingAndClosedPipes)
{
    mobiledevice_pipe pipe(200);
    // Not created: -1 everywhere, and every operation fails at once even without a time-out.
    EXPECT_EQ(pipe.inPipe[0], -1);
    EXPECT_EQ(pipe.outPipe[1], -1);
    char byte = 'x';
    EXPECT_EQ(pipe.read(&byte, 1), 0);
    EXPECT_EQ(pipe.write(&byte, 1, true), 0);
    EXPECT_FALSE(pipe.writeRequest(sampleRequest()));
    EXPECT_EQ(pipe.readReponse().ref(), nullptr);
    mobiledevice_pipe unlimited(0);
    EXPECT_EQ(unlimited.read(&byte, 1), 0);
    EXPECT_EQ(unlimited.write(&byte, 1, false), 0);

    ASSERT_TRUE(pipe.create());
    // A transfer of no bytes returns 0, the same value as a failure, so a caller has to compare
    // the result with the length it asked for.
    EXPECT_EQ(pipe.write(&byte, 0, true), 0);
    EXPECT_EQ(pipe.read(&byte, 0), 0);
    EXPECT_TRUE(drain(peerRead(pipe)).isEmpty());
    EXPECT_EQ(pipe.write("abc", 3, true), 3);
    EXPECT_EQ(drain(peerRead(pipe)), "abc");

    pipe.close();
    // After close() the fields must not keep the old numbers: the system hands them out again, and
    // a later write could land in an unrelated file.
    EXPECT_EQ(pipe.inPipe[0], -1);
    EXPECT_EQ(pipe.inPipe[1], -1);
    EXPECT_EQ(pipe.outPipe[0], -1);
    EXPECT_EQ(pipe.outPipe[1], -1);
    EXPECT_EQ(pipe.write("abc", 3, false), 0);
}

TEST(DevicePipe, APeerThatHasGoneDoesNotEndTheProgram)
{
    mobiledevice_pipe pipe(200);
    ASSERT_TRUE(pipe.create());
    ::close(pipe.outPipe[0]);
    // Set to -1 by hand so that the object cannot close the same number a second time.
    pipe.outPipe[0] = -1;
    // Writing to a pipe that has no reader raises SIGPIPE, which by default ends the process.
    // Reaching the next line at all is part of the check.
    EXPECT_EQ(pipe.write("abc", 3, false), 0);
    EXPECT_FALSE(pipe.writeRequest(sampleRequest()));
    // The peer's end of writing closed: a read ends at once with nothing.
    ::close(pipe.inPipe[1]);
    pipe.inPipe[1] = -1;
    char byte = 0;
    EXPECT_EQ(pipe.read(&byte, 1), 0);
}

TEST(DevicePipe, DescriptorsAbove1024Work)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2100)
        GTEST_SKIP() << "the descriptor limit is too low for this test";
    // dup2() fails for numbers at or above the soft limit, and the test uses 2000 to 2003. A
    // process may raise its soft limit up to the hard one; the raised limit then stays for the
    // tests that run later in this process.
    if (limit.rlim_cur < 2100) {
        limit.rlim_cur = 2100;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    mobiledevice_pipe pipe(1000);
    ASSERT_TRUE(pipe.create());
    // Moved to numbers that select() could not watch.
    int* ends[] = {&pipe.inPipe[0], &pipe.inPipe[1], &pipe.outPipe[0], &pipe.outPipe[1]};
    int high = 2000;
    // Each end is duplicated to a high number, the low one is closed, and the object's field is
    // changed to match. peerReadFd and peerWriteFd still hold the old numbers as text, so the
    // lines below use the arrays instead.
    for (int* end : ends) {
        ASSERT_EQ(::dup2(*end, high), high);
        ::close(*end);
        *end = high++;
    }
    ASSERT_TRUE(pipe.writeRequest(sampleRequest()));
    const QByteArray sent = drain(pipe.outPipe[0]);
    EXPECT_EQ(PlistCFType::createCFPropertyList(sent.mid(4)).get("Request").CFStringQString(), "Ping");
    const QByteArray body = sampleRequest().CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
    peerSend(pipe.inPipe[1], framed(body, qint32(body.size())));
    EXPECT_EQ(pipe.readReponse().get("Count").CFNumberInt(0), 3);
}
