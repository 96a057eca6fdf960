/*
 * Tallies warnings by text in one static map while its Qt message handler is installed, so a
 * second counter started meanwhile clears the first one's counts.
 */
#include "WarningCounter.h"

WarningCounter::WarningCounter()
{
    counts().clear();
    previous = qInstallMessageHandler(&WarningCounter::handler);
}

WarningCounter::~WarningCounter()
{
    qInstallMessageHandler(previous);
}

int WarningCounter::total() const
{
    int sum = 0;
    for (const int n : counts())
        sum += n;
    return sum;
}

QMap<QString, int>& WarningCounter::counts()
{
    static QMap<QString, int> map;
    return map;
}

void WarningCounter::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Other message types are dropped, not passed on to the previous handler.
    if (type == QtWarningMsg)
        ++counts()[message];
}
