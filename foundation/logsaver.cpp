/*
 * Prunes the log folder, then routes Qt's messages into one file per day. The installer sets the
 * folder before it registers log_output(), so the handler finds it from the first message on. No
 * file stays open between messages: a call works out the name, makes the folder if needed, appends
 * and closes.
 */
#include "logsaver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cstdio>
#include <cstdlib>

namespace {
QString __rootPath;

const char* linePrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "(D ";
    case QtWarningMsg:
        return "(W ";
    case QtCriticalMsg:
        return "(C ";
    case QtFatalMsg:
        return "(F ";
    default:
        return "(";
    }
}
}

void logsaver_install_msghandler(const QString& folder, int keep)
{
    __rootPath = folder;
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Names sort ascending, so dated logs go oldest first: with 12 files and keep = 10, indices 0
    // and 1 are removed. With fewer files than keep the bound is negative and nothing is.
    for (int i = 0; i < files.size() - keep; ++i)
        QFile::remove(QDir(folder).absoluteFilePath(files.at(i)));
    qInstallMessageHandler(log_output);
}

void log_output(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg) {
        const QByteArray raw = message.toUtf8();
        std::fwrite(raw.constData(), 1, size_t(raw.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // The name is worked out per message, so a run that spans midnight moves to the next file.
    const QString name = QStringLiteral("log-%1.txt").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    // Without a folder only the debug echo above happens, and a fatal message must still abort
    // here.
    if (__rootPath.isEmpty()) {
        if (type == QtFatalMsg)
            std::abort();
        return;
    }
    if (!QFileInfo::exists(__rootPath))
        QDir().mkpath(__rootPath);
    const QByteArray line = (QLatin1String(linePrefix(type)) + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))
                             + QStringLiteral(") ") + message + QLatin1Char('\n'))
                                .toUtf8();
    // Unbuffered append: the whole line goes out in one write, so lines of different threads
    // never interleave.
    QFile file(QDir(__rootPath).absoluteFilePath(name));
    if (file.open(QIODevice::Append | QIODevice::Unbuffered)) {
        file.write(line);
        file.close();
    }
    if (type == QtFatalMsg)
        std::abort();
}
