/*
 * Simulates the kernel's side of a USB MIDI connection: driver calls come in through a user
 * client, bus frames through PlayFrame, and both meet in the shared Core under its mutex. Output
 * bytes wait there by frame number until PlayFrame hands them to the unit; input is collected per
 * pipe on the frame thread and sent as Mach messages to the registered port. Input flows only once
 * a port is registered and the pipe started, in either order. Plug opens the service to drivers
 * and Unplug turns their writes away, while a Core held by a connection lives on.
 */
#include "ZervUSBService.h"

#include "CFNumber.h"
#include "HostTime.h"
#include "IOKitRegistry.h"
#include "KernelNotifications.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace hardware {

namespace {

// The service's side of the contract, written from the kernel's point of view.
enum Selector : uint32_t {
    kDeviceInfo = 0,
    kCustomDeviceInfo = 1,
    kStartInput = 2,
    kStopInput = 3,
    kWriteOutput = 4,
};

constexpr size_t kDeviceInfoBytes = 16;
constexpr size_t kDeviceInfoUniqueID = 4;
constexpr size_t kDeviceInfoLocationID = 8;
constexpr size_t kDeviceInfoFrameBytes = 14; // one byte per output pipe
constexpr size_t kPipes = 2;

// The header has a fixed size: two entries of 2 bytes from offset 10 end at 14, so a write of one
// frame still carries the room of the second entry.
constexpr size_t kWriteHeaderBytes = 14;
constexpr size_t kWriteFirstFrame = 0;
constexpr size_t kWritePipe = 8;
constexpr size_t kWriteFrameCount = 9;
constexpr size_t kWriteEntries = 10; // {byte count, frame byte} per frame
constexpr size_t kMostFramesPerWrite = 2;
constexpr size_t kWriteResultBytes = 12;
// Cannot clash with a real offset: a byte count is at most 255, so the last offset is 254.
constexpr uint8_t kNoFrameByte = 0xFF;

constexpr size_t kHeaderBytes = 24;
constexpr mach_msg_id_t kFramedInput = 1;
constexpr mach_msg_id_t kPlainInput = 0;
// The body follows the 24-byte Mach header. The first frame fills 24 to 31, byte 32 stays zero,
// and the three sizes at 34 to 36 end where the data begins.
constexpr size_t kFramedFirstFrame = 24;
constexpr size_t kFramedChunkCount = 33;
constexpr size_t kFramedChunkSizes = 34;
constexpr size_t kFramedData = 37;
constexpr size_t kPlainCount = 25;
constexpr size_t kPlainData = 26;

void PutU32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

CFHolder<CFNumberRef> Number(int32_t value)
{
    return CFHolder<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

// Room for the largest notification, rounded up as Mach messages are.
constexpr size_t kLargestNotification = (kFramedData + 3 * ZervUSBService::kInputFrameBytes + 3) / 4 * 4;

} // namespace

// What the user clients share with the service; it outlives the service while a
// driver keeps a connection. Guards itself.
struct ZervUSBService::Core {
    struct Pipe {
        bool inputOn = false;
        // Both counters count calls, repeats included. Neither ClientClose nor Unplug resets them,
        // and the input they switch off is not counted as a stop.
        uint64_t starts = 0;
        uint64_t stops = 0;
        mach_port_t port = MACH_PORT_NULL;
        std::map<uint64_t, std::vector<uint8_t>> scheduled; // by bus frame
    };

    std::mutex mutex;
    bool attached = false;
    UsbBusClock* clock = nullptr; // used only while attached
    uint8_t deviceInfo[kDeviceInfoBytes] = {};
    size_t deviceInfoLength = kDeviceInfoBytes;
    uint8_t frameBytes[kPipes] = {};
    std::vector<uint8_t> customInfo;
    Pipe pipes[kPipes];
    int refuseWrites = 0;
    uint64_t refusedWrites = 0;
    uint64_t lateWrites = 0;

    IOReturn Write(const uint8_t* message, size_t size, uint8_t* result);
};

// Checks the message before taking the lock, then places it. The return value tells only whether
// the message was well formed and the service attached: a refused write also returns
// kIOReturnSuccess and carries kIOReturnNoSpace inside result. On an error return, result is left
// untouched.
IOReturn ZervUSBService::Core::Write(const uint8_t* message, size_t size, uint8_t* result)
{
    if (size < kWriteHeaderBytes || message[kWritePipe] >= kPipes || message[kWriteFrameCount] > kMostFramesPerWrite)
        return kIOReturnBadArgument;
    const uint8_t pipeNumber = message[kWritePipe];
    const size_t frames = message[kWriteFrameCount];
    size_t total = 0;
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t count = message[kWriteEntries + 2 * i];
        if (count > frameBytes[pipeNumber])
            return kIOReturnBadArgument;
        total += count;
    }
    // The size must match exactly: frames of 3 and 2 bytes need 14 + 5 = 19. This keeps the copies
    // below inside the message.
    if (size != kWriteHeaderBytes + total)
        return kIOReturnBadArgument;
    uint64_t first = 0;
    std::memcpy(&first, message + kWriteFirstFrame, sizeof first);

    uint32_t status = kIOReturnSuccess;
    uint64_t placed = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (!attached)
        return kIOReturnNotAttached;
    Pipe& pipe = pipes[pipeNumber];
    const uint64_t current = clock->FrameAt(AudioGetCurrentHostTime());
    placed = first;
    // The signed difference orders frames even across a wrap of the counter. With frame 1000 on
    // the bus, a write for 998 or for 1000 starts its search at 1001; it counts as late even when
    // it is refused below.
    if (static_cast<int64_t>(first - current) <= 0) {
        placed = current + 1;
        ++lateWrites;
    }
    for (size_t i = 0; i < frames; ++i) {
        while (pipe.scheduled.count(placed + i) != 0)
            ++placed; // frames already written stay as they are
    }
    // placed is past current by now, so the unsigned difference cannot wrap. At frame 1000 the
    // furthest first frame accepted is 1064, and the limit is not applied to the second frame. A
    // refusal uses up one count of the fault switch, if any is left.
    if (refuseWrites > 0 || placed - current > kMostFramesAhead) {
        if (refuseWrites > 0)
            --refuseWrites;
        ++refusedWrites;
        status = static_cast<uint32_t>(kIOReturnNoSpace);
    } else {
        const uint8_t* data = message + kWriteHeaderBytes;
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t count = message[kWriteEntries + 2 * i];
            const uint8_t frameByte = message[kWriteEntries + 2 * i + 1];
            // A frame without bytes gets no entry, so its number stays free for a later write.
            if (count != 0) {
                std::vector<uint8_t> bytes(data, data + count);
                // The frame number is known only after placing, so it is patched into the copy
                // here: a frame placed at 0x1234 gets the byte 0x34. An offset beyond the frame's
                // bytes is ignored.
                if (frameByte != kNoFrameByte && frameByte < count)
                    bytes[frameByte] = static_cast<uint8_t>(placed + i);
                pipe.scheduled[placed + i] = std::move(bytes);
            }
            data += count;
        }
    }
    std::memcpy(result, &status, sizeof status);
    std::memcpy(result + sizeof status, &placed, sizeof placed);
    return kIOReturnSuccess;
}

// One driver connection. It shares ownership of the Core, so calls made after the service is
// destroyed still find their state, and writes are answered with kIOReturnNotAttached.
class ZervUSBService::UserClient : public IOKitUserClient {
public:
    explicit UserClient(std::shared_ptr<Core> core) : fCore(std::move(core)) {}

    IOReturn ExternalMethod(uint32_t selector, const uint64_t*, uint32_t, const void* structInput,
                            size_t structInputSize, uint64_t*, uint32_t*, void* structOutput,
                            size_t* structOutputSize) override
    {
        const auto* input = static_cast<const uint8_t*>(structInput);
        auto* output = static_cast<uint8_t*>(structOutput);
        switch (selector) {
        case kDeviceInfo: {
            // Room for the full 16 bytes is required even when the settings make the reply
            // shorter; the size handed back is the shortened one.
            if (output == nullptr || *structOutputSize < kDeviceInfoBytes)
                return kIOReturnBadArgument;
            std::lock_guard<std::mutex> lock(fCore->mutex);
            std::memcpy(output, fCore->deviceInfo, fCore->deviceInfoLength);
            *structOutputSize = fCore->deviceInfoLength;
            return kIOReturnSuccess;
        }
        case kCustomDeviceInfo: {
            static constexpr uint8_t kRequest[2] = {0x24, 0x01};
            if (input == nullptr || structInputSize != sizeof kRequest || std::memcmp(input, kRequest, 2) != 0 ||
                output == nullptr)
                return kIOReturnBadArgument;
            // Read without the lock, because the constructor fills it before the service is
            // published and nothing changes it afterwards.
            if (fCore->customInfo.empty())
                return kIOReturnUnsupported;
            const size_t size = std::min(*structOutputSize, fCore->customInfo.size());
            std::memcpy(output, fCore->customInfo.data(), size);
            *structOutputSize = size;
            return kIOReturnSuccess;
        }
        case kStartInput:
        case kStopInput: {
            uint32_t pipe = 0;
            if (input == nullptr || structInputSize != sizeof pipe)
                return kIOReturnBadArgument;
            std::memcpy(&pipe, input, sizeof pipe);
            if (pipe >= kPipes)
                return kIOReturnBadArgument;
            std::lock_guard<std::mutex> lock(fCore->mutex);
            fCore->pipes[pipe].inputOn = selector == kStartInput;
            ++(selector == kStartInput ? fCore->pipes[pipe].starts : fCore->pipes[pipe].stops);
            *structOutputSize = 0;
            return kIOReturnSuccess;
        }
        case kWriteOutput:
            if (input == nullptr || output == nullptr || *structOutputSize < kWriteResultBytes)
                return kIOReturnBadArgument;
            *structOutputSize = kWriteResultBytes;
            return fCore->Write(input, structInputSize, output);
        default:
            return kIOReturnUnsupported;
        }
    }

    IOReturn RegisterNotificationPort(mach_port_t port, uint32_t type, uintptr_t reference) override
    {
        if (type != 0 || reference >= kPipes)
            return kIOReturnBadArgument;
        std::lock_guard<std::mutex> lock(fCore->mutex);
        // The port belongs to the pipe, so a later registration replaces the earlier one.
        fCore->pipes[reference].port = port;
        return kIOReturnSuccess;
    }

    void ClientClose() override
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        // Output not yet played is dropped with the connection, and clearing the port keeps
        // PlayFrame from asking the unit for input nobody reads.
        for (Core::Pipe& pipe : fCore->pipes) {
            pipe.inputOn = false;
            pipe.port = MACH_PORT_NULL;
            pipe.scheduled.clear();
        }
    }

private:
    std::shared_ptr<Core> fCore;
};

// The Core is complete before Plug publishes the service, since a driver may connect as soon as
// the entry exists. Frames played between Attach and Plug do nothing, as attached is still false.
// The function is kept by reference and called on later frames, so it must outlive the service.
ZervUSBService::ZervUSBService(UsbBus& bus, ZervUSBFunction& function, const ZervUSBServiceSettings& settings)
    : fBus(bus), fFunction(function), fSettings(settings), fLocationID(bus.NextLocationID()),
      fCore(std::make_shared<Core>())
{
    fCore->clock = &bus.Clock();
    PutU32(fCore->deviceInfo + kDeviceInfoUniqueID, settings.uniqueID);
    PutU32(fCore->deviceInfo + kDeviceInfoLocationID, fLocationID);
    fCore->deviceInfoLength = std::min(settings.deviceInfoBytes, kDeviceInfoBytes);
    for (uint32_t pipe = 0; pipe < kPipes; ++pipe) {
        fCore->frameBytes[pipe] = function.OutputFrameBytes(pipe);
        fCore->deviceInfo[kDeviceInfoFrameBytes + pipe] = fCore->frameBytes[pipe];
    }
    fCore->customInfo = function.CustomDeviceInfo();
    fBus.Attach(this);
    Plug();
}

ZervUSBService::~ZervUSBService()
{
    Unplug();
    fBus.Detach(this);
}

// Publishes device, interface and service from the top down, each needing its parent's entry. The
// service is pushed last, and Service relies on that by returning the last entry. Does nothing
// while plugged.
void ZervUSBService::Plug()
{
    if (IsPlugged())
        return;
    const std::string model = fFunction.ModelName();
    io_service_t parent = 0;
    if (fSettings.belowRootHub) {
        IOKitServiceDescription device;
        device.classChain = {"IOUSBDevice", "IOService"};
        device.name = model;
        device.parents = {{kIOServicePlane, fBus.RootHub()}, {kIOUSBPlane, fBus.RootHub()}};
        fEntries.push_back(IOKitPublishService(device));
        IOKitServiceDescription interface;
        interface.classChain = {"IOUSBInterface", "IOService"};
        interface.name = model;
        interface.parents = {{kIOServicePlane, fEntries.back()}};
        fEntries.push_back(IOKitPublishService(interface));
        parent = fEntries.back();
    }
    CFHolder<CFMutableDictionaryRef> properties(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // 0 means no override, so a subclass of 0 can come only from the unit itself.
    const int32_t subclass = fSettings.subclass != 0 ? fSettings.subclass : fFunction.Subclass();
    CFDictionarySetValue(properties.get(), CFSTR("com_zerv_driver_ZervUSB_KextVersion"),
                         Number(fSettings.kextVersion).get());
    CFDictionarySetValue(properties.get(), CFSTR("com_zerv_driver_ZervUSB_Subclass"), Number(subclass).get());
    // Ids above 0x7FFFFFFF appear as negative numbers with the same bits.
    CFDictionarySetValue(properties.get(), CFSTR("com_zerv_driver_ZervUSB_UniqueID"),
                         Number(static_cast<int32_t>(fSettings.uniqueID)).get());
    IOKitServiceDescription service;
    service.classChain = {"com_zerv_driver_ZervUSBService", "IOService"};
    service.name = model;
    service.properties = properties.get();
    if (parent != 0)
        service.parents = {{kIOServicePlane, parent}};
    // The registry's factory holds the Core weakly, so a published entry alone does not keep it
    // alive; a connection does.
    std::weak_ptr<Core> core = fCore;
    service.userClients = [core](uint32_t type) -> std::shared_ptr<IOKitUserClient> {
        std::shared_ptr<Core> held = core.lock();
        if (type != kUserClientType || !held)
            return nullptr;
        return std::make_shared<UserClient>(std::move(held));
    };
    {
        // Set before publishing: a driver that connects at once would otherwise have its first
        // write answered with kIOReturnNotAttached.
        std::lock_guard<std::mutex> lock(fCore->mutex);
        fCore->attached = true;
    }
    fEntries.push_back(IOKitPublishService(service));
}

// Shuts the Core before the entries go, so that writes arriving during the teardown are turned
// away and no longer use the clock. Registered ports stay, but input is off, so after a replug the
// driver must start it again. Calling it while unplugged is harmless, as the destructor may do.
void ZervUSBService::Unplug()
{
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        fCore->attached = false;
        for (Core::Pipe& pipe : fCore->pipes) {
            pipe.inputOn = false;
            pipe.scheduled.clear();
        }
    }
    // The service first, then what it hangs below.
    for (auto entry = fEntries.rbegin(); entry != fEntries.rend(); ++entry) {
        IOKitTerminateService(*entry);
        IOObjectRelease(*entry);
    }
    fEntries.clear();
}

bool ZervUSBService::IsPlugged() const
{
    return !fEntries.empty();
}

io_service_t ZervUSBService::Service() const
{
    return fEntries.empty() ? 0 : fEntries.back();
}

// Replaces what is left of an earlier count rather than adding to it; 0 ends the refusals.
void ZervUSBService::RefuseWrites(int count)
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    fCore->refuseWrites = count;
}

uint64_t ZervUSBService::RefusedWrites() const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->refusedWrites;
}

uint64_t ZervUSBService::InputStarts(uint32_t pipe) const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return pipe < kPipes ? fCore->pipes[pipe].starts : 0;
}

uint64_t ZervUSBService::InputStops(uint32_t pipe) const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return pipe < kPipes ? fCore->pipes[pipe].stops : 0;
}

uint64_t ZervUSBService::LateWrites() const
{
    std::lock_guard<std::mutex> lock(fCore->mutex);
    return fCore->lateWrites;
}

// Takes the message id from the header bytes in the message and pads the copy with zeros to a
// multiple of 4, so 25 bytes go out as 28. Failures are only returned, not added to the dropped
// notifications.
bool ZervUSBService::SendRawNotification(uint32_t pipe, const std::vector<uint8_t>& message)
{
    mach_port_t port = MACH_PORT_NULL;
    {
        std::lock_guard<std::mutex> lock(fCore->mutex);
        if (pipe >= kPipes)
            return false;
        port = fCore->pipes[pipe].port;
    }
    if (port == MACH_PORT_NULL || message.size() < kHeaderBytes)
        return false;
    std::vector<uint8_t> copy = message;
    copy.resize((copy.size() + 3) / 4 * 4);
    mach_msg_header_t header{};
    std::memcpy(&header, copy.data(), sizeof header);
    return SendMessage(port, header.msgh_id, copy.data(), copy.size());
}

// Sends what the pipe has collected and empties it whether or not the send succeeds, so nothing is
// retried and the next chunk starts a fresh notification. Frame thread only, which is why fPending
// needs no lock.
void ZervUSBService::SendPending(uint32_t pipe)
{
    PendingInput& pending = fPending[pipe];
    if (pending.chunks == 0)
        return;
    mach_port_t port = MACH_PORT_NULL;
    {
        // The port is read again because the driver may have closed since PlayFrame looked; a null
        // port then counts as a drop. The send itself runs outside the lock.
        std::lock_guard<std::mutex> lock(fCore->mutex);
        port = fCore->pipes[pipe].port;
    }
    uint8_t message[kLargestNotification] = {};
    static_assert(kFramedData + sizeof pending.bytes <= sizeof message);
    bool sent = false;
    if (fSettings.plainNotifications) {
        message[kPlainCount] = static_cast<uint8_t>(pending.length);
        std::memcpy(message + kPlainData, pending.bytes, pending.length);
        sent = port != MACH_PORT_NULL && SendMessage(port, kPlainInput, message, kPlainData + pending.length);
    } else {
        std::memcpy(message + kFramedFirstFrame, &pending.firstFrame, sizeof pending.firstFrame);
        // Chunks of 4, 4 and 8 bytes put the sizes 4, 4, 8 at offset 34 and 16 bytes at 37, a
        // message of 53 bytes.
        message[kFramedChunkCount] = static_cast<uint8_t>(pending.chunks);
        std::memcpy(message + kFramedChunkSizes, pending.sizes, pending.chunks);
        std::memcpy(message + kFramedData, pending.bytes, pending.length);
        sent = port != MACH_PORT_NULL && SendMessage(port, kFramedInput, message, kFramedData + pending.length);
    }
    if (!sent)
        ++fDroppedNotifications;
    pending = PendingInput{};
}

// Plays one frame for both pipes: due output first, then the unit's input. State is taken under
// the lock, but the unit is called after its release, so driver calls do not wait for the unit's
// work.
void ZervUSBService::PlayFrame(uint64_t frame)
{
    for (uint32_t pipe = 0; pipe < kPipes; ++pipe) {
        std::vector<uint8_t> output;
        bool reading = false;
        uint64_t frameStart = 0;
        {
            std::lock_guard<std::mutex> lock(fCore->mutex);
            if (!fCore->attached)
                return;
            frameStart = fCore->clock->FrameStart(frame);
            // The map is ordered by frame, so only its beginning needs looking at: at frame 1000
            // an entry for 998 is erased, one for 1000 is played and one for 1001 stays.
            auto& scheduled = fCore->pipes[pipe].scheduled;
            // Frames before this one were played at their time or missed with it.
            while (!scheduled.empty() && static_cast<int64_t>(scheduled.begin()->first - frame) < 0)
                scheduled.erase(scheduled.begin());
            if (!scheduled.empty() && scheduled.begin()->first == frame) {
                output = std::move(scheduled.begin()->second);
                scheduled.erase(scheduled.begin());
            }
            reading = fCore->pipes[pipe].inputOn && fCore->pipes[pipe].port != MACH_PORT_NULL;
        }
        if (!output.empty())
            fFunction.ReceiveFrame(pipe, frame, frameStart, output.data(), output.size());
        // Chunks collected before the host stopped reading are thrown away, so a restarted input
        // does not begin with old data.
        if (!reading) {
            fPending[pipe] = PendingInput{};
            continue;
        }
        PendingInput& pending = fPending[pipe];
        // Plain notifications carry one chunk without its frame.
        const uint32_t batch = fSettings.plainNotifications ? 1 : std::clamp(fSettings.framesPerNotification, 1u, 3u);
        uint8_t input[kInputFrameBytes];
        const size_t length = fFunction.SendFrame(pipe, frame, frameStart, input, sizeof input);
        // A silent frame ends the batch early: with data in frame 100 and none in 101, the chunk
        // of 100 goes out at 101 instead of waiting for two more.
        if (length == 0) {
            SendPending(pipe);
            continue;
        }
        // Chunks of one notification belong to consecutive frames.
        if (pending.chunks != 0 && pending.firstFrame + pending.chunks != frame)
            SendPending(pipe);
        // A frame without input sends the batch above, so a gap at this point means that the frame
        // numbers jumped. With chunks for 100 and 101 pending, 102 joins them, while 103 starts a
        // new batch.
        if (pending.chunks == 0)
            pending.firstFrame = frame;
        // Fewer than batch chunks are pending here and batch is at most 3, so the slot exists. The
        // byte buffer has room for three full chunks, provided SendFrame keeps to the capacity it
        // was given.
        pending.sizes[pending.chunks++] = static_cast<uint8_t>(length);
        std::memcpy(pending.bytes + pending.length, input, length);
        pending.length += length;
        if (pending.chunks == batch)
            SendPending(pipe);
    }
}

} // namespace hardware
