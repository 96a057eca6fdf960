// What stands between a running mobilebackup2 engine and the report of the job that runs it:
// the engine's progress reaches the report, and the report's cancel reaches the engine.
//
// The engine blocks its job's thread for the whole run and reports per message, during a restore
// per file: its texts are passed on at most every kMinInterval, the last one always (a text
// held back is passed on by the relay's own thread, so an upload that goes quiet still shows its
// "Receiving files"). A report's `cancelled` reaches the engine's cancel within kPoll, also
// while the engine sits in a long upload without reporting.
//
// Threads: built and destroyed on the job's thread around runThrow; the engine's update is
// taken on the thread that emits it; its own thread polls the report until destruction.
#pragma once

#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class JobReport;
class backup2tool;

class Backup2JobRelay
{
public:
    static constexpr std::chrono::milliseconds kMinInterval{50};
    static constexpr std::chrono::milliseconds kPoll{20};

    Backup2JobRelay(backup2tool& tool, JobReport& report);
    // Stops polling, then passes on the last text held back.
    ~Backup2JobRelay();
    Backup2JobRelay(const Backup2JobRelay&) = delete;
    Backup2JobRelay& operator=(const Backup2JobRelay&) = delete;

private:
    struct Update {
        int percent = 0;
        QString status;
        QString text;
    };

    void engineUpdate(double pg, const QString& status1, const QString& status2);
    void poll();
    // With `lock` held: passes the pending update on and restarts the interval.
    void passPending();

    backup2tool& tool;
    JobReport& report;
    QMetaObject::Connection connection;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool pending = false;
    Update latest;
    QElapsedTimer sincePassed;
    std::thread poller;
};
