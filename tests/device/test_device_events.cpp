// The device watcher against the fake usbmuxd: which events become signals, the running count,
// and the signals' arrival in the GUI thread. The fake must be running before the subscription:
// the library's watcher does not reconnect.
#include "FakePhone.h"

#include "MobiledeviceSubscribe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace {
// What the watcher emitted: "add:<udid>=<count>" or "kick:<udid>=<count>", recorded on the
// emitting thread together with the count at that moment.
class Emitted
{
public:
    explicit Emitted(MobiledeviceSubscribe& watcher)
    {
        QObject::connect(
            &watcher, &MobiledeviceSubscribe::newDevice, &watcher,
            [this, &watcher](const QString& udid) { add("add:" + udid, watcher.newDeviceCount); },
            Qt::DirectConnection);
        QObject::connect(
            &watcher, &MobiledeviceSubscribe::kickDevice, &watcher,
            [this, &watcher](const QString& udid) { add("kick:" + udid, watcher.newDeviceCount); },
            Qt::DirectConnection);
    }

    QStringList events()
    {
        QMutexLocker lock(&mutex);
        return list;
    }

    // Waits (at most 10 s) until `count` events were emitted.
    bool waitFor(int count)
    {
        const QDeadlineTimer deadline(10000);
        while (events().size() < count && !deadline.hasExpired())
            QThread::msleep(10);
        return events().size() >= count;
    }

private:
    void add(const QString& what, int count)
    {
        QMutexLocker lock(&mutex);
        list.append(what + "=" + QString::number(count));
    }

    QMutex mutex;
    QStringList list;
};

// A receiver in the GUI thread, connected the way the main window is (automatic connection).
class GuiReceiver : public QObject
{
public:
    explicit GuiReceiver(MobiledeviceSubscribe& watcher)
    {
        connect(
            &watcher, &MobiledeviceSubscribe::newDevice, this, [this](const QString& udid) { take("add:" + udid); });
        connect(
            &watcher, &MobiledeviceSubscribe::kickDevice, this, [this](const QString& udid) { take("kick:" + udid); });
    }

    bool waitFor(int count)
    {
        const QDeadlineTimer deadline(10000);
        while (received.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return received.size() >= count;
    }

    QStringList received;
    bool allInGuiThread = true;

private:
    void take(const QString& what)
    {
        allInGuiThread = allInGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        received.append(what);
    }
};

const QString kA = "00008030-000000000000000A";
const QString kB = "00008030-000000000000000B";
const QString kC = "00008030-000000000000000C";
}

TEST(DeviceEvents, AddRemoveAddCountsAndIgnoresTheRest)
{
    FakePhone fake({FakePhone::phone(kA, {{"attached", false}})});
    ASSERT_TRUE(fake.isRunning());
    MobiledeviceSubscribe watcher;
    Emitted emitted(watcher);
    GuiReceiver gui(watcher);
    ASSERT_TRUE(watcher.start());
    EXPECT_EQ(watcher.newDeviceCount, 0);

    ASSERT_TRUE(fake.control({{"cmd", "attach"}, {"udid", kA}}).value("ok").toBool());
    ASSERT_TRUE(emitted.waitFor(1));
    ASSERT_TRUE(fake.control({{"cmd", "detach"}, {"udid", kA}}).value("ok").toBool());
    ASSERT_TRUE(emitted.waitFor(2));
    ASSERT_TRUE(fake.control({{"cmd", "attach"}, {"udid", kA}}).value("ok").toBool());
    ASSERT_TRUE(emitted.waitFor(3));

    // None of these may give a signal: a phone over the network (arriving and going), a paired
    // event, identifiers that could name another folder. The phone B that follows shows that
    // the events before it were all seen and passed over.
    fake.control({{"cmd", "attach"}, {"udid", "NETWORK-0001"}, {"connection", "Network"}});
    fake.control({{"cmd", "paired"}, {"udid", kA}});
    fake.control({{"cmd", "detach"}, {"udid", "NETWORK-0001"}});
    fake.control({{"cmd", "attach"}, {"udid", "../../escape"}});
    fake.control({{"cmd", "attach"}, {"udid", "a/b"}});
    fake.control({{"cmd", "attach"}, {"udid", ".."}});
    fake.control({{"cmd", "detach"}, {"udid", "a/b"}});
    ASSERT_TRUE(fake.control({{"cmd", "attach"}, {"udid", kB}}).value("ok").toBool());
    ASSERT_TRUE(emitted.waitFor(4));

    // The fake's exit ends the library's usbmuxd connection: every phone it knew goes.
    fake.stop();
    ASSERT_TRUE(emitted.waitFor(6));
    const QStringList events = emitted.events();
    EXPECT_EQ(events.mid(0, 4),
        QStringList({"add:" + kA + "=1", "kick:" + kA + "=0", "add:" + kA + "=1", "add:" + kB + "=2"}));
    // The two removals come in the library's order; the count falls to 1, then 0.
    const QStringList removals = events.mid(4);
    ASSERT_EQ(removals.size(), 2);
    EXPECT_TRUE(removals[0].endsWith("=1") && removals[1].endsWith("=0")) << removals.join(' ').toStdString();
    EXPECT_TRUE(removals.join(' ').contains("kick:" + kA) && removals.join(' ').contains("kick:" + kB));
    EXPECT_EQ(watcher.newDeviceCount, 0);

    ASSERT_TRUE(gui.waitFor(6));
    EXPECT_TRUE(gui.allInGuiThread);
    EXPECT_EQ(gui.received.mid(0, 4), QStringList({"add:" + kA, "kick:" + kA, "add:" + kA, "add:" + kB}));
}

TEST(DeviceEvents, PhonesAlreadyAttachedArriveAtStart)
{
    FakePhone fake({FakePhone::phone(kA), FakePhone::phone(kB, {{"connection", "Network"}})});
    ASSERT_TRUE(fake.isRunning());
    MobiledeviceSubscribe watcher;
    Emitted emitted(watcher);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(fake.control({{"cmd", "paired"}, {"udid", kA}}).value("ok").toBool());
    ASSERT_TRUE(fake.control({{"cmd", "attach"}, {"udid", kC}}).value("ok").toBool());
    ASSERT_TRUE(emitted.waitFor(2));
    EXPECT_EQ(emitted.events(), QStringList({"add:" + kA + "=1", "add:" + kC + "=2"}));
    EXPECT_EQ(watcher.newDeviceCount, 2);
}
