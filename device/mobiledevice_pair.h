// Makes sure a phone trusts this computer, and words the advice shown when it does not.
#pragma once

#include <QString>

class mobiledevice_pair
{
public:
    explicit mobiledevice_pair(const QString& udid);

    // True when the phone trusts this computer: at once when a pair record exists, or after the
    // user accepted the phone's "Trust" question. Each call opens and closes its own connection.
    //
    // What the phone receives: a lockdown handshake, which without a pair record already sends
    // one pairing request; when that is not accepted, a plain lockdown connection sends a second
    // one. A phone that is still asking its user, or whose user chose "Don't Trust", thus gives
    // false with an empty detail; a later call with the same object may then succeed.
    //
    // On false, `errorString` holds the advice and the detail of this attempt only ("No device
    // found.", "Could not connect to lockdownd, error code N\n", or nothing); it never grows
    // over repeated attempts. The failing call and the name of the library's code are logged.
    bool pair();

    QString udid;
    // The user-facing text of the last failed attempt; empty until one fails.
    QString errorString;
};
