// The modal progress dialog behind which the program runs every long job (the job's side of the
// protocol is in JobReport.h).
//
// The dialog's side: the GUI thread builds the form with the job's title (setCancelable(false)
// for a job that must not be cancelled), builds the job's QThread with a reference to the form,
// starts it and runs the form with exec(). The work counts as done when exec() returned Accepted
// and `cancelled` is false. It then waits for the thread (QThread::wait or waitForThread) without
// running an event loop, and only then destroys the thread and the form; destroying the form
// drops whatever the job queued after the form had closed.
#pragma once

#include "JobProgress.h"
#include "JobReport.h"
#include "WinMovable.h"

#include <QDialog>
#include <QString>

#include <chrono>
#include <memory>

class QThread;
class Ui_ProgressForm;

class ProgressForm : public QDialog, public JobReport
{
    Q_OBJECT
public:
    // Built in the GUI thread; the title is the window title and the first status text.
    explicit ProgressForm(const QString& title, QWidget* parent = nullptr);
    ~ProgressForm() override;

    // `cancelled` is set when the form closed with Rejected (a confirmed Cancel or an error) and
    // cleared when it closed with Accepted; `tipsWaiting` is cleared once the information box of
    // invokeTipsWait has been closed. Both are written in the GUI thread.

    // Thread-safe: from a worker thread each queues the slot of the same name to the GUI thread
    // (arguments copied); called in the GUI thread it runs at once.
    void invokeUpdateProgress(const QString& status, int curProgress, const QString& progressText) override;
    void invokeErrorOccurred(const QString& err) override;
    void invokeSucceed(const QString& tipsStr) override;
    void invokeTipsWait(const QString& info) override;
    void invokeSetCancelBtnText(const QString& text) override;

    // GUI thread: enables or disables the Cancel button.
    void setCancelable(bool cancelable);

    // How long a job may go on after its form closed with Rejected before waitForThread, asked to,
    // terminates it: long enough for a job that checks `cancelled` once a second to finish a write.
    static constexpr std::chrono::seconds kTerminateGrace{30};
    // GUI thread, after exec(): waits for the thread in steps of one second until it has ended.
    // With terminateOnCancel, a thread still running `grace` after a Rejected close is terminated
    // (a warning is logged) and given one more second. Without it, it waits as long as it takes.
    void waitForThread(QThread& thread, bool terminateOnCancel, std::chrono::milliseconds grace = kTerminateGrace);
    // GUI thread: the whole protocol for one job: starts it, runs the form and waits for the
    // thread as long as it takes; true when the work counts as done.
    bool runJob(QThread& job);
    // The same, for a job that may be terminated `terminateGrace` after a Rejected close.
    bool runJob(QThread& job, std::chrono::milliseconds terminateGrace);

    // Return and Escape must not close the form: both do nothing.
    void accept() override;
    void reject() override;
    // Closes the form once: a later call (a job's success landing while the Cancel question is
    // open, then "Yes") changes neither the result nor `cancelled`.
    void done(int result) override;

signals:
    // The user confirmed Cancel; emitted before the form closes.
    void userCancel();

public slots:
    // Shows the progress as JobProgress::update reads it.
    void updateProgress(QString status, int curProgress, QString progressText);
    // The error box (with its error report), then closes with Rejected.
    void errorOccurred(QString err);
    // An information box when tipsStr is not empty, then closes with Accepted.
    void succeed(QString tipsStr);
    void onFinish(int result);
    void tipsWait(QString info);
    // Asks whether to cancel; on Yes emits userCancel and closes with Rejected.
    void cancel();
    void setCancelBtnText(QString text);

private:
    WinMovable movable;
    std::unique_ptr<Ui_ProgressForm> ui;
    JobProgress shown;
    bool closed = false;
};
