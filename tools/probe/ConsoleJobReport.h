// The probe's JobReport: a job run from the command line reports on the console, as the main
// window's dialog would show it to a user: each progress change as a status line on standard
// error, each message a box would show (the final one, a wait message) as its text on standard
// output. Nothing is ever cancelled and no error report is sent.
#pragma once

#include "JobProgress.h"
#include "JobReport.h"

#include <QMutex>
#include <QString>

class QThread;

class ConsoleJobReport : public JobReport {
public:
    explicit ConsoleJobReport(const QString& title);

    void invokeUpdateProgress(const QString& status, int curProgress, const QString& progressText) override;
    void invokeErrorOccurred(const QString& err) override;
    void invokeSucceed(const QString& tipsStr) override;
    void invokeTipsWait(const QString& info) override;
    void invokeSetCancelBtnText(const QString& text) override;

    // Starts the job, waits for its end and for its thread, and returns the probe's exit
    // status: 0 after a success, 1 after an error, 2 when the job ended without either.
    int run(QThread& job);

private:
    void end(bool success);

    QMutex mutex;
    JobProgress shown;
    bool finished = false;
    bool succeeded = false;
};
