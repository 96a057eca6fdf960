// Records the warnings logged while it is in scope, oldest first, in place of the usual output.
// One at a time; the lock is for warnings from the library's threads.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class WarningLog
{
public:
    WarningLog()
    {
        QMutexLocker lock(&mutex());
        texts().clear();
        previous = qInstallMessageHandler(&WarningLog::handler);
    }
    ~WarningLog() { qInstallMessageHandler(previous); }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    QStringList warnings() const
    {
        QMutexLocker lock(&mutex());
        return texts();
    }

private:
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList& texts()
    {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        if (type == QtWarningMsg)
            texts().append(message);
    }

    QtMessageHandler previous;
};
