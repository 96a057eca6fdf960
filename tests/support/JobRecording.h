// Running a job the way the main window does (report, thread, start, wait), headless: the job
// reports into a RecordingJobReport, which keeps what a progress dialog would have shown and
// which boxes it would have opened, and ends as the dialog would have closed.
#pragma once

#include "BoxTexts.h"
#include "JobProgress.h"
#include "JobReport.h"
#include "catalogue.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTranslator>

#include <functional>
#include <memory>
#include <ostream>

namespace jobrun {

// How the progress dialog would have closed.
enum Result { NotEnded = -1, Rejected = 0, Accepted = 1 };

enum BoxIcon { Information, Critical };

// A box the dialog would have shown, with its text as shown (an error's with header and frame).
struct ReportedBox {
    BoxIcon icon;
    QString text;
};

inline std::ostream& operator<<(std::ostream& os, const JobProgress& s)
{
    return os << '{' << s.status.toStdString() << ", " << s.percent << ", " << s.text.toStdString() << '}';
}

class RecordingJobReport : public JobReport {
public:
    explicit RecordingJobReport(const QString& title = QString()) { shown.status = title; }

    // Called in the job's thread after each change of what the dialog would show, with the
    // report's lock released: a test cancels at an exact point of the job from here.
    std::function<void(const JobProgress&)> onUpdate;

    void invokeUpdateProgress(const QString& status, int curProgress, const QString& progressText) override
    {
        JobProgress now;
        {
            QMutexLocker lock(&mutex);
            if (result != NotEnded)
                return;
            shown.update(status, curProgress, progressText);
            if (!states.isEmpty() && states.last() == shown)
                return;
            states.append(shown);
            now = shown;
        }
        if (onUpdate)
            onUpdate(now);
    }
    void invokeErrorOccurred(const QString& err) override
    {
        QMutexLocker lock(&mutex);
        if (result != NotEnded)
            return;
        boxes.append({Critical, g_messageBoxHeader() + g_errorBoxText(err)});
        close(Rejected);
    }
    void invokeSucceed(const QString& tipsStr) override
    {
        QMutexLocker lock(&mutex);
        if (result != NotEnded)
            return;
        if (!tipsStr.isEmpty())
            boxes.append({Information, tipsStr});
        close(Accepted);
    }
    void invokeTipsWait(const QString& info) override
    {
        QMutexLocker lock(&mutex);
        if (result == NotEnded)
            boxes.append({Information, info});
        tipsWaiting = false;
    }
    // The button's text is the dialog's business; no job's outcome depends on it.
    void invokeSetCancelBtnText(const QString&) override { }

    // A confirmed Cancel: the flag at once, the dialog closed with Rejected; whatever the job
    // reports after it is dropped, as the closed dialog drops it. Callable from any thread.
    void cancelNow()
    {
        QMutexLocker lock(&mutex);
        cancelled = true;
        close(Rejected);
    }

    Result ending() const
    {
        QMutexLocker lock(&mutex);
        return result;
    }
    QList<ReportedBox> shownBoxes() const
    {
        QMutexLocker lock(&mutex);
        return boxes;
    }
    // Each state the dialog would have shown, in order, a repeated one once.
    QList<JobProgress> shownStates() const
    {
        QMutexLocker lock(&mutex);
        return states;
    }
    // The progress texts shown, in order.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const JobProgress& s : shownStates()) {
            if (texts.isEmpty() || texts.last() != s.text)
                texts.append(s.text);
        }
        return texts;
    }

private:
    // The dialog closes once; `cancelled` then tells Rejected.
    void close(Result how)
    {
        if (result != NotEnded)
            return;
        result = how;
        cancelled = how == Rejected;
    }

    mutable QMutex mutex;
    JobProgress shown;
    QList<JobProgress> states;
    QList<ReportedBox> boxes;
    Result result = NotEnded;
};

struct Outcome {
    Result result = NotEnded;
    bool cancelled = false;
    QList<ReportedBox> boxes;
    QList<JobProgress> states;
    QStringList texts;
};

// Builds the job on the report with `make(report)`, runs it to its end with the English
// catalogue, hands the ended job to `inspect` (before it is destroyed) and reports what the
// user would have seen.
template <typename Make, typename Inspect>
Outcome run(Make make, Inspect inspect)
{
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    RecordingJobReport report{QStringLiteral("job")};
    auto job = make(report);
    job->start();
    job->wait();
    Outcome outcome;
    outcome.result = report.ending();
    outcome.cancelled = report.cancelled;
    outcome.boxes = report.shownBoxes();
    outcome.states = report.shownStates();
    outcome.texts = report.shownTexts();
    inspect(*job);
    return outcome;
}

template <typename Make>
Outcome run(Make make)
{
    return run(make, [](const auto&) {});
}

// Cancels the way a confirmed Cancel does; callable from the job's thread, so a test can cancel
// at an exact point of the job.
inline void cancelNow(RecordingJobReport& report)
{
    report.cancelNow();
}

}
