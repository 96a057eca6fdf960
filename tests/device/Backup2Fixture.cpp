/*
 * Runs the backup client against a fake phone that plays a scripted backup service, and gives
 * tests the fake's log to check. start comes first: it launches the fake with the script and
 * creates the root folder and the client that the other methods use. run turns an exception into
 * its text, while records filters the log. The fake writes that log from its own process, so
 * disconnected and waitFor poll it. The mb2 functions build the script's steps and the raw bytes
 * it sends.
 */
#include "Backup2Fixture.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <exception>

void Backup2Client::start(const QJsonObject& mb2, const QJsonObject& extra)
{
    QJsonObject entry = extra;
    entry.insert("paired", true);
    entry.insert("mb2", mb2);
    // A second start in one test replaces the fake and its log, so the old one's faults are
    // reported while they can still be read.
    if (fake)
        expectNoFakeFault();
    // The old fake goes first: its end clears the socket variable the new one sets.
    fake.reset();
    fake = std::make_unique<FakePhone>(QJsonArray{FakePhone::phone(kUdid, entry)});
    ASSERT_TRUE(fake->isRunning());
    static int runs = 0;
    root = testenv::freshDir(QStringLiteral("backup2-%1").arg(++runs)) + "/root";
    QDir().mkpath(root);
    tool = std::make_unique<backup2tool>(kUdid, QDir(root), nullptr);
}

void Backup2Client::TearDown()
{
    if (fake) {
        fake->everyLockdownRequestLabelled();
        expectNoFakeFault();
    }
}

void Backup2Client::expectNoFakeFault() const
{
    for (const QJsonObject& fault : records("error"))
        ADD_FAILURE() << "the fake failed: " << fault.value("text").toString().toStdString();
}

QString Backup2Client::run(backup2tool_op op)
{
    return run(_backup2tool_req(op));
}

QString Backup2Client::run(const _backup2tool_req& request)
{
    try {
        tool->runThrow(request);
        return QString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

QList<QJsonObject> Backup2Client::records(const QString& kind) const
{
    QList<QJsonObject> matching;
    for (const QJsonObject& record : fake->received("mobilebackup2", kUdid)) {
        if (record.value("kind").toString() == kind)
            matching.append(record);
    }
    return matching;
}

bool Backup2Client::disconnected() const
{
    // The fake records what the freed client sent on its own time: wait for it a little.
    const QDeadlineTimer deadline(5000);
    do {
        for (const QJsonObject& record : records("message")) {
            if (record.value("msg").toArray().at(0).toString() == "DLMessageDisconnect")
                return true;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

QList<QJsonObject> Backup2Client::waitFor(const QString& kind, int count) const
{
    const QDeadlineTimer deadline(5000);
    QList<QJsonObject> found = records(kind);
    // The result can hold more than count records, or fewer after the deadline, so callers check
    // its size themselves.
    while (found.size() < count && !deadline.hasExpired()) {
        QThread::msleep(20);
        found = records(kind);
    }
    return found;
}

namespace mb2 {
QJsonObject send(const QJsonArray& message)
{
    return {{"send", message}};
}

QJsonObject process(int code, const QString& description, const QString& content)
{
    QJsonObject details{{"ErrorCode", code}, {"ErrorDescription", description}};
    if (!content.isEmpty())
        details.insert("Content", content);
    return send({"DLMessageProcessMessage", details});
}

QJsonObject raw(const QByteArray& bytes)
{
    // Hex, because JSON text can't carry arbitrary bytes.
    return {{"raw", QString::fromLatin1(bytes.toHex())}};
}

QJsonObject upload(const QJsonArray& files)
{
    return {{"upload", files}, {"progress", 10.0}};
}

QJsonObject uploadFile(const QString& device, const QString& local, const QByteArray& data)
{
    return {{"device", device}, {"local", local}, {"data", QJsonObject{{"$data", QString::fromLatin1(data.toBase64())}}}};
}

QJsonObject download(const QStringList& names)
{
    return {{"download", QJsonArray::fromStringList(names)}, {"progress", 20.0}};
}

QByteArray element(const QByteArray& payload)
{
    QByteArray bytes(4, '\0');
    const quint32 length = quint32(payload.size());
    // Most significant byte first: a payload of 300 bytes gets the prefix 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((length >> (24 - 8 * i)) & 0xFF);
    return bytes + payload;
}

QByteArray block(char code, const QByteArray& contents)
{
    // The code byte counts towards the length, so three bytes of contents give a length of 4, and
    // an empty block gives 1.
    return element(QByteArray(1, code) + contents);
}
}
