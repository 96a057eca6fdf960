// Device subcommands: the phones on usbmuxd, a phone's lockdown values and its files over AFC.
// They go through the same device layer as the program, so a phone (or the tests' fake phone,
// with USBMUXD_SOCKET_ADDRESS set) can be checked by hand against Debian's ideviceinfo.
#include "ProbeCommand.h"

#include "IOSDevice.h"
#include "device_udid.h"
#include "iDevice.h"
#include "mobiledevice_afc.h"
#include "mobiledevice_info.h"

#include <QSaveFile>

#include <cstdio>
#include <exception>

#include <libimobiledevice/libimobiledevice.h>

namespace {

// Returns the exit status as well as printing, so that a caller can report and leave in one return
// statement.
int failure(const QString& what)
{
    std::fprintf(stderr, "larkspindle-probe: %s\n", qUtf8Printable(what));
    return 1;
}

int usage(const char* text)
{
    std::fprintf(stderr, "usage: larkspindle-probe %s\n", text);
    return 2;
}

// The newline is added to the bytes before writing, so text and line end go out in one call.
void printLine(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
}

int runDevices(const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return usage("devices");
    idevice_info_t* devices = nullptr;
    int count = 0;
    // On success the library allocates the list, which then belongs to this function until it is
    // freed below.
    if (idevice_get_device_list_extended(&devices, &count) != IDEVICE_E_SUCCESS)
        return failure(QStringLiteral("usbmuxd cannot be reached"));
    for (int i = 0; i < count; ++i) {
        // usbmuxd can list a phone once for the cable and once for the network; only the cable
        // entry is kept, so such a phone gives one line.
        if (devices[i]->conn_type != CONNECTION_USBMUXD)
            continue;
        const QString udid = QString::fromLatin1(devices[i]->udid);
        // A session-less lockdown connection: listing must not make the phone ask for trust.
        iDevice device(udid);
        QString name;
        QString version;
        // A phone that cannot be reached is still listed: name and version stay empty and its line
        // is the UDID followed by two tabs, so the column count never changes.
        if (device.newDevice() == IDEVICE_E_SUCCESS && device.lockdown() == LOCKDOWN_E_SUCCESS) {
            name = mobiledevice_info(&device, QString(), QStringLiteral("DeviceName")).CFStringQString();
            version = mobiledevice_info(&device, QString(), QStringLiteral("ProductVersion")).CFStringQString();
        }
        printLine(udid + QLatin1Char('\t') + name + QLatin1Char('\t') + version);
    }
    // Safe to free only after the loop, which reads the entries; the UDIDs were copied into
    // QStrings. The skipped entries are freed here too.
    idevice_device_list_extended_free(devices);
    return 0;
}

int runDeviceInfo(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return usage("device-info UDID");
    const QString udid = arguments.first();
    // Checked before the text is used to open a connection or given to the record whose cache
    // folder is printed below.
    if (!g_isSafeDeviceUdid(udid))
        return failure(QStringLiteral("not a device identifier: %1").arg(udid));
    iDevice device(udid);
    // Unlike the listing, this opens a full lockdown session, so it needs a phone that trusts this
    // computer.
    if (!device.open())
        return failure(QStringLiteral("cannot open a lockdown session with %1").arg(udid));
    // With neither domain nor key the phone answers with a dictionary of its general values, so
    // the four keys below need one request and not four.
    const PlistCFType values = mobiledevice_info(&device, QString(), QString());
    if (!values.isCFDictionary())
        return failure(QStringLiteral("the phone gave no lockdown values"));
    for (const char* key : {"DeviceName", "ProductType", "ProductVersion", "UniqueDeviceID"})
        printLine(QStringLiteral("%1: %2").arg(QLatin1String(key), values.get(QLatin1String(key)).CFStringQString()));
    // The locale lives in a domain of its own and is not part of the dictionary above, hence the
    // second request.
    const PlistCFType locale
        = mobiledevice_info(&device, QStringLiteral("com.apple.international"), QStringLiteral("Locale"));
    printLine(QStringLiteral("Locale: %1").arg(locale.CFStringQString()));
    // Finding the cache folder may throw. The values printed so far stay on standard output, but
    // the exit status becomes 1.
    try {
        IOSDevice record;
        record.udid = udid;
        printLine(QStringLiteral("cacheDir: %1").arg(record.cacheDir().absolutePath()));
    } catch (const std::exception& error) {
        return failure(QString::fromUtf8(error.what()));
    }
    return 0;
}

int runAfcLs(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return usage("afc-ls UDID PATH");
    mobiledevice_afc afc(arguments.at(0));
    if (!afc.startService())
        return failure(QStringLiteral("cannot start the file service of %1").arg(arguments.at(0)));
    // Asked first so that a wrong path is an error, while an empty folder prints nothing and
    // returns 0.
    if (!afc.fileInfo(arguments.at(1)).isDir())
        return failure(QStringLiteral("no such folder on the phone: %1").arg(arguments.at(1)));
    for (const QString& name : afc.ls(arguments.at(1), true))
        printLine(name);
    return 0;
}

int runAfcGet(const QStringList& arguments)
{
    if (arguments.size() != 3)
        return usage("afc-get UDID PATH OUT");
    mobiledevice_afc afc(arguments.at(0));
    if (!afc.startService())
        return failure(QStringLiteral("cannot start the file service of %1").arg(arguments.at(0)));
    // Written beside OUT and put in place only once the whole file has arrived.
    QSaveFile out(arguments.at(2));
    if (!out.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("cannot write %1: %2").arg(arguments.at(2), out.errorString()));
    // The content is streamed into the temporary file behind `out`. When that fails, cancelWriting
    // discards it, and a file that already stood at OUT keeps its old content.
    if (!afc.readFileContent(arguments.at(1), out)) {
        out.cancelWriting();
        return failure(QStringLiteral("cannot copy %1 from the phone").arg(arguments.at(1)));
    }
    // Write errors that passed unnoticed until now, such as a full disk, show up here, so success
    // is only reported after the commit.
    if (!out.commit())
        return failure(QStringLiteral("cannot write %1: %2").arg(arguments.at(2), out.errorString()));
    return 0;
}

// registerProbeCommand returns true, so the && chain runs through all four calls, left to right,
// and that is their order in the usage text. If one returned false, those after it would not be
// registered.
const bool registered
    = registerProbeCommand({"devices", "",
          "the phones on usbmuxd, one line each: UDID, DeviceName, ProductVersion (tab-separated)", runDevices})
    && registerProbeCommand({"device-info", "UDID",
        "a phone's DeviceName, ProductType, ProductVersion, UniqueDeviceID and Locale as Key: value, then its cacheDir",
        runDeviceInfo})
    && registerProbeCommand({"afc-ls", "UDID PATH", "the names in a folder on the phone, one a line", runAfcLs})
    && registerProbeCommand({"afc-get", "UDID PATH OUT", "copies a file from the phone to OUT", runAfcGet});

}
