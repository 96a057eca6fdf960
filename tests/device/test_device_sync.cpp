// The mobilesync wrappers against the fake phone, which runs no mobilesync service: the start
// fails with the library's code in the text, never-started clients call nothing, and the
// tethered-sync switch is a lockdown write.
#include "FakePhone.h"
#include "WarningLog.h"

#include "mobiledevice_sync.h"

#include <gtest/gtest.h>

namespace {
// Starting a sync first opens the device and then starts the service. A failure in either step is
// thrown as a std::runtime_error whose text names the step and the code, and the client's pointer
// stays null. Given such an unstarted client, the receiving and sending calls return without
// effect. The tethered-sync switch needs no client.
const QString kUdid = FakePhone::kUdid;

// Turns the exception into text that can be compared; an unexpected success becomes "(no error)"
// and fails the comparison. The client belongs to the caller, who can inspect its pointer after
// the failure.
QString startError(const QString& udid, mobiledevice_sync_client& client)
{
    try {
        mobiledevice_sync_start_throw(
            udid, _mobiledevice_sync_ctx("com.apple.Contacts", "device-anchor", "computer-anchor"), client);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return "(no error)";
}
}

TEST(DeviceSync, StartFailuresNameTheStepAndTheCode)
{
    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}})});
    ASSERT_TRUE(fake.isRunning());

    mobiledevice_sync_client unknown;
    WarningLog log;
    EXPECT_EQ(startError("UNKNOWN-0001", unknown), "mobiledevice_sync_start_throw: open device failed. return -3.");
    EXPECT_EQ(unknown.client, nullptr);
    // The thrown text keeps the bare code; the log names it.
    EXPECT_TRUE(log.warnings().contains(
        "mobiledevice_sync: idevice_new_with_options failed, error code -3 (IDEVICE_E_NO_DEVICE)"))
        << log.warnings().join(" | ").toStdString();

    mobiledevice_sync_client refused;
    const QString error = startError(kUdid, refused);
    // The text is compared up to the minus sign only, so any negative code passes.
    EXPECT_TRUE(error.startsWith("mobiledevice_sync_start_throw: start service failed. return -"))
        << error.toStdString();
    EXPECT_EQ(refused.client, nullptr);
    const QList<QJsonObject> starts = fake.lockdownRequests("StartService", kUdid);
    // Exactly one request also means that a failed start is not tried again. The size must be
    // asserted before starts[0] is used.
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].value("Service"), "com.apple.mobilesync");
    fake.everyLockdownRequestLabelled();
}

TEST(DeviceSync, ANeverStartedClientCallsNothing)
{
    mobiledevice_sync_client client;
    EXPECT_NO_THROW(mobiledevice_sync_start_recv_all_records_throw(client));
    EXPECT_NO_THROW(mobiledevice_sync_start_send_to_device_throw(client));
    // Holds a value beforehand so that a write to the output parameter would show. The false
    // result ends a loop over records at once.
    PlistCFType entities = PlistCFType::createCFString("untouched");
    PlistCFType actions;
    EXPECT_FALSE(mobiledevice_sync_record_next_throw(client, entities, &actions));
    EXPECT_EQ(entities.CFStringQString(), "untouched");
    EXPECT_EQ(
        mobiledevice_sync_send_throw(client, PlistCFType::createCFDictionary(), true, PlistCFType()).ref(), nullptr);
    EXPECT_NO_THROW(mobiledevice_sync_send_finish_throw(client));
}

TEST(DeviceSync, TetheredSyncSwitchWritesTheLockdownValue)
{
    FakePhone fake({FakePhone::phone(kUdid, {{"paired", true}})});
    ASSERT_TRUE(fake.isRunning());
    // An unknown phone gives false here and not an exception, so callers have to look at the
    // result.
    EXPECT_FALSE(mobiledevice_sync_set_tethered_throw("UNKNOWN-0001", "com.apple.Contacts", true));
    EXPECT_TRUE(mobiledevice_sync_set_tethered_throw(kUdid, "com.apple.Contacts", true));
    EXPECT_TRUE(mobiledevice_sync_set_tethered_throw(kUdid, "com.apple.Calendars", false));
    const QList<QJsonObject> writes = fake.lockdownRequests("SetValue", kUdid);
    // Only the two calls for the known phone left a write, in the order they were made.
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].value("Domain"), "com.apple.mobile.tethered_sync");
    EXPECT_EQ(writes[0].value("Key"), "com.apple.Contacts");
    // The argument is stored unchanged under DisableTethered: true is the value that disables,
    // although the function's name may suggest the opposite.
    EXPECT_EQ(writes[0].value("Value").toObject(), QJsonObject({{"DisableTethered", true}}));
    EXPECT_EQ(writes[1].value("Key"), "com.apple.Calendars");
    EXPECT_EQ(writes[1].value("Value").toObject(), QJsonObject({{"DisableTethered", false}}));
    fake.everyLockdownRequestLabelled();
}
