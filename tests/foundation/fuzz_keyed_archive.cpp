// libFuzzer target over keyed archives: bytes read as a property list are taken apart as an
// archive both ways the program does (an archived object's fields, and the string dictionary of
// the phone's messages), and a dictionary read that way is archived again and must give the
// same keys back.
#include "PlistCFType.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QStringList sortedKeys(const QHash<QString, PlistCFType>& fields)
{
    QStringList keys = fields.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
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
    const PlistCFType archive = PlistCFType::createCFPropertyList(bytes);
    if (!archive.ref())
        return 0;

    for (const PlistCFType& field : archive.NSKeyedArchiver())
        (void)field.toString();

    for (const bool isMutable : {false, true}) {
        // Building hands the values over to the new archive: each build gets its own copies.
        const QHash<QString, PlistCFType> fields = PlistCFType::parseNSDictionaryStringCFType(archive);
        if (fields.isEmpty())
            return 0;
        const QStringList keys = sortedKeys(fields);
        const PlistCFType again = PlistCFType::createNSDictionaryStringCFType(fields, isMutable);
        const PlistCFType reread
            = PlistCFType::createCFPropertyList(again.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0));
        if (sortedKeys(PlistCFType::parseNSDictionaryStringCFType(reread)) != keys) {
            std::fprintf(stderr, "fuzz_keyed_archive: an archived dictionary does not read back\n");
            std::abort();
        }
    }
    return 0;
}
