#include "FakeBackup2ToolHook.h"

#include "PlistCFType.h"
#include "iDevice.h"
#include "textutil.h"

#include <libimobiledevice/installation_proxy.h>

#include <QDateTime>
#include <QFileInfo>

#include <stdexcept>

namespace {
QString lastComponent(const QString& name)
{
    return name.section(QLatin1Char('/'), -1);
}

const QRegularExpression& containerPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("([a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12})"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The failure's text is outside text (SQLite's, a file system's): encoded where it enters.
[[noreturn]] void catalogueFailThrow(const QString& reason)
{
    throw std::runtime_error(QStringLiteral("open dname.sqlite failed. %1").arg(g_htmlEncode(reason)).toStdString());
}

// What the installation proxy hands out, freed whichever way readAppuids leaves.
struct InstproxyCall {
    instproxy_client_t client = nullptr;
    plist_t options = nullptr;
    plist_t result = nullptr;
    ~InstproxyCall()
    {
        if (result)
            plist_free(result);
        if (options)
            instproxy_client_options_free(options);
        if (client)
            instproxy_client_free(client);
    }
};
}

FakeBackup2ToolHook::FakeBackup2ToolHook()
    : alwaysKept{QStringLiteral("info.plist"), QStringLiteral("status.plist"), QStringLiteral("manifest.mbdb"),
          QStringLiteral("manifest.mbdx"), QStringLiteral("manifest.db"), QStringLiteral("manifest.plist"),
          QStringLiteral("80fa782261261e54bb73c0253e5b6beefb6a2f39")}
{
}

FakeBackup2ToolHook::~FakeBackup2ToolHook() = default;

QString FakeBackup2ToolHook::containerUuid(const QString& deviceName)
{
    const QRegularExpressionMatch match = containerPattern().match(deviceName);
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

bool FakeBackup2ToolHook::isFileIncluded(QDir, const QString& localName, const QString& deviceName)
{
    const QString key = lastComponent(localName);
    if (alwaysKept.contains(key.toLower()))
        return true;
    const QString device = deviceName.isEmpty() ? dnameDb.getDName(key) : deviceName;
    QString uuid;
    if (!device.isEmpty()) {
        for (const QRegularExpression& pattern : includePatterns) {
            if (pattern.match(device).hasMatch())
                return true;
        }
        uuid = containerUuid(device);
        if (!uuid.isEmpty()) {
            for (const QString& app : selectedAppIds) {
                if (appContainers.value(app).contains(uuid))
                    return true;
            }
        }
    }
    if (!includeNonAppFiles)
        return false;
    return uuid.isEmpty() || !allAppContainers.contains(uuid);
}

void FakeBackup2ToolHook::readAppuids(const QString& udid)
{
    iDevice device(udid);
    if (!device.open())
        return;
    InstproxyCall call;
    if (instproxy_client_start_service(device.device, &call.client, kLockdownLabel) != INSTPROXY_E_SUCCESS)
        return;
    call.options = instproxy_client_options_new();
    instproxy_client_options_add(call.options, "ApplicationType", "User", nullptr);
    instproxy_client_options_set_return_attributes(call.options, "CFBundleIdentifier", "Container", "GroupContainers", nullptr);
    if (instproxy_browse(call.client, call.options, &call.result) != INSTPROXY_E_SUCCESS || !call.result)
        return;
    const PlistCFType apps(call.result, false);
    for (int i = 0; i < apps.array_size(); ++i) {
        const PlistCFType app = apps.at(i);
        const QString bundleId = app.get(QStringLiteral("CFBundleIdentifier")).CFStringQString();
        QSet<QString> containers;
        const auto take = [&](const QString& path) {
            const QString uuid = containerUuid(path);
            if (uuid.isEmpty())
                return;
            containers.insert(uuid);
            allAppContainers.insert(uuid);
        };
        take(app.get(QStringLiteral("Container")).CFStringQString());
        const PlistCFType groups = app.get(QStringLiteral("GroupContainers"));
        for (const PlistCFType& group : groups.dict_keys())
            take(groups.get(group).CFStringQString());
        appContainers.insert(bundleId, containers);
    }
}

QString FakeBackup2ToolHook::deviceFolderThrow(const QDir& root, const QString& udid)
{
    const QString folder = pathOf(root, udid);
    if (folder.isEmpty())
        catalogueFailThrow(QString::fromLatin1(kInvalidPath));
    return folder;
}

void FakeBackup2ToolHook::openCatalogueThrow(const QDir& root, const QString& udid)
{
    QString error;
    if (!dnameDb.open(deviceFolderThrow(root, udid) + QLatin1Char('/') + QLatin1String(kCatalogueName), &error))
        catalogueFailThrow(error);
}

void FakeBackup2ToolHook::beginThrow(QDir root, const QString& udid)
{
    const QString folder = deviceFolderThrow(root, udid);
    const QString catalogue = folder + QLatin1Char('/') + QLatin1String(kCatalogueName);
    // Without the manifest the rows describe a backup that is gone: the phone must send everything.
    if (!QFileInfo::exists(folder + QStringLiteral("/Manifest.db")))
        QFile::remove(catalogue);
    if (QFileInfo::exists(catalogue))
        openCatalogueThrow(root, udid);
    readAppuids(udid);
}

QList<Backup2ToolHook::DirItem> FakeBackup2ToolHook::dirContents(QDir root, const QString& name)
{
    const QString component = lastComponent(name);
    if (component == QLatin1String("Snapshot"))
        return Backup2ToolHook::dirContents(root, name);
    const QString prefix = component.size() > 2 ? QString() : component;
    if (prefix.isEmpty())
        return dnameDb.items(prefix);
    const QList<FakeDNameDb::Entry> entries = dnameDb.entries(prefix);
    // The kept files are looked up in one listing of the real folder, and only by the names it
    // holds: no path is made from a catalogued name.
    QHash<QString, QFileInfo> onDisk;
    const QString folder = pathOf(root, name);
    if (!folder.isEmpty() && !QFileInfo(folder).isSymLink()) {
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)) {
            if (!info.isSymLink())
                onDisk.insert(info.fileName(), info);
        }
    }
    QList<DirItem> answer;
    answer.reserve(entries.size());
    for (const FakeDNameDb::Entry& entry : entries) {
        if (!isFileIncluded(root, name + QLatin1Char('/') + entry.item.name, entry.d)) {
            answer.append(entry.item);
            continue;
        }
        // A kept file counts only when it really is there; a missing one is sent again.
        const auto found = onDisk.constFind(entry.item.name);
        if (found == onDisk.constEnd())
            continue;
        DirItem item;
        item.name = found->fileName();
        item.type = 1;
        item.size = found->size();
        item.modified = found->lastModified();
        answer.append(item);
    }
    return answer;
}

void FakeBackup2ToolHook::recvFileBegin(QDir root, const QString& udid, const QString& name, const QString& deviceName)
{
    if (!dnameDb.isOpen())
        openCatalogueThrow(root, udid);
    announced = name;
    announcedKept = isFileIncluded(root, name, deviceName);
    dnameDb.insert(lastComponent(name), deviceName, announcedKept, QDateTime::currentDateTimeUtc());
}

int FakeBackup2ToolHook::recvFileOpenWrite(QDir root, const QString& name, QFile& file, QString& error)
{
    // The file just announced was decided on with the device-side name its row now holds.
    const bool kept = name == announced ? announcedKept : isFileIncluded(root, name, QString());
    if (!kept)
        return 0;
    return Backup2ToolHook::recvFileOpenWrite(root, name, file, error);
}

void FakeBackup2ToolHook::recvFileEnd(QDir, const QString& name, quint64 bytes)
{
    dnameDb.update(lastComponent(name), QDateTime::currentDateTimeUtc(), qint64(bytes));
}

int FakeBackup2ToolHook::removeFile(QDir root, const QString& name, QString& error)
{
    const QString component = lastComponent(name);
    // Two-character sub-folders and the device folder's top level are not rows.
    if (!name.contains(QLatin1String("snapshot"), Qt::CaseInsensitive) && component.size() >= 3)
        dnameDb.remove(component);
    Backup2ToolHook::removeFile(root, name, error);
    return 0;
}

int FakeBackup2ToolHook::copyFile(QDir, const QString&, const QString&, QString&)
{
    return 0;
}

int FakeBackup2ToolHook::mkdir(QDir, const QString&, QString&)
{
    return 0;
}
