// Shared pieces of the backup tests: the generated backup folders, a fingerprint of a folder
// to prove that reading left it alone, a Manifest.mbdb writer for records built in code, and
// devices that fail on purpose.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class BackupManifest;

namespace backuptest {

// The folders make_backups.py writes, made once per test process in the temporary home.
// `name` is a key of expected.json's "backups" ("plain_db", "encrypted_db" ...).
QString generatedRoot();
QJsonObject expected(); // the whole expected.json
QJsonObject expectedBackup(const QString& name);
QString backupFolder(const QString& name);
// A fresh copy of a generated backup, for tests that change or damage it.
QString copyOfBackup(const QString& name, const QString& copyName);

// Every file below the folder (links and hidden files included) with its size, modification
// time and SHA-1: equal fingerprints mean nothing was added, removed or written.
QMap<QString, QString> fingerprint(const QString& folder);

// Runs a program and gives its standard output; fails the test when it does not exit with 0.
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// The text of the std::runtime_error that f throws, or "(no error)".
std::string errorOf(const std::function<void()>& f);

// The backup opened as the program opens it: Manifest.plist read and, with a password, unlocked
// (the test fails when the password is refused).
std::unique_ptr<BackupManifest> openBackup(const QString& folder, const QString& password = QString());

QByteArray sha1(const QByteArray& bytes);
QByteArray fileBytes(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// One Manifest.mbdb record, written field by field from the format's own description.
struct MbdbRecord {
    QByteArray domain;
    QByteArray path;
    quint16 mode = 0x81A4;
    quint32 inodeHigh = 0;
    quint32 inode = 0;
    qint64 size = 0;
    quint8 protectionClass = 0;
    int lastModified = 1500000000;
    QByteArray target; // empty: absent
    QByteArray digest; // empty: absent
    QList<QPair<QByteArray, QByteArray>> properties;
};
QByteArray mbdbRecordBytes(const MbdbRecord& record);
// "mbdb" 05 00 and the records.
QByteArray mbdbBytes(const QList<MbdbRecord>& records);
// A Manifest.plist (not encrypted) and the Manifest.mbdb of the records in a fresh folder;
// the records' contents, when given, as backed-up files.
QString writeMbdbBackup(
    const QString& name, const QList<MbdbRecord>& records, const QMap<QString, QByteArray>& contentsByFileId = {});

// A device that accepts `capacity` bytes and then refuses to write, or fails every read.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 capacity)
        : m_capacity(capacity)
    {
    }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    qint64 m_capacity;
};

}
