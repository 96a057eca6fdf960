/*
 * Shows a job's progress in a modal dialog and turns the job's outcome into one dialog result.
 * Calls from the worker are queued to the GUI thread, where the slots update the widgets or end in
 * done(), through which the form closes. That emits finished, onFinish turns the result into
 * `cancelled`, and only then does exec() return to runJob, which waits for the thread before it
 * reports the outcome.
 */
#include "ProgressForm.h"

#include "Tips.h"
#include "stylesheet.h"
#include "ui_ProgressForm.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

ProgressForm::ProgressForm(const QString& title, QWidget* parent)
    : QDialog(parent)
    , movable(this)
    , ui(std::make_unique<Ui_ProgressForm>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());
    connect(this, &QDialog::finished, this, &ProgressForm::onFinish);
    connect(ui->btnCancel, &QPushButton::pressed, this, &ProgressForm::cancel);
    setWindowTitle(title);
    shown.status = title;
    ui->lbStatus->setText(title);
    // Without the focus the button never becomes the default one, so Return cannot press it.
    ui->btnCancel->setFocusPolicy(Qt::NoFocus);
}

// Defined here because the header only forward-declares Ui_ProgressForm, and unique_ptr needs the
// complete type to delete it.
ProgressForm::~ProgressForm() = default;

void ProgressForm::invokeUpdateProgress(const QString& status, int curProgress, const QString& progressText)
{
    // The lambda holds its own copies, since the worker's strings may be gone by the time the GUI
    // thread runs it.
    QMetaObject::invokeMethod(this, [this, status, curProgress, progressText] {
        updateProgress(status, curProgress, progressText);
    });
}

void ProgressForm::invokeErrorOccurred(const QString& err)
{
    QMetaObject::invokeMethod(this, [this, err] { errorOccurred(err); });
}

void ProgressForm::invokeSucceed(const QString& tipsStr)
{
    QMetaObject::invokeMethod(this, [this, tipsStr] { succeed(tipsStr); });
}

void ProgressForm::invokeTipsWait(const QString& info)
{
    // Set before the call is queued: set afterwards, it could overwrite the false that tipsWait
    // writes once the box is closed.
    tipsWaiting = true;
    QMetaObject::invokeMethod(this, [this, info] { tipsWait(info); });
}

void ProgressForm::invokeSetCancelBtnText(const QString& text)
{
    QMetaObject::invokeMethod(this, [this, text] { setCancelBtnText(text); });
}

void ProgressForm::setCancelable(bool cancelable)
{
    ui->btnCancel->setEnabled(cancelable);
}

bool ProgressForm::runJob(QThread& job)
{
    // A job that ends before exec() loses nothing: its queued calls run once the dialog's event
    // loop starts.
    job.start(QThread::InheritPriority);
    const int result = exec();
    job.wait();
    return result == QDialog::Accepted && !cancelled;
}

bool ProgressForm::runJob(QThread& job, std::chrono::milliseconds terminateGrace)
{
    job.start(QThread::InheritPriority);
    const int result = exec();
    waitForThread(job, true, terminateGrace);
    return result == QDialog::Accepted && !cancelled;
}

void ProgressForm::waitForThread(QThread& thread, bool terminateOnCancel, std::chrono::milliseconds grace)
{
    QElapsedTimer sinceCancel;
    for (;;) {
        if (thread.wait(1000))
            return;
        if (!terminateOnCancel || !cancelled)
            continue;
        // The clock starts at the first timed-out wait that finds `cancelled` set, and only once,
        // or every round would reset the grace. With 30 s of grace and a form already rejected, it
        // starts after about 1 s and termination follows at about 31 s.
        if (!sinceCancel.isValid())
            sinceCancel.start();
        if (std::chrono::milliseconds(sinceCancel.elapsed()) >= grace) {
            qWarning() << "ProgressForm::waitForThread: the job is still running" << grace.count()
                       << "ms after its dialog was closed; terminating it";
            thread.terminate();
            thread.wait(1000);
            return;
        }
    }
}

void ProgressForm::accept() { }

// QDialog also sends a request to close the window here, so that leaves the form open too. The
// slots call done() directly and are not affected.
void ProgressForm::reject() { }

void ProgressForm::done(int result)
{
    if (closed)
        return;
    // Set before the base call, so that a handler of finished which calls done() again finds the
    // form already closed.
    closed = true;
    QDialog::done(result);
}

void ProgressForm::updateProgress(QString status, int curProgress, QString progressText)
{
    shown.update(status, curProgress, progressText);
    ui->lbStatus->setText(shown.status);
    ui->progressBar->setValue(shown.percent);
    ui->lbProgress->setText(shown.text);
}

void ProgressForm::errorOccurred(QString err)
{
    Tips::error(err);
    done(Rejected);
}

void ProgressForm::succeed(QString tipsStr)
{
    if (!tipsStr.isEmpty())
        Tips::info(tipsStr);
    done(Accepted);
}

void ProgressForm::onFinish(int result)
{
    cancelled = result == Rejected;
}

void ProgressForm::tipsWait(QString info)
{
    Tips::info(info);
    tipsWaiting = false;
}

void ProgressForm::cancel()
{
    // The question runs an event loop of its own, in which the job may end and close the form;
    // a "Yes" after that is too late to cancel anything.
    if (Tips::question(tr("Are You Sure You Want To Cancel?")) && !closed) {
        emit userCancel();
        done(Rejected);
    }
}

void ProgressForm::setCancelBtnText(QString text)
{
    ui->btnCancel->setText(text);
}
