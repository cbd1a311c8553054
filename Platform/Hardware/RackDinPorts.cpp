/*
 * Carries MIDI bytes between computer cables and DIN ports by testing the routing grid of the
 * setup passed in, and stamps each delivery with the time its wire is done with it. Cables and
 * ports count from 1 here while the grid counts from 0, hence the subtractions before each
 * RoutesInputToOutput call. The two directions book separate pacers, so traffic one way does not
 * delay the other.
 */
#include "RackDinPorts.h"

namespace hardware {

bool RoutesInputToOutput(const RackSetup& setup, size_t input, size_t output)
{
    // Keeps 16 and 17 out, which RoutingBitOf would turn into the computer and ADAT bits. Output
    // 15 passes and tests byte 2, mask 0x20.
    if (input >= rack::cables::kRoutedCables || output >= rack::cables::kRoutedCables)
        return false;
    const rack::cables::RoutingBit bit = rack::cables::RoutingBitOf(output);
    return (setup.cables[input].inputRouting[bit.byte] & bit.mask) != 0;
}

RackDinPorts::RackDinPorts(bool paced)
{
    for (MidiWirePacer& wire : fOutWires)
        wire.setPaced(paced);
    for (MidiWirePacer& wire : fInWires)
        wire.setPaced(paced);
}

bool RackDinPorts::plug(int32_t port, std::unique_ptr<SyncBox> box)
{
    if (port < 1 || static_cast<size_t>(port) >= kPorts || fBoxes.count(port) != 0)
        return false;
    fBoxes[port] = std::move(box);
    return true;
}

SyncBox* RackDinPorts::box(int32_t port)
{
    const auto found = fBoxes.find(port);
    return found == fBoxes.end() ? nullptr : found->second.get();
}

std::vector<int32_t> RackDinPorts::boxPorts() const
{
    std::vector<int32_t> ports;
    for (const auto& entry : fBoxes)
        ports.push_back(entry.first);
    return ports;
}

std::vector<RackDinPorts::Delivery> RackDinPorts::fromComputer(const RackSetup& setup, int32_t cable,
                                                              const uint8_t* bytes, size_t length, uint64_t nowNs)
{
    std::vector<Delivery> deliveries;
    if (cable < 1 || static_cast<size_t>(cable) >= kPorts || length == 0)
        return deliveries;
    for (int32_t port = 1; static_cast<size_t>(port) < kPorts; ++port) {
        if (!RoutesInputToOutput(setup, static_cast<size_t>(cable - 1), static_cast<size_t>(port - 1)))
            continue;
        // Only a routed port spends wire time, and since each port has its own pacer the same
        // bytes can fall due at different times.
        const uint64_t due = fOutWires[static_cast<size_t>(port)].schedule(nowNs, length);
        deliveries.push_back(Delivery{due, port, std::vector<uint8_t>(bytes, bytes + length)});
    }
    return deliveries;
}

std::vector<RackDinPorts::Delivery> RackDinPorts::toComputer(const RackSetup& setup, int32_t port,
                                                            const std::vector<SyncBoxPacket>& packets, uint64_t nowNs)
{
    std::vector<Delivery> deliveries;
    if (port < 1 || static_cast<size_t>(port) >= kPorts)
        return deliveries;
    for (const SyncBoxPacket& packet : packets) {
        if (packet.empty())
            continue;
        // Booked once per packet and before the routes are tested, so the bytes occupy the port's
        // wire even when no cable takes them, and all routed cables share one due time.
        const uint64_t due = fInWires[static_cast<size_t>(port)].schedule(nowNs, packet.size());
        for (int32_t cable = 1; static_cast<size_t>(cable) < kPorts; ++cable) {
            if (RoutesInputToOutput(setup, static_cast<size_t>(cable - 1), static_cast<size_t>(port - 1)))
                deliveries.push_back(Delivery{due, cable, packet});
        }
    }
    return deliveries;
}

} // namespace hardware
