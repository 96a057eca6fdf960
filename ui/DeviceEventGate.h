// Holds the phone arrival and removal events back while the window is busy. Every job form,
// dialog, box and menu runs a nested event loop that still delivers those events; handled there,
// a removal could free a node, database or model that the running work still reads, and an
// arrival could start a second device backup into the folder a running one writes.
//
// Busy while any BusyGuard lives. Events that come meanwhile wait in order; once the outermost
// guard has gone, `idle` asks for them to be replayed, one by each takeNext. An arrival and a later
// removal of the same phone that are both still waiting cancel out: nothing of that visit is
// left to show or to remove. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class DeviceEventGate : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Arrival, Removal };
    struct Event {
        Kind kind;
        QString udid;
        bool operator==(const Event& other) const { return kind == other.kind && udid == other.udid; }
    };

    using QObject::QObject;

    bool busy() const { return depth > 0; }
    // True when the event was kept for later (the gate is busy); false when it may run now.
    bool hold(Kind kind, const QString& udid);
    // The oldest waiting event, taken out; none while busy or when nothing waits.
    std::optional<Event> takeNext();
    bool hasWaiting() const { return !waiting.isEmpty(); }

signals:
    // The outermost guard has gone and events wait.
    void idle();

private:
    friend class BusyGuard;
    void raise() { ++depth; }
    void lower();

    int depth = 0;
    QList<Event> waiting;
};
