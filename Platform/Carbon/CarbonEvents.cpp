/*
 * Stores events as typed byte copies and dispatches them through stacks of handlers. A handler is
 * one shared record, listed in its target's stack and, by address, in a global set that tells live
 * references from stale ones. A send walks a copy of the stack, and the flags on the record and
 * the stack tell it what handlers have removed or destroyed meanwhile. The command functions wrap
 * an HICommand in such an event and send it to the application target, whose default action
 * handles quitting.
 */
#include "CarbonEvents.h"

#include "CarbonCommands.h"
#include "EventLoop.h"

#include "EventLoopInternal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

class Event {
public:
    Event(OSType eventClass, UInt32 eventKind) : fClass(eventClass), fKind(eventKind) {}

    struct Parameter {
        OSType type;
        std::vector<unsigned char> bytes;
    };

    const OSType fClass;
    const UInt32 fKind;
    std::map<OSType, Parameter> fParameters;
};

// The record's address is the EventHandlerRef given to callers. The target's stack and running
// dispatches share ownership, so removal does not free a record whose handler is still running.
struct EventHandlerRecord {
    EventHandlerProcPtr proc;
    std::vector<EventTypeSpec> types;
    void* userData;
    // The stack it sits on; it outlives the record's place in the stack for
    // as long as a dispatch still holds the record.
    EventTarget::HandlerStack* stack;
    // A running dispatch still has the record in its copy of the stack; this flag makes it pass
    // over the handler.
    bool removed = false;

    // An empty type list matches no event.
    bool Wants(const Event& event) const
    {
        return std::any_of(types.begin(), types.end(), [&event](const EventTypeSpec& spec) {
            return spec.eventClass == event.fClass && spec.eventKind == event.fKind;
        });
    }
};

// Shared between the target and its running dispatches, so targetAlive can still be read after the
// target is gone.
struct EventTarget::HandlerStack {
    // Oldest first; a dispatch walks a copy from the back.
    std::vector<std::shared_ptr<EventHandlerRecord>> handlers;
    bool targetAlive = true;
};

namespace {

// Every installed handler, so that a stale reference is refused rather than
// followed.
std::unordered_set<EventHandlerRef>& InstalledHandlers()
{
    // Never destroyed, so handlers can still be removed during static destruction.
    static auto* const sInstalled = new std::unordered_set<EventHandlerRef>;
    return *sInstalled;
}

// The erase from the stack comes last because it may drop the last owner and free the record;
// after that only its address is compared.
void Unlink(EventHandlerRecord& record)
{
    record.removed = true;
    InstalledHandlers().erase(&record);
    auto& handlers = record.stack->handlers;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [&record](const auto& entry) { return entry.get() == &record; }),
                   handlers.end());
}

class ApplicationEventTarget final : public EventTarget {
public:
    OSStatus DefaultAction(EventRef event) override
    {
        if (event->fClass == kEventClassApplication && event->fKind == kEventAppQuit) {
            EndAllEventLoopRuns();
            return noErr;
        }
        if (event->fClass == kEventClassCommand && event->fKind == kEventCommandProcess) {
            // The quit command still quits when nothing above took it.
            HICommand command;
            // A command event without a well-formed HICommand fails here and is answered as not
            // handled.
            if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command), nullptr,
                                  &command) == noErr
                && command.commandID == kHICommandQuit) {
                QuitApplicationEventLoop();
                return noErr;
            }
        }
        return eventNotHandledErr;
    }
};

} // namespace

OSStatus CreateEvent(OSType eventClass, UInt32 eventKind, EventRef* outEvent)
{
    if (outEvent == nullptr) {
        return paramErr;
    }
    *outEvent = new Event(eventClass, eventKind);
    return noErr;
}

void ReleaseEvent(EventRef event)
{
    delete event;
}

OSType GetEventClass(EventRef event)
{
    return event == nullptr ? 0 : event->fClass;
}

UInt32 GetEventKind(EventRef event)
{
    return event == nullptr ? 0 : event->fKind;
}

OSStatus SetEventParameter(EventRef event, OSType name, OSType type, uint32_t size, const void* data)
{
    if (event == nullptr || (data == nullptr && size != 0)) {
        return paramErr;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Replaces the type along with the bytes. Null data with size 0 gives an empty value, which
    // still counts as present.
    event->fParameters[name] = Event::Parameter{type, std::vector<unsigned char>(bytes, bytes + size)};
    return noErr;
}

// A larger buffer is accepted, but the type must match exactly. On failure the out parameters stay
// untouched: asking for a 4-byte value with a bufferSize of 2 gives paramErr and does not tell the
// size needed.
OSStatus GetEventParameter(EventRef event, OSType name, OSType desiredType, OSType* outActualType,
                           uint32_t bufferSize, uint32_t* outActualSize, void* outData)
{
    if (event == nullptr) {
        return paramErr;
    }
    const auto found = event->fParameters.find(name);
    if (found == event->fParameters.end()) {
        return eventParameterNotFoundErr;
    }
    const Event::Parameter& parameter = found->second;
    if (parameter.type != desiredType || parameter.bytes.size() > bufferSize
        || (outData == nullptr && !parameter.bytes.empty())) {
        return paramErr;
    }
    if (!parameter.bytes.empty()) {
        std::memcpy(outData, parameter.bytes.data(), parameter.bytes.size());
    }
    if (outActualType != nullptr) {
        *outActualType = parameter.type;
    }
    if (outActualSize != nullptr) {
        *outActualSize = static_cast<uint32_t>(parameter.bytes.size());
    }
    return noErr;
}

EventTarget::EventTarget() : fStack(std::make_shared<HandlerStack>()) {}

// The flags are set before the stack is emptied because a dispatch may be in progress: it then
// skips the remaining handlers and does not call back into the destroyed target.
EventTarget::~EventTarget()
{
    fStack->targetAlive = false;
    for (const auto& record : fStack->handlers) {
        record->removed = true;
        InstalledHandlers().erase(record.get());
    }
    fStack->handlers.clear();
}

OSStatus EventTarget::DefaultAction(EventRef)
{
    return eventNotHandledErr;
}

EventTargetRef GetApplicationEventTarget()
{
    // Lives until the program ends: timers and the application object remove
    // their handlers from it during static destruction.
    static auto* const sApplicationTarget = new ApplicationEventTarget;
    return sApplicationTarget;
}

EventTargetRef GetUserFocusEventTarget()
{
    // A plain target, so a send that no handler takes comes back as eventNotHandledErr.
    static auto* const sUserFocusTarget = new EventTarget;
    return sUserFocusTarget;
}

// The type list is copied, so the caller's array need not outlive the call. A handler installed
// during a dispatch on the same target first runs at the next send, as the running one walks an
// earlier copy.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr handler, ItemCount numTypes,
                             const EventTypeSpec* typeList, void* userData, EventHandlerRef* outRef)
{
    if (target == nullptr || handler == nullptr || (typeList == nullptr && numTypes != 0)) {
        return paramErr;
    }
    auto record = std::make_shared<EventHandlerRecord>(EventHandlerRecord{
        handler, std::vector<EventTypeSpec>(typeList, typeList + numTypes), userData, target->fStack.get()});
    InstalledHandlers().insert(record.get());
    if (outRef != nullptr) {
        *outRef = record.get();
    }
    // Must follow the uses of record.get() above, since the move leaves record empty.
    target->fStack->handlers.push_back(std::move(record));
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handlerRef)
{
    // The reference is looked up by its address alone and followed only once it is found.
    if (InstalledHandlers().count(handlerRef) == 0) {
        return paramErr;
    }
    Unlink(*handlerRef);
    return noErr;
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target)
{
    if (event == nullptr || target == nullptr) {
        return paramErr;
    }
    // The copies keep every record and the stack itself alive while handlers
    // remove handlers, or destroy the target, under our feet.
    const std::shared_ptr<EventTarget::HandlerStack> stack = target->fStack;
    const std::vector<std::shared_ptr<EventHandlerRecord>> snapshot = stack->handlers;
    // Handlers installed as A, B, C are called as C, B, A.
    for (auto entry = snapshot.rbegin(); entry != snapshot.rend(); ++entry) {
        const EventHandlerRecord& record = **entry;
        // Checked when the handler's turn comes, since one called earlier may have removed it.
        if (record.removed || !record.Wants(*event)) {
            continue;
        }
        const OSStatus answer = record.proc(event, record.userData);
        // Once the target is destroyed, going on would reach DefaultAction on a dead object, so
        // even eventNotHandledErr is returned here.
        if (answer != eventNotHandledErr || !stack->targetAlive) {
            return answer;
        }
    }
    return target->DefaultAction(event);
}

// The HICommand is copied byte for byte, so a menuRef in it is stored as a bare pointer that does
// not keep the menu alive.
EventRef CreateCommandEvent(UInt32 eventKind, const HICommand& command)
{
    EventRef event = nullptr;
    CreateEvent(kEventClassCommand, eventKind, &event);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof(command), &command);
    return event;
}

OSStatus ProcessHICommand(const HICommand& command)
{
    // The holder frees the event on return and also when a handler throws.
    const EventHolder event(CreateCommandEvent(kEventCommandProcess, command));
    return SendEventToEventTarget(event.get(), GetApplicationEventTarget());
}
