/*
 * Supplies the backup tests with folders to read and with ways to check the result. Generated
 * backups come from a Python script that runs on first use; expected values and folder names are
 * then looked up in the JSON file it leaves beside them. Tests that need special records build a
 * Manifest.mbdb from structs instead, serialised field by field into a new folder. Most helpers
 * report trouble as a test failure and still return a value, so the calling test runs on.
 */
#include "BackupTestSupport.h"

#include "BackupManifest.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QtEndian>

#include <stdexcept>

namespace backuptest {

QString generatedRoot()
{
    // The static initialiser runs the script once. A failure is therefore reported only in the
    // test that asks first, while later callers still get the path.
    static const QString root = [] {
        const QString dir = testenv::home() + "/generated-backups";
        QProcess python;
        python.start("python3", {QStringLiteral(LARK_MAKE_BACKUPS), dir});
        const bool ok
            = python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << "make_backups.py failed: " << python.readAllStandardError().toStdString();
        return dir;
    }();
    return root;
}

QJsonObject expected()
{
    static const QJsonObject all = QJsonDocument::fromJson(fileBytes(generatedRoot() + "/expected.json")).object();
    return all;
}

QJsonObject expectedBackup(const QString& name)
{
    const QJsonObject backup = expected().value("backups").toObject().value(name).toObject();
    // An unknown name fails the test here but still returns an empty object.
    EXPECT_FALSE(backup.isEmpty()) << name.toStdString();
    return backup;
}

QString backupFolder(const QString& name)
{
    return generatedRoot() + "/" + expectedBackup(name).value("folder").toString();
}

namespace {
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Hidden entries must be asked for or dot files would be missing from the copy. Leaving out
    // "." and ".." keeps the recursion from entering the same folder or its parent.
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir())
            copyTree(entry.absoluteFilePath(), target);
        else
            QFile::copy(entry.absoluteFilePath(), target);
    }
}
}

QString copyOfBackup(const QString& name, const QString& copyName)
{
    const QString target = testenv::freshDir(copyName);
    copyTree(backupFolder(name), target);
    return target;
}

QMap<QString, QString> fingerprint(const QString& folder)
{
    QMap<QString, QString> result;
    // The System filter also lists broken links and special files, which would otherwise go
    // unnoticed.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString name = QDir(folder).relativeFilePath(entry.filePath());
        // Permissions are part of the print too, so a changed mode shows even when size, time and
        // contents stay equal.
        QString print = QString::number(entry.size()) + " " + QString::number(entry.lastModified().toMSecsSinceEpoch())
            + " " + QString::number(int(entry.permissions()), 16);
        if (entry.isFile())
            print += " " + QString::fromLatin1(sha1(fileBytes(entry.filePath())).toHex());
        // The trailing slash makes a file that was replaced by a folder of the same name appear
        // under another key.
        result.insert(entry.isDir() ? name + "/" : name, print);
    }
    return result;
}

QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Signals end of input. A program that reads until then would otherwise wait until the
    // two-minute limit.
    process.closeWriteChannel();
    const bool ok
        = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
    }
    return process.readAllStandardOutput();
}

std::string errorOf(const std::function<void()>& f)
{
    try {
        // Only std::runtime_error and its subclasses are turned into text; other exceptions pass
        // on to the test.
        f();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

std::unique_ptr<BackupManifest> openBackup(const QString& folder, const QString& password)
{
    auto manifest = std::make_unique<BackupManifest>(folder);
    manifest->readManifestInfo();
    if (!password.isEmpty()) {
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void; the manifest
        // is returned even after a refusal.
        EXPECT_TRUE(manifest->setPasscodeNoUIThrow(password));
    }
    return manifest;
}

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT leaves only this function, so the caller carries on after a failed write.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

namespace {
template <typename T> void appendBigEndian(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    // T sets the width of the field, which is why callers name the type explicitly.
    qToBigEndian<T>(value, bytes);
    out.append(bytes, sizeof(T));
}

void appendString(QByteArray& out, const QByteArray& value, bool absentWhenEmpty)
{
    // Strings carry a 16-bit length: "ab" becomes 00 02 61 62. Length 0xFFFF marks an absent
    // string, which differs from an empty one, written as 00 00.
    if (value.isEmpty() && absentWhenEmpty) {
        appendBigEndian<quint16>(out, 0xFFFF);
        return;
    }
    appendBigEndian<quint16>(out, quint16(value.size()));
    out.append(value);
}
}

// The order of the appends is the record layout, and no field carries a tag, so moving or resizing
// one shifts everything behind it. With a one-byte domain and path and nothing optional, the
// strings take 3 + 3 + 2 + 2 + 2 = 12 bytes and the fixed fields 40, making 52.
QByteArray mbdbRecordBytes(const MbdbRecord& r)
{
    QByteArray out;
    appendString(out, r.domain, false);
    appendString(out, r.path, false);
    appendString(out, r.target, true);
    appendString(out, r.digest, true);
    appendString(out, QByteArray(), true); // no encryption key
    appendBigEndian<quint16>(out, r.mode);
    appendBigEndian<quint32>(out, r.inodeHigh);
    appendBigEndian<quint32>(out, r.inode);
    appendBigEndian<quint32>(out, 501);
    appendBigEndian<quint32>(out, 501);
    // One value fills three consecutive 32-bit time fields, so a record cannot have differing
    // times.
    for (int i = 0; i < 3; ++i)
        appendBigEndian<quint32>(out, quint32(r.lastModified));
    appendBigEndian<quint64>(out, quint64(r.size));
    appendBigEndian<quint8>(out, r.protectionClass);
    // The count takes a single byte and must come before the name and value pairs.
    appendBigEndian<quint8>(out, quint8(r.properties.size()));
    for (const auto& [name, value] : r.properties) {
        appendString(out, name, false);
        appendString(out, value, false);
    }
    return out;
}

QByteArray mbdbBytes(const QList<MbdbRecord>& records)
{
    // The explicit length keeps the final zero byte, where a plain C string would end after five
    // bytes.
    QByteArray out("mbdb\x05\x00", 6);
    for (const MbdbRecord& record : records)
        out += mbdbRecordBytes(record);
    return out;
}

QString writeMbdbBackup(
    const QString& name, const QList<MbdbRecord>& records, const QMap<QString, QByteArray>& contentsByFileId)
{
    const QString folder = testenv::freshDir(name);
    writeFile(folder + "/Manifest.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Lockdown</key><dict><key>UniqueDeviceID</key><string>u1</string>"
        "<key>DeviceName</key><string>Phone</string></dict>"
        "<key>IsEncrypted</key><false/></dict></plist>\n");
    writeFile(folder + "/Manifest.mbdb", mbdbBytes(records));
    // Each key is used as a path below the folder; writeFile creates subfolders when it contains a
    // slash.
    for (auto it = contentsByFileId.cbegin(); it != contentsByFileId.cend(); ++it)
        writeFile(folder + "/" + it.key(), it.value());
    return folder;
}

qint64 FailingDevice::writeData(const char* data, qint64 length)
{
    // With a capacity of 10 and 8 bytes written, a write of 5 takes 2 and already sets the error
    // text. The next write finds no room and returns -1.
    const qint64 take = qMin(length, m_capacity - written.size());
    if (take < length)
        setErrorString("the device is full");
    if (take <= 0)
        return -1;
    written.append(data, take);
    return take;
}

}
