// Property-list subcommands: `plist` parses a file and writes it back, `archive` flattens a
// keyed archive. Both go through PlistCFType, so their output shows what the program reads.
#include "ProbeCommand.h"

#include "PlistCFType.h"

#include <algorithm>
#include <cstdio>

namespace {

void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

PlistCFType parseFile(const QString& path)
{
    const PlistCFType value = PlistCFType::createCFPropertyListFromFile(path);
    if (!value.ref())
        std::fprintf(stderr, "larkspindle-probe: %s is not a readable property list\n", qPrintable(path));
    return value;
}

int runPlist(const QStringList& arguments)
{
    QStringList files = arguments;
    const bool binary = files.removeAll(QStringLiteral("--binary")) > 0;
    if (files.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-probe plist FILE [--binary]\n");
        return 2;
    }
    const PlistCFType value = parseFile(files.first());
    if (!value.ref())
        return 1;
    writeOut(value.CFPropertyListToBytes(binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0));
    return 0;
}

int runArchive(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: larkspindle-probe archive FILE\n");
        return 2;
    }
    const PlistCFType archive = parseFile(arguments.first());
    if (!archive.ref())
        return 1;
    const QHash<QString, PlistCFType> fields = archive.NSKeyedArchiver();
    if (fields.isEmpty()) {
        std::fprintf(stderr, "larkspindle-probe: %s has no keyed-archive root object\n", qPrintable(arguments.first()));
        return 1;
    }
    // Sorted keys make the output comparable between runs; the fields are views into the
    // archive, so they go in as copies.
    QStringList keys = fields.keys();
    std::sort(keys.begin(), keys.end());
    PlistCFType dict = PlistCFType::createCFDictionary();
    for (const QString& key : keys)
        dict.put(key, PlistCFType::clone(fields.value(key)));
    writeOut(dict.CFPropertyListToBytes(kCFPropertyListXMLFormat_v1_0));
    return 0;
}

const bool registered =
    registerProbeCommand({"plist", "FILE [--binary]",
                          "parse a property list and write it back as XML, or binary with --binary", runPlist})
    && registerProbeCommand({"archive", "FILE",
                             "flatten the root object of a keyed archive into an XML dictionary of its fields",
                             runArchive});

}
