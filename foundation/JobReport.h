// How a long job reports to whoever started it: the progress dialog in the program, the console
// in the probe, a recording in the tests. Jobs see only this interface, so none of them needs a
// widget and every one runs headless.
//
// The job protocol:
// 1. The starter makes the report (the GUI thread builds a ProgressForm with the job's title),
//    builds the job's QThread with a reference to it, starts the thread and then waits for the
//    job's end (a ProgressForm runs exec(); see ProgressForm.h for the dialog's side).
// 2. The job reports only through the invoke operations below and reads `cancelled` before every
//    item, at least once a second; once it is set the job stops without a message.
// 3. The job ends with exactly one invokeSucceed or invokeErrorOccurred, except after a cancel.
// 4. The starter counts the work as done when the report ended with a success and `cancelled` is
//    false. It waits for the thread before it destroys the thread and then the report.
//
// Threads: the invoke operations may be called from any thread and return at once; `cancelled`
// and `tipsWaiting` are atomics, written by the starter's side and read by the job.
#pragma once

#include <QString>

#include <atomic>

class JobReport {
public:
    virtual ~JobReport() = default;

    // Set when the starter's side cancelled the job (a confirmed Cancel), and by a ProgressForm
    // also after an error; cleared when the job's success closed it.
    std::atomic<bool> cancelled{false};
    // Set by invokeTipsWait until the user has read its message; a job polls it to wait for that.
    std::atomic<bool> tipsWaiting{false};

    // An empty status keeps the old one; a negative curProgress keeps the bar's value; an empty
    // progressText shows "Progress:<value>%".
    virtual void invokeUpdateProgress(const QString& status, int curProgress, const QString& progressText) = 0;
    // The job failed: the text is shown as an error (with its error report), then the job's end.
    virtual void invokeErrorOccurred(const QString& err) = 0;
    // The job succeeded: a non-empty text is shown as information, then the job's end.
    virtual void invokeSucceed(const QString& tipsStr) = 0;
    // Shows the text as information and sets tipsWaiting until it has been read.
    virtual void invokeTipsWait(const QString& info) = 0;
    // The text of the Cancel button.
    virtual void invokeSetCancelBtnText(const QString& text) = 0;

protected:
    JobReport() = default;
    JobReport(const JobReport&) = delete;
    JobReport& operator=(const JobReport&) = delete;
};
