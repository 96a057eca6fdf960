// Reading and writing lockdown values by domain and key.
#pragma once

#include "PlistCFType.h"

#include <QString>

class iDevice;

// Opens its own connection to the phone (lookup and lockdown handshake), reads, and closes it.
// A null value (no node) when the phone is unknown, refuses the connection or the value.
PlistCFType mobiledevice_info(const QString& udid, const QString& domain, const QString& key);
// The value on an open device (its lockdown client set). An empty domain or key is passed as
// none, so both empty read the whole default domain as a dictionary. The result owns its node;
// a null value when the call fails or the device has no lockdown client.
PlistCFType mobiledevice_info(iDevice* device, const QString& domain, const QString& key);

// Writes a deep copy of the value (the library takes the copy over); the caller keeps `value`.
// Domain and key always go as text, an empty one as empty text. False when the device or its
// lockdown client is missing, the value is null, or the phone refuses.
bool mobiledevice_set(iDevice* device, const QString& domain, const QString& key, const PlistCFType& value);
// The same on a connection of its own, closed before returning; false when opening fails.
bool mobiledevice_set(const QString& udid, const QString& domain, const QString& key, const PlistCFType& value);
