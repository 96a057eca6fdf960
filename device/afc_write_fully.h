// Writing a block to the phone without losing part of it: a write may take fewer bytes than it
// was given, and the rest must follow rather than be dropped.
#pragma once

#include <functional>

// Calls `write` (bytes, count; returns the count taken or -1) until all len bytes are taken.
// After a short count the rest is sent again; three calls in a row that take nothing, or one
// that returns -1 (refused) or more than it was given, end it. True only when every byte went.
bool afc_write_fully(const std::function<int(const char* data, int len)>& write, const char* data, int len);
