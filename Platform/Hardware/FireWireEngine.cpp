/*
 * Keeps a clock, a MIDI output queue and a shared-memory time-code record in one Core, guarded by
 * its mutex. The writer thread publishes the clock into the record, while MidiUserClient lets a
 * driver write timed bytes, switch input, register a port and map the record. Functions ending in
 * Locked expect the caller to hold the mutex. Input and latency go the other way, as messages sent
 * to the registered port after the mutex is released. The service is plugged in before the writer
 * starts, and the writer is joined before the service is withdrawn and the record unmapped.
 */
#include "FireWireEngine.h"

#include "KernelNotifications.h"

#include "CFNumber.h"
#include "CFString.h"
#include "HostTime.h"
#include "IOKitRegistry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace hardware {

namespace {

// The engine's side of the contract, written from the kernel's point of view.
enum Selector : uint32_t { kStartInput = 0, kStopInput = 1, kWrite = 2 };
constexpr uint32_t kNotificationType = 1;
constexpr size_t kElementBytes = 12;
constexpr size_t kHeaderBytes = 24;
constexpr size_t kBodyBytes = 28;
constexpr uint32_t kInputKind = 0;
constexpr uint32_t kLatencyKind = 1;
constexpr uint32_t kStatusFull = 1;
constexpr uint64_t kWireSpacingNs = 343'000; // a little under the driver's 343.188 us
constexpr uint32_t kMemoryType = 1;
constexpr size_t kSlotAt[2] = {4, 28};
constexpr size_t kFlagsAt = 52;
constexpr uint32_t kReadSlot = 0x1;
constexpr uint32_t kNewData = 0x2;
constexpr uint32_t kMoreData = 0x4;

CFHolder<CFNumberRef> Number(int32_t value)
{
    return CFHolder<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

} // namespace

struct FireWireEngine::Core {
    std::mutex mutex;
    bool attached = false;
    // The clock: at anchorHost it was at anchorPosition.
    SmpteClockState clock;
    uint64_t anchorHost = 0;
    double anchorPosition = 0;
    // While set, the writer skips publishing, but the clock itself moves on.
    bool stale = false;
    uint64_t recordUpdates = 0;
    // The record: a memory file and the engine's own writable mapping of it.
    int memory = -1;
    // Stays null if the memory file or its mapping fails; PublishLocked then does nothing.
    uint8_t* record = nullptr;
    size_t recordSize = 0;
    // MIDI.
    bool inputOn = false;
    mach_port_t port = MACH_PORT_NULL;
    size_t capacity = 0;
    // Bytes accepted but not yet due; DrainDueLocked moves them on to output.
    std::deque<TimedByte> queue;
    std::vector<TimedByte> output;
    // Keeps the first byte from being compared with a lastOutputTime that was never set.
    bool anyOutput = false;
    uint64_t lastOutputTime = 0;
    Health health;
    // The writer's stop.
    bool stop = false;
    std::condition_variable wake;

    // Host time counts as nanoseconds here. The difference is taken as signed, so a time before
    // the anchor gives an earlier position: at 48000 Hz, 1,000,000 ns after the anchor adds 48
    // samples and 1,000,000 ns before it subtracts 48. A stopped clock answers the anchor position
    // for any time.
    double PositionAtLocked(uint64_t host) const
    {
        if (!clock.running)
            return anchorPosition;
        const double rate = clock.sampleRate != 0 ? clock.sampleRate : 48000.0;
        return anchorPosition + (static_cast<double>(static_cast<int64_t>(host - anchorHost)) * rate / 1e9);
    }
    // The inverse of PositionAtLocked for a running clock: 48 samples past the anchor at 48000 Hz
    // is 1,000,000 ns after it. It does not look at clock.running, so for a stopped clock it
    // answers as if the clock ran from the anchor.
    double TimeOfPositionLocked(double position) const
    {
        const double rate = clock.sampleRate != 0 ? clock.sampleRate : 48000.0;
        return static_cast<double>(anchorHost) + (position - anchorPosition) * 1e9 / rate;
    }
    // Moves the anchor to now, so a change of the clock takes effect from here.
    void ReanchorLocked(uint64_t now)
    {
        // Has to come before anchorHost changes, because the position is worked out from the old
        // anchor.
        anchorPosition = PositionAtLocked(now);
        anchorHost = now;
    }
    // Bytes leave in the order they were written: the loop ends at the first one not yet due, and
    // an earlier-timed byte behind it waits. The signed difference makes a time equal to now count
    // as due.
    void DrainDueLocked(uint64_t now)
    {
        while (!queue.empty() && static_cast<int64_t>(queue.front().hostTime - now) <= 0) {
            output.push_back(queue.front());
            queue.pop_front();
        }
    }
    void WriteSlotLocked(size_t slot, uint64_t now);
    void PublishLocked(uint64_t now);
    IOReturn Write(const uint8_t* input, size_t size, uint8_t* result);
};

void FireWireEngine::Core::WriteSlotLocked(size_t slot, uint64_t now)
{
    uint64_t host = now;
    uint64_t position = 0;
    if (clock.running) {
        // A whole sample and its exact time: the time may lie a little back.
        const double exact = PositionAtLocked(now);
        // With the anchor at sample 0 and host time 0, now = 1,010,000 ns at 48000 Hz is sample
        // 48.48, so the slot gets position 48 and host time 1,000,000. The clamp is there because
        // converting a negative double to an unsigned integer is undefined.
        position = static_cast<uint64_t>(std::floor(std::max(exact, 0.0)));
        host = static_cast<uint64_t>(std::llround(TimeOfPositionLocked(static_cast<double>(position))));
    } else {
        position = static_cast<uint64_t>(std::floor(std::max(anchorPosition, 0.0)));
    }
    uint8_t* at = record + kSlotAt[slot];
    // The slots start at offsets 4 and 28, where a 64-bit value is not aligned, so the fields are
    // copied bytewise instead of stored through a typed pointer.
    std::memcpy(at, &host, sizeof host);
    std::memcpy(at + 8, &position, sizeof position);
    std::memcpy(at + 16, &clock.sampleRate, sizeof clock.sampleRate);
    at[20] = clock.frameFormat;
    at[21] = clock.countFormat;
    at[22] = clock.running ? 1 : 0;
    at[23] = clock.enabled ? 1 : 0;
}

// Hands the current clock to the reader through the slot it cannot be reading, then announces it
// in the flags. The slot is written before the exchange, whose release order makes its bytes
// visible no later than the flag.
void FireWireEngine::Core::PublishLocked(uint64_t now)
{
    // The flags end at byte 56; a shorter record has no place for them and is left alone after its
    // version is written.
    if (record == nullptr || recordSize < kFlagsAt + 4)
        return;
    // The mapping is page-aligned and 52 is a multiple of 4, which gives the atomic access the
    // alignment it needs.
    std::atomic_ref<uint32_t> flags(*reinterpret_cast<uint32_t*>(record + kFlagsAt));
    uint32_t seen = flags.load(std::memory_order_acquire);
    if ((seen & kNewData) == 0) {
        // The reader takes nothing now: the slot it would take next is free.
        WriteSlotLocked(seen & kReadSlot, now);
        // A failed exchange reloads seen, so the retry adds the bit to the reader's latest flags
        // instead of overwriting them.
        while (!flags.compare_exchange_weak(seen, seen | kNewData, std::memory_order_acq_rel)) {
        }
    } else if ((seen & kMoreData) == 0) {
        // The reader may be taking its slot: the other one is written.
        WriteSlotLocked((seen & kReadSlot) ^ kReadSlot, now);
        // From flags 0x2 the engine has written slot 1 and sets 0x4, giving 0x6. If the reader
        // cleared 0x2 in the meantime, the reloaded seen shows it and 0x2 is set instead, since no
        // slot is announced any more. The choice is made anew after each failed exchange.
        for (;;) {
            if ((seen & kNewData) == 0) {
                // It took its slot meanwhile, and the one written is its next.
                if (flags.compare_exchange_weak(seen, seen | kNewData, std::memory_order_acq_rel))
                    break;
            } else if (flags.compare_exchange_weak(seen, seen | kMoreData, std::memory_order_acq_rel)) {
                break;
            }
        }
    } else {
        return; // both slots wait for the reader
    }
    // Reached only when a slot was handed over, so rounds that found both slots waiting are not
    // counted.
    ++recordUpdates;
}

// Takes as many elements as fit and reports the rest as refused, still returning success: with
// capacity 8, 6 bytes waiting and 4 written, taken is 2 and status is 1. The caller can offer the
// remainder again. The result must have room for 8 bytes.
IOReturn FireWireEngine::Core::Write(const uint8_t* input, size_t size, uint8_t* result)
{
    if (size % kElementBytes != 0)
        return kIOReturnBadArgument;
    const size_t count = size / kElementBytes;
    std::lock_guard<std::mutex> lock(mutex);
    if (!attached)
        return kIOReturnNotAttached;
    const uint64_t now = AudioGetCurrentHostTime();
    // Bytes already due make room first; otherwise they would count against the capacity.
    DrainDueLocked(now);
    uint32_t taken = 0;
    for (; taken < count && queue.size() < capacity; ++taken) {
        TimedByte element{};
        std::memcpy(&element.hostTime, input + taken * kElementBytes, sizeof element.hostTime);
        element.byte = input[taken * kElementBytes + 8];
        element.writtenAt = now;
        // Timing is only counted, and the byte is queued either way. After a byte at time t, one
        // at t + 300,000 ns is too close, one at t + 343,000 ns is not, and one before t is out of
        // order. Refused bytes do not get here, so they do not shift the comparison.
        if (anyOutput) {
            const auto apart = static_cast<int64_t>(element.hostTime - lastOutputTime);
            if (apart < 0)
                ++health.outOfOrder;
            else if (static_cast<uint64_t>(apart) < kWireSpacingNs)
                ++health.tooClose;
        }
        anyOutput = true;
        lastOutputTime = element.hostTime;
        queue.push_back(element);
    }
    const uint32_t status = taken == count ? 0 : kStatusFull;
    if (status != 0)
        ++health.refusedWrites;
    std::memcpy(result, &status, sizeof status);
    std::memcpy(result + 4, &taken, sizeof taken);
    return kIOReturnSuccess;
}

namespace {

// The driver's connection to Core. It shares ownership, so a client still open after the engine is
// destroyed finds a valid Core: writes then answer not attached, and asking for the memory answers
// unsupported.
class MidiUserClient : public IOKitUserClient {
public:
    explicit MidiUserClient(std::shared_ptr<FireWireEngine::Core> core) : fCore(std::move(core)) {}

    IOReturn ExternalMethod(uint32_t selector, const uint64_t*, uint32_t, const void* structInput,
                            size_t structInputSize, uint64_t*, uint32_t*, void* structOutput,
                            size_t* structOutputSize) override
    {
        switch (selector) {
        case kStartInput:
        case kStopInput: {
            std::lock_guard<std::mutex> lock(fCore->mutex);
            fCore->inputOn = selector == kStartInput;
            ++(selector == kStartInput ? fCore->health.inputStarts : fCore->health.inputStops);
            *structOutputSize = 0;
            return kIOReturnSuccess;
        }
        case kWrite:
            // Write stores two 32-bit values in the output without checking its size, so the room
            // is checked here.
            if (structInput == nullptr || structOutput == nullptr || *structOutputSize < 8)
                return kIOReturnBadArgument;
            *structOutputSize = 8;
            return fCore->Write(static_cast<const uint8_t*>(structInput), structInputSize,
                                static_cast<uint8_t*>(structOutput));
        default:
            return kIOReturnUnsupported;
        }
    }

    IOReturn RegisterNotificationPort(mach_port_t port, uint32_t type, uintptr_t) override
    {
        if (type != kNotificationType)
            return kIOReturnBadArgument;
        std::lock_guard<std::mutex> lock(fCore->mutex);
        fCore->port = port;
        return kIOReturnSuccess;
    }

    // The caller receives a descriptor of its own, and closing it leaves Core's open. The size
    // reported is that of the record as configured, which can be less than the file behind it.
    IOReturn ClientMemoryForType(uint32_t type, int* fileDescriptor, size_t* size) override
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        if (type != kMemoryType || fCore->memory < 0)
            return kIOReturnUnsupported;
        *fileDescriptor = dup(fCore->memory);
        *size = fCore->recordSize;
        return *fileDescriptor >= 0 ? kIOReturnSuccess : kIOReturnNoMemory;
    }

    bool ClientMayWriteMemory(uint32_t type) const override { return type == kMemoryType; }

    // With input off and the port cleared, InjectInput and SendLatency return false. Bytes already
    // queued still go out when due.
    void ClientClose() override
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        fCore->inputOn = false;
        fCore->port = MACH_PORT_NULL;
    }

private:
    std::shared_ptr<FireWireEngine::Core> fCore;
};

} // namespace

FireWireEngine::FireWireEngine(const FireWireEngineSettings& settings)
    : fSettings(settings), fCore(std::make_shared<Core>())
{
    fCore->capacity = settings.queueCapacity;
    fCore->anchorHost = AudioGetCurrentHostTime();
    fCore->recordSize = settings.recordSize;
    fCore->memory = memfd_create("fwa-smpte", MFD_CLOEXEC);
    // The minimum leaves room for the version even in a tiny record, and avoids a mapping of
    // length 0, which mmap refuses. The destructor has to unmap with the same length.
    const size_t mapped = std::max<size_t>(settings.recordSize, 64);
    if (fCore->memory >= 0 && ftruncate(fCore->memory, static_cast<off_t>(mapped)) == 0) {
        void* address = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fCore->memory, 0);
        if (address != MAP_FAILED) {
            fCore->record = static_cast<uint8_t*>(address);
            std::memcpy(fCore->record, &settings.recordVersion, sizeof settings.recordVersion);
        }
    }
    Plug();
    // The loop publishes at once, so Core, its clock anchor and the record have to be ready by
    // now.
    fWriter = std::thread(&FireWireEngine::WriterLoop, this);
}

FireWireEngine::~FireWireEngine()
{
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        // Set under the mutex so that the writer cannot test the flag, miss the change and then
        // sleep through the notification.
        fCore->stop = true;
    }
    fCore->wake.notify_all();
    // The mutex must be free here: the writer needs it to wake from its wait and see the stop.
    fWriter.join();
    Unplug();
    // Taken only after Unplug, which locks the same non-recursive mutex itself.
    std::lock_guard<std::mutex> lock(fCore->mutex);
    // A driver's mapping stays valid on its own; the engine lets go of its own.
    if (fCore->record != nullptr)
        munmap(fCore->record, std::max<size_t>(fCore->recordSize, 64));
    fCore->record = nullptr;
    if (fCore->memory >= 0)
        close(fCore->memory);
    fCore->memory = -1;
}

void FireWireEngine::WriterLoop()
{
    std::unique_lock<std::mutex> lock(fCore->mutex);
    while (!fCore->stop) {
        if (!fCore->stale)
            fCore->PublishLocked(AudioGetCurrentHostTime());
        // The wait gives up the mutex, so clients and clock changes get in between rounds. An
        // early wake-up does no harm: it leads to one more publish or to the stop.
        fCore->wake.wait_for(lock, std::chrono::nanoseconds(fSettings.updateIntervalNs));
    }
}

void FireWireEngine::Plug()
{
    if (fService != 0)
        return;
    CFHolder<CFMutableDictionaryRef> properties(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // The dictionary retains its values through the type callbacks, so the temporary holder may
    // release its own reference at the end of the statement.
    CFDictionarySetValue(properties.get(), CFSTR("MidiSupported"), Number(fSettings.midiSupported).get());
    CFDictionarySetValue(properties.get(), CFSTR("MidiTimeCodeGenerated"), Number(fSettings.timeCodeGenerated).get());
    if (fSettings.publishModelName) {
        CFHolder<CFStringRef> model(CFStringCreateWithCString(nullptr, fSettings.model.c_str(), kCFStringEncodingUTF8));
        CFDictionarySetValue(properties.get(), CFSTR("MidiModelName"), model.get());
    }
    CFHolder<CFStringRef> uniqueID(CFStringCreateWithCString(nullptr, fSettings.uniqueID.c_str(), kCFStringEncodingUTF8));
    CFDictionarySetValue(properties.get(), CFSTR("IOAudioEngineGlobalUniqueID"), uniqueID.get());
    IOKitServiceDescription service;
    service.classChain = {"com_zerv_driver_FWA_Engine", "IOAudioEngine", "IOService"};
    service.name = fSettings.model;
    service.properties = properties.get();
    // The published factory must not keep Core alive by itself; once Core is gone it returns no
    // client.
    std::weak_ptr<Core> core = fCore;
    service.userClients = [core](uint32_t type) -> std::shared_ptr<IOKitUserClient> {
        std::shared_ptr<Core> held = core.lock();
        if (type != kUserClientType || !held)
            return nullptr;
        return std::make_shared<MidiUserClient>(std::move(held));
    };
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        // Set before publishing, so that a client which connects at once is not turned away by
        // Write.
        fCore->attached = true;
    }
    fService = IOKitPublishService(service);
}

// Drops the bytes not yet due, but what already reached output stays for TakeOutput. Clearing
// attached first makes writes fail before the service is terminated, and resetting fService lets
// Plug publish again. Without a published service it does nothing.
void FireWireEngine::Unplug()
{
    if (fService == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        fCore->attached = false;
        fCore->inputOn = false;
        fCore->queue.clear();
    }
    IOKitTerminateService(fService);
    IOObjectRelease(fService);
    fService = 0;
}

io_service_t FireWireEngine::Service() const
{
    return fService;
}

void FireWireEngine::Run()
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    // Done while the clock still counts as stopped, so the frozen position is carried to now.
    // Setting running first would add the time spent standing still.
    fCore->ReanchorLocked(AudioGetCurrentHostTime());
    fCore->clock.running = true;
}

void FireWireEngine::Stop()
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    // Done while the clock still counts as running, so the position reached by now is the one
    // frozen.
    fCore->ReanchorLocked(AudioGetCurrentHostTime());
    fCore->clock.running = false;
}

// Replaces the anchor outright, without carrying over the old position; a running clock goes on
// from the new one.
void FireWireEngine::Locate(uint64_t samplePosition)
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    fCore->anchorHost = AudioGetCurrentHostTime();
    fCore->anchorPosition = static_cast<double>(samplePosition);
}

void FireWireEngine::SetFormat(uint8_t frameFormat, uint8_t countFormat)
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    fCore->clock.frameFormat = frameFormat;
    fCore->clock.countFormat = countFormat;
}

void FireWireEngine::SetSampleRate(uint32_t rate)
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    // Closes the stretch at the old rate. After one second at 48000 Hz, a change to 96000 keeps
    // position 48000; with the old anchor it would jump to 96000.
    fCore->ReanchorLocked(AudioGetCurrentHostTime());
    fCore->clock.sampleRate = rate;
}

void FireWireEngine::SetEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    fCore->clock.enabled = enabled;
}

void FireWireEngine::SetStale(bool stale)
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    fCore->stale = stale;
}

SmpteClockState FireWireEngine::ClockState() const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->clock;
}

double FireWireEngine::PositionAt(uint64_t hostTime) const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->PositionAtLocked(hostTime);
}

double FireWireEngine::TimeOfPosition(double samplePosition) const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->TimeOfPositionLocked(samplePosition);
}

uint64_t FireWireEngine::RecordUpdates() const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->recordUpdates;
}

// Sends the bytes in messages of at most 89, so 100 bytes become 89 and 11, in messages of 1096
// and 160 bytes. It returns false without sending when the engine is unplugged, input is off or no
// port is registered. An empty list is sent as nothing and returns true once those checks pass.
bool FireWireEngine::InjectInput(const std::vector<TimedByte>& bytes)
{
    mach_port_t port = MACH_PORT_NULL;
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        if (!fCore->attached || !fCore->inputOn)
            return false;
        port = fCore->port;
    }
    if (port == MACH_PORT_NULL)
        return false;
    bool sent = true;
    for (size_t first = 0; first < bytes.size(); first += kMostInputPerMessage) {
        const size_t count = std::min(kMostInputPerMessage, bytes.size() - first);
        std::vector<uint8_t> message(kBodyBytes + count * kElementBytes, 0);
        std::memcpy(message.data() + kHeaderBytes, &kInputKind, sizeof kInputKind);
        // Newest first.
        for (size_t i = 0; i < count; ++i) {
            // Reverses within one message only: a message of three elements starting at first = 0
            // holds bytes 2, 1, 0, while the messages themselves go out oldest first.
            const TimedByte& element = bytes[first + count - 1 - i];
            uint8_t* at = message.data() + kBodyBytes + i * kElementBytes;
            std::memcpy(at, &element.hostTime, sizeof element.hostTime);
            at[8] = element.byte;
        }
        // SendMessage stands on the left of the && so that later messages are still sent after one
        // has failed.
        sent = SendMessage(port, 0, message.data(), message.size()) && sent;
    }
    return sent;
}

bool FireWireEngine::SendLatency(uint32_t microseconds)
{
    mach_port_t port = MACH_PORT_NULL;
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        // Unlike MIDI input, a latency message does not need input to be started.
        port = fCore->attached ? fCore->port : MACH_PORT_NULL;
    }
    if (port == MACH_PORT_NULL)
        return false;
    uint8_t message[kBodyBytes + 4] = {};
    std::memcpy(message + kHeaderBytes, &kLatencyKind, sizeof kLatencyKind);
    std::memcpy(message + kBodyBytes, &microseconds, sizeof microseconds);
    return SendMessage(port, 0, message, sizeof message);
}

std::vector<TimedByte> FireWireEngine::TakeOutput()
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    // The queue is drained only here and in Write, so without this call bytes that fell due since
    // the last write would be missing.
    fCore->DrainDueLocked(AudioGetCurrentHostTime());
    // Moving into the result leaves output empty, so a byte is handed out once.
    return std::move(fCore->output);
}

FireWireEngine::Health FireWireEngine::GetHealth() const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->health;
}

} // namespace hardware
