// The rack unit carries MIDI between the computer's cables and its DIN ports
// as its routing says, at the DIN wire's pace.

#include "RackDinPorts.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

using namespace hardware;

namespace {

using Bytes = std::vector<uint8_t>;

// Drives RackDinPorts in both directions, fromComputer by cable number and toComputer by port
// number, and checks where bytes arrive and when they are due. The routing is passed into each
// call as a RackSetup, so a test can edit its own copy of the factory setup, which this helper
// returns by value. Ports() reduces the deliveries to their port numbers for the checks that
// concern only the routing. The constructor's flag turns pacing on, and a paced object remembers
// how long each wire is busy, so there the order of calls matters.
RackSetup FactorySetup()
{
    const RackUnitMemory memory(RackUnitType::kSync, RackUnitIdentity{});
    return memory.active();
}

std::vector<int32_t> Ports(const std::vector<RackDinPorts::Delivery>& deliveries)
{
    std::vector<int32_t> ports;
    for (const RackDinPorts::Delivery& delivery : deliveries)
        ports.push_back(delivery.port);
    return ports;
}

} // namespace

TEST(RackDinPortsTest, TheFactoryRoutingJoinsEachCableAndThePortOfItsNumberBothWays)
{
    const RackSetup setup = FactorySetup();
    RackDinPorts ports(false);
    const Bytes note{0x90, 0x3C, 0x40};
    for (int32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(std::vector<int32_t>{n}, Ports(ports.fromComputer(setup, n, note.data(), note.size(), 5)));
        EXPECT_EQ(std::vector<int32_t>{n}, Ports(ports.toComputer(setup, n, {note}, 5)));
    }
    const auto deliveries = ports.fromComputer(setup, 3, note.data(), note.size(), 5);
    ASSERT_EQ(1u, deliveries.size());
    EXPECT_EQ(5u, deliveries[0].dueNs) << "unpaced: at once";
    EXPECT_BYTES_EQ(note, deliveries[0].bytes);
}

TEST(RackDinPortsTest, ARouteRemovedCutsThatWayAndAnAddedOneMerges)
{
    RackSetup setup = FactorySetup();
    const rack::cables::RoutingBit port1 = rack::cables::RoutingBitOf(0);
    // RoutingBitOf counts from zero, so bit 0 in cables[0] is the join of cable 1 and port 1. The
    // complement is widened to int, hence the cast back to one byte.
    setup.cables[0].inputRouting[port1.byte] &= static_cast<uint8_t>(~port1.mask);
    const rack::cables::RoutingBit port1FromCable2 = rack::cables::RoutingBitOf(0);
    setup.cables[1].inputRouting[port1FromCable2.byte] |= port1FromCable2.mask;
    RackDinPorts ports(false);
    const Bytes bytes{0xF8};
    EXPECT_TRUE(ports.fromComputer(setup, 1, bytes.data(), bytes.size(), 0).empty());
    EXPECT_EQ((std::vector<int32_t>{1, 2}), Ports(ports.fromComputer(setup, 2, bytes.data(), bytes.size(), 0)));
    // The same two bits decide the way back: port 1 left cable 1 and joined cable 2, so its input
    // now reaches cable 2 alone.
    EXPECT_EQ(std::vector<int32_t>{2}, Ports(ports.toComputer(setup, 1, {bytes}, 0)));
    EXPECT_FALSE(RoutesInputToOutput(setup, 0, 0));
    EXPECT_FALSE(RoutesInputToOutput(setup, 16, 0)) << "beyond the cables";
}

TEST(RackDinPortsTest, PacedBytesArriveWhenTheWireHasCarriedThem)
{
    const RackSetup setup = FactorySetup();
    RackDinPorts ports(true);
    const Bytes message(10, 0x00);
    const auto first = ports.fromComputer(setup, 1, message.data(), message.size(), 1000);
    // Handed over at the same instant as the first, these ten bytes must wait until the wire is
    // free: 10 byte times of waiting and 10 of their own make 20.
    const auto second = ports.fromComputer(setup, 1, message.data(), message.size(), 1000);
    ASSERT_EQ(1u, first.size());
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ(1000 + 10 * MidiWirePacer::kNanosPerByte, first[0].dueNs);
    EXPECT_EQ(1000 + 20 * MidiWirePacer::kNanosPerByte, second[0].dueNs) << "behind the first on the same wire";
    const auto back = ports.toComputer(setup, 1, {message}, 1000);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(1000 + 10 * MidiWirePacer::kNanosPerByte, back[0].dueNs) << "the way back has a wire of its own";
}

TEST(RackDinPortsTest, APortTakesOneBox)
{
    RackDinPorts ports(false);
    EXPECT_TRUE(ports.plug(4, std::make_unique<SyncBox>()));
    EXPECT_FALSE(ports.plug(4, std::make_unique<SyncBox>()));
    // Ports count from 1, so 0 lies below the range and 17 above it; both are refused like the
    // occupied port 4.
    EXPECT_FALSE(ports.plug(0, std::make_unique<SyncBox>()));
    EXPECT_FALSE(ports.plug(17, std::make_unique<SyncBox>()));
    EXPECT_NE(nullptr, ports.box(4));
    EXPECT_EQ(nullptr, ports.box(3));
    EXPECT_EQ(std::vector<int32_t>{4}, ports.boxPorts());
}
