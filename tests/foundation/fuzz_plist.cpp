// libFuzzer target over the property-list reader and both writers: bytes are read (binary or
// XML, whichever they are), and what was read is written in both formats and read again. The
// binary round trip must read back the same tree. The XML one must read back unless the
// tree holds what libplist's XML writer cannot put into well-formed XML (control characters,
// years before 1000 or after 9999, UIDs): the program writes XML only for its own requests to
// the phone, which hold none of them.
#include "PlistCFType.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_plist: %s\n", what);
    std::abort();
}

bool xmlCanHold(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

// Whether libplist's XML writer gives well-formed XML for the tree. The reader refuses trees
// nested deeper than a few hundred levels, so the recursion is bounded.
bool xmlCanHold(const PlistCFType& value)
{
    if (value.isCFString())
        return xmlCanHold(value.CFStringQString());
    if (value.isCFDate()) {
        const int year = value.CFDateToDateTime(0).toUTC().date().year();
        return year >= 1000 && year <= 9999;
    }
    if (value.isCFKeyedArchiverUID())
        return false; // XML has no UID
    if (value.isCFArray()) {
        for (int i = 0; i < value.array_size(); ++i) {
            if (!xmlCanHold(value.at(i)))
                return false;
        }
    }
    if (value.isCFDictionary()) {
        for (const PlistCFType& key : value.dict_keys()) {
            if (!xmlCanHold(key.CFStringQString()) || !xmlCanHold(value.get(key)))
                return false;
        }
    }
    return true;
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
    const PlistCFType first = PlistCFType::createCFPropertyList(bytes);
    if (!first.ref())
        return 0;
    (void)first.toString();

    const QByteArray binary = first.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
    const PlistCFType fromBinary = PlistCFType::createCFPropertyList(binary);
    if (!fromBinary.ref())
        fault("a binary property list written from what was read does not read back");
    // Trees, not bytes: libplist does not always lay out the same tree the same way.
    if (fromBinary.toString() != first.toString())
        fault("the binary round trip changed the property list");

    const QByteArray xml = first.CFPropertyListToBytes(kCFPropertyListXMLFormat_v1_0);
    const PlistCFType fromXml = PlistCFType::createCFPropertyList(xml);
    if (!fromXml.ref() && xmlCanHold(first))
        fault("an XML property list written from what was read does not read back");
    (void)fromXml.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);

    // The copy and the container edits that the program makes on trees it read.
    PlistCFType copy = PlistCFType::clone(first);
    if (copy.isCFDictionary()) {
        copy.put(QStringLiteral("fuzz"), first);
        (void)copy.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
    } else if (copy.isCFArray()) {
        copy.append(first);
        (void)copy.CFPropertyListToBytes(kCFPropertyListBinaryFormat_v1_0);
    }
    return 0;
}
