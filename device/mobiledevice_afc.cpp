/*
 * Runs file operations on the phone over one AFC connection. startService goes from device to
 * lockdown session to service descriptor to afcClient, and the file operations go through that
 * client. openFile lends it to an AfcFile; the content functions then move blocks of up to 8192
 * bytes between that file and a QIODevice, and their QByteArray forms wrap the same loops in a
 * QBuffer. Failures come back as false or an empty result.
 */
#include "mobiledevice_afc.h"

#include "afc_write_fully.h"
#include "idevice_errors.h"

#include <QBuffer>
#include <QIODevice>

namespace {
// The block size of the whole-file copies; the library splits larger reads itself.
constexpr int kCopyBlock = 8192;

// Frees a list of texts the library returned, whatever way the function is left.
struct AfcList
{
    char** items = nullptr;
    ~AfcList()
    {
        if (items)
            afc_dictionary_free(items);
    }
};
}

mobiledevice_afc::mobiledevice_afc(const QString& udid)
    : device(udid)
{
}

mobiledevice_afc::~mobiledevice_afc()
{
    // The destructor body runs before the member `device` is destroyed, so the AFC client goes
    // while its device still exists.
    closeService();
}

bool mobiledevice_afc::startService()
{
    // A second start drops the old client first; otherwise its pointer would be overwritten and
    // the connection leaked.
    closeService();
    if (!device.open())
        return false;
    // Nothing here is shown, so the log keeps why a transfer could not reach the phone's files.
    lockdownd_service_descriptor_t service = nullptr;
    const lockdownd_error_t started = lockdownd_start_service(device.lockdownClient, AFC_SERVICE_NAME, &service);
    if (started != LOCKDOWN_E_SUCCESS)
        g_logDeviceError("mobiledevice_afc::startService", "lockdownd_start_service", DeviceErrorKind::Lockdown, started);
    // Success without a descriptor also counts as failure, because afc_client_new needs the port
    // it holds.
    if (started != LOCKDOWN_E_SUCCESS || !service) {
        if (service)
            lockdownd_service_descriptor_free(service);
        return false;
    }
    const afc_error_t result = afc_client_new(device.device, service, &afcClient);
    // The descriptor is needed only to connect, so it is freed here for success and failure alike.
    lockdownd_service_descriptor_free(service);
    if (result != AFC_E_SUCCESS) {
        g_logDeviceError("mobiledevice_afc::startService", "afc_client_new", DeviceErrorKind::Afc, result);
        afcClient = nullptr;
        return false;
    }
    return true;
}

void mobiledevice_afc::closeService()
{
    if (afcClient) {
        afc_client_free(afcClient);
        afcClient = nullptr;
    }
}

_AfcFileInfo mobiledevice_afc::fileInfo(const QString& path)
{
    if (!afcClient)
        return {};
    AfcList info;
    if (afc_get_file_info(afcClient, path.toUtf8().constData(), &info.items) != AFC_E_SUCCESS || !info.items)
        return {};
    return _AfcFileInfo::fromPhone(path, info.items);
}

QStringList mobiledevice_afc::ls(const QString& path, bool skipDots)
{
    QStringList names;
    if (!afcClient)
        return names;
    AfcList list;
    if (afc_read_directory(afcClient, path.toUtf8().constData(), &list.items) != AFC_E_SUCCESS || !list.items)
        return names;
    // The list ends with a null pointer; the library gives no count.
    for (char** item = list.items; *item; ++item) {
        const QString name = QString::fromUtf8(*item);
        if (skipDots && (name == QLatin1String(".") || name == QLatin1String("..")))
            continue;
        names.append(name);
    }
    return names;
}

QList<_AfcFileInfo> mobiledevice_afc::ls_finfo(const QString& path)
{
    QList<_AfcFileInfo> infos;
    // Adds the separator only when it is missing: "/DCIM" and "/DCIM/" both give "/DCIM/", and the
    // root stays "/".
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& name : ls(path, true)) {
        const _AfcFileInfo info = fileInfo(folder + name);
        if (info.isValid())
            infos.append(info);
    }
    return infos;
}

bool mobiledevice_afc::mkdir(const QString& path)
{
    return afcClient && afc_make_directory(afcClient, path.toUtf8().constData()) == AFC_E_SUCCESS;
}

bool mobiledevice_afc::del(const QString& path)
{
    return afcClient && afc_remove_path_and_contents(afcClient, path.toUtf8().constData()) == AFC_E_SUCCESS;
}

bool mobiledevice_afc::rename(const QString& from, const QString& to)
{
    return afcClient && afc_rename_path(afcClient, from.toUtf8().constData(), to.toUtf8().constData()) == AFC_E_SUCCESS;
}

bool mobiledevice_afc::openFile(const QString& path, afc_file_mode_t mode, AfcFile& file)
{
    if (!afcClient)
        return false;
    // Closed before the new open, so that a handle the AfcFile still holds is not overwritten and
    // lost. The members are set only after the open succeeds.
    file.close();
    uint64_t handle = 0;
    if (afc_file_open(afcClient, path.toUtf8().constData(), mode, &handle) != AFC_E_SUCCESS || handle == 0)
        return false;
    file.client = afcClient;
    file.handle = handle;
    return true;
}

bool mobiledevice_afc::readFile(const QString& path, AfcFile& file)
{
    return openFile(path, AFC_FOPEN_RDONLY, file);
}

bool mobiledevice_afc::writeFile(const QString& path, AfcFile& file)
{
    return openFile(path, AFC_FOPEN_WRONLY, file);
}

bool mobiledevice_afc::readWriteFile(const QString& path, AfcFile& file)
{
    return openFile(path, AFC_FOPEN_RW, file);
}

bool mobiledevice_afc::readFileContent(const QString& path, QIODevice& out)
{
    AfcFile file;
    if (!readFile(path, file))
        return false;
    char buffer[kCopyBlock];
    for (;;) {
        // With full reads, a file of 20000 bytes comes as 8192, 8192 and 3616 bytes; the next read
        // gives 0, the end.
        const int count = file.read(buffer, kCopyBlock);
        if (count < 0)
            return false;
        if (count == 0)
            return file.close();
        // QIODevice::write may take fewer bytes than offered; that counts as failure here, with no
        // second try.
        if (out.write(buffer, count) != count)
            return false;
    }
}

QByteArray mobiledevice_afc::readFileContent(const QString& path)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A read that breaks midway has already put bytes into the buffer. They are dropped, so a
    // partial file is not taken for a whole one; an empty file gives the same result as a failure.
    if (!readFileContent(path, buffer))
        return {};
    return buffer.data();
}

bool mobiledevice_afc::writeFileContent(const QString& path, QIODevice& in)
{
    AfcFile file;
    if (!writeFile(path, file))
        return false;
    // Binds the open file to the data-and-length form in which afc_write_fully calls it.
    const auto write = [&file](const char* data, int len) { return file.write(data, len); };
    char buffer[kCopyBlock];
    for (;;) {
        const qint64 count = in.read(buffer, kCopyBlock);
        if (count < 0) {
            file.close();
            return false;
        }
        if (count == 0)
            return file.close();
        if (!afc_write_fully(write, buffer, static_cast<int>(count))) {
            file.close();
            return false;
        }
    }
}

bool mobiledevice_afc::writeFileContent(const QString& path, const QByteArray& data)
{
    QBuffer buffer;
    // The data has to be set before open, since QBuffer ignores setData on an open buffer.
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return writeFileContent(path, buffer);
}
