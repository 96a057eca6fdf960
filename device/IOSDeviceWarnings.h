// The boxes that tell the user why a phone's settings stop a transfer. The device library finds
// the settings; this user-interface part of it shows them. GUI thread only.
#pragma once

class IOSDevice;

// Runs device.checkiTunesBackupSettings and, for a refusing setting, shows one warning box with
// the reason and a picture of the setting to change. True when the transfer may go ahead (an
// unreadable setting included); false after the box.
bool g_checkiTunesBackupSettingsShown(const IOSDevice& device, bool checkICloud, bool checkEncrypt);
