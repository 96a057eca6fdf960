// The names of libimobiledevice's error codes: a few looked up by hand, unknown codes, every
// constant of the installed headers' error enums read back from the headers themselves, and
// the log line.
#include "QtPrint.h"
#include "WarningLog.h"

#include "idevice_errors.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// The NAME = value entries of `typedef enum { ... } typeName;` in the header.
QList<QPair<QString, int>> enumEntries(const QString& header, const QString& typeName)
{
    // The macro has to be a string literal, because it is joined with the slash at compile time.
    QFile file(QStringLiteral(LARK_IMOBILEDEVICE_HEADERS "/") + header);
    // A header that cannot be read fails the test and gives an empty list, which the caller's
    // minimum count then reports as well.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    // The part between the braces admits no closing brace, so a match cannot run from one enum
    // into the next. The type name after the brace picks the right enum where a header has
    // several.
    const QRegularExpression body(
        QStringLiteral("typedef\\s+enum\\s*\\{([^}]*)\\}\\s*%1\\s*;").arg(QRegularExpression::escape(typeName)));
    const QRegularExpressionMatch match = body.match(text);
    if (!match.hasMatch()) {
        ADD_FAILURE() << "no enum " << typeName.toStdString() << " in " << header.toStdString();
        return {};
    }
    QList<QPair<QString, int>> entries;
    // Takes a capitalised name followed by an explicit decimal number, perhaps negative:
    // "LOCKDOWN_E_PLIST_ERROR = -3" gives the name and -3. A constant without a written value
    // would be passed over.
    static const QRegularExpression entry(QStringLiteral("\\b([A-Z][A-Z0-9_]*)\\s*=\\s*(-?\\d+)"));
    for (auto it = entry.globalMatch(match.captured(1)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        entries.append({m.captured(1), m.captured(2).toInt()});
    }
    return entries;
}
}

TEST(DeviceErrors, NamesByEnumAndCode)
{
    // Written by hand, so it also covers codes that the headers do not define, which the test
    // below cannot reach. An unknown code must still name its enum.
    const struct
    {
        DeviceErrorKind kind;
        int code;
        const char* name;
    } cases[] = {
        {DeviceErrorKind::Lockdown, -17, "LOCKDOWN_E_PASSWORD_PROTECTED"},
        {DeviceErrorKind::Lockdown, -8, "LOCKDOWN_E_MUX_ERROR"},
        {DeviceErrorKind::Lockdown, -256, "LOCKDOWN_E_UNKNOWN_ERROR"},
        {DeviceErrorKind::Lockdown, 0, "LOCKDOWN_E_SUCCESS"},
        // One number, three enums.
        {DeviceErrorKind::Device, -3, "IDEVICE_E_NO_DEVICE"},
        {DeviceErrorKind::Lockdown, -3, "LOCKDOWN_E_PLIST_ERROR"},
        {DeviceErrorKind::Mobilesync, -3, "MOBILESYNC_E_MUX_ERROR"},
        {DeviceErrorKind::Afc, 8, "AFC_E_OBJECT_NOT_FOUND"},
        {DeviceErrorKind::Afc, 33, "AFC_E_DIR_NOT_EMPTY"},
        {DeviceErrorKind::Mobilesync, -256, "MOBILESYNC_E_UNKNOWN_ERROR"},
        // Unknown: beyond the ends, in the enums' gaps, and AFC's widening constant.
        {DeviceErrorKind::Lockdown, -40, "unknown lockdownd_error_t"},
        {DeviceErrorKind::Lockdown, 1, "unknown lockdownd_error_t"},
        {DeviceErrorKind::Device, -5, "unknown idevice_error_t"},
        {DeviceErrorKind::Afc, 24, "unknown afc_error_t"},
        {DeviceErrorKind::Afc, -1, "unknown afc_error_t"},
        {DeviceErrorKind::Mobilesync, -11, "unknown mobilesync_error_t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_deviceErrorName(c.kind, c.code), c.name) << c.code;

    // The number stays in front of the name, so a code without a name, like -999, is not lost from
    // the message.
    EXPECT_EQ(g_deviceErrorCode(DeviceErrorKind::Lockdown, -17), "-17 (LOCKDOWN_E_PASSWORD_PROTECTED)");
    EXPECT_EQ(g_deviceErrorCode(DeviceErrorKind::Afc, 30), "30 (AFC_E_MUX_ERROR)");
    EXPECT_EQ(g_deviceErrorCode(DeviceErrorKind::Device, -999), "-999 (unknown idevice_error_t)");
}

TEST(DeviceErrors, EveryConstantOfTheInstalledHeadersIsNamed)
{
    // In each row kind and type must mean the same enum, since the entries parsed for type are
    // looked up under kind.
    const struct
    {
        DeviceErrorKind kind;
        const char* header;
        const char* type;
        int atLeast; // a parse that finds fewer has failed
    } enums[] = {
        {DeviceErrorKind::Device, "libimobiledevice.h", "idevice_error_t", 7},
        {DeviceErrorKind::Lockdown, "lockdown.h", "lockdownd_error_t", 41},
        {DeviceErrorKind::Afc, "afc.h", "afc_error_t", 28},
        {DeviceErrorKind::Mobilesync, "mobilesync.h", "mobilesync_error_t", 12},
    };
    for (const auto& e : enums) {
        const QList<QPair<QString, int>> entries = enumEntries(e.header, e.type);
        // Without this minimum an empty parse would pass, as the loop below would have nothing to
        // compare. It does not stop the test, so the names that were found are still checked.
        EXPECT_GE(entries.size(), e.atLeast) << e.type;
        // The headers supply both the code and the expected name, so a constant added by a newer
        // library fails here until the lookup knows it. AFC's signed-type constant is skipped
        // because the test above wants its -1 to be unknown.
        for (const auto& [name, code] : entries) {
            // Not an error: it only makes the compiler give the enum a signed type.
            if (name == "AFC_E_FORCE_SIGNED_TYPE")
                continue;
            EXPECT_EQ(g_deviceErrorName(e.kind, code), name) << e.type;
        }
    }
}

TEST(DeviceErrors, TheLogLineNamesTheCallAndTheError)
{
    // Has to exist before the call it records. Comparing the whole list also shows that the call
    // gives exactly one warning.
    WarningLog log;
    g_logDeviceError("mobiledevice_pair::pair", "lockdownd_client_new", DeviceErrorKind::Lockdown, -17);
    EXPECT_EQ(log.warnings(),
        QStringList{"mobiledevice_pair::pair: lockdownd_client_new failed, error code -17 (LOCKDOWN_E_PASSWORD_PROTECTED)"});
}
