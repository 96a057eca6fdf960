// The busy state of the window: which phone events wait while a guard lives, in which order they
// come back, which cancel out, and when the gate asks for them.
#include "BusyGuard.h"
#include "DeviceEventGate.h"
#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <vector>

namespace {
using Kind = DeviceEventGate::Kind;
using Event = DeviceEventGate::Event;

Event arrival(const char* udid)
{
    return {Kind::Arrival, QString::fromLatin1(udid)};
}

Event removal(const char* udid)
{
    return {Kind::Removal, QString::fromLatin1(udid)};
}

// Calls takeNext until it gives nothing. While a guard lives takeNext gives nothing either, so
// drain returns an empty list then, even with events waiting.
std::vector<Event> drain(DeviceEventGate& gate)
{
    std::vector<Event> events;
    while (const std::optional<Event> event = gate.takeNext())
        events.push_back(*event);
    return events;
}

// Arrival of A followed by removal of B becomes "+A -B ", so one string comparison checks kind,
// phone and order, and a failure prints readably.
std::string describe(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& e : events)
        text += (e.kind == Kind::Arrival ? "+" : "-") + e.udid.toStdString() + " ";
    return text;
}

struct Case {
    const char* name;
    std::vector<Event> sent; // while one guard lives
    std::vector<Event> replayed;
};

class GateOrder : public ::testing::TestWithParam<Case> { };

// The events go in under one guard, and the results are read once its destructor has run. No event
// loop turns in between, so idle has to be emitted by the time the guard is gone.
TEST_P(GateOrder, KeepsTheEventsOfABusySpellInOrderLessThoseThatCancelOut)
{
    const Case& c = GetParam();
    DeviceEventGate gate;
    QSignalSpy idle(&gate, &DeviceEventGate::idle);
    {
        BusyGuard busy(gate);
        for (const Event& e : c.sent)
            EXPECT_TRUE(gate.hold(e.kind, e.udid));
        EXPECT_FALSE(gate.takeNext()) << "nothing runs while busy";
        EXPECT_EQ(idle.count(), 0);
    }
    EXPECT_FALSE(gate.busy());
    // One signal covers the whole spell: two_arrivals expects 1, not 2. When the events cancel to
    // nothing, as in arrival_then_removal, there must be no signal.
    EXPECT_EQ(idle.count(), c.replayed.empty() ? 0 : 1);
    EXPECT_EQ(describe(drain(gate)), describe(c.replayed));
}

// Only a removal cancels, and only a waiting arrival of the same phone. In gone_back_and_gone the
// second removal takes out the arrival and leaves the first removal. An arrival never takes out a
// waiting removal, so removal_then_arrival keeps both.
INSTANTIATE_TEST_SUITE_P(Gate, GateOrder,
    ::testing::Values(Case{"none", {}, {}},
        Case{"two_arrivals", {arrival("A"), arrival("B")}, {arrival("A"), arrival("B")}},
        Case{"arrival_then_removal", {arrival("A"), removal("A")}, {}},
        Case{"removal_then_arrival", {removal("A"), arrival("A")}, {removal("A"), arrival("A")}},
        Case{"other_phone_stays", {arrival("A"), arrival("B"), removal("A")}, {arrival("B")}},
        Case{"removal_of_another_phone", {arrival("A"), removal("B")}, {arrival("A"), removal("B")}},
        Case{"gone_back_and_gone", {removal("A"), arrival("A"), removal("A")}, {removal("A")}},
        Case{"two_visits", {arrival("A"), removal("A"), arrival("A")}, {arrival("A")}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Gate, LetsEventsThroughWhenIdle)
{
    DeviceEventGate gate;
    QSignalSpy idle(&gate, &DeviceEventGate::idle);
    // False tells the caller that the gate did not keep the event, so the caller has to handle it
    // at once.
    EXPECT_FALSE(gate.hold(Kind::Arrival, QStringLiteral("A")));
    EXPECT_FALSE(gate.hold(Kind::Removal, QStringLiteral("A")));
    EXPECT_FALSE(gate.hasWaiting());
    EXPECT_FALSE(gate.takeNext());
    {
        BusyGuard busy(gate);
    }
    EXPECT_EQ(idle.count(), 0) << "a spell without events asks for nothing";
}

TEST(Gate, AsksOnlyOnceTheOutermostGuardHasGone)
{
    DeviceEventGate gate;
    QSignalSpy idle(&gate, &DeviceEventGate::idle);
    {
        BusyGuard outer(gate);
        {
            BusyGuard inner(gate);
            gate.hold(Kind::Arrival, QStringLiteral("A"));
        }
        // The end of the inner guard must not free the gate, so guards nest.
        EXPECT_TRUE(gate.busy());
        EXPECT_EQ(idle.count(), 0);
        EXPECT_FALSE(gate.takeNext());
    }
    EXPECT_EQ(idle.count(), 1);
}

TEST(Gate, ReplaysOneEventEachTimeAndWaitsAgainWhenTheReplayIsBusy)
{
    DeviceEventGate gate;
    QSignalSpy idle(&gate, &DeviceEventGate::idle);
    {
        BusyGuard busy(gate);
        gate.hold(Kind::Arrival, QStringLiteral("A"));
        gate.hold(Kind::Arrival, QStringLiteral("B"));
    }
    ASSERT_EQ(idle.count(), 1);
    {
        // The replay of A runs under a guard of its own; B waits, and a removal of A that comes
        // meanwhile no longer meets a waiting arrival.
        const std::optional<Event> first = gate.takeNext();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->udid, QStringLiteral("A"));
        // Taken only after takeNext, which would return nothing under the guard.
        BusyGuard busy(gate);
        EXPECT_FALSE(gate.takeNext());
        gate.hold(Kind::Removal, QStringLiteral("A"));
    }
    // The second signal comes from this guard's end, because B and the removal of A are waiting by
    // then.
    EXPECT_EQ(idle.count(), 2);
    EXPECT_EQ(describe(drain(gate)), describe({arrival("B"), removal("A")}));
}
}
