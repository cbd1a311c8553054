/*
 * Emulates two kinds of USB MIDI interface and plugs them into a bus. For each frame, ReceiveFrame
 * decodes what the host sent into captured bytes that TakeOutput hands over, and SendFrame fills
 * the host's buffer from queues that the Inject calls feed. HsdUnit packs its ports into masked
 * chunks on one pipe, while SkiffwayUnit gives each port its own pipe of plain bytes. In each unit
 * one mutex guards the queues, captures and counters. UsbInterfaceHardware owns each unit together
 * with its service, and releases the services first.
 */
#include "UsbInterfaceUnits.h"

#include <algorithm>

namespace hardware {

namespace {

constexpr size_t kHsdHeaderBytes = 2;
constexpr int kHsdSlices = 3;
constexpr uint8_t kHsdIgnoreFlag = 0x01;

} // namespace

// --- HsdUnit ------------------------------------------------------------------------

HsdUnit::HsdUnit(const HsdUnitSettings& settings) : fSettings(settings), fInput(settings.inputs) {}

uint8_t HsdUnit::OutputFrameBytes(uint32_t pipe) const
{
    if (pipe != 0)
        return 0;
    if (fSettings.outputFrameBytes != 0)
        return fSettings.outputFrameBytes;
    // Two header bytes, three masks and three bytes per output: 5 outputs need 20. The cap keeps
    // the result within a byte, as 84 outputs would need 257.
    return static_cast<uint8_t>(std::min(255, 3 * fSettings.outputs + 5));
}

std::vector<uint8_t> HsdUnit::CustomDeviceInfo() const
{
    std::vector<uint8_t> reply(kCustomInfoBytes, 0);
    reply[0] = kCustomInfoBytes;
    reply[1] = 0x24;
    reply[4] = fSettings.inputs;
    reply[7] = fSettings.outputs;
    reply[9] = fSettings.numericNames ? 0x01 : 0x00;
    return reply;
}

void HsdUnit::ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t, const uint8_t* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(fMutex);
    ++fHealth.frames;
    // The shortest frame that can be decoded is the header and three zero masks. Byte 0 must match
    // the low byte of the bus frame, so frame 0x12F0 needs F0.
    if (pipe != 0 || length < kHsdHeaderBytes + kHsdSlices || bytes[0] != static_cast<uint8_t>(frame) ||
        bytes[1] != 0) {
        ++fHealth.malformedFrames;
        return;
    }
    if (length == kHsdHeaderBytes + kHsdSlices)
        ++fHealth.emptyFrames;
    size_t at = kHsdHeaderBytes;
    // Decoded bytes are held here until the whole frame has proved well formed, so a malformed
    // frame adds nothing to fOutput.
    std::vector<CapturedByte> taken;
    for (int slice = 0; slice < kHsdSlices; ++slice) {
        if (at >= length) {
            ++fHealth.malformedFrames;
            return;
        }
        // Example: after the header, 05 90 80 00 00 gives 90 to output 0 and 80 to output 2 in
        // slice 0, and leaves slices 1 and 2 empty.
        const uint8_t mask = bytes[at++];
        for (int output = 0; output < 8; ++output) {
            if ((mask & (1u << output)) == 0)
                continue;
            if (output >= fSettings.outputs || at >= length) {
                ++fHealth.malformedFrames;
                return;
            }
            taken.push_back(CapturedByte{output, bytes[at++], frame, slice});
        }
    }
    // Bytes left after the third slice mean that the masks and the length disagree.
    if (at != length) {
        ++fHealth.malformedFrames;
        return;
    }
    fOutput.insert(fOutput.end(), taken.begin(), taken.end());
}

size_t HsdUnit::SendFrame(uint32_t pipe, uint64_t frame, uint64_t, uint8_t* buffer, size_t capacity)
{
    std::lock_guard<std::mutex> lock(fMutex);
    capacity = std::min(capacity, fSettings.inputFrameBytes);
    if (pipe != 0 || capacity <= kHsdHeaderBytes)
        return 0;
    buffer[0] = static_cast<uint8_t>(frame);
    // An ignored frame waits until no chunk is pending, because the host would read its bytes as
    // the rest of that chunk. It takes the whole frame, so queued input waits for a later one, and
    // bytes beyond the capacity are lost.
    if (fChunkRest.empty() && !fIgnoredFrames.empty()) {
        const std::vector<uint8_t> ignored = std::move(fIgnoredFrames.front());
        fIgnoredFrames.pop_front();
        buffer[1] = kHsdIgnoreFlag;
        const size_t length = std::min(capacity - kHsdHeaderBytes, ignored.size());
        std::copy_n(ignored.begin(), length, buffer + kHsdHeaderBytes);
        return kHsdHeaderBytes + length;
    }
    buffer[1] = 0;
    size_t length = kHsdHeaderBytes;
    for (;;) {
        // A chunk takes at most one byte from each port. With 90 3C waiting on port 0 and F8 on
        // port 1, the chunks are 03 90 F8 and then 01 3C.
        if (fChunkRest.empty()) {
            uint8_t mask = 0;
            std::vector<uint8_t> chunk(1);
            for (size_t port = 0; port < fInput.size(); ++port) {
                if (fInput[port].empty())
                    continue;
                mask = static_cast<uint8_t>(mask | (1u << port));
                chunk.push_back(fInput[port].front());
                fInput[port].pop_front();
            }
            if (mask == 0)
                break;
            chunk[0] = mask;
            fChunkRest = std::move(chunk);
        }
        // With a capacity of 4 only two bytes follow the header: of the chunk 03 90 F8, 03 90 goes
        // now and F8 opens the next frame's data. No new chunk is built before that rest is gone.
        const size_t fits = std::min(capacity - length, fChunkRest.size());
        std::copy_n(fChunkRest.begin(), fits, buffer + length);
        length += fits;
        fChunkRest.erase(fChunkRest.begin(), fChunkRest.begin() + static_cast<std::ptrdiff_t>(fits));
        if (!fChunkRest.empty() || length == capacity)
            break;
    }
    // A bare header is reported as 0, meaning nothing to send, although the buffer's first two
    // bytes were written.
    return length > kHsdHeaderBytes ? length : 0;
}

void HsdUnit::InjectInput(int port, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (port >= 0 && static_cast<size_t>(port) < fInput.size())
        fInput[static_cast<size_t>(port)].insert(fInput[static_cast<size_t>(port)].end(), bytes.begin(), bytes.end());
}

void HsdUnit::InjectIgnoredFrame(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(fMutex);
    fIgnoredFrames.push_back(bytes);
}

std::vector<CapturedByte> HsdUnit::TakeOutput()
{
    std::lock_guard<std::mutex> lock(fMutex);
    // Moving the list out leaves it empty, so each captured byte is returned once.
    return std::move(fOutput);
}

HsdUnit::Health HsdUnit::GetHealth() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fHealth;
}

// --- SkiffwayUnit -------------------------------------------------------------------

SkiffwayUnit::SkiffwayUnit(const SkiffwayUnitSettings& settings) : fSettings(settings) {}

uint8_t SkiffwayUnit::OutputFrameBytes(uint32_t pipe) const
{
    return pipe < kPorts ? fSettings.outputFrameBytes : 0;
}

void SkiffwayUnit::ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t, const uint8_t* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (pipe >= kPorts)
        return;
    // An overfull frame is only counted; all its bytes are still captured below.
    if (length > kBytesPerFrame)
        ++fOverfullFrames;
    for (size_t i = 0; i < length; ++i)
        fOutput.push_back(CapturedByte{static_cast<int>(pipe), bytes[i], frame, static_cast<int>(i)});
}

size_t SkiffwayUnit::SendFrame(uint32_t pipe, uint64_t, uint64_t, uint8_t* buffer, size_t capacity)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (pipe >= kPorts)
        return 0;
    std::deque<Pending>& input = fInput[pipe];
    size_t length = 0;
    // The frame ends at a marked byte or when the buffer is full. In the second case the rest of
    // the group goes out in the next frame, up to its mark.
    while (!input.empty() && length < capacity) {
        const Pending next = input.front();
        input.pop_front();
        buffer[length++] = next.byte;
        if (next.endsFrame)
            break;
    }
    return length;
}

void SkiffwayUnit::InjectInput(int port, const std::vector<uint8_t>& bytes, size_t bytesPerFrame)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (port < 0 || static_cast<size_t>(port) >= kPorts)
        return;
    // A value of 0 would make the remainder below a division by zero.
    bytesPerFrame = std::max<size_t>(1, bytesPerFrame);
    // Five bytes at three per frame are marked at indexes 2 and 4, giving frames of 3 and 2. The
    // last byte is marked as well, so bytes from two calls never share a frame.
    for (size_t i = 0; i < bytes.size(); ++i)
        fInput[port].push_back(Pending{bytes[i], (i + 1) % bytesPerFrame == 0 || i + 1 == bytes.size()});
}

std::vector<CapturedByte> SkiffwayUnit::TakeOutput()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return std::move(fOutput);
}

uint64_t SkiffwayUnit::OverfullFrames() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fOverfullFrames;
}

// --- UsbInterfaceHardware -----------------------------------------------------------

UsbInterfaceHardware::~UsbInterfaceHardware()
{
    // Each service leaves the bus before its unit goes.
    for (auto& plugged : fHsd)
        plugged.service.reset();
    for (auto& plugged : fSkiffway)
        plugged.service.reset();
}

size_t UsbInterfaceHardware::PlugHsd(const HsdUnitSettings& unit, ZervUSBServiceSettings service)
{
    // Both families draw on one counter, so an Hsd plugged first gets 0x5A200001 and a Skiffway
    // plugged next gets 0x5A200002.
    service.uniqueID = NextUniqueID();
    Plugged<HsdUnit> plugged;
    // The unit lives on the heap, so its address stays the same for the service when the vector
    // grows or the pair is moved.
    plugged.unit = std::make_unique<HsdUnit>(unit);
    plugged.service = std::make_unique<ZervUSBService>(fBus, *plugged.unit, service);
    fHsd.push_back(std::move(plugged));
    return fHsd.size() - 1;
}

size_t UsbInterfaceHardware::PlugSkiffway(const SkiffwayUnitSettings& unit, ZervUSBServiceSettings service)
{
    service.uniqueID = NextUniqueID();
    Plugged<SkiffwayUnit> plugged;
    plugged.unit = std::make_unique<SkiffwayUnit>(unit);
    plugged.service = std::make_unique<ZervUSBService>(fBus, *plugged.unit, service);
    fSkiffway.push_back(std::move(plugged));
    return fSkiffway.size() - 1;
}

} // namespace hardware
