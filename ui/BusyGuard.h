// Marks the window busy for the guard's scope (see DeviceEventGate.h): each slot that runs a job,
// a dialog, a box or a menu raises one first thing.
#pragma once

#include "DeviceEventGate.h"

class BusyGuard
{
public:
    explicit BusyGuard(DeviceEventGate& gate)
        : gate(gate)
    {
        gate.raise();
    }
    ~BusyGuard() { gate.lower(); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    DeviceEventGate& gate;
};
