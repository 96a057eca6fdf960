// Synchronising one data class with the phone's mobilesync service, and switching the phone's
// tethered synchronisation of a data class. Failures of the library are thrown as
// std::runtime_error with an untranslated text naming the call and its code; the log gives the
// name of the code as well.
#pragma once

#include "PlistCFType.h"

#include <QString>

#include <libimobiledevice/mobilesync.h>

struct _mobiledevice_sync_ctx
{
    _mobiledevice_sync_ctx(const QString& dataClass, const QString& deviceAnchor, const QString& computerAnchor);

    // Such as "com.apple.Contacts".
    QString dataClass;
    QString deviceAnchor;
    QString computerAnchor;
};

// The caller's handle on a started synchronisation. It keeps its own connection to the phone
// and frees the client when it goes; not copied.
struct mobiledevice_sync_client
{
    mobiledevice_sync_client() = default;
    ~mobiledevice_sync_client();
    mobiledevice_sync_client(const mobiledevice_sync_client&) = delete;
    mobiledevice_sync_client& operator=(const mobiledevice_sync_client&) = delete;

    // Null until a start succeeds.
    mobilesync_client_t client = nullptr;
};

// Looks the phone up, starts the mobilesync service (lockdown handshake included) and the
// synchronisation of ctx.dataClass with its anchors (computer data class version 106).
void mobiledevice_sync_start_throw(
    const QString& udid, const _mobiledevice_sync_ctx& ctx, mobiledevice_sync_client& client);

// The wrappers below do nothing (false, a null value) for a client that was never started.
void mobiledevice_sync_start_recv_all_records_throw(mobiledevice_sync_client& client);
void mobiledevice_sync_start_send_to_device_throw(mobiledevice_sync_client& client);
// Receives one batch into entities (and actions when not null; else they are dropped), both
// owned, then acknowledges it. True while more batches follow.
bool mobiledevice_sync_record_next_throw(mobiledevice_sync_client& client, PlistCFType& entities, PlistCFType* actions);
// Sends one batch (actions without a node go as none; the caller keeps both values) and
// returns the phone's identifier remapping, owned, null when it sent none.
PlistCFType mobiledevice_sync_send_throw(
    mobiledevice_sync_client& client, const PlistCFType& entities, bool isLastRecord, const PlistCFType& actions);
void mobiledevice_sync_send_finish_throw(mobiledevice_sync_client& client);

// Writes {"DisableTethered": disable} under the key dataClass of the lockdown domain
// "com.apple.mobile.tethered_sync"; false when the phone is missing or refuses. Throws nothing.
bool mobiledevice_sync_set_tethered_throw(const QString& udid, const QString& dataClass, bool disable);
