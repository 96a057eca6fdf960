// Runs larkspindle-probe as the tests that check a subcommand end to end do: the test target
// defines LARK_PROBE as the probe's path (and makes the probe a dependency). A probe that does
// not end within the time is killed and reads as exit status -1.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace probetest {

struct ProbeRun {
    int status = -1; // the exit code; -1 after a crash or a timeout
    QString out;
    QString err;
};

// The probe runs without a display and without a platform plugin named, as on a server: only
// the subcommands that paint choose one for themselves, so any other that needed a window
// system would fail here.
inline ProbeRun run(const QString& probe, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(probe, arguments);
    ProbeRun result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = QStringLiteral("timed out");
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The SHA-256 of a file's bytes (of nothing when it cannot be read), to show that a run left the
// file as it was.
inline QByteArray sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result();
}

} // namespace probetest
