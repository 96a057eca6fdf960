// The check every device identifier from usbmuxd passes before the program uses it. The udid
// names folders (the device's cache folder, its folder in the temporary backup, which is later
// deleted whole), so it must be one harmless path part and nothing else.
#pragma once

#include <QString>

// True for 1 to 64 characters, each an ASCII letter, an ASCII digit or "-" (real udids are 40
// hexadecimal digits, or 8 + "-" + 16 since 2018). Everything else, such as "/", "..", a space or
// a NUL, is refused.
bool g_isSafeDeviceUdid(const QString& udid);
