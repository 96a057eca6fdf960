/*
 * Runs a Python fake phone as a child process, steers it and reads back what it received. The
 * constructor writes the configuration, starts the script and waits for its ready file; only then
 * does it point USBMUXD_SOCKET_ADDRESS at the fake's socket. After that, control exchanges one
 * JSON line over a second socket, and received parses the log anew on each call. The variable
 * belongs to the whole process, so two instances alive together would compete for it.
 */
#include "FakePhone.h"

#include "TestEnv.h"
#include "iDevice.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
std::atomic<int> g_instances{0};

// One line to a UNIX stream socket and one line back, every wait bounded by the deadline.
QByteArray exchangeLine(const QString& path, const QByteArray& line, int timeoutMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Equal is already too long: the path needs one byte for its ending zero, which the zeroed
    // address supplies.
    if (encoded.size() >= int(sizeof address.sun_path)) {
        ::close(fd);
        return {};
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    QByteArray reply;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
    // program. A partial send counts as a failure and leaves the reply empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size()) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!reply.endsWith('\n') && !deadline.hasExpired()) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, int(deadline.remainingTime())) <= 0)
                break;
            char buffer[4096];
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection. What came so far is returned, possibly
            // without its newline.
            if (count <= 0)
                break;
            reply.append(buffer, int(count));
        }
    }
    ::close(fd);
    return reply;
}
}

QJsonObject FakePhone::phone(const QString& udid, const QJsonObject& extra)
{
    QJsonObject entry = extra;
    // Inserted last, so the argument wins over a udid in extra.
    entry.insert("udid", udid);
    return entry;
}

FakePhone::FakePhone(const QJsonArray& phones, const QJsonObject& config, int lifetimeSeconds)
    : dir(testenv::freshDir(QStringLiteral("fakephone-%1").arg(++g_instances)))
{
    QJsonObject full = config;
    full.insert("devices", phones);
    if (!full.contains("afc_root"))
        full.insert("afc_root", afcRoot());
    QFile file(dir + "/config.json");
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(full).toJson()) < 0) {
        ADD_FAILURE() << "cannot write the fake phone's configuration";
        // A constructor can't return a failure, so this and the later early returns leave
        // isRunning() false, which callers have to check.
        return;
    }
    file.close();

    process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("python3"),
        {"-B", QStringLiteral(LARK_FAKEPHONE), "--socket", dir + "/usbmuxd", "--control", dir + "/control", "--config",
            dir + "/config.json", "--log", dir + "/received.jsonl", "--ready", dir + "/ready", "--lifetime",
            QString::number(lifetimeSeconds)});
    if (!process->waitForStarted(10000)) {
        ADD_FAILURE() << "the fake phone did not start: " << process->errorString().toStdString();
        return;
    }
    const QDeadlineTimer deadline(10000);
    // Also ends as soon as the process dies, so a broken script doesn't cost the full ten seconds.
    while (!QFileInfo::exists(dir + "/ready") && !deadline.hasExpired() && process->state() == QProcess::Running)
        QThread::msleep(10);
    if (!QFileInfo::exists(dir + "/ready")) {
        ADD_FAILURE() << "the fake phone did not get ready";
        return;
    }
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + dir + "/usbmuxd").toUtf8().constData(), 1);
}

FakePhone::~FakePhone()
{
    stop();
    delete process;
    // Only now: a library thread still running after stop() must find the dead socket, not
    // the system's usbmuxd.
    ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

bool FakePhone::isRunning() const
{
    return process && process->state() == QProcess::Running && QFileInfo::exists(dir + "/ready");
}

QString FakePhone::folder() const
{
    return dir;
}

QString FakePhone::afcRoot() const
{
    return dir + "/afc";
}

QJsonObject FakePhone::control(const QJsonObject& command)
{
    // Compact JSON contains no line break, so the added newline marks the end of the command.
    const QByteArray reply
        = exchangeLine(dir + "/control", QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n', 5000);
    // No reply or an unreadable one gives an empty object.
    return QJsonDocument::fromJson(reply.trimmed()).object();
}

QList<QJsonObject> FakePhone::received(const QString& layer, const QString& udid) const
{
    QList<QJsonObject> messages;
    QFile file(dir + "/received.jsonl");
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // The empty piece after the last newline, or a line still being written, parses to an
        // empty object whose layer doesn't match. An empty udid selects the messages of every
        // phone.
        if (entry.value("layer").toString() == layer && (udid.isEmpty() || entry.value("udid").toString() == udid))
            messages.append(entry.value("msg").toObject());
    }
    return messages;
}

QList<QJsonObject> FakePhone::lockdownRequests(const QString& request, const QString& udid) const
{
    QList<QJsonObject> matching;
    for (const QJsonObject& message : received("lockdown", udid)) {
        if (message.value("Request").toString() == request)
            matching.append(message);
    }
    return matching;
}

bool FakePhone::everyLockdownRequestLabelled() const
{
    bool all = true;
    for (const QJsonObject& message : received("lockdown")) {
        if (message.value("Label").toString() != QLatin1String(kLockdownLabel)) {
            ADD_FAILURE() << "lockdown request without the label: "
                          << QJsonDocument(message).toJson(QJsonDocument::Compact).left(300).toStdString();
            // Goes on after a miss, so that each unlabelled request is reported.
            all = false;
        }
    }
    return all;
}

void FakePhone::stop()
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process->processId();
    // kill with pid 0 would signal the test's own process group, hence the check.
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    // The fake gets five seconds to end by itself before it is killed.
    if (!process->waitForFinished(5000) && pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        process->waitForFinished(5000);
    }
}
