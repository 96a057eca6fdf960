/*
 * Turns an enum kind and a number into text by searching one constant table. g_logDeviceError
 * calls g_deviceErrorCode, which calls g_deviceErrorName, so the three forms of output share one
 * look-up. The table is constexpr and the functions keep no state between calls. A new library
 * constant needs one more row; a new enum needs a DeviceErrorKind value, its rows and a case in
 * typeName.
 */
#include "idevice_errors.h"

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/mobilesync.h>

#include <QtGlobal>

namespace {
// One row of the table. The macro fills the members by position, so their order here has to match
// the order inside its braces.
struct ErrorName
{
    DeviceErrorKind kind;
    int code;
    const char* name;
};

// Built from the constants themselves, so a name cannot drift from its number. The list is
// libimobiledevice 1.3's; AFC_E_FORCE_SIGNED_TYPE is left out, it only widens the enum's type.
#define LARK_ERROR(kind, constant) {DeviceErrorKind::kind, constant, #constant}
// In each row the macro uses its second argument twice: as the value for `code` and, through #, as
// the spelled name. LARK_ERROR(Device, IDEVICE_E_NO_DEVICE) thus becomes {DeviceErrorKind::Device,
// IDEVICE_E_NO_DEVICE, "IDEVICE_E_NO_DEVICE"}. The order of rows would matter only if two
// constants of one enum had equal numbers: the first would win.
constexpr ErrorName kErrorNames[] = {
    LARK_ERROR(Device, IDEVICE_E_SUCCESS),
    LARK_ERROR(Device, IDEVICE_E_INVALID_ARG),
    LARK_ERROR(Device, IDEVICE_E_UNKNOWN_ERROR),
    LARK_ERROR(Device, IDEVICE_E_NO_DEVICE),
    LARK_ERROR(Device, IDEVICE_E_NOT_ENOUGH_DATA),
    LARK_ERROR(Device, IDEVICE_E_SSL_ERROR),
    LARK_ERROR(Device, IDEVICE_E_TIMEOUT),

    LARK_ERROR(Lockdown, LOCKDOWN_E_SUCCESS),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_ARG),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_CONF),
    LARK_ERROR(Lockdown, LOCKDOWN_E_PLIST_ERROR),
    LARK_ERROR(Lockdown, LOCKDOWN_E_PAIRING_FAILED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SSL_ERROR),
    LARK_ERROR(Lockdown, LOCKDOWN_E_DICT_ERROR),
    LARK_ERROR(Lockdown, LOCKDOWN_E_RECEIVE_TIMEOUT),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MUX_ERROR),
    LARK_ERROR(Lockdown, LOCKDOWN_E_NO_RUNNING_SESSION),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_RESPONSE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_KEY),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_VALUE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_GET_PROHIBITED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SET_PROHIBITED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_REMOVE_PROHIBITED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_IMMUTABLE_VALUE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_PASSWORD_PROTECTED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_USER_DENIED_PAIRING),
    LARK_ERROR(Lockdown, LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_HOST_ID),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_HOST_ID),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SESSION_ACTIVE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SESSION_INACTIVE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_SESSION_ID),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_SESSION_ID),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_SERVICE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_SERVICE),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SERVICE_LIMIT),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_PAIR_RECORD),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SAVE_PAIR_RECORD_FAILED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_PAIR_RECORD),
    LARK_ERROR(Lockdown, LOCKDOWN_E_INVALID_ACTIVATION_RECORD),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MISSING_ACTIVATION_RECORD),
    LARK_ERROR(Lockdown, LOCKDOWN_E_SERVICE_PROHIBITED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_ESCROW_LOCKED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_PAIRING_PROHIBITED_OVER_THIS_CONNECTION),
    LARK_ERROR(Lockdown, LOCKDOWN_E_FMIP_PROTECTED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MC_PROTECTED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_MC_CHALLENGE_REQUIRED),
    LARK_ERROR(Lockdown, LOCKDOWN_E_UNKNOWN_ERROR),

    LARK_ERROR(Afc, AFC_E_SUCCESS),
    LARK_ERROR(Afc, AFC_E_UNKNOWN_ERROR),
    LARK_ERROR(Afc, AFC_E_OP_HEADER_INVALID),
    LARK_ERROR(Afc, AFC_E_NO_RESOURCES),
    LARK_ERROR(Afc, AFC_E_READ_ERROR),
    LARK_ERROR(Afc, AFC_E_WRITE_ERROR),
    LARK_ERROR(Afc, AFC_E_UNKNOWN_PACKET_TYPE),
    LARK_ERROR(Afc, AFC_E_INVALID_ARG),
    LARK_ERROR(Afc, AFC_E_OBJECT_NOT_FOUND),
    LARK_ERROR(Afc, AFC_E_OBJECT_IS_DIR),
    LARK_ERROR(Afc, AFC_E_PERM_DENIED),
    LARK_ERROR(Afc, AFC_E_SERVICE_NOT_CONNECTED),
    LARK_ERROR(Afc, AFC_E_OP_TIMEOUT),
    LARK_ERROR(Afc, AFC_E_TOO_MUCH_DATA),
    LARK_ERROR(Afc, AFC_E_END_OF_DATA),
    LARK_ERROR(Afc, AFC_E_OP_NOT_SUPPORTED),
    LARK_ERROR(Afc, AFC_E_OBJECT_EXISTS),
    LARK_ERROR(Afc, AFC_E_OBJECT_BUSY),
    LARK_ERROR(Afc, AFC_E_NO_SPACE_LEFT),
    LARK_ERROR(Afc, AFC_E_OP_WOULD_BLOCK),
    LARK_ERROR(Afc, AFC_E_IO_ERROR),
    LARK_ERROR(Afc, AFC_E_OP_INTERRUPTED),
    LARK_ERROR(Afc, AFC_E_OP_IN_PROGRESS),
    LARK_ERROR(Afc, AFC_E_INTERNAL_ERROR),
    LARK_ERROR(Afc, AFC_E_MUX_ERROR),
    LARK_ERROR(Afc, AFC_E_NO_MEM),
    LARK_ERROR(Afc, AFC_E_NOT_ENOUGH_DATA),
    LARK_ERROR(Afc, AFC_E_DIR_NOT_EMPTY),

    LARK_ERROR(Mobilesync, MOBILESYNC_E_SUCCESS),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_INVALID_ARG),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_PLIST_ERROR),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_MUX_ERROR),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_SSL_ERROR),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_RECEIVE_TIMEOUT),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_BAD_VERSION),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_SYNC_REFUSED),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_CANCELLED),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_WRONG_DIRECTION),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_NOT_READY),
    LARK_ERROR(Mobilesync, MOBILESYNC_E_UNKNOWN_ERROR),
};
#undef LARK_ERROR

const char* typeName(DeviceErrorKind kind)
{
    // There is no default label, so a compiler with switch warnings can point out a kind that was
    // added without a case.
    switch (kind) {
    case DeviceErrorKind::Device: return "idevice_error_t";
    case DeviceErrorKind::Lockdown: return "lockdownd_error_t";
    case DeviceErrorKind::Afc: return "afc_error_t";
    case DeviceErrorKind::Mobilesync: return "mobilesync_error_t";
    }
    // Reached only by a value cast into the enum from a number that is none of its enumerators.
    return "error";
}
}

QString g_deviceErrorName(DeviceErrorKind kind, int code)
{
    for (const ErrorName& entry : kErrorNames) {
        // Both parts must match. With code -3, kind Device stops at IDEVICE_E_NO_DEVICE, while
        // Lockdown passes over that row and stops at LOCKDOWN_E_PLIST_ERROR.
        if (entry.kind == kind && entry.code == code)
            return QLatin1String(entry.name);
    }
    // This text leaves the number out; g_deviceErrorCode puts it in front, as in "9999 (unknown
    // afc_error_t)".
    return QStringLiteral("unknown %1").arg(QLatin1String(typeName(kind)));
}

QString g_deviceErrorCode(DeviceErrorKind kind, int code)
{
    // The first arg fills %1 with the number, the second fills %2 with the name. For Lockdown and
    // -17 the text passes through "-17 (%2)"; a number brings in no new marker, so the second step
    // has one place to fill.
    return QStringLiteral("%1 (%2)").arg(code).arg(g_deviceErrorName(kind, code));
}

void g_logDeviceError(const char* where, const char* call, DeviceErrorKind kind, int code)
{
    // qUtf8Printable points into a temporary that lives until the end of this statement, long
    // enough for qWarning to format it. where and call go to %s, so both must be non-null,
    // zero-terminated texts.
    qWarning("%s: %s failed, error code %s", where, call, qUtf8Printable(g_deviceErrorCode(kind, code)));
}
