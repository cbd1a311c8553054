#pragma once

// Events and event targets. An event is a class and kind with typed parameters;
// a target keeps a stack of handlers. Sending an event to a target calls the
// handlers that asked for its class and kind, newest first, until one answers
// anything but eventNotHandledErr; when none takes it, the target's default
// action runs. The application target is one such target; window and view
// targets derive from EventTarget in the same way.
//
// Thread: main, for every call in this header. Nothing here locks.

#include "CarbonTypes.h"

#include <memory>

inline constexpr OSType kEventClassApplication = MakeOSType("appl");
// The application became the active one (one of its windows took the input
// focus) or stopped being it. Sent on an idle after the change, so that focus
// moving from one of our windows to another reports nothing.
inline constexpr UInt32 kEventAppActivated = 1;
inline constexpr UInt32 kEventAppDeactivated = 2;
inline constexpr UInt32 kEventAppQuit = 3;

inline constexpr OSStatus eventParameterNotFoundErr = -9870;

// The parameter naming an event's subject: the window of a window event, the
// command of a command event.
inline constexpr OSType kEventParamDirectObject = MakeOSType("----");

struct EventTypeSpec {
    OSType eventClass;
    UInt32 eventKind;
};

class Event;
using EventRef = Event*;

// Creates an event without parameters; the caller owns it and frees it with
// ReleaseEvent. Fails with paramErr when outEvent is null.
OSStatus CreateEvent(OSType eventClass, UInt32 eventKind, EventRef* outEvent);
// Frees the event; null is ignored.
void ReleaseEvent(EventRef event);
// Both answer 0 for a null event.
OSType GetEventClass(EventRef event);
UInt32 GetEventKind(EventRef event);

// Stores a copy of size bytes under the parameter name, replacing an earlier
// value of that name. paramErr for a null event, or null data with a size.
OSStatus SetEventParameter(EventRef event, OSType name, OSType type, uint32_t size, const void* data);
// Copies the named parameter into outData. eventParameterNotFoundErr when the
// event has no such parameter, paramErr when its type is not desiredType or it
// does not fit in bufferSize; nothing is copied then. outActualType and
// outActualSize may be null.
OSStatus GetEventParameter(EventRef event, OSType name, OSType desiredType, OSType* outActualType,
                           uint32_t bufferSize, uint32_t* outActualSize, void* outData);

// Frees the event it holds.
struct EventReleaser {
    void operator()(EventRef event) const { ReleaseEvent(event); }
};
using EventHolder = std::unique_ptr<Event, EventReleaser>;

// A handler: answers eventNotHandledErr to pass the event on, anything else to
// end its dispatch with that answer. It may install and remove handlers, also
// itself, while it runs; a handler removed during a dispatch is not called by it.
using EventHandlerProcPtr = OSStatus (*)(EventRef event, void* userData);

struct EventHandlerRecord;
using EventHandlerRef = EventHandlerRecord*;

// A receiver of events with its own handler stack. Destroying a target removes
// its handlers; their references become invalid.
class EventTarget {
public:
    EventTarget();
    virtual ~EventTarget();
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;

    // What the target does with an event that no handler took; the answer is
    // the answer of the send. The base class takes nothing.
    virtual OSStatus DefaultAction(EventRef event);

    struct HandlerStack;

private:
    friend OSStatus InstallEventHandler(EventTarget*, EventHandlerProcPtr, ItemCount, const EventTypeSpec*, void*,
                                        EventHandlerRef*);
    friend OSStatus SendEventToEventTarget(EventRef, EventTarget*);

    std::shared_ptr<HandlerStack> fStack;
};
using EventTargetRef = EventTarget*;

// The application's target, created on first use and kept for the run. Its
// default action for the quit event (kEventClassApplication, kEventAppQuit)
// ends RunApplicationEventLoop and every nested RunCurrentEventLoop.
EventTargetRef GetApplicationEventTarget();

// Pushes a handler for the numTypes event types of typeList. outRef may be
// null when the handler is never removed by itself. paramErr for a null
// target or handler, or a null list with types.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr handler, ItemCount numTypes,
                             const EventTypeSpec* typeList, void* userData, EventHandlerRef* outRef);
// Removes an installed handler; paramErr for a reference that is not installed
// (already removed, or its target destroyed).
OSStatus RemoveEventHandler(EventHandlerRef handlerRef);

// Dispatches the event on the target; the answer of the handler that took it
// or of the default action. If a handler destroys the target, the dispatch
// stops there with that handler's answer. An exception out of a
// handler passes to the caller. paramErr for a null event or target.
OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);
