// The fake phone with a scripted backup service ("mb2" in its configuration, see
// fakephone/mobilebackup2.py), a backup root for the client, and what the fake recorded.
#pragma once

#include "FakePhone.h"
#include "QtPrint.h"

#include "backup2tool.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

class Backup2Client : public ::testing::Test
{
protected:
    const QString kUdid = FakePhone::kUdid;

    // The fake with one paired phone whose backup service plays `mb2`; `extra` adds to the
    // phone's entry.
    void start(const QJsonObject& mb2, const QJsonObject& extra = {});
    void TearDown() override;
    // Reports every fault of the fake's own script to the running test.
    void expectNoFakeFault() const;

    // A run of the client on the root (made fresh per test); "" when it returned normally, else
    // the exception's text.
    QString run(backup2tool_op op);
    QString run(const _backup2tool_req& request);

    // The fake's records of the backup service of one kind ("hello", "request", "status",
    // "download", "message", "closed", ...), oldest first.
    QList<QJsonObject> records(const QString& kind) const;
    // True when the fake received DeviceLink's Disconnect (waits up to 5 s for it).
    bool disconnected() const;
    // The records of a kind once there are `count` of them, or what there is after 5 s.
    QList<QJsonObject> waitFor(const QString& kind, int count) const;

    std::unique_ptr<FakePhone> fake;
    QString root;
    std::unique_ptr<backup2tool> tool;
};

namespace mb2 {
// Steps of the fake's script (fakephone/mobilebackup2.py).
QJsonObject send(const QJsonArray& message);
QJsonObject process(int code, const QString& description = {}, const QString& content = {});
QJsonObject raw(const QByteArray& bytes);
// One upload message with the given files ({"device", "local", "data"} or "blocks"), its end
// and the client's status.
QJsonObject upload(const QJsonArray& files);
QJsonObject uploadFile(const QString& device, const QString& local, const QByteArray& data);
QJsonObject download(const QStringList& names);
// Raw stream pieces: a length-prefixed element, a file block (code, contents).
QByteArray element(const QByteArray& payload);
QByteArray block(char code, const QByteArray& contents = {});
}
