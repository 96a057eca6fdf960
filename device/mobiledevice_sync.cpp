/*
 * Runs a mobilesync session with a phone for one data class. mobiledevice_sync_start_throw() opens
 * the client that the later calls share. The phone's records come in batches through
 * mobiledevice_sync_record_next_throw() after the request for all records; the computer's go out
 * through mobiledevice_sync_send_throw() after the ready-to-send step, and the finish call ends
 * the session. Library errors go through fail(), which logs and throws. The tethered setting
 * stands apart: it needs no client and reports by its bool.
 */
#include "mobiledevice_sync.h"

#include "iDevice.h"
#include "idevice_errors.h"
#include "mobiledevice_info.h"

#include <cstdlib>
#include <stdexcept>

namespace {
// The data class version the computer announces; the one phones of iOS 5 and later accept.
constexpr uint64_t kComputerDataClassVersion = 106;

// The thrown texts carry the bare code; the log names it beside them.
[[noreturn]] void fail(const QString& text, const char* call, DeviceErrorKind kind, int code)
{
    // Logged before the throw, so the code's name is on record even when a caller swallows the
    // exception.
    g_logDeviceError("mobiledevice_sync", call, kind, code);
    throw std::runtime_error(text.toStdString());
}

void check(mobilesync_error_t result, const char* call)
{
    if (result != MOBILESYNC_E_SUCCESS)
        fail(QStringLiteral("%1 failed. return %2.").arg(QLatin1String(call)).arg(result), call,
            DeviceErrorKind::Mobilesync, result);
}
}

_mobiledevice_sync_ctx::_mobiledevice_sync_ctx(
    const QString& dataClass, const QString& deviceAnchor, const QString& computerAnchor)
    : dataClass(dataClass)
    , deviceAnchor(deviceAnchor)
    , computerAnchor(computerAnchor)
{
}

mobiledevice_sync_client::~mobiledevice_sync_client()
{
    if (client)
        mobilesync_client_free(client);
}

void mobiledevice_sync_start_throw(
    const QString& udid, const _mobiledevice_sync_ctx& ctx, mobiledevice_sync_client& client)
{
    iDevice device(udid);
    if (const int code = device.newDevice(); code != IDEVICE_E_SUCCESS)
        fail(QStringLiteral("mobiledevice_sync_start_throw: open device failed. return %1.").arg(code),
            "idevice_new_with_options", DeviceErrorKind::Device, code);
    // A handle used again gives up its earlier client first. It must become null at once: if the
    // service start below failed, the destructor could otherwise free the old client a second
    // time.
    if (client.client) {
        mobilesync_client_free(client.client);
        client.client = nullptr;
    }
    if (const mobilesync_error_t code = mobilesync_client_start_service(device.device, &client.client, kLockdownLabel);
        code != MOBILESYNC_E_SUCCESS)
        fail(QStringLiteral("mobiledevice_sync_start_throw: start service failed. return %1.").arg(code),
            "mobilesync_client_start_service", DeviceErrorKind::Mobilesync, code);

    // Even a null QString gives an empty C string here, so the library gets no null pointer for an
    // anchor.
    const mobilesync_anchors_t anchors
        = mobilesync_anchors_new(ctx.deviceAnchor.toUtf8().constData(), ctx.computerAnchor.toUtf8().constData());
    mobilesync_sync_type_t syncType = MOBILESYNC_SYNC_TYPE_FAST;
    uint64_t deviceDataClassVersion = 0;
    char* description = nullptr;
    const mobilesync_error_t code = mobilesync_start(client.client, ctx.dataClass.toUtf8().constData(), anchors,
        kComputerDataClassVersion, &syncType, &deviceDataClassVersion, &description);
    // Anchors and description are released before the result is looked at, because fail() throws
    // and would skip the release.
    mobilesync_anchors_free(anchors);
    const QString text = description ? QString::fromUtf8(description) : QString();
    std::free(description);
    // The description goes in last, so a "%1" inside it is not replaced. On this throw the client
    // stays in the handle, and the destructor or the next start frees it.
    if (code != MOBILESYNC_E_SUCCESS)
        fail(QStringLiteral("mobiledevice_sync_start_throw: start failed. return %1. %2").arg(code).arg(text),
            "mobilesync_start", DeviceErrorKind::Mobilesync, code);
}

void mobiledevice_sync_start_recv_all_records_throw(mobiledevice_sync_client& client)
{
    if (client.client)
        check(mobilesync_get_all_records_from_device(client.client), "mobilesync_get_all_records_from_device");
}

void mobiledevice_sync_start_send_to_device_throw(mobiledevice_sync_client& client)
{
    // The library offers only the checking form of this step.
    if (client.client)
        check(mobilesync_ready_to_send_changes_from_computer(client.client),
            "mobilesync_ready_to_send_changes_from_computer");
}

// False also comes with the last batch, which is already in `entities` by then, so a caller has to
// use the entities before it stops on false. With a single batch the first call fills them and
// returns false.
bool mobiledevice_sync_record_next_throw(mobiledevice_sync_client& client, PlistCFType& entities, PlistCFType* actions)
{
    if (!client.client)
        return false;
    plist_t received = nullptr;
    plist_t receivedActions = nullptr;
    uint8_t isLast = 0;
    const mobilesync_error_t result = mobilesync_receive_changes(client.client, &received, &isLast, &receivedActions);
    // Owned from here on, so that nothing received is left behind when a check throws.
    PlistCFType receivedEntities(received, true);
    PlistCFType receivedActionList(receivedActions, true);
    check(result, "mobilesync_receive_changes");
    // The caller's values change only after a successful receive; when the acknowledgement below
    // fails they already hold the new batch.
    entities = receivedEntities;
    if (actions)
        *actions = receivedActionList;
    check(mobilesync_acknowledge_changes_from_device(client.client), "mobilesync_acknowledge_changes_from_device");
    return !isLast;
}

PlistCFType mobiledevice_sync_send_throw(
    mobiledevice_sync_client& client, const PlistCFType& entities, bool isLastRecord, const PlistCFType& actions)
{
    if (!client.client)
        return {};
    check(mobilesync_send_changes(client.client, static_cast<plist_t>(entities.ref()), isLastRecord ? 1 : 0,
              static_cast<plist_t>(actions.ref())),
        "mobilesync_send_changes");
    plist_t mapping = nullptr;
    // The mapping is fetched after each batch, last or not; a failure here throws although the
    // batch has gone out.
    check(mobilesync_remap_identifiers(client.client, &mapping), "mobilesync_remap_identifiers");
    return PlistCFType(mapping, true);
}

void mobiledevice_sync_send_finish_throw(mobiledevice_sync_client& client)
{
    if (client.client)
        check(mobilesync_finish(client.client), "mobilesync_finish");
}

bool mobiledevice_sync_set_tethered_throw(const QString& udid, const QString& dataClass, bool disable)
{
    PlistCFType setting = PlistCFType::createCFDictionary();
    setting.put(QStringLiteral("DisableTethered"), PlistCFType::createCFBoolean(disable));
    return mobiledevice_set(udid, QStringLiteral("com.apple.mobile.tethered_sync"), dataClass, setting);
}
