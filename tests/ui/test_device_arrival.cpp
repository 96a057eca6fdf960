// Phones arriving at and leaving the real main window: the real libimobiledevice against the
// fake phone, which serves generated computer backups (make_device_backups.py) as its device
// backup; the real jobs and readers. Boxes are answered by the recorder, dialogs by the driver.
#include "WindowFixture.h"

#include "DeviceCountry.h"
#include "FakePhone.h"
#include "MsgDbFixture.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MyTreeView.h"
#include "SmsBrowser.h"
#include "_IOSDeviceItemNode.h"
#include "data_path_util.h"
#include "iosbackup_temp.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {
using namespace windowtest;
using namespace std::chrono_literals;

const QString kUdid = QString::fromLatin1(FakePhone::kUdid);
const QString kSecondUdid = QStringLiteral("00008030-001A2B3C4D5E6F71");

// Tests compare with endsWith(), because the box puts a product header before this text. The
// wording and markup must match the window's text exactly.
const QString kTrustText = QStringLiteral(
    "You need to allow this computer to access data on your iPhone. Please choose <b>\"Trust\"</b> option on your "
    "iPhone screen and then click the \"Retry\" button below. <br/><br/><img src=\":res/trust_iphone.png\"/>");
const QString kHintText = QStringLiteral(
    "<b>Failed to Detect Your Phone.</b><br/><br/>For iPhone, please follow these steps:<br/>1. Use your passcode to "
    "unlock iPhone.<br/>2. Connect your iPhone with another USB port.<br/>3. Exit Larkspindle and then launch iTunes "
    "(Finder  if MacOS 10.15 or above) to install USB driver.");

// The generated backups, made once for the whole run.
struct Backups {
    // Paths of the generated backup folders, one for each case, and the password of the encrypted
    // one.
    QString plain, encrypted, noSms, brokenChats, password;
    // Both counts come from the generator, so the expected numbers follow its data and are not
    // repeated in the tests.
    int messages = 0;
    int chats = 0;
};

const Backups& backups()
{
    // Both statics are set up at the first call. The directory is declared first and so outlives
    // the paths into it; its files are removed when the process ends.
    static QTemporaryDir dir;
    static Backups made = [] {
        QProcess process;
        process.start(QStringLiteral("python3"),
            {QStringLiteral(LARK_MAKE_DEVICE_BACKUPS), QStringLiteral(LARK_PROBE), dir.filePath(QStringLiteral("b"))});
        // The result is not looked at here: a script that fails or runs out of time prints no
        // complete JSON, and the check below reports it with the script's error output.
        process.waitForFinished(60000);
        const QJsonObject o = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        // An ASSERT cannot be used in a lambda that returns a value. After a failure the paths
        // stay empty, and SetUp() stops each test on that.
        EXPECT_FALSE(o.isEmpty()) << process.readAllStandardError().toStdString();
        Backups b;
        b.plain = o.value("plain").toString();
        b.encrypted = o.value("encrypted").toString();
        b.noSms = o.value("no_sms").toString();
        b.brokenChats = o.value("broken_chats").toString();
        b.password = o.value("password").toString();
        b.messages = o.value("messages").toInt();
        b.chats = o.value("chats").toInt();
        return b;
    }();
    return made;
}

QJsonObject backupOf(const QString& folder, const QJsonObject& extra = {})
{
    // The extra keys go in first, so "scenario" and "folder" win over entries of the same name.
    // Tests pass "hold" or "vanish_after" this way.
    QJsonObject mb2 = extra;
    mb2.insert("scenario", "backup");
    mb2.insert("folder", folder);
    return mb2;
}

// One phone: trusted from the start unless the entry says otherwise.
QJsonObject phoneEntry(const QString& udid, const QJsonObject& mb2, const QJsonObject& extra = {})
{
    QJsonObject entry = extra;
    // Here the caller's value wins: "paired" is filled in just when the entry lacks it, so a test
    // can start with an untrusted phone.
    if (!entry.contains("paired"))
        entry.insert("paired", true);
    entry.insert("mb2", mb2);
    return FakePhone::phone(udid, entry);
}

bool isErrorBox(const ShownBox& box)
{
    // Warnings count too, and the Trust box is one, so errorShown() is also true after a phone
    // merely asked for trust.
    return box.icon == QMessageBox::Critical || box.icon == QMessageBox::Warning;
}

// A test fills trustAnswers and modalAnswers, then calls start() and waits with waitFor(). It then
// compares two sides: what the window shows in its tree, list and boxes, and what the fake phone
// recorded of the traffic.
class DeviceArrivalTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(backups().plain.isEmpty());
        // Removes backups left by an earlier test for the same udid, so a folder found afterwards
        // was made by this one.
        QDir(iosbackup_temp_dir(QStringLiteral("sys"))).removeRecursively();
    }
    void TearDown() override
    {
        // The base fixture is torn down while the fake still answers; the fake is stopped after
        // that.
        WindowTest::TearDown();
        if (fake)
            fake->stop();
        // The delay is static and outlives the test, so the hint tests' short values have to be
        // undone here.
        MainWindow::noPhoneHintDelay = 10000ms;
    }

    // The fake first: under USBMUXD_SOCKET_ADDRESS the library's watcher never reconnects. Then
    // the window, as build() makes it, with the driver's answers in place before the window's
    // first event loop, where the road of an attached phone starts.
    void start(const QJsonArray& phones)
    {
        fake = std::make_unique<FakePhone>(phones);
        // A failed ASSERT leaves just this function, not the calling test, which then fails at its
        // own wait.
        ASSERT_TRUE(fake->isRunning());
        build([this](ModalDriver& answers) {
            // The progress form is registered without an answer first. The test's own answers
            // follow in their order, and one of them may name the same form again.
            answers.expect("ProgressForm");
            for (const auto& [name, answer] : modalAnswers)
                answers.expect(name, answer);
        });
    }
    // Answers for the driver, set before start().
    std::vector<std::pair<QString, ModalDriver::Answer>> modalAnswers;

    // Runs the event loop until the condition holds; false after the time limit.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
    {
        // The condition is tested before the first round of events, so a state already reached
        // returns at once. With a condition that is constantly false this is a pause that keeps
        // the event loop running; tests use it to give an unwanted box or node time to appear.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            // The limit is checked between rounds. A dialog's nested loop started by
            // processEvents() can therefore last longer than the limit.
            if (timer.hasExpired(limit.count()))
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QList<const _IOSDeviceItemNode*> phoneNodes() const
    {
        QList<const _IOSDeviceItemNode*> nodes;
        for (const AbsTreeItemModel::_ItemNode* child : mainModel->rootDevices->children) {
            // The cast relies on each child of the devices root being of this type, virtual
            // devices included; those are then left out by their flag.
            const auto* node = static_cast<const _IOSDeviceItemNode*>(child);
            if (!node->isVirtual)
                nodes.append(node);
        }
        return nodes;
    }

    const _IOSDeviceItemNode* phoneNode(const QString& udid) const
    {
        for (const _IOSDeviceItemNode* node : phoneNodes()) {
            if (node->device->udid == udid)
                return node;
        }
        // Null means that the phone has no node. Callers look the node up again after events have
        // run, since a removal would leave an old pointer dangling.
        return nullptr;
    }

    // The fake's records of one layer with their udids, oldest first.
    QList<QJsonObject> records(const QString& layer) const
    {
        QList<QJsonObject> found;
        QFile file(fake->folder() + "/received.jsonl");
        // The file is read afresh at each call, and a missing one counts as no records yet.
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The empty piece after the last line feed parses to an empty object, has no layer and
            // is skipped.
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("layer").toString() == layer)
                found.append(record);
        }
        return found;
    }

    // Asks the fake which services were requested, so a refused phone can be shown to have had no
    // backup started, whatever the window displays.
    bool backupServiceStarted(const QString& udid) const
    {
        for (const QJsonObject& request : fake->lockdownRequests("StartService", udid)) {
            if (request.value("Service").toString() == QLatin1String("com.apple.mobilebackup2"))
                return true;
        }
        return false;
    }

    bool backupEnded(const QString& udid) const
    {
        for (const QJsonObject& msg : fake->received("mobilebackup2", udid)) {
            const QString kind = msg.value("kind").toString();
            // Either sign is enough: the connection was closed, or the client sent its disconnect
            // message.
            if (kind == QLatin1String("closed"))
                return true;
            if (kind == QLatin1String("message") && msg.value("msg").toArray().first().toString() == "DLMessageDisconnect")
                return true;
        }
        return false;
    }

    // Marks are notes the fake writes about its own state. "holding" is the one the helpers below
    // wait for before they act.
    bool marked(const QString& udid, const QString& name) const
    {
        for (const QJsonObject& msg : fake->received("mobilebackup2", udid)) {
            if (msg.value("kind").toString() == QLatin1String("mark") && msg.value("name").toString() == name)
                return true;
        }
        return false;
    }

    // The road of the phone is over: its node lists its messages, or an error box came, or the
    // condition given holds with no modal open.
    bool arrived(const QString& udid = kUdid) const
    {
        const _IOSDeviceItemNode* node = phoneNode(udid);
        // The node must exist, be the current tree item and have rows in the list. A phone that
        // fails never meets this, so callers also wait for errorShown() to avoid running into the
        // time limit.
        return node && nodeOf(tree->currentIndex()) == node && smsModel->rowCount() > 0;
    }
    static const AbsTreeItemModel::_ItemNode* nodeOf(const QModelIndex& index)
    {
        // The model keeps its item node in the index's internal pointer; no current item gives
        // null.
        return index.isValid() ? static_cast<const AbsTreeItemModel::_ItemNode*>(index.internalPointer()) : nullptr;
    }
    bool errorShown() const
    {
        for (const ShownBox& box : answered.shown) {
            if (isErrorBox(box))
                return true;
        }
        return false;
    }
    QList<ShownBox> errorBoxes() const
    {
        QList<ShownBox> found;
        for (const ShownBox& box : answered.shown) {
            if (isErrorBox(box))
                found.append(box);
        }
        return found;
    }
    bool quietlyOver(const std::function<bool()>& condition) const
    {
        // The condition alone may hold while a form is still closing, so an open modal widget
        // counts as not over.
        return condition() && !QApplication::activeModalWidget();
    }

    // Cancels the device backup once the fake holds it, then lets the phone go on so that the
    // client sees the cancel at its next message.
    void cancelWhenHeld(const QString& udid)
    {
        // Has to be called before start(), which reads modalAnswers.
        modalAnswers.push_back({"ProgressForm", [this, udid](QWidget& form) {
            // The timer is a child of the form and the form is the connection's context, so
            // neither can fire after the form is gone.
            auto* poll = new QTimer(&form);
            QObject::connect(poll, &QTimer::timeout, &form, [this, udid, &form, poll] {
                if (!marked(udid, QStringLiteral("holding")) || cancelled)
                    return;
                // Set before the button is pressed, because the press may run further events and
                // must not happen twice.
                cancelled = true;
                poll->stop();
                // Cancel comes before the release. The other way round the backup could run to its
                // end before the cancel is noticed.
                ModalDriver::press(form, QStringLiteral("btnCancel"));
                fake->control({{"cmd", "release"}, {"udid", udid}});
            });
            poll->start(50);
        }});
    }

    // Runs the action once the fake holds the phone's backup. A timer, because the road runs in
    // the nested loops of its forms, not in the test's own.
    void whenHeld(const QString& udid, std::function<void()> action)
    {
        heldPoll.setInterval(50);
        QObject::connect(&heldPoll, &QTimer::timeout, [this, udid, action] {
            // The timer is started before start() has made the fake, so the pointer can still be
            // null.
            if (!fake || !marked(udid, QStringLiteral("holding")))
                return;
            // Stopped first, so the action runs once even if it spins the event loop. There is one
            // timer, so a test can wait for one held phone.
            heldPoll.stop();
            action();
        });
        heldPoll.start();
    }
    QTimer heldPoll;

    // Boxes: the Trust box gets the answers in turn (then Abort), a question Yes, others OK.
    QList<int> trustAnswers;
    // The lambda reads trustAnswers, which is declared above it and therefore destroyed later.
    MessageBoxRecorder answered{[this](const ShownBox& box) {
        // When the prepared answers are used up the box is aborted, so a phone that keeps refusing
        // cannot make the test loop.
        if (box.text.endsWith(kTrustText))
            return trustAnswers.isEmpty() ? int(QMessageBox::Abort) : trustAnswers.takeFirst();
        if (box.icon == QMessageBox::Question)
            return int(QMessageBox::Yes);
        return int(QMessageBox::Ok);
    }};
    // Lets the test tell a backup ended by the button from one that ended by itself.
    bool cancelled = false;
    std::unique_ptr<FakePhone> fake;
};

TEST_F(DeviceArrivalTest, APairedPhoneGetsItsNodeWithItsChatsAndMessagesShown)
{
    start({phoneEntry(kUdid, backupOf(backups().plain))});
    // Waiting for an error as well makes a broken run fail quickly and show the box's text, not
    // just a timeout.
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    ASSERT_TRUE(answered.shown.isEmpty()) << answered.shown.first().text.toStdString();
    const _IOSDeviceItemNode* node = phoneNode(kUdid);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, QStringLiteral("Fake iPhone"));
    EXPECT_FALSE(node->isVirtual);
    EXPECT_EQ(node->children.size(), backups().chats);
    // The phone's own node is current here, not one of its chats, so the list holds the messages
    // of all its chats together.
    EXPECT_EQ(smsModel->rowCount(), backups().messages);
    EXPECT_EQ(countText(), QStringLiteral("SMS: %1").arg(backups().messages));
    EXPECT_EQ(node->device->udid, kUdid);
    EXPECT_EQ(node->device->productVersion, QStringLiteral("14.2"));
    EXPECT_EQ(node->device->productType, QStringLiteral("iPhone12,1"));
    EXPECT_EQ(node->device->countryCode, QStringLiteral("us"));
    EXPECT_TRUE(node->device->backupPassword.isEmpty());
    // The message database must have been extracted into the device's cache folder under its path
    // on the phone.
    EXPECT_TRUE(QFile::exists(node->device->cacheDir().filePath("file-relay/var/mobile/Library/SMS/sms.db")));
    EXPECT_TRUE(fake->everyLockdownRequestLabelled());
}

TEST_F(DeviceArrivalTest, AnUntrustedPhoneAsksForTrustUntilTheUserAllowsIt)
{
    // One failed pair() asks the phone twice.
    trustAnswers = {QMessageBox::Retry};
    // The first attempt uses up both "pending" answers and brings the box. Retry makes the second
    // attempt, which meets "accept", so one box is expected in all.
    start({phoneEntry(kUdid, backupOf(backups().plain),
        {{"paired", false}, {"pair_answers", QJsonArray{"pending", "pending", "accept"}}})});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    ASSERT_EQ(answered.shown.size(), 1);
    EXPECT_EQ(answered.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answered.shown[0].text.endsWith(kTrustText)) << answered.shown[0].text.toStdString();
    EXPECT_TRUE(answered.shown[0].text.startsWith("<nobr><b>")) << "with the product header";
    // The buttons are compared as one bit mask, so an additional button would fail the test too.
    EXPECT_EQ(answered.shown[0].buttons, int(QMessageBox::Abort | QMessageBox::Retry));
    EXPECT_TRUE(phoneNode(kUdid));
}

TEST_F(DeviceArrivalTest, AbortingTheTrustBoxEndsWithAnErrorAndNoBackup)
{
    // No trustAnswers are set, so the recorder aborts the first Trust box.
    start({phoneEntry(kUdid, backupOf(backups().plain), {{"paired", false}, {"pair_answers", QJsonArray{"deny"}}})});
    ASSERT_TRUE(waitFor([&] { return answered.shown.size() >= 2; }));
    // The pause would let a third box turn up before the count is taken.
    waitFor([] { return false; }, 300ms);
    ASSERT_EQ(answered.shown.size(), 2);
    EXPECT_TRUE(answered.shown[0].text.endsWith(kTrustText));
    EXPECT_EQ(answered.shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(phoneNodes().isEmpty());
    // Without trust the road has to stop before the backup service is requested.
    EXPECT_FALSE(backupServiceStarted(kUdid));
}

TEST_F(DeviceArrivalTest, APhoneWithICloudBackupOnIsRefusedBeforeAnyBackup)
{
    // "values" sets what the fake's lockdown service reports for a domain; here the phone says
    // that its cloud backup is on.
    start({phoneEntry(kUdid, backupOf(backups().plain),
        {{"values", QJsonObject{{"com.apple.mobile.backup", QJsonObject{{"CloudBackupEnabled", true}}}}}})});
    ASSERT_TRUE(waitFor([&] { return errorShown() || arrived(); }));
    ASSERT_EQ(answered.shown.size(), 1);
    EXPECT_EQ(answered.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answered.shown[0].text.contains("Please turn off iCloud backup on your iPhone"));
    EXPECT_TRUE(answered.shown[0].text.contains(":res/close_icloudbk.jpg"));
    EXPECT_TRUE(phoneNodes().isEmpty());
    // The setting is read before the backup, so the refusal must leave no request for the backup
    // service.
    EXPECT_FALSE(backupServiceStarted(kUdid));
}

TEST_F(DeviceArrivalTest, ABackupThePhoneBreaksOffLeavesNoNodeAndNoDeviceFolder)
{
    // The fake drops the phone in the middle of the transfer, so part of a backup exists when the
    // error comes.
    start({phoneEntry(kUdid, backupOf(backups().plain, {{"vanish_after", 2}}))});
    ASSERT_TRUE(waitFor([&] { return errorShown() || arrived(); }));
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(errorBoxes().size(), 1);
    // value(0) gives a default box for an empty list, so a missing error fails the check and does
    // not crash the run.
    EXPECT_EQ(errorBoxes().value(0).icon, QMessageBox::Critical);
    EXPECT_TRUE(phoneNodes().isEmpty());
    // The partial backup has to be deleted, or its folder would stay behind under the phone's
    // udid.
    EXPECT_FALSE(QDir(iosbackup_temp_dir(QStringLiteral("sys")).filePath(kUdid)).exists());
}

TEST_F(DeviceArrivalTest, CancellingTheHeldBackupShowsNoErrorAndAddsNoNode)
{
    cancelWhenHeld(kUdid);
    start({phoneEntry(kUdid, backupOf(backups().plain, {{"hold", true}}))});
    // Three things must hold together: the button was pressed, the fake saw the backup end, and no
    // form is open.
    ASSERT_TRUE(waitFor([&] { return quietlyOver([&] { return cancelled && backupEnded(kUdid); }); }, 60s));
    waitFor([] { return false; }, 300ms);
    // The Yes/No question of a cancel would be recorded too, so just error boxes are counted here.
    EXPECT_TRUE(errorBoxes().isEmpty()) << errorBoxes().value(0).text.toStdString();
    EXPECT_TRUE(phoneNodes().isEmpty());
}

TEST_F(DeviceArrivalTest, AnEncryptedBackupAsksItsPasswordAndTheDeviceKeepsIt)
{
    modalAnswers.push_back({"PasscodeDlg", [](QWidget& dialog) {
        // The password is typed into the real dialog, so the road checks it as it would a user's
        // entry.
        dialog.findChild<QLineEdit*>("txtPasscode")->setText(backups().password);
        ModalDriver::press(dialog, "btnOK");
    }});
    start({phoneEntry(kUdid, backupOf(backups().encrypted))});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }, 60s));
    EXPECT_TRUE(answered.shown.isEmpty());
    ASSERT_TRUE(phoneNode(kUdid));
    // The device keeps the password, while the unencrypted phone in the first test has an empty
    // one.
    EXPECT_EQ(phoneNode(kUdid)->device->backupPassword, backups().password);
    EXPECT_EQ(smsModel->rowCount(), backups().messages);
    // Proves that the dialog was really shown; the list alone would also fill if the backup had
    // been readable without it.
    EXPECT_TRUE(driver->seen().contains("PasscodeDlg"));
}

TEST_F(DeviceArrivalTest, CancellingThePasswordEndsQuietly)
{
    bool asked = false;
    modalAnswers.push_back({"PasscodeDlg", [&](QWidget& dialog) {
        asked = true;
        ModalDriver::press(dialog, "btnCancel");
    }});
    start({phoneEntry(kUdid, backupOf(backups().encrypted))});
    // No box and no node will appear in this case, so the end is recognised by the dialog having
    // been asked and closed again.
    ASSERT_TRUE(waitFor([&] { return quietlyOver([&] { return asked; }); }, 60s));
    waitFor([] { return false; }, 300ms);
    EXPECT_TRUE(answered.shown.isEmpty());
    EXPECT_TRUE(phoneNodes().isEmpty());
}

TEST_F(DeviceArrivalTest, ABackupWithoutMessagesEndsWithTheCacheError)
{
    start({phoneEntry(kUdid, backupOf(backups().noSms))});
    // The backup itself succeeds; the error comes afterwards, when no message database is found in
    // it.
    ASSERT_TRUE(waitFor([&] { return errorShown() || arrived(); }));
    ASSERT_EQ(errorBoxes().size(), 1);
    EXPECT_TRUE(plainText(errorBoxes()[0].text).contains("Found no message database file in this iTunes backup."))
        << errorBoxes()[0].text.toStdString();
    EXPECT_TRUE(phoneNodes().isEmpty());
}

TEST_F(DeviceArrivalTest, UnreadableChatsLeaveTheNodeWithoutChatsAndNotCurrent)
{
    start({phoneEntry(kUdid, backupOf(backups().brokenChats))});
    // The node appears but does not become current, so arrived() stays false and the wait ends
    // through the error box.
    ASSERT_TRUE(waitFor([&] { return errorShown() || arrived(); }));
    waitFor([] { return false; }, 300ms);
    ASSERT_EQ(errorBoxes().size(), 1);
    EXPECT_TRUE(errorBoxes()[0].text.contains(", line:506")) << errorBoxes()[0].text.toStdString();
    const _IOSDeviceItemNode* node = phoneNode(kUdid);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->children.isEmpty());
    // The node stays in the tree without being selected, so the list is not switched to a phone
    // whose chats could not be read.
    EXPECT_NE(nodeOf(tree->currentIndex()), node);
}

TEST(DeviceCountry, IsTheCountryPartOfTheLocaleInLowerCase)
{
    // The part after the underscore is used, so "fr_CA" gives "ca". A bare "en" counts as "us",
    // while an empty locale and "C" give no country.
    const struct {
        const char* locale;
        const char* country;
    } cases[] = {{"de_DE", "de"}, {"en", "us"}, {"", ""}, {"C", ""}, {"fr_CA", "ca"}};
    for (const auto& c : cases)
        EXPECT_EQ(g_countryCodeOfLocale(QString::fromLatin1(c.locale)), QString::fromLatin1(c.country)) << c.locale;
}

TEST_F(DeviceArrivalTest, TheCountryComesFromThePhonesLocale)
{
    // The same rule seen through a whole arrival; dropping the domain must give an empty code and
    // no error.
    const struct {
        QJsonValue international; // the lockdown domain "com.apple.international"; null drops it
        const char* country;
    } cases[] = {{QJsonObject{{"Locale", "de_DE"}}, "de"}, {QJsonObject{{"Locale", "en"}}, "us"}, {QJsonValue::Null, ""}};
    for (const auto& c : cases) {
        // Each round needs a new window and a new fake. The window goes first, while its phone
        // service still exists, and the fake after it.
        testers.clear();
        window.reset();
        fake.reset();
        // The rounds use the same udid, so the backup of the round before has to go.
        QDir(iosbackup_temp_dir(QStringLiteral("sys"))).removeRecursively();
        start({phoneEntry(kUdid, backupOf(backups().plain),
            {{"values", QJsonObject{{"com.apple.international", c.international}}}})});
        ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
        ASSERT_TRUE(phoneNode(kUdid));
        EXPECT_EQ(phoneNode(kUdid)->device->countryCode, QString::fromLatin1(c.country)) << c.country;
    }
    EXPECT_TRUE(answered.shown.isEmpty());
}

// The pictures that the Trust and backup-settings boxes name: present, and more than one colour.
TEST(DeviceBoxPictures, AreThereAndDrawn)
{
    for (const char* name : {":res/trust_iphone.png", ":res/close_icloudbk.jpg", ":res/close_itunesbkenc.jpg"}) {
        const QImage picture(QString::fromLatin1(name));
        // A missing resource gives a null image; the ASSERT ends the loop, since the pixel checks
        // need a real one.
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_GE(picture.width(), 200) << name;
        QSet<QRgb> colours;
        // Every fourth pixel in both directions is enough: a picture of 200 by 200 gives 50 * 50 =
        // 2500 samples.
        for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4)
                colours.insert(picture.pixel(x, y));
        }
        // More than ten colours rules out a blank or single-colour placeholder.
        EXPECT_GT(colours.size(), 10) << name;
    }
}

TEST_F(DeviceArrivalTest, AnUnusableUdidDoesNothing)
{
    start({});
    // The cache folder is listed before the call, so entries left by earlier tests do not matter.
    const QStringList cacheBefore = QDir(g_dataSaveDir().filePath("ios_cache")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // Called directly, because this udid is meant to be refused by the window itself. Used as a
    // folder name it would lead out of the backup folder.
    window->iosDeviceConnected(QStringLiteral("../x"));
    waitFor([] { return false; }, 200ms);
    EXPECT_TRUE(answered.shown.isEmpty());
    EXPECT_TRUE(phoneNodes().isEmpty());
    EXPECT_EQ(QDir(g_dataSaveDir().filePath("ios_cache")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), cacheBefore);
    EXPECT_FALSE(QDir(iosbackup_temp_dir(QStringLiteral("sys"))).exists(QStringLiteral("../x")));
    // The check has to come before any contact: the fake has received no lockdown request.
    EXPECT_TRUE(fake->received("lockdown").isEmpty());
}

TEST_F(DeviceArrivalTest, ADetachedPhoneTakesItsNodeAndWhatItShowedAlong)
{
    start({phoneEntry(kUdid, backupOf(backups().plain))});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    const _IOSDeviceItemNode* node = phoneNode(kUdid);
    ASSERT_TRUE(node && !node->children.isEmpty());
    // Selects a chat below the phone, so the removal also takes away the current item and the
    // shown conversation.
    select(mainModel->indexOfItemNode(node->children.first()));
    ASSERT_GT(smsModel->rowCount(), 0);

    window->iosDeviceDisconnected(QStringLiteral("00008030-0000000000000000"));
    EXPECT_TRUE(phoneNode(kUdid)) << "an unknown udid changes nothing";
    EXPECT_GT(smsModel->rowCount(), 0);

    ASSERT_TRUE(fake->control({{"cmd", "detach"}, {"udid", kUdid}}).value("ok").toBool());
    // The detach travels through the fake's device events to the window, unlike the direct call
    // with the unknown udid above.
    ASSERT_TRUE(waitFor([&] { return !phoneNode(kUdid); }, 10s));
    settle();
    EXPECT_EQ(smsModel->rowCount(), 0);
    // The conversation view has to be emptied along with the list, or it would keep text of
    // messages that are gone.
    EXPECT_EQ(window->findChild<SmsBrowser*>("txtSMS")->toPlainText().trimmed(), QString());
    EXPECT_EQ(countText(), QStringLiteral("SMS: 0"));
}

TEST_F(DeviceArrivalTest, DisconnectDeviceRemovesAPhoneAndAVirtualDevice)
{
    // Added before start(), so that the window finds the device when it is built.
    DataFolder::addVirtualDevice(QStringLiteral("Demo"));
    start({phoneEntry(kUdid, backupOf(backups().plain))});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    ASSERT_EQ(childNames(devicesRoot()).size(), 2);
    for (const QString& name : {QStringLiteral("Fake iPhone"), QStringLiteral("Demo")}) {
        select(child(devicesRoot(), name));
        // The answer is prepared before the click, because an open menu runs its own event loop
        // and the click returns after it.
        driver->expectPopup([](QMenu& menu) { ModalDriver::choose(menu, "Disconnect Device"); });
        rightClickTree();
        // The wait's result is not used; the check after it reports the failure with the name
        // still in the tree.
        waitFor([&] { return !childNames(devicesRoot()).contains(name); }, 5s);
        EXPECT_FALSE(childNames(devicesRoot()).contains(name));
    }
    EXPECT_TRUE(childNames(devicesRoot()).isEmpty());
    EXPECT_TRUE(fake->received("control").isEmpty()) << "the phone itself is not touched";
}

TEST_F(DeviceArrivalTest, ARemovalDuringADialogWaitsUntilTheDialogHasClosed)
{
    start({phoneEntry(kUdid, backupOf(backups().plain))});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    bool stillThere = false;
    // The dialog blocks trigger() below, so the whole course of events is set up in its answer.
    driver->expect("AboutUsForm", [&](QWidget& about) {
        fake->control({{"cmd", "detach"}, {"udid", kUdid}});
        // One second gives the detach time to reach the window while the dialog is still open; the
        // node is looked at just before closing.
        QTimer::singleShot(1000, &about, [&] {
            stillThere = phoneNode(kUdid) != nullptr;
            static_cast<QDialog&>(about).reject();
        });
    });
    menuAction("Help", "About")->trigger();
    // trigger() has returned by now, so the dialog is closed and the postponed removal may run in
    // the wait that follows.
    EXPECT_TRUE(stillThere);
    EXPECT_TRUE(waitFor([&] { return !phoneNode(kUdid); }, 5s));
}

TEST_F(DeviceArrivalTest, ARemovalDuringABackupOfThePhonesMessagesWaitsForTheJob)
{
    start({phoneEntry(kUdid, backupOf(backups().plain))});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    driver->expect("LocalDbSelForm", [](QWidget& modal) {
        // Setting the edit text names a new local database, which is opened again by this name at
        // the end.
        modal.findChild<QComboBox*>("cbLocalDbNames")->setEditText("Saved");
        ModalDriver::press(modal, "btnOK");
    });
    bool presentDuringJob = false;
    driver->expect("ProgressForm", [&](QWidget&) {
        fake->control({{"cmd", "detach"}, {"udid", kUdid}});
        // The removal reaches the window in the form's loop and must wait there.
        waitFor([] { return false; }, 500ms);
        // Read while the job's form is still open; removing the node at this point would take away
        // the data the job is copying.
        presentDuringJob = phoneNode(kUdid) != nullptr;
    });
    window->miBackupAll();
    EXPECT_TRUE(presentDuringJob);
    EXPECT_TRUE(waitFor([&] { return !phoneNode(kUdid); }, 5s));
    // The saved database is counted directly in its file, so a copy cut short by the removal would
    // be noticed.
    EXPECT_EQ(msgfixture::sqlite(DataFolder::smsDbOf(g_localDbDir().absoluteFilePath("Saved")), "select count(*) from message;")
                  .toInt(),
        backups().messages);
}

TEST_F(DeviceArrivalTest, ASecondPhoneIsBackedUpOnlyAfterTheFirstRoad)
{
    bool secondWaited = false;
    // Registered before start(), because the first phone's backup begins in the window's first
    // event loop.
    whenHeld(kUdid, [&] {
        fake->control({{"cmd", "attach"}, {"udid", kSecondUdid}});
        QTimer::singleShot(1000, [&] {
            // After a second of being attached, the new phone must not have been contacted at all.
            secondWaited = fake->received("lockdown", kSecondUdid).isEmpty();
            // Without this release the first backup would stay held and neither phone would
            // arrive.
            fake->control({{"cmd", "release"}, {"udid", kUdid}});
        });
    });
    // The second phone is known to the fake from the start but not attached until the control
    // command.
    start({phoneEntry(kUdid, backupOf(backups().plain, {{"hold", true}})),
        phoneEntry(kSecondUdid, backupOf(backups().plain), {{"attached", false}})});
    // The second phone is the one that ends up current, so for the first just its node is
    // required.
    ASSERT_TRUE(waitFor([&] { return phoneNode(kUdid) && arrived(kSecondUdid); }, 60s));
    EXPECT_TRUE(secondWaited) << "the second road waits for the first";
    EXPECT_TRUE(answered.shown.isEmpty()) << answered.shown.value(0).text.toStdString();
    // The fake's record is in time order: every mobilebackup2 record of the first phone comes
    // before the first of the second.
    int lastFirst = -1;
    int firstSecond = -1;
    const QList<QJsonObject> all = records("mobilebackup2");
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].value("udid").toString() == kUdid)
            lastFirst = i;
        else if (firstSecond < 0)
            firstSecond = i;
    }
    EXPECT_GE(firstSecond, 0);
    EXPECT_LT(lastFirst, firstSecond);
}

TEST_F(DeviceArrivalTest, APhoneThatCameAndWentDuringAJobIsNotReplayed)
{
    // The second phone attaches at once, leaves after 300 ms, and the first goes on after 600 ms.
    // Its whole visit thus falls within the held backup.
    whenHeld(kUdid, [&] {
        fake->control({{"cmd", "attach"}, {"udid", kSecondUdid}});
        QTimer::singleShot(300, [&] { fake->control({{"cmd", "detach"}, {"udid", kSecondUdid}}); });
        QTimer::singleShot(600, [&] { fake->control({{"cmd", "release"}, {"udid", kUdid}}); });
    });
    start({phoneEntry(kUdid, backupOf(backups().plain, {{"hold", true}})),
        phoneEntry(kSecondUdid, backupOf(backups().plain), {{"attached", false}})});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }, 60s));
    waitFor([] { return false; }, 500ms);
    EXPECT_TRUE(answered.shown.isEmpty()) << answered.shown.value(0).text.toStdString();
    EXPECT_EQ(phoneNodes().size(), 1);
    // An arrival that was merely queued would have contacted the phone after the first road;
    // dropping it leaves no request.
    EXPECT_TRUE(fake->received("lockdown", kSecondUdid).isEmpty());
}

// larkspindle-uiprobe window-device as its own process against the fake: its lines and status.
class WindowDeviceProbeTest : public DeviceArrivalTest {
protected:
    // The status stays -1 unless the process ended normally, which keeps a crash apart from the
    // probe's own exit codes.
    struct Run {
        int status = -1;
        QStringList lines;
    };
    Run probe(const QJsonArray& phones, const QStringList& arguments, const QByteArray& input = {})
    {
        fake = std::make_unique<FakePhone>(phones);
        EXPECT_TRUE(fake->isRunning());
        QProcess process;
        process.start(QStringLiteral(LARK_UIPROBE), QStringList{"window-device"} + arguments);
        process.write(input);
        // Closing the channel gives the probe an end of input, so it cannot wait for more after
        // the password line.
        process.closeWriteChannel();
        // Twice the 60 seconds the tests pass as the probe's own timeout, so the probe can report
        // a timeout itself.
        EXPECT_TRUE(process.waitForFinished(120000));
        Run run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return run;
    }
    static QStringList starting(const QStringList& lines, const QString& tag)
    {
        QStringList found;
        for (const QString& line : lines) {
            // The tab is part of the match, so a tag that is merely the beginning of a longer one
            // does not count.
            if (line.startsWith(tag + '\t'))
                found << line;
        }
        return found;
    }
};

TEST_F(WindowDeviceProbeTest, ReportsThePhoneItsChatsAndTheShownList)
{
    const QString shot = QDir::temp().filePath("window-device.png");
    const Run run = probe({phoneEntry(kUdid, backupOf(backups().plain))}, {"--shot", shot, "--timeout", "60"});
    ASSERT_EQ(run.status, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(starting(run.lines, "device"),
        QStringList{QStringLiteral("device\t%1\tFake iPhone\t14.2\tiPhone12,1\tcountry=us\tencrypted=0").arg(kUdid)});
    const QStringList chats = starting(run.lines, "chat");
    EXPECT_EQ(chats.size(), backups().chats);
    int total = 0;
    // Takes what follows "messages=" up to the end of the line, so the count has to be the last
    // field; otherwise toInt() would give 0.
    for (const QString& chat : chats)
        total += chat.section("messages=", 1).toInt();
    EXPECT_EQ(total, backups().messages);
    // Both places use %1, so the number of rows and the label must agree with the generated count.
    EXPECT_EQ(starting(run.lines, "shown"),
        QStringList{QStringLiteral("shown\tFake iPhone\trows=%1\tlabel=SMS: %1").arg(backups().messages)});
    ASSERT_EQ(starting(run.lines, "ms").size(), 1);
    EXPECT_GT(starting(run.lines, "ms")[0].section("total=", 1).toInt(), 0);
    EXPECT_TRUE(starting(run.lines, "box").isEmpty());
    const QImage picture(shot);
    EXPECT_FALSE(picture.isNull());
    // The file has a fixed name in the common temporary folder, so it is removed for the next run
    // to start without it.
    QFile::remove(shot);
}

TEST_F(WindowDeviceProbeTest, TypesThePasswordFromStandardInput)
{
    const Run run = probe({phoneEntry(kUdid, backupOf(backups().encrypted))}, {"--password-stdin", "--timeout", "60"},
        backups().password.toUtf8() + "\n");
    ASSERT_EQ(run.status, 0) << run.lines.join('\n').toStdString();
    ASSERT_EQ(starting(run.lines, "device").size(), 1);
    EXPECT_TRUE(starting(run.lines, "device")[0].endsWith("encrypted=1"));
}

TEST_F(WindowDeviceProbeTest, EndsWithoutANodeAfterTheTrustBoxThreeTimes)
{
    const Run run = probe({phoneEntry(kUdid, backupOf(backups().plain), {{"paired", false}, {"pair_answers", QJsonArray{"deny"}}})},
        {"--timeout", "60"});
    // The probe ends by itself with status 1; a crash would give -1.
    EXPECT_EQ(run.status, 1) << run.lines.join('\n').toStdString();
    const QStringList boxes = starting(run.lines, "box");
    // Four Trust boxes and then the critical one. The order matters, since the error may come just
    // after the last attempt.
    ASSERT_EQ(boxes.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(boxes[i].startsWith("box\twarning\t") && boxes[i].endsWith(kTrustText)) << boxes[i].toStdString();
    EXPECT_TRUE(boxes[4].startsWith("box\tcritical\t"));
    EXPECT_TRUE(starting(run.lines, "device").isEmpty());
}

class NoPhoneHintTest : public DeviceArrivalTest {
protected:
    // Compares the end of the text, since a header comes first, and checks the icon of each hint
    // on the way.
    int hintsShown() const
    {
        int count = 0;
        for (const ShownBox& box : answered.shown) {
            if (box.text.endsWith(kHintText)) {
                EXPECT_EQ(box.icon, QMessageBox::Information);
                ++count;
            }
        }
        return count;
    }
};

TEST_F(NoPhoneHintTest, IsShownOnceWhenNoPhoneCame)
{
    // Set before start(), because the window is built there and its waiting time begins with it.
    MainWindow::noPhoneHintDelay = 200ms;
    start({});
    // Four times the delay, so a hint that repeats would be counted more than once.
    waitFor([] { return false; }, 800ms);
    EXPECT_EQ(hintsShown(), 1);
    EXPECT_EQ(answered.shown.size(), 1);
}

TEST_F(NoPhoneHintTest, IsShownWhenAPhoneCameAndWent)
{
    // Long enough for the phone to attach and detach before the hint is due.
    MainWindow::noPhoneHintDelay = 1500ms;
    start({phoneEntry(kUdid, backupOf(backups().plain), {{"attached", false}})});
    fake->control({{"cmd", "attach"}, {"udid", kUdid}});
    fake->control({{"cmd", "detach"}, {"udid", kUdid}});
    waitFor([&] { return hintsShown() > 0; }, 5s);
    // Time for a second hint, in case the phone's visit had started another wait.
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(hintsShown(), 1);
    EXPECT_TRUE(phoneNodes().isEmpty());
}

TEST_F(NoPhoneHintTest, IsNotShownWhileAPhoneIsAttached)
{
    MainWindow::noPhoneHintDelay = 200ms;
    start({phoneEntry(kUdid, backupOf(backups().plain))});
    ASSERT_TRUE(waitFor([&] { return arrived() || errorShown(); }));
    // Another 500 ms after the arrival takes the run well past the 200 ms delay, so a hint would
    // have been recorded by now.
    waitFor([] { return false; }, 500ms);
    EXPECT_EQ(hintsShown(), 0);
}
}
