// The browsable tree of a backup's flat records, and the index of well-known files filled while
// it is built. The main domains share one namespace at the root (HomeDomain's "Library" and
// MediaDomain's "Library" are one node), app containers stand below "Applications" (or
// "AppDomainGroup", "AppDomainPlugin"), every other domain gets a top folder of its own.
#include "BackupManifest.h"
#include "data_path_util.h"
#include "safe_sort.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {
// The "=" on both sides makes the search match whole names: "=HomeDomain=" is found, while
// "=Home=" is not. A new entry needs the sign on each side too.
const QString kKnownDomains = QStringLiteral(
    "=Domain=MediaDomain=RootDomain=HomeDomain=SystemPreferencesDomain=MobileDeviceDomain=WirelessDomain="
    "DatabaseDomain=CameraRollDomain=HealthDomain=KeychainDomain=KeyboardDomain=ManagedPreferencesDomain=");

QRegularExpression insensitive(const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

bool equalsIgnoringCase(const QString& path, const char* fixed)
{
    return path.compare(QLatin1String(fixed), Qt::CaseInsensitive) == 0;
}

// The file name up to its first ".".
QString baseName(const QString& fileName)
{
    return fileName.section(QLatin1Char('.'), 0, 0);
}

QString fileName(const QString& path)
{
    // A path without "/" comes back whole.
    return path.section(QLatin1Char('/'), -1);
}

// Names come from the manifest. A name that climbs ("." or "..") or is nothing once cleaned
// for the file system must never become a node: the cache writes every node as a file or folder.
bool isUsableName(const QString& name)
{
    // Both forms are tested, because cleaning can turn a harmless looking name into an empty or
    // climbing one.
    const QString cleaned = g_formatFileName(name);
    for (const QString& form : {name, cleaned}) {
        if (form.isEmpty() || form == QLatin1String(".") || form == QLatin1String(".."))
            return false;
    }
    return true;
}

// The split keeps empty parts, so "a//b" and an empty path are both refused.
bool allNamesUsable(const QString& treePath)
{
    for (const QString& part : treePath.split(QLatin1Char('/'))) {
        if (!isUsableName(part))
            return false;
    }
    return true;
}

MBDBParser::_MBDBItem addedFolderRecord()
{
    MBDBParser::_MBDBItem item;
    // 0x4000 is the directory type in a Unix file mode.
    item.mode = 0x4000;
    return item;
}
}

// Builds the tree and the index from the sorted records. Later calls return at once as soon as the
// root has children.
void BackupManifest::parseInfo()
{
    if (!root.children.isEmpty())
        return;
    checkReadableThrow();
    items = MBDBParser::parse(*this);

    // Holds pointers into items, which therefore must not change until the loop is done.
    std::vector<const MBDBParser::_MBDBItem*> sorted;
    sorted.reserve(size_t(items.items.size()));
    for (const MBDBParser::_MBDBItem& item : std::as_const(items.items))
        sorted.push_back(&item);
    // A parent is found below only if its node was made earlier, so folders have to sort before
    // their contents. The order also decides which of several records at one tree path wins.
    g_safeSort(sorted,
        [](const MBDBParser::_MBDBItem* a, const MBDBParser::_MBDBItem* b) { return compareMBDBItemLess(*a, *b); });

    // The first group stops at the first hyphen, and later hyphens stay in the second.
    // "AppDomain-com.example" gives "Applications/com.example", and "AppDomainGroup-group.example"
    // gives "AppDomainGroup/group.example".
    static const QRegularExpression appDomain(QStringLiteral("^AppDomain([^-]*)-(.+)"));
    QHash<QString, _FileNode*> byTreePath;

    for (const MBDBParser::_MBDBItem* item : sorted) {
        const QString domain = item->domain.toString();
        const QString path = item->relativePath.toString();
        QString topFolder;
        QString treePath;
        const QRegularExpressionMatch app = appDomain.match(domain);
        if (app.hasMatch()) {
            topFolder = app.captured(1).isEmpty() ? QStringLiteral("Applications")
                                                  : QStringLiteral("AppDomain") + app.captured(1);
            treePath = topFolder + QLatin1Char('/') + app.captured(2);
            if (!path.isEmpty())
                treePath += QLatin1Char('/') + path;
        } else if (kKnownDomains.contains(QLatin1Char('=') + domain + QLatin1Char('='))) {
            // No domain prefix, which is how these domains come to share nodes. Their records with
            // an empty path are dropped by the name check below.
            treePath = path;
        } else {
            topFolder = domain;
            // An empty path leaves a trailing "/", as in "OtherDomain/", which the check below
            // allows for.
            treePath = domain + QLatin1Char('/') + path;
        }
        // Checked before anything is made, the top folder included. A trailing "/" (a domain's
        // own root record) is no name: such a record makes its top folder but gets no node.
        const bool trailingSlash = treePath.endsWith(QLatin1Char('/'));
        if (!allNamesUsable(trailingSlash ? treePath.chopped(1) : treePath))
            continue;
        // Made on first need and entered in the lookup, so that later records of the same domain
        // find it as their parent.
        if (!topFolder.isEmpty() && !byTreePath.contains(topFolder)) {
            auto* folder = new _FileNode(&root, addedFolderRecord(), topFolder);
            root.children.append(folder);
            byTreePath.insert(topFolder, folder);
        }

        // "Library/SMS/sms.db" splits into the name "sms.db" and the parent "Library/SMS". Without
        // a slash the index is -1, so the whole path is the name and the empty parent path falls
        // back to the root.
        const qsizetype slash = treePath.lastIndexOf(QLatin1Char('/'));
        const QString name = treePath.mid(slash + 1);
        const QString parentPath = slash < 0 ? QString() : treePath.left(slash);
        // The first record at a tree path wins.
        if (name.isEmpty() || byTreePath.contains(treePath))
            continue;
        // A record whose folder records are missing hangs from the root: no folders are made up.
        _FileNode* parent = byTreePath.value(parentPath, &root);
        auto* node = new _FileNode(parent, *item, name);
        parent->children.append(node);
        byTreePath.insert(treePath, node);
        // Reached only by records that got a node, so a duplicate that lost its tree path is not
        // indexed either.
        indexNode(node);
    }
}

// Sorts a node into the well-known files by its domain, with letter case ignored. Nodes of other
// domains stay in the tree without an index entry.
void BackupManifest::indexNode(const _FileNode* node)
{
    const QString domain = node->item.domain.toString();
    const QString path = node->item.relativePath.toString();
    if (equalsIgnoringCase(domain, "CameraRollDomain"))
        indexCameraRoll(node, path);
    else if (equalsIgnoringCase(domain, "HomeDomain"))
        indexHome(node, path);
    else if (equalsIgnoringCase(domain, "MediaDomain"))
        indexMedia(node, path);
    else if (equalsIgnoringCase(domain, "WirelessDomain") && !callHistoryDb
        && equalsIgnoringCase(path, "Library/CallHistory/call_history.db"))
        callHistoryDb = node;
}

// Tries the three path shapes in turn, and the first match decides. Both thumbnail shapes are
// stored under the photo's name without its extension.
void BackupManifest::indexCameraRoll(const _FileNode* node, const QString& path)
{
    // "Media/DCIM/100APPLE/IMG_0001.JPG" captures ".JPG", which is lowered before the comparison
    // and lands in photos.
    static const QRegularExpression photo = insensitive("^Media/DCIM/\\d+APPLE/[^/\\.]+(\\.[^/\\.]+)");
    static const QRegularExpression metadata
        = insensitive("^Media/PhotoData/MetaData/DCIM/\\d+APPLE/([^/\\.]+)(\\.[^/\\.]+)");
    // "Media/DCIM/.THMB/x/100APPLE___IMG_0001.JPG" is stored under "IMG_0001".
    static const QRegularExpression thumbnail
        = insensitive("^Media/DCIM/\\.THMB/[^/]+/\\d+APPLE___([^/\\.]+)(\\.[^/\\.]+)");

    QRegularExpressionMatch match = photo.match(path);
    if (match.hasMatch()) {
        const QString extension = match.captured(1).toLower();
        if (extension == QLatin1String(".mov"))
            videos.append(node);
        else if (extension == QLatin1String(".jpg") || extension == QLatin1String(".png"))
            photos.append(node);
        // A camera file with another extension is listed nowhere, but its path needs no further
        // tests.
        return;
    }
    match = metadata.match(path);
    if (match.hasMatch()) {
        if (match.captured(2).toLower() == QLatin1String(".thm"))
            photoThumbnails.insert(match.captured(1), node);
        return;
    }
    match = thumbnail.match(path);
    if (match.hasMatch()) {
        const QString extension = match.captured(2).toLower();
        if (extension == QLatin1String(".jpg") || extension == QLatin1String(".png"))
            photoThumbnails.insert(match.captured(1), node);
    }
}

void BackupManifest::indexHome(const _FileNode* node, const QString& path)
{
    // Pairs each fixed path with the member that takes its node, so another file of this kind
    // needs just one more row.
    static const std::pair<const char*, const _FileNode * BackupManifest::*> fixedFiles[] = {
        {"Library/SMS/sms.db", &BackupManifest::smsDb},
        {"Library/AddressBook/AddressBook.sqlitedb", &BackupManifest::addressBookDb},
        {"Library/AddressBook/AddressBookImages.sqlitedb", &BackupManifest::addressBookImagesDb},
        {"Library/Notes/notes.sqlite", &BackupManifest::notesDb},
        {"Library/Calendar/Calendar.sqlitedb", &BackupManifest::calendarDb},
        {"Library/Calendar/Extras.db", &BackupManifest::calendarExtrasDb},
        {"Library/Voicemail/voicemail.db", &BackupManifest::voicemailDb},
        {"Library/Safari/Bookmarks.db", &BackupManifest::safariBookmarksDb},
        {"Library/CallHistoryDB/CallHistory.storedata", &BackupManifest::callHistoryStore},
    };
    for (const auto& [fixedPath, member] : fixedFiles) {
        // A member that is already set is kept, so the first node at a path stays.
        if (!(this->*member) && equalsIgnoringCase(path, fixedPath)) {
            this->*member = node;
            return;
        }
    }
    static const QRegularExpression voicemail = insensitive("^Library/Voicemail/(\\d+)\\.amr$");
    const QRegularExpressionMatch match = voicemail.match(path);
    bool isNumber = false;
    // "Library/Voicemail/12.amr" gives the key 12. Digits too large for an int make toInt report
    // failure, and the file is then left out.
    const int number = match.hasMatch() ? match.captured(1).toInt(&isNumber) : 0;
    if (isNumber)
        voicemails.insert(number, node);
}

// Indexes message files and voice recordings. A file below Library/SMS gets an entry by device
// path and, where its path has the right shape, a second one as a part or an attachment.
void BackupManifest::indexMedia(const _FileNode* node, const QString& path)
{
    if (!recordingsDb && equalsIgnoringCase(path, "Media/Recordings/Recordings.db")) {
        recordingsDb = node;
        return;
    }
    if (path.startsWith(QLatin1String("Library/SMS/"), Qt::CaseInsensitive)) {
        if (node->item.isFolder())
            return;
        const QString devicePrefix = QStringLiteral("/var/mobile/");
        const qsizetype preview = path.lastIndexOf(QLatin1String("-preview"));
        // Also true for -1, the result when "-preview" does not occur.
        if (preview < 1) {
            const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
            // The extension is cut off: "Library/SMS/Parts/a/b/12-0.jpg" is stored under
            // "/var/mobile/Library/SMS/Parts/a/b/12-0". Lookups must therefore use the path
            // without its extension.
            smsFilesByDevicePath.insert(devicePrefix + (dot > 0 ? path.left(dot) : path), node);
        } else {
            // A "-preview-left" file also claims the "-preview" key of its stem; the "-preview"
            // file of the same stem sorts after it and takes that key back.
            smsFilesByDevicePath.insert(devicePrefix + path.left(preview) + QStringLiteral("-preview"), node);
            // "p-preview-left.jpg" has the stem "p", so it is entered under both "p-preview" and
            // "p-preview-left".
            if (fileName(path).contains(QLatin1String("-preview-left"), Qt::CaseInsensitive))
                smsFilesByDevicePath.insert(devicePrefix + path.left(preview) + QStringLiteral("-preview-left"), node);
        }
        // Needs exactly two folders below Parts: "Library/SMS/Parts/a/b/12-0.jpg" is stored under
        // "12-0".
        static const QRegularExpression part = insensitive("^Library/SMS/Parts/[^/]+/[^/]+/([^/]+)$");
        // Needs exactly one folder below Attachments: "Library/SMS/Attachments/f/a.jpg" is stored
        // under "f/a". Files nested deeper keep just their device path entry.
        static const QRegularExpression attachment = insensitive("^Library/SMS/Attachments/([^/]+)/([^/]+)$");
        QRegularExpressionMatch match = part.match(path);
        if (match.hasMatch()) {
            smsParts.insert(baseName(match.captured(1)), node);
            return;
        }
        match = attachment.match(path);
        if (match.hasMatch())
            smsAttachments.insert(match.captured(1) + QLatin1Char('/') + baseName(match.captured(2)), node);
        return;
    }
    // Matches files directly in the Recordings folder whose stem has no dot. The key keeps the
    // extension and the spelling of the path, as in "memo.m4a".
    static const QRegularExpression recording = insensitive("^Media/Recordings/([^/.]+\\.m4a)$");
    const QRegularExpressionMatch match = recording.match(path);
    if (match.hasMatch() && !node->item.isFolder())
        recordings.insert(match.captured(1), node);
}
