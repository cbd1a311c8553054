/*
 * Exercises installing and removing handlers, dispatching events and storing event parameters,
 * against targets that are local to each test. Probe handlers append their id to a log as they are
 * called, so the log gives the order of the dispatch, while RecordingTarget counts how often the
 * dispatch fell through to the default action. Probes are handed over as raw user data and point
 * to their log, so both must stay in place and alive for as long as a send can reach them.
 */
#include "CarbonEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr OSType kTestClass = MakeOSType("test");
constexpr EventTypeSpec kKindOne{kTestClass, 1};
constexpr EventTypeSpec kKindTwo{kTestClass, 2};

// One installed handler: it logs its id, runs its action, then answers.
struct Probe {
    int id;
    OSStatus answer;
    std::vector<int>* log;
    // Runs between logging and answering, so it can change the handlers or the target in the
    // middle of a dispatch. An empty function is skipped.
    std::function<void()> action;
    // Filled in by Install; tests use it to remove the handler.
    EventHandlerRef ref = nullptr;
};

OSStatus ProbeHandler(EventRef, void* userData)
{
    auto& probe = *static_cast<Probe*>(userData);
    // Logged before the action, so that a handler whose action destroys its own target is still on
    // record.
    probe.log->push_back(probe.id);
    if (probe.action) {
        probe.action();
    }
    return probe.answer;
}

// ASSERT_EQ returns from this function alone: after a failure the calling test carries on with a
// null reference in the probe.
void Install(EventTargetRef target, Probe& probe, const std::vector<EventTypeSpec>& types)
{
    ASSERT_EQ(noErr, InstallEventHandler(target, ProbeHandler, static_cast<ItemCount>(types.size()), types.data(),
                                         &probe, &probe.ref));
}

EventHolder MakeEvent(EventTypeSpec type)
{
    EventRef event = nullptr;
    // EXPECT_EQ, because the ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(noErr, CreateEvent(type.eventClass, type.eventKind, &event));
    return EventHolder(event);
}

// A target whose default action is seen and answers a chosen status.
class RecordingTarget : public EventTarget {
public:
    OSStatus DefaultAction(EventRef) override
    {
        ++defaultActions;
        return defaultAnswer;
    }
    int defaultActions = 0;
    OSStatus defaultAnswer = noErr;
};

TEST(CarbonEventsTest, HandlersRunNewestFirstUntilOneTakesTheEventElseTheDefaultActionRuns)
{
    struct Case {
        const char* name;
        OSStatus answers[3]; // of the handlers installed first, second, third
        std::vector<int> expectedCalls;
        int expectedDefaultActions;
        OSStatus expectedAnswer;
    };
    // In the third case handler 3 passes the event on and handler 2 answers -42. A failure counts
    // as taking the event, so handler 1 and the default action stay out and the send answers -42.
    const Case cases[] = {
        {"nobody takes it", {eventNotHandledErr, eventNotHandledErr, eventNotHandledErr}, {3, 2, 1}, 1, noErr},
        {"the newest takes it", {eventNotHandledErr, eventNotHandledErr, noErr}, {3}, 0, noErr},
        {"the middle one answers a failure", {noErr, -42, eventNotHandledErr}, {3, 2}, 0, -42},
        {"the oldest takes it", {noErr, eventNotHandledErr, eventNotHandledErr}, {3, 2, 1}, 0, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        std::vector<int> log;
        // Ids follow the order of installation, so a dispatch that starts with the newest logs 3,
        // 2, 1.
        Probe probes[3] = {{1, c.answers[0], &log, {}}, {2, c.answers[1], &log, {}}, {3, c.answers[2], &log, {}}};
        for (Probe& probe : probes) {
            Install(&target, probe, {kKindOne});
        }
        const EventHolder event = MakeEvent(kKindOne);
        EXPECT_EQ(c.expectedAnswer, SendEventToEventTarget(event.get(), &target));
        EXPECT_EQ(c.expectedCalls, log);
        EXPECT_EQ(c.expectedDefaultActions, target.defaultActions);
    }
}

TEST(CarbonEventsTest, AHandlerSeesOnlyTheEventTypesItAskedFor)
{
    RecordingTarget target;
    // The default action declines too, so the send's answer shows that nobody took the event.
    target.defaultAnswer = eventNotHandledErr;
    std::vector<int> log;
    Probe kindOneOnly{1, eventNotHandledErr, &log, {}};
    Probe bothKinds{2, eventNotHandledErr, &log, {}};
    Install(&target, kindOneOnly, {kKindOne});
    // One installation may list several event types, in an order of its own; a match with one of
    // them is enough.
    Install(&target, bothKinds, {kKindTwo, kKindOne});

    const EventHolder two = MakeEvent(kKindTwo);
    EXPECT_EQ(eventNotHandledErr, SendEventToEventTarget(two.get(), &target));
    EXPECT_EQ((std::vector<int>{2}), log);

    log.clear();
    // The kind is 1, as in kKindOne, but the class differs: a handler is called when both match.
    const EventHolder otherClass = MakeEvent({MakeOSType("othr"), 1});
    EXPECT_EQ(eventNotHandledErr, SendEventToEventTarget(otherClass.get(), &target));
    EXPECT_TRUE(log.empty());
    // One default action for each of the two sends, since no handler took either event.
    EXPECT_EQ(2, target.defaultActions);
}

TEST(CarbonEventsTest, HandlersRemovedDuringADispatchAreSafeAndNotCalledByIt)
{
    RecordingTarget target;
    target.defaultAnswer = eventNotHandledErr;
    std::vector<int> log;
    Probe oldest{1, eventNotHandledErr, &log, {}};
    Probe middle{2, eventNotHandledErr, &log, {}};
    Probe newest{3, eventNotHandledErr, &log, {}};
    Install(&target, oldest, {kKindOne});
    Install(&target, middle, {kKindOne});
    Install(&target, newest, {kKindOne});
    // The newest removes itself and the oldest, which has not run yet.
    newest.action = [&] {
        EXPECT_EQ(noErr, RemoveEventHandler(newest.ref));
        EXPECT_EQ(noErr, RemoveEventHandler(oldest.ref));
    };

    // Handler 3 removes itself and handler 1, then declines. The dispatch must still find its way
    // to handler 2 and leave out handler 1, which gives 3, 2.
    const EventHolder event = MakeEvent(kKindOne);
    EXPECT_EQ(eventNotHandledErr, SendEventToEventTarget(event.get(), &target));
    EXPECT_EQ((std::vector<int>{3, 2}), log);

    // The second send finds handler 2 alone, which shows that the removals last beyond the
    // dispatch they happened in.
    log.clear();
    EXPECT_EQ(eventNotHandledErr, SendEventToEventTarget(event.get(), &target));
    EXPECT_EQ((std::vector<int>{2}), log);
    EXPECT_EQ(paramErr, RemoveEventHandler(newest.ref)) << "a removed reference is refused";
}

TEST(CarbonEventsTest, AHandlerInstalledDuringADispatchWaitsForTheNextOne)
{
    RecordingTarget target;
    std::vector<int> log;
    Probe late{2, eventNotHandledErr, &log, {}};
    Probe installer{1, eventNotHandledErr, &log, {}};
    installer.action = [&] { Install(&target, late, {kKindOne}); };
    Install(&target, installer, {kKindOne});

    const EventHolder event = MakeEvent(kKindOne);
    SendEventToEventTarget(event.get(), &target);
    EXPECT_EQ((std::vector<int>{1}), log);
    // Without this the second send would install the late probe again and overwrite its reference.
    installer.action = nullptr;
    SendEventToEventTarget(event.get(), &target);
    // The log was not cleared: the first 1 is from the first send, then the second send runs the
    // late handler, being newer, before the installer.
    EXPECT_EQ((std::vector<int>{1, 2, 1}), log);
}

// The closer passes the event on after destroying the target: neither the
// older handler nor the dead target's default action may run.
TEST(CarbonEventsTest, AHandlerThatDestroysItsTargetEndsTheDispatchThere)
{
    auto target = std::make_unique<RecordingTarget>();
    std::vector<int> log;
    Probe older{1, eventNotHandledErr, &log, {}};
    Probe closer{2, eventNotHandledErr, &log, {}};
    // The target goes away while SendEventToEventTarget is still working on it, so the dispatch
    // may not touch it after this handler returns.
    closer.action = [&] { target.reset(); };
    Install(target.get(), older, {kKindOne});
    Install(target.get(), closer, {kKindOne});
    // Dangles once the closer has run; nothing after the send may use it.
    EventTargetRef raw = target.get();

    const EventHolder event = MakeEvent(kKindOne);
    // This is the closer's own answer. The target's default action would have answered noErr, so
    // running it would show here.
    EXPECT_EQ(eventNotHandledErr, SendEventToEventTarget(event.get(), raw));
    EXPECT_EQ((std::vector<int>{2}), log);
    EXPECT_EQ(paramErr, RemoveEventHandler(older.ref)) << "the target took its handlers with it";
}

TEST(CarbonEventsTest, BadArgumentsAreRefused)
{
    RecordingTarget target;
    std::vector<int> log;
    Probe probe{1, noErr, &log, {}};
    EventHandlerRef ref = nullptr;
    // Each of these calls spoils a single argument and leaves the others valid, so the refusal can
    // be put down to that argument.
    EXPECT_EQ(paramErr, InstallEventHandler(nullptr, ProbeHandler, 1, &kKindOne, &probe, &ref));
    EXPECT_EQ(paramErr, InstallEventHandler(&target, nullptr, 1, &kKindOne, &probe, &ref));
    EXPECT_EQ(paramErr, InstallEventHandler(&target, ProbeHandler, 1, nullptr, &probe, &ref));
    EXPECT_EQ(paramErr, RemoveEventHandler(nullptr));
    EXPECT_EQ(paramErr, CreateEvent(kTestClass, 1, nullptr));

    const EventHolder event = MakeEvent(kKindOne);
    EXPECT_EQ(paramErr, SendEventToEventTarget(nullptr, &target));
    EXPECT_EQ(paramErr, SendEventToEventTarget(event.get(), nullptr));
    // For a null event the getters answer 0 for the class and the kind, as they have no status to
    // return.
    EXPECT_EQ(0u, GetEventClass(nullptr));
    EXPECT_EQ(0u, GetEventKind(nullptr));
    EXPECT_EQ(kTestClass, GetEventClass(event.get()));
    EXPECT_EQ(1u, GetEventKind(event.get()));
    EXPECT_TRUE(log.empty());
}

TEST(CarbonEventsTest, ParametersRoundTripAndRefuseWhatDoesNotMatch)
{
    constexpr OSType kName = MakeOSType("----");
    constexpr OSType kType = MakeOSType("magn");
    const EventHolder event = MakeEvent(kKindOne);
    const uint32_t stored = 0xDEADBEEF;
    ASSERT_EQ(noErr, SetEventParameter(event.get(), kName, kType, sizeof stored, &stored));

    uint32_t read = 0;
    OSType actualType = 0;
    uint32_t actualSize = 0;
    EXPECT_EQ(noErr, GetEventParameter(event.get(), kName, kType, &actualType, sizeof read, &actualSize, &read));
    EXPECT_EQ(stored, read);
    EXPECT_EQ(kType, actualType);
    EXPECT_EQ(sizeof stored, actualSize);

    struct Case {
        const char* name;
        OSType parameterName;
        OSType desiredType;
        uint32_t bufferSize;
        OSStatus expected;
    };
    // Each row changes one thing from the read that worked above. The last offers 3 bytes for a
    // value of 4, which is refused instead of cut short.
    const Case refusals[] = {
        {"missing name", MakeOSType("none"), kType, 4, eventParameterNotFoundErr},
        {"other type", kName, MakeOSType("long"), 4, paramErr},
        {"buffer too small", kName, kType, 3, paramErr},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        // A marker: a refused read must leave the caller's buffer as it was.
        uint32_t untouched = 7;
        EXPECT_EQ(c.expected,
                  GetEventParameter(event.get(), c.parameterName, c.desiredType, nullptr, c.bufferSize, nullptr,
                                    &untouched));
        EXPECT_EQ(7u, untouched);
    }
    EXPECT_EQ(paramErr, SetEventParameter(event.get(), kName, kType, 4, nullptr));
    EXPECT_EQ(paramErr, SetEventParameter(nullptr, kName, kType, sizeof stored, &stored));
}

} // namespace
