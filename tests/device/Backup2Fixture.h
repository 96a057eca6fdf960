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
