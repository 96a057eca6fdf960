#include "Backup2JobRelay.h"

#include "JobReport.h"
#include "backup2tool.h"

Backup2JobRelay::Backup2JobRelay(backup2tool& tool, JobReport& report)
    : tool(tool)
    , report(report)
{
    // Direct: the job's object lives on the GUI thread, which is not running an event loop for
    // it in every starter (the probe and the headless tests wait for the thread).
    connection = QObject::connect(&tool, &backup2tool::update, &tool,
        [this](double pg, const QString& status1, const QString& status2) { engineUpdate(pg, status1, status2); },
        Qt::DirectConnection);
    poller = std::thread([this] { poll(); });
}

Backup2JobRelay::~Backup2JobRelay()
{
    QObject::disconnect(connection);
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    poller.join();
    std::lock_guard<std::mutex> lock(mutex);
    if (pending)
        passPending();
}

void Backup2JobRelay::engineUpdate(double pg, const QString& status1, const QString& status2)
{
    std::lock_guard<std::mutex> lock(mutex);
    latest = {int(pg), status1, status2};
    pending = true;
    if (!sincePassed.isValid() || sincePassed.hasExpired(kMinInterval.count()))
        passPending();
}

void Backup2JobRelay::passPending()
{
    report.invokeUpdateProgress(latest.status, latest.percent, latest.text);
    pending = false;
    sincePassed.start();
}

void Backup2JobRelay::poll()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, kPoll);
        if (report.cancelled)
            tool.setCancel();
        if (pending && sincePassed.hasExpired(kMinInterval.count()))
            passPending();
    }
}
