#include "DeviceEventGate.h"

bool DeviceEventGate::hold(Kind kind, const QString& udid)
{
    if (!busy())
        return false;
    if (kind == Kind::Removal) {
        // The latest waiting arrival of the phone: an earlier one may still have a removal after it.
        for (qsizetype i = waiting.size() - 1; i >= 0; --i) {
            if (waiting[i].udid != udid)
                continue;
            if (waiting[i].kind == Kind::Arrival) {
                waiting.removeAt(i);
                return true;
            }
            break;
        }
    }
    waiting.append({kind, udid});
    return true;
}

std::optional<DeviceEventGate::Event> DeviceEventGate::takeNext()
{
    if (busy() || waiting.isEmpty())
        return std::nullopt;
    return waiting.takeFirst();
}

void DeviceEventGate::lower()
{
    if (--depth == 0 && !waiting.isEmpty())
        emit idle();
}
