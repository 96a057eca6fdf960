// Runs the fake phone (fakephone/fakephone.py) for one test: a fake usbmuxd on a UNIX socket in
// a fresh folder, with the phones of the configuration behind it. While it runs,
// USBMUXD_SOCKET_ADDRESS points libusbmuxd (and so the real libimobiledevice) at it.
#pragma once

#include "QtPrint.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class QProcess;

class FakePhone
{
public:
    // A udid of the form real phones since 2018 have.
    static constexpr const char* kUdid = "00008030-001A2B3C4D5E6F70";

    // One phone of the configuration: {"udid": udid} plus `extra` (see phone.py: "paired",
    // "pair_answers", "values", "refused_services", "afc_root", "afc_refuse_write", ...).
    static QJsonObject phone(const QString& udid, const QJsonObject& extra = {});

    // Starts the fake with {"devices": phones} plus `config` and waits until it listens (at most
    // 10 s; a failure is reported to the running test). The fake ends itself after
    // lifetimeSeconds whatever happens.
    explicit FakePhone(const QJsonArray& phones, const QJsonObject& config = {}, int lifetimeSeconds = 90);
    // stop(), then clears USBMUXD_SOCKET_ADDRESS.
    ~FakePhone();
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    bool isRunning() const;
    // The folder of the socket, the record and (unless configured otherwise) the phone's disk.
    QString folder() const;
    // The default "afc_root": the phone's disk as a folder of the computer.
    QString afcRoot() const;

    // Sends one control command ({"cmd": "attach"|"detach"|"paired"|"quit", ...}) and returns
    // the fake's answer; an empty object when it does not answer within 5 s.
    QJsonObject control(const QJsonObject& command);
    // What the fake received on one layer ("usbmux", "lockdown", "afc", "control"), oldest first:
    // the "msg" part of each record; with a udid only what that phone's services received.
    QList<QJsonObject> received(const QString& layer, const QString& udid = {}) const;
    // The lockdown requests of the given kind ("Pair", "GetValue", ...), of one phone or all.
    QList<QJsonObject> lockdownRequests(const QString& request, const QString& udid = {}) const;
    // Reports to the running test every lockdown request that did not carry the program's
    // client label; true when all did.
    bool everyLockdownRequestLabelled() const;

    // Ends the fake by its process id (SIGTERM, then SIGKILL after 5 s); USBMUXD_SOCKET_ADDRESS
    // keeps naming the dead socket until destruction, so nothing reaches another usbmuxd.
    // Safe to call twice.
    void stop();

private:
    QString dir;
    QProcess* process = nullptr;
};
