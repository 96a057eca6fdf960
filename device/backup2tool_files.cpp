// The DeviceLink file messages of backup2tool: files the phone downloads (read here from the
// backup folder) and uploads (written through the hook), folder listings, moves, removals and
// copies, each answered with a status response.
#include "backup2tool.h"

#include "Backup2Link.h"
#include "Backup2Raw.h"
#include "backup2tool_texts.h"
#include "textutil.h"

#include <QDebug>
#include <QFileInfo>

#include <vector>

namespace {
// Goes in front of failures to send to or receive from the phone. Errors of local files are
// reported without it. The space at its end lets the detail follow directly.
const char* const kAttachAdvice = "Error attaching to device. Please Keep your iPhone connected and active. ";

// The first byte of each element that follows a file's name tells what the rest is. 0x0C is
// followed by file bytes and 0x00 closes the file. 0x06 is only sent here and 0x0B only received,
// so a received 0x06 counts as an invalid code.
constexpr char kCodeSuccess = 0x00;
constexpr char kCodeLocalError = 0x06;
constexpr char kCodeRemoteError = 0x0B;
constexpr char kCodeData = 0x0C;
constexpr quint32 kBlockData = 32768;
constexpr quint32 kMaxNameLength = 4096;
// The phone's error text is shown to the user: a screenful is plenty.
constexpr int kMaxRemoteErrorText = 4096;

// The part after the last slash: "a/b/Manifest.db" gives "Manifest.db", a name without a slash
// comes back whole, and one that ends in a slash gives an empty string.
QString lastComponent(const QString& name)
{
    return name.section(QLatin1Char('/'), -1);
}

// The status text of a response: none when empty.
QByteArray statusText(const QString& text)
{
    return text.isEmpty() ? QByteArray() : text.toUtf8();
}
// The pointer belongs to the byte array passed in, so callers keep that array in a local variable
// until the response has been sent. An empty text becomes a null pointer, which means no text.
const char* orNull(const QByteArray& bytes)
{
    return bytes.isEmpty() ? nullptr : bytes.constData();
}
}

// Answers a download request. The names go out one after another through sendFileThrow, then the
// end mark, then one status response for the whole list. Missing files do not stop the list; they
// are gathered in multiStatus and reported at the end.
void backup2tool::sendFilesThrow(Backup2Link& link, PlistCFType message)
{
    Backup2Raw raw(link);
    const PlistCFType names = message.at(1);
    // Holds no dictionary until sendFileThrow meets the first missing file, so a null ref() below
    // means that no file was missing.
    PlistCFType multiStatus;
    for (int i = 0; i < names.array_size(); ++i) {
        // A cancelled download ends here: no end of the list, no status response.
        if (isCancel())
            return;
        const QString name = names.at(i).CFStringQString();
        // An empty name would go out as an element of length 0, the same as the end mark below,
        // and would close the list too early.
        if (name.isEmpty())
            continue;
        emitUpdate(QStringLiteral("Sending %1 to device...").arg(g_htmlEncode(lastComponent(name))));
        sendFileThrow(raw, name, multiStatus);
        if (isCancel())
            return;
    }
    // The empty element ends the list and has to go out before the status response. With missing
    // files the response carries -13 and the dictionary of their errors, otherwise 0 and an empty
    // dictionary.
    raw.sendElement(nullptr, 0);
    if (multiStatus.ref())
        link.sendStatusResponse(-13, "Multi status", static_cast<plist_t>(multiStatus.ref()));
    else {
        const PlistCFType empty = PlistCFType::createCFDictionary();
        link.sendStatusResponse(0, nullptr, static_cast<plist_t>(empty.ref()));
    }
}

// Sends one file as a series of elements: its name, data blocks that each start with a code byte,
// and a closing code. A missing file is noted in multiStatus and the call returns normally; a
// failed send, open or read throws and ends the run.
void backup2tool::sendFileThrow(Backup2Raw& raw, const QString& name, PlistCFType& multiStatus)
{
    const QByteArray nameUtf8 = name.toUtf8();
    const auto debugLine = [&](const char* where, int result, const QString& text) {
        qDebug("backup2tool::sendFileThrow%s, %s, return %d. %s", where, nameUtf8.constData(), result,
            text.toUtf8().constData());
    };
    int result = raw.sendElement(nameUtf8.constData(), quint32(nameUtf8.size()));
    if (result != 0) {
        debugLine("", result, QString());
        failThrow(QString::fromLatin1(kAttachAdvice)
            + QStringLiteral("backup2tool::sendFileThrow: send path(%1) failed. return %2.")
                  .arg(g_htmlEncode(name))
                  .arg(result));
    }

    // Only the source on disk changes, the phone has already been sent the name it asked for. The
    // match is on the last component in any letter case: with the override "m.db", a request for
    // "x/manifest.db" reads "m.db" in the folder named by the udid.
    const bool manifestDb = !manifestDbOverride.isEmpty()
        && lastComponent(name).compare(QLatin1String("Manifest.db"), Qt::CaseInsensitive) == 0;
    const QString local = Backup2ToolHook::pathOf(backupRoot, manifestDb ? udid + QLatin1Char('/') + manifestDbOverride : name);
    const QFileInfo info(local);
    // A refused name, and a link (which could lead anywhere), are answered as missing files.
    if (local.isEmpty() || !info.exists() || info.isSymLink() || info.isDir()) {
        lastError = QStringLiteral("%1 not exists.").arg(g_htmlEncode(local.isEmpty() ? lastComponent(name) : info.fileName()));
        // Created at the first missing file and shared by the later ones. Each entry is keyed by
        // the full name the phone asked for, not by the local path, so an overridden Manifest.db
        // is also reported under its own name.
        if (!multiStatus.ref())
            multiStatus = PlistCFType::createCFDictionary();
        PlistCFType entry = PlistCFType::createCFDictionary();
        entry.put("DLFileErrorString", PlistCFType::createCFString(QString()));
        entry.put("DLFileErrorCode", PlistCFType::createCFNumberInt64(-6));
        multiStatus.put(name, entry);
        // The code goes out alone, with no text after it; the reason reaches the phone later
        // through multiStatus. This element still has to be sent, because the name is already out
        // and needs a closing code.
        const char code = kCodeLocalError;
        result = raw.sendElement(&code, 1);
        if (result != 0) {
            debugLine("(send error string failed)", result, QString());
            failThrow(QString::fromLatin1(kAttachAdvice)
                + QStringLiteral("backup2tool::sendFileThrow: send error string failed. return %1.").arg(result));
        }
        return;
    }

    // Closes a file, for the empty one and after the last data block alike. The file is counted
    // only once the closing element went out, so missing and cancelled files stay out of
    // filesSent.
    const auto sendSuccess = [&] {
        const char code = kCodeSuccess;
        const int sent = raw.sendElement(&code, 1);
        if (sent != 0) {
            debugLine("(send status failed)", sent, QString());
            failThrow(QString::fromLatin1(kAttachAdvice)
                + QStringLiteral("backup2tool::sendFileThrow: send status failed. return %1.").arg(sent));
        }
        ++filesSent;
    };
    // An empty file has no data block: its name is followed directly by the success code.
    if (info.size() == 0) {
        sendSuccess();
        return;
    }
    QFile file(local);
    // Unlike a missing file, one that exists but cannot be opened ends the whole run.
    if (!file.open(QIODevice::ReadOnly)) {
        debugLine("(can not open)", file.error(), file.errorString());
        failThrow(QStringLiteral("backup2tool::sendFileThrow: can not open %1. %2")
                 .arg(g_htmlEncode(info.fileName()), g_htmlEncode(file.errorString())));
    }
    // The code byte stays in front, so each block goes out straight from this buffer.
    std::vector<char> buffer(kBlockData + 1);
    buffer[0] = kCodeData;
    for (;;) {
        if (file.atEnd())
            break;
        // No closing code is sent for the broken-off file. sendFilesThrow tests the flag right
        // after this call and leaves without the end mark or a status response.
        if (isCancel())
            return;
        // Reading starts at the second byte to keep the code in place. A file of 40000 bytes goes
        // out as elements of 32769 and 7233 bytes, each with one code byte in front, and then the
        // one-byte success element.
        const qint64 read = file.read(buffer.data() + 1, kBlockData);
        // Reading nothing is a failure too, since atEnd() has just said that there is more.
        if (read <= 0) {
            debugLine("(can not read)", file.error(), file.errorString());
            failThrow(QStringLiteral("backup2tool::sendFileThrow: can not read %1. %2")
                     .arg(g_htmlEncode(info.fileName()), g_htmlEncode(file.errorString())));
        }
        result = raw.sendElement(buffer.data(), quint32(read + 1));
        if (result != 0) {
            debugLine("(send buf failed)", result, QString());
            failThrow(QString::fromLatin1(kAttachAdvice)
                + QStringLiteral("backup2tool::sendFileThrow: send buf failed. return %1.").arg(result));
        }
        // Counts file bytes only, without the code byte.
        bytesSent += quint64(read);
    }
    sendSuccess();
}

// Receives an upload. Each file comes as two names, the phone's own and the one in the backup
// folder, followed by its data elements; an empty name in either place ends the list. A cancelled
// run returns without a status response.
void backup2tool::recvFilesThrow(Backup2Link& link, PlistCFType message)
{
    Backup2Raw raw(link);
    QString error;
    // The announced size is used for the progress text only; nothing is checked against it, and a
    // missing value shows as 0.
    const qint64 total = message.at(3).CFNumberInt64(0);
    emitUpdate(QStringLiteral("Receiving files (size: %1)...").arg(g_backup2SizeText(total)));
    for (;;) {
        QString deviceName;
        QString name;
        if (!recvFileNameThrow(raw, deviceName))
            return;
        if (deviceName.isEmpty())
            break;
        if (!recvFileNameThrow(raw, name))
            return;
        if (name.isEmpty())
            break;
        // Called before recvFileThrow opens the file, and the only hook call here that gets the
        // phone's own name as well.
        hook->recvFileBegin(backupRoot, udid, name, deviceName);
        if (!recvFileThrow(raw, name, error))
            return;
    }
    const PlistCFType empty = PlistCFType::createCFDictionary();
    const QByteArray text = statusText(error);
    // The code is 0 because a file that failed has already thrown in recvFileThrow.
    const int result = link.sendStatusResponse(0, orNull(text), static_cast<plist_t>(empty.ref()));
    if (result != 0)
        failThrow(QString::fromLatin1(kAttachAdvice)
            + QStringLiteral("backup2tool::recvFilesThrow, Could not send status response, error %1").arg(result));
}

// Reads a length, then that many bytes of UTF-8. Length 0 leaves the name empty, which
// recvFilesThrow takes as the end of the list. A false return means cancelled, while a lost
// connection throws.
bool backup2tool::recvFileNameThrow(Backup2Raw& raw, QString& name)
{
    const QString lost = QString::fromLatin1(kAttachAdvice)
        + QStringLiteral("backup2tool::recvFileNamesThrow: could not read filename.");
    quint32 length = 0;
    for (;;) {
        if (isCancel())
            return false;
        const Backup2Raw::Length got = raw.receiveLength(length);
        if (got == Backup2Raw::Length::Whole)
            break;
        // The library's wait ran out with the phone still busy: wait again. Nothing at once
        // means the phone is gone.
        if (got != Backup2Raw::Length::Waited)
            failThrow(lost);
    }
    // Tested before the memory is reserved, so a wrong length cannot ask for a huge buffer. A
    // length of exactly 4096 still passes.
    if (length > kMaxNameLength)
        failThrow(QStringLiteral("backup2tool::recvFileNamesThrow: too large filename length (%1)!").arg(length));
    QByteArray bytes;
    bytes.reserve(int(length));
    if (!raw.receivePayload(length, [&](const char* data, quint32 size) { bytes.append(data, int(size)); }))
        failThrow(lost);
    name = QString::fromUtf8(bytes);
    return true;
}

// Reads elements until a closing code and writes the data to the file the hook opened. A local
// error is kept in openResult while the rest of the file is still read, and is thrown only after
// the loop.
bool backup2tool::recvFileThrow(Backup2Raw& raw, const QString& name, QString& error)
{
    const QString path = Backup2ToolHook::pathOf(backupRoot, name);
    QFile file;
    int openResult = 0;
    if (path.isEmpty()) {
        // Refused: what the phone sends for it is read and dropped, then the run ends.
        openResult = QFileDevice::OpenError;
        error = QString::fromLatin1(Backup2ToolHook::kInvalidPath);
    } else {
        file.setFileName(path);
        openResult = hook->recvFileOpenWrite(backupRoot, name, file, error);
    }
    // Counts this file alone, for the hook, while bytesReceived runs on over all files.
    quint64 count = 0;
    bool seenData = false;
    for (bool ended = false; !ended;) {
        if (isCancel())
            return false;
        quint32 length = 0;
        char code = 0;
        // Collects at most 4096 bytes of the phone's error text. If pieces of 3000 and 2000 bytes
        // arrive, only 1096 of the second are kept.
        QByteArray remote;
        bool first = true;
        // The length includes the code byte, so 0 is invalid, and the test for it comes before the
        // callback reads data[0]. A wait that runs out is a failure here, whereas
        // recvFileNameThrow waits again.
        const bool whole = raw.receiveLength(length) == Backup2Raw::Length::Whole && length != 0
            && raw.receivePayload(length, [&](const char* data, quint32 size) {
                   // The callback can run several times for one element, and only its first piece
                   // starts with the code. That byte is taken off, so size then counts data alone.
                   if (first) {
                       code = data[0];
                       ++data;
                       --size;
                       first = false;
                       if (code != kCodeData && code != kCodeSuccess && code != kCodeRemoteError)
                           failThrow(QStringLiteral("backup2tool::recvFileThrow: invalid code %1.").arg(int(qint8(code))));
                   }
                   if (code == kCodeData) {
                       // A short write counts as an error. After one, openResult stops further
                       // writes but the bytes are still read and counted. If the hook returns 0
                       // without opening the file, the data is dropped with no error.
                       if (openResult == 0 && file.isOpen() && size > 0 && file.write(data, size) < qint64(size)) {
                           openResult = file.error();
                           error = file.errorString();
                       }
                       count += size;
                       bytesReceived += size;
                   } else if (code == kCodeRemoteError && remote.size() < kMaxRemoteErrorText)
                       remote.append(data, qMin(int(size), kMaxRemoteErrorText - remote.size()));
               });
        if (!whole)
            failThrow(QString::fromLatin1(kAttachAdvice) + QStringLiteral("backup2tool::recvFileThrow: recv null data."));
        if (code == kCodeData) {
            seenData = true;
        } else if (code == kCodeSuccess || seenData) {
            // Reached on the success code, and also on a remote error that follows data; a remote
            // error with no data before it throws below. The hook is called while the file is
            // still open and before openResult is checked.
            hook->recvFileEnd(backupRoot, name, count);
            ended = true;
        } else {
            error = QString::fromUtf8(remote);
            failThrow(QStringLiteral("Please restart your iPhone to try again. backup2tool::recvFileThrow: remote error. %1")
                     .arg(g_htmlEncode(error)));
        }
    }
    // Buffered data that cannot reach the disk fails here, not silently.
    if (openResult == 0 && file.isOpen() && !file.flush()) {
        openResult = file.error();
        error = file.errorString();
    }
    // A refused name has no path, so the text shows the name as it was sent.
    if (openResult != 0)
        failThrow(QStringLiteral("backup2tool::recvFileThrow: Write %1 failed. %2")
                 .arg(g_htmlEncode(path.isEmpty() ? name : path), g_htmlEncode(error)));
    file.close();
    ++filesReceived;
    return true;
}

void backup2tool::sendDirContentsThrow(Backup2Link& link, PlistCFType message)
{
    const QString name = message.at(1).CFStringQString();
    // An empty name is rejected instead of being taken as the backup root.
    if (name.isEmpty())
        failThrow(QStringLiteral("ERROR: Malformed DLContentsOfDirectory message"));
    PlistCFType listing = PlistCFType::createCFDictionary();
    for (const Backup2ToolHook::DirItem& item : hook->dirContents(backupRoot, name)) {
        PlistCFType entry = PlistCFType::createCFDictionary();
        // Type 2 is a folder; any other type is listed as a regular file.
        entry.put("DLFileType",
            PlistCFType::createCFString(item.type == 2 ? QStringLiteral("DLFileTypeDirectory") : QStringLiteral("DLFileTypeRegular")));
        entry.put("DLFileSize", PlistCFType::createCFNumberInt64(item.size));
        entry.put("DLFileModificationDate", PlistCFType::createCFDate(item.modified));
        listing.put(item.name, entry);
    }
    const int result = link.sendStatusResponse(0, nullptr, static_cast<plist_t>(listing.ref()));
    if (result != 0)
        failThrow(QStringLiteral("backup2tool::sendDirContentsThrow, Could not send status response, error %1").arg(result));
}

// Moves the entries of a dictionary whose keys are the sources and whose values are the targets.
// The first failure ends the loop: earlier moves stay done, later ones are not tried, and its code
// goes to the phone.
void backup2tool::moveFilesThrow(Backup2Link& link, PlistCFType message)
{
    QString error;
    int result = 0;
    const PlistCFType moves = message.at(1);
    for (const PlistCFType& key : moves.dict_keys()) {
        const QString source = key.CFStringQString();
        const QString target = moves.get(key).CFStringQString();
        // Entries without a source or a target are skipped and do not count as errors.
        if (source.isEmpty() || target.isEmpty())
            continue;
        result = hook->moveFile(backupRoot, source, target, error);
        if (result != 0)
            break;
    }
    const PlistCFType empty = PlistCFType::createCFDictionary();
    const QByteArray text = statusText(error);
    const int sent = link.sendStatusResponse(
        g_backup2StatusCode(result), orNull(text), static_cast<plist_t>(empty.ref()));
    if (sent != 0)
        failThrow(QStringLiteral("backup2tool::moveFilesThrow: Could not send status response, error %1.").arg(sent));
}

// Unlike the moves, a removal that fails does not stop the others. The hook's results are not
// looked at: the response has code 0, and only the text left in `error` tells of a problem.
void backup2tool::removeFilesThrow(Backup2Link& link, PlistCFType message)
{
    QString error;
    const PlistCFType names = message.at(1);
    for (int i = 0; i < names.array_size(); ++i) {
        const QString name = names.at(i).CFStringQString();
        if (!name.isEmpty())
            hook->removeFile(backupRoot, name, error);
    }
    const PlistCFType empty = PlistCFType::createCFDictionary();
    const QByteArray text = statusText(error);
    const int sent = link.sendStatusResponse(0, orNull(text), static_cast<plist_t>(empty.ref()));
    if (sent != 0)
        failThrow(QStringLiteral("backup2tool::removeFilesThrow: Could not send status response, error %1.").arg(sent));
}

void backup2tool::copyItemThrow(Backup2Link& link, PlistCFType message)
{
    const QString source = message.at(1).CFStringQString();
    const QString target = message.at(2).CFStringQString();
    // A message without both names ends the run with no response. A copy that the hook fails is
    // reported to the phone instead, and the run goes on.
    if (source.isEmpty() || target.isEmpty())
        failThrow(QStringLiteral("backup2tool::copyItemThrow: invalid message."));
    QString error;
    const int result = hook->copyFile(backupRoot, source, target, error);
    const PlistCFType empty = PlistCFType::createCFDictionary();
    const QByteArray text = statusText(error);
    const int sent = link.sendStatusResponse(
        g_backup2StatusCode(result), orNull(text), static_cast<plist_t>(empty.ref()));
    if (sent != 0)
        failThrow(QStringLiteral("backup2tool::copyItemThrow: Could not send status response, error %1.").arg(sent));
}
