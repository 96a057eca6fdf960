// libFuzzer target over the mobilebackup2 client's file messages, with the input standing in for
// the phone: two big-endian bytes give the length of the DeviceLink message (a property list, an
// array of the message's name and arguments), and everything after it is the raw stream the phone
// sends once the message is out (names, blocks, codes). The stream ends as a phone that has gone,
// so every message must end. The message is served against a backup root holding a small device
// folder, with links in it to a sentinel folder beside the root: nothing may be written outside
// the root, through a link or otherwise.
#include "Backup2Link.h"
#include "FuzzHome.h"
#include "PlistCFType.h"
#include "backup2tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
const char* const kUdid = "00008030-001a2b3c4d5e6f70";

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

FuzzHome& home()
{
    static FuzzHome made;
    return made;
}

// The phone as bytes: what it sends comes from the input, what it is sent goes nowhere.
class StreamLink : public Backup2Link
{
public:
    StreamLink(const char* data, size_t size)
        : data(data)
        , left(size)
    {
    }

    int sendRaw(const char*, uint32_t length, uint32_t* sent) override
    {
        *sent = length;
        return MOBILEBACKUP2_E_SUCCESS;
    }
    int receiveRaw(char* buffer, uint32_t length, uint32_t* received) override
    {
        const uint32_t count = uint32_t(qMin<size_t>(length, left));
        if (count > 0)
            std::memcpy(buffer, data, count);
        data += count;
        left -= count;
        *received = count;
        return MOBILEBACKUP2_E_SUCCESS;
    }
    int sendStatusResponse(int, const char*, plist_t) override { return MOBILEBACKUP2_E_SUCCESS; }

private:
    const char* data;
    size_t left;
};

QString sentinelBeside(const QString& root)
{
    return QFileInfo(root).absolutePath() + QStringLiteral("/sentinel");
}

void link(const QString& target, const QString& path)
{
    if (!QFile::link(target, path)) {
        std::fprintf(stderr, "fuzz_devicelink: cannot link %s\n", qPrintable(path));
        std::abort();
    }
}

// A device folder like one a backup leaves, with a file big enough for two blocks, an empty one,
// and links that lead out of the root.
void makeDeviceFolder(const QString& root, const QString& sentinel)
{
    const QString device = root + QLatin1Char('/') + QLatin1String(kUdid);
    FuzzHome::writeFile(device + QStringLiteral("/Manifest.db"), QByteArray(40000, 'm'));
    FuzzHome::writeFile(device + QStringLiteral("/Status.plist"), QByteArray("<plist/>"));
    FuzzHome::writeFile(device + QStringLiteral("/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28"), QByteArray("sms"));
    FuzzHome::writeFile(device + QStringLiteral("/empty"), QByteArray());
    link(sentinel, device + QStringLiteral("/out"));
    link(sentinel + QStringLiteral("/file"), device + QStringLiteral("/outfile"));
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    FuzzHome::writeFile(sentinelBeside(home().freshWork()) + QStringLiteral("/file"), QByteArray("not the phone's"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = qFromBigEndian<quint16>(data);
    if (length > size - 2)
        return 0;
    const PlistCFType message = PlistCFType::createCFPropertyList(
        QByteArray(reinterpret_cast<const char*>(data) + 2, qsizetype(length)));
    const QString name = message.at(0).CFStringQString();
    if (name.isEmpty())
        return 0;

    const QString root = home().freshWork();
    makeDeviceFolder(root, sentinelBeside(root));
    const QMap<QString, QString> outside = home().outsideWork();
    StreamLink phone(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);
    backup2tool client(QString::fromLatin1(kUdid), QDir(root), nullptr);
    try {
        (void)client.serveFileMessageThrow(phone, name, message);
    } catch (const std::runtime_error&) {
    }
    home().checkNothingWrittenOutside(outside);
    return 0;
}
