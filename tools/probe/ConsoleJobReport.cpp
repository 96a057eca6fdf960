#include "ConsoleJobReport.h"

#include "BoxTexts.h"

#include <QMutexLocker>
#include <QThread>

#include <cstdio>

namespace {
void printBox(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}
}

ConsoleJobReport::ConsoleJobReport(const QString& title)
{
    shown.status = title;
}

void ConsoleJobReport::invokeUpdateProgress(const QString& status, int curProgress, const QString& progressText)
{
    QMutexLocker lock(&mutex);
    const JobProgress before = shown;
    shown.update(status, curProgress, progressText);
    if (shown != before) {
        std::fprintf(stderr, "%s %s\n", shown.status.toUtf8().constData(), shown.text.toUtf8().constData());
        std::fflush(stderr);
    }
}

void ConsoleJobReport::invokeErrorOccurred(const QString& err)
{
    QMutexLocker lock(&mutex);
    // The error box's text, header and frame included, as the program would show it.
    printBox(g_messageBoxHeader() + g_errorBoxText(err));
    end(false);
}

void ConsoleJobReport::invokeSucceed(const QString& tipsStr)
{
    QMutexLocker lock(&mutex);
    if (!tipsStr.isEmpty())
        printBox(tipsStr);
    end(true);
}

void ConsoleJobReport::invokeTipsWait(const QString& info)
{
    QMutexLocker lock(&mutex);
    printBox(info);
    // Printed is read: the job goes on at once.
    tipsWaiting = false;
}

void ConsoleJobReport::invokeSetCancelBtnText(const QString&)
{
}

void ConsoleJobReport::end(bool success)
{
    if (finished)
        return;
    finished = true;
    succeeded = success;
    // As the dialog does: an error closes it with Rejected, which sets the flag.
    cancelled = !success;
}

int ConsoleJobReport::run(QThread& job)
{
    job.start();
    job.wait();
    QMutexLocker lock(&mutex);
    if (!finished)
        return 2;
    return succeeded ? 0 : 1;
}
