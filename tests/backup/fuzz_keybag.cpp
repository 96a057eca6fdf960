// libFuzzer target over the keybag: bytes are parsed as a BackupKeyBag, unlocked with the test
// backups' password and a wrong one, and every class key is asked to unwrap a key taken from the
// input. Iteration counts above 64 are cut down to a few (keeping their byte length), so an input
// takes milliseconds rather than the seconds a phone's counts take; those of the seeds stay, so
// their unlock succeeds and the unwrapping is reached.
#include "_KeybagInfo.h"

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <cstdint>
#include <stdexcept>

namespace {
constexpr quint32 kMaxFuzzIterations = 64;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void cutIterations(_KeybagInfo& keybag, const QString& tag)
{
    QByteArray value = keybag.attributes.value(tag);
    if (value.size() < 4)
        return;
    const quint32 count = qFromBigEndian<quint32>(value.constData());
    if (count <= kMaxFuzzIterations)
        return;
    qToBigEndian<quint32>(count % kMaxFuzzIterations + 1, value.data());
    keybag.attributes.insert(tag, value);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* password : {"correct horse", "wrong"}) {
        _KeybagInfo keybag = parseKeybag(bytes);
        cutIterations(keybag, QStringLiteral("ITER"));
        cutIterations(keybag, QStringLiteral("DPIC"));
        try {
            if (!unlockWithPasscode(QByteArray(password), keybag))
                continue;
        } catch (const std::runtime_error&) {
            continue;
        }
        const QByteArray wrapped = bytes.right(40);
        for (auto it = keybag.classKeys.cbegin(); it != keybag.classKeys.cend(); ++it) {
            (void)unwrapKeyForClass(keybag, it.key(), wrapped);
            (void)it->getInt32(QStringLiteral("KTYP"));
        }
    }
    return 0;
}
