// Pairing against the fake phone with the real libimobiledevice: what pair() answers, the text
// the user is shown, and what the phone receives. Every pairing request makes the library
// generate fresh RSA keys, so each attempt takes a second or two.
#include "FakePhone.h"
#include "WarningLog.h"

#include "mobiledevice_pair.h"

#include <gtest/gtest.h>

namespace {
const QString kAdvice = "Please launch iTunes (Finder if MacOS 10.15 or above) first and then re-connect your iPhone. "
                        "Once your iPhone is visible in iTunes (Finder if MacOS 10.15 or above), please restart "
                        "Larkspindle software.<br/><br/>Error detail: ";

QJsonArray answers(std::initializer_list<const char*> list)
{
    QJsonArray array;
    for (const char* answer : list)
        array.append(answer);
    return array;
}

int pairRecordsSaved(const FakePhone& fake, const QString& udid)
{
    int count = 0;
    for (const QJsonObject& message : fake.received("usbmux")) {
        if (message.value("MessageType") == "SavePairRecord" && message.value("PairRecordID") == udid)
            ++count;
    }
    return count;
}
}

TEST(DevicePairing, OutcomesByWhatThePhoneAnswers)
{
    const struct
    {
        const char* name;
        const char* udid;
        QJsonObject phone; // extra fields of the fake phone; empty: usbmuxd does not know it
        bool paired;
        const char* detail;
        int pairRequests; // what the phone received in this one attempt
        int recordsSaved;
    } cases[] = {
        {"already paired", "PAIRED-0001", {{"paired", true}}, true, "", 0, 0},
        {"accepted", "ACCEPT-0001", {{"pair_answers", answers({"accept"})}}, true, "", 1, 1},
        // The handshake asks once, the explicit pairing asks again: both still pending.
        {"pending", "PENDING-0001", {{"pair_answers", answers({"pending"})}}, false, "", 2, 0},
        {"denied", "DENY-0001", {{"pair_answers", answers({"deny"})}}, false, "", 2, 0},
        // The user taps "Trust" while the handshake's request is pending: the second one succeeds.
        {"accepted on the second request", "LATE-0001", {{"pair_answers", answers({"pending", "accept"})}}, true, "", 2,
            1},
        {"unknown udid", "UNKNOWN-0001", {}, false, "No device found.", 0, 0},
        {"lockdown refuses connections", "REFUSING-0001", {{"lockdown_refused", true}}, false,
            "Could not connect to lockdownd, error code -8\n", 0, 0},
    };
    QJsonArray phones;
    for (const auto& c : cases) {
        if (!c.phone.isEmpty())
            phones.append(FakePhone::phone(c.udid, c.phone));
    }
    FakePhone fake(phones);
    ASSERT_TRUE(fake.isRunning());

    for (const auto& c : cases) {
        mobiledevice_pair pairing(c.udid);
        EXPECT_EQ(pairing.pair(), c.paired) << c.name;
        EXPECT_EQ(pairing.errorString, c.paired ? QString() : kAdvice + c.detail) << c.name;
        EXPECT_EQ(fake.lockdownRequests("Pair", c.udid).size(), c.pairRequests) << c.name;
        EXPECT_EQ(pairRecordsSaved(fake, c.udid), c.recordsSaved) << c.name;
    }
    fake.everyLockdownRequestLabelled();
}

TEST(DevicePairing, RepeatedFailuresKeepOneTextAndTrustEndsThem)
{
    const QString udid = FakePhone::kUdid;
    FakePhone fake(
        {FakePhone::phone(udid, {{"pair_answers", answers({"pending", "pending", "deny", "deny", "accept"})}})});
    ASSERT_TRUE(fake.isRunning());

    // One object for the whole series, as the main window keeps it while the user retries.
    mobiledevice_pair pairing(udid);
    ASSERT_FALSE(pairing.pair());
    const QString first = pairing.errorString;
    EXPECT_EQ(first, kAdvice);
    ASSERT_FALSE(pairing.pair());
    EXPECT_EQ(pairing.errorString, first);
    EXPECT_TRUE(pairing.pair());
    EXPECT_EQ(fake.lockdownRequests("Pair", udid).size(), 5);

    // Trusted from now on: a new attempt needs no pairing request and starts a session.
    const int sessionsBefore = fake.lockdownRequests("StartSession", udid).size();
    mobiledevice_pair again(udid);
    EXPECT_TRUE(again.pair());
    EXPECT_EQ(fake.lockdownRequests("Pair", udid).size(), 5);
    EXPECT_EQ(fake.lockdownRequests("StartSession", udid).size(), sessionsBefore + 1);
    fake.everyLockdownRequestLabelled();
}

TEST(DevicePairing, TheLogNamesTheLibrarysErrors)
{
    FakePhone fake({FakePhone::phone("REFUSING-0001", {{"lockdown_refused", true}}),
        FakePhone::phone("DENY-0001", {{"pair_answers", answers({"deny"})}})});
    ASSERT_TRUE(fake.isRunning());
    const struct
    {
        const char* udid;
        const char* warning;
    } cases[] = {
        {"UNKNOWN-0001", "mobiledevice_pair::pair: idevice_new_with_options failed, error code -3 (IDEVICE_E_NO_DEVICE)"},
        {"REFUSING-0001", "mobiledevice_pair::pair: lockdownd_client_new failed, error code -8 (LOCKDOWN_E_MUX_ERROR)"},
        {"DENY-0001", "mobiledevice_pair::pair: lockdownd_pair failed, error code -18 (LOCKDOWN_E_USER_DENIED_PAIRING)"},
    };
    for (const auto& c : cases) {
        WarningLog log;
        mobiledevice_pair pairing(c.udid);
        EXPECT_FALSE(pairing.pair()) << c.udid;
        EXPECT_TRUE(log.warnings().contains(c.warning)) << c.udid << ": " << log.warnings().join(" | ").toStdString();
    }
}
