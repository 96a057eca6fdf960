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
    fake = std::make_unique<FakePhone>(QJsonArray{FakePhone::phone(kUdid, entry)});
    ASSERT_TRUE(fake->isRunning());
    static int runs = 0;
    root = testenv::freshDir(QStringLiteral("backup2-%1").arg(++runs)) + "/root";
    QDir().mkpath(root);
    tool = std::make_unique<backup2tool>(kUdid, QDir(root), nullptr);
}

void Backup2Client::TearDown()
{
    if (fake)
        fake->everyLockdownRequestLabelled();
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
    while (found.size() < count && !deadline.hasExpired()) {
        QThread::msleep(20);
        found = records(kind);
    }
    return found;
}
