#include "afc_write_fully.h"

namespace {
// A phone that takes nothing three times in a row will not take the rest either.
constexpr int kMaxEmptyWrites = 3;
}

bool afc_write_fully(const std::function<int(const char* data, int len)>& write, const char* data, int len)
{
    int done = 0;
    int emptyWrites = 0;
    while (done < len) {
        const int count = write(data + done, len - done);
        if (count < 0 || count > len - done)
            return false;
        if (count == 0) {
            if (++emptyWrites >= kMaxEmptyWrites)
                return false;
            continue;
        }
        emptyWrites = 0;
        done += count;
    }
    return true;
}
