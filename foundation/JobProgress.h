// What a job's progress shows after each invokeUpdateProgress: the one rule for the status, the
// bar and the progress text, so the dialog, the probe's console and the tests' recording cannot
// drift apart.
#pragma once

#include <QString>

struct JobProgress {
    QString status;
    int percent = 0; // 0 to 100, like the dialog's bar
    QString text;

    // An empty status keeps the old one; a negative curProgress keeps the bar's value, and one
    // above 100 leaves it too (the bar ignores values outside its range); an empty progressText
    // shows "Progress:<value>%" with the value given (the bar's after a negative one).
    void update(const QString& newStatus, int curProgress, const QString& progressText)
    {
        if (!newStatus.isEmpty())
            status = newStatus;
        if (curProgress < 0)
            curProgress = percent;
        if (curProgress <= 100)
            percent = curProgress;
        text = progressText.isEmpty() ? QStringLiteral("Progress:%1%").arg(curProgress) : progressText;
    }

    bool operator==(const JobProgress& o) const { return status == o.status && percent == o.percent && text == o.text; }
    bool operator!=(const JobProgress& o) const { return !(*this == o); }
};
