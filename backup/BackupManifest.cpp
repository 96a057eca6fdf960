// The backup folder: its summary, its password and its cache folder. The file tree is built in
// BackupFileTree.cpp, files are copied and ciphered in BackupFileCrypt.cpp.
#include "BackupManifest.h"

#include "BackupFileOutput.h"
#include "BackupFolderFile.h"
#include "ManifestDbSource.h"
#include "PlistCFType.h"
#include "data_path_util.h"
#include "platform.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace {
// A fixed name, so unlocking the same backup again targets the same file in its cache folder.
const QString kDecryptedManifestName = QStringLiteral("Manifest-decrypted.db");
// The execute bit is needed too: without it the owner could not open files inside the folder.
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString lockdownText(const PlistCFType& lockdown, const char* key)
{
    return lockdown.get(QString::fromLatin1(key)).CFStringQString();
}

QString makeDisplayName(const QString& folderName, const QString& udid, const QString& deviceName)
{
    // An empty udid would be "contained" between every two characters of the name.
    if (udid.isEmpty())
        return deviceName.isEmpty() ? folderName : deviceName + QLatin1Char('-') + folderName;
    // With udid "00A1" and device "Phone", folder "00A1-2020" is shown as "Phone-2020". A folder
    // named "old" does not hold the udid and becomes "Phone-old" below.
    if (folderName.contains(udid, Qt::CaseSensitive))
        return QString(folderName).replace(udid, deviceName, Qt::CaseSensitive);
    return deviceName + QLatin1Char('-') + folderName;
}

// The Manifest.db key: the first class key that unwraps the wrapped key of Manifest.plist.
QByteArray unwrapManifestKey(const _KeybagInfo& keybag, const QByteArray& manifestKey)
{
    // The first 4 bytes are the class, not part of the wrapped key. They are not used to pick a
    // class key: the loop tries them in map order until one fits.
    const QByteArray wrapped = manifestKey.mid(4);
    for (auto it = keybag.classKeys.cbegin(); it != keybag.classKeys.cend(); ++it) {
        // An empty result means that this class key does not fit, so the search goes on with the
        // next one.
        const QByteArray key = unwrapKeyForClass(keybag, it.key(), wrapped);
        if (!key.isEmpty())
            return key;
    }
    // Empty tells setPasscodeNoUIThrow that no class key fitted; it turns that into an error.
    return {};
}
}

BackupManifest::_FileNode::_FileNode(
    _FileNode* parentNode, const MBDBParser::_MBDBItem& record, const QString& nodeName)
    : name(nodeName)
    , item(record)
    , parent(parentNode)
{
}

BackupManifest::_FileNode::~_FileNode()
{
    // Each child's destructor does the same, so destroying the root frees the whole tree. Index
    // pointers such as `photos` point into it and must not be used afterwards.
    qDeleteAll(children);
}

BackupManifest::BackupManifest(const QString& backupPath, QObject* parent)
    : QObject(parent)
    , backupDir(backupPath)
    , root(nullptr, MBDBParser::_MBDBItem(), QString())
{
}

BackupManifest::~BackupManifest() = default;

QList<QDir> BackupManifest::iTunesBackupDirs()
{
    return {QDir(g_platformMobileSyncBackupDir())};
}

void BackupManifest::readManifestInfo()
{
    const QString path = backupDir.absoluteFilePath(QStringLiteral("Manifest.plist"));
    // Must come before the existence test: that test follows links, so a dangling link would be
    // reported as a missing file instead of a refused one.
    BackupFolderFile::checkThrow(backupDir, path);
    if (!QFileInfo::exists(path)) {
        // Without a configured web host there is no page to link to; the word stays.
        const QUrl page
            = AppSettings::webServiceUrl(QStringLiteral("/tutorial/access-iphone-backups-on-mac-os-mojave.html"));
        const QString here = page.isValid()
            ? QStringLiteral("<a href=\"%1\">HERE</a>").arg(page.toString(QUrl::FullyEncoded))
            : QStringLiteral("HERE");
        const QString help = tr("<br/>If you are using MacOS 10.14 or above,  please click ") + here + QLatin1Char('.');
        throw std::runtime_error((QStringLiteral("Cannot find ") + path + help).toStdString());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());

    const PlistCFType plist = PlistCFType::createCFPropertyList(file.readAll());
    const PlistCFType lockdown = plist.get(QStringLiteral("Lockdown"));
    const PlistCFType encrypted = plist.get(QStringLiteral("IsEncrypted"));
    // Start from defaults, so that reading a second time keeps nothing of the earlier summary.
    info = _InfoPlist();
    // A missing "IsEncrypted" means a plain backup; one of another type says nothing.
    info.reading = plist.isCFDictionary() && (!encrypted.ref() || encrypted.isCFBoolean())
        ? _InfoPlist::Reading::Readable
        : _InfoPlist::Reading::Unreadable;
    info.udid = lockdownText(lockdown, "UniqueDeviceID");
    info.deviceName = lockdownText(lockdown, "DeviceName");
    info.productType = lockdownText(lockdown, "ProductType");
    info.productVersion = lockdownText(lockdown, "ProductVersion");
    info.serialNumber = lockdownText(lockdown, "SerialNumber");
    info.date = plist.get(QStringLiteral("Date")).CFDateToDateTime(0);
    // False alone does not prove a plain backup: `reading` must be Readable as well.
    info.isEncrypted = plist.get(QStringLiteral("IsEncrypted")).CFNumberBool(false);
    info.backupKeyBag = plist.get(QStringLiteral("BackupKeyBag")).CFDataBytes();
    info.manifestKey = plist.get(QStringLiteral("ManifestKey")).CFDataBytes();

    // Needs the udid and device name read above.
    displayName = makeDisplayName(QFileInfo(backupDir.absolutePath()).fileName(), info.udid, info.deviceName);

    const QFileInfo status(backupDir.absoluteFilePath(QStringLiteral("Status.plist")));
    // The modification time of Status.plist wins over the "Date" entry, which stays only when that
    // file is absent.
    if (status.isFile())
        info.date = status.lastModified();
}

void BackupManifest::checkReadableThrow() const
{
    // Only Unreadable throws. NotRead passes, so readManifestInfo has to run before this test says
    // anything about the backup.
    if (info.reading == _InfoPlist::Reading::Unreadable) {
        throw std::runtime_error(tr("%1 cannot be read: it is damaged or not a backup summary.")
                                     .arg(backupDir.absoluteFilePath(QStringLiteral("Manifest.plist")))
                                     .toStdString());
    }
}

bool BackupManifest::setPasscodeNoUIThrow(const QString& password)
{
    checkReadableThrow();
    // Work on a fresh keybag: a failed attempt must not leave keys of this one behind.
    _KeybagInfo attempt = parseKeybag(info.backupKeyBag);
    // False is kept for a password that does not unlock the keybag; the failures further down
    // throw, so a caller can tell a wrong password from a damaged backup.
    if (!unlockWithPasscode(password.toUtf8(), attempt))
        return false;

    // All three signs must be there: both keybag attributes and a manifest key. Otherwise the
    // password is accepted without decrypting anything, and `manifestDbKey` and
    // `decryptedManifestPath` stay as they were.
    const bool manifestEncrypted = attempt.attributes.contains(QStringLiteral("DPIC"))
        && attempt.attributes.contains(QStringLiteral("DPSL")) && !info.manifestKey.isEmpty();
    if (manifestEncrypted) {
        const QByteArray key = unwrapManifestKey(attempt, info.manifestKey);
        if (key.isEmpty()) {
            throw std::runtime_error(tr("The key of this backup's Manifest.db cannot be unlocked with its keybag. "
                                        "The backup may be damaged.")
                                         .toStdString());
        }
        // cacheFolderThrow narrows the folder to its owner before any plain data is written there.
        const QString plainPath = QDir(cacheFolderThrow()).absoluteFilePath(kDecryptedManifestName);
        const QString encryptedPath = backupDir.absoluteFilePath(QStringLiteral("Manifest.db"));
        BackupFolderFile::checkThrow(backupDir, encryptedPath);
        decryptIntoThrow(key, encryptedPath, plainPath, BackupFileOutput::kOwnerOnly);
        try {
            // Decryption that ends without an error does not prove the result right, since the
            // padding of a wrong plain text can fit by chance. The database header is therefore
            // checked as well.
            ManifestDbSource::checkHeaderThrow(plainPath);
        } catch (const std::runtime_error&) {
            // Remove the useless output, so that the cache folder holds no file that only looks
            // like a manifest.
            QFile::remove(plainPath);
            throw std::runtime_error(
                tr("This backup's Manifest.db does not decrypt into a database. The backup may be damaged.")
                    .toStdString());
        }
        // The steps that can fail are done. Members are only assigned from here on, which keeps
        // key, path, password and keybag matching each other.
        manifestDbKey = key;
        decryptedManifestPath = plainPath;
    }
    passcode = password;
    keybag = attempt;
    return true;
}

QString BackupManifest::dirPathMd5() const
{
    // Cleaning makes "/a/b" and "/a//b/" share one hash and so one cache folder. Links are not
    // resolved: the same backup reached through a link gets a folder of its own.
    return g_md5(QDir::cleanPath(backupDir.absolutePath()));
}

QString BackupManifest::cacheFolderThrow() const
{
    const QString parent = g_dataSaveDir().absoluteFilePath(QStringLiteral("itunes_cache"));
    const QString folder = QDir(parent).absoluteFilePath(dirPathMd5());
    // Made owner-only from the start: it receives the plain copy of an encrypted manifest.
    const bool made = QFileInfo(folder).isDir() || (QDir().mkpath(parent) && QDir().mkdir(folder, kOwnerOnlyFolder));
    // Permissions are set even when the folder was already there, because it may have been made
    // with wider ones. A folder that cannot be narrowed counts as a failure.
    if (!made || !QFile::setPermissions(folder, kOwnerOnlyFolder)) {
        throw std::runtime_error(
            tr("can not create %1. %2").arg(folder, QStringLiteral("The folder cannot be made.")).toStdString());
    }
    return folder;
}
