// When a job that reports per item should really report. A report per message queues hundreds of
// thousands of repaints at the dialog and costs more than the work itself: the bar moves whenever
// its percentage changes, the counter at least every `intervalMs`, and the last item always shows.
#pragma once

#include <QElapsedTimer>

class ProgressThrottle {
public:
    explicit ProgressThrottle(int intervalMs)
        : m_intervalMs(intervalMs)
    {
    }

    // Whether item `counter` of `total` (counted from 1) is to be reported; `percent` is its
    // percentage either way.
    bool due(int counter, int total, int& percent)
    {
        percent = int(double(counter) / total * 100.0);
        if (percent == m_shownPercent && counter != total && m_sinceShown.isValid() && !m_sinceShown.hasExpired(m_intervalMs))
            return false;
        m_shownPercent = percent;
        m_sinceShown.start();
        return true;
    }

private:
    int m_intervalMs;
    int m_shownPercent = -1;
    QElapsedTimer m_sinceShown;
};
