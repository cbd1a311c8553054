/*
 * Checks how packet lists are built, walked and measured in raw memory. Lists are filled by
 * passing the cursor from MIDIPacketListInit through successive MIDIPacketListAdd calls, then read
 * back with MIDIPacketNext or sized with MeasurePacketList. The cases sit at the edges: a list one
 * byte too short, lengths of zero or beyond 16 bits, foreign cursors and counts that the memory
 * cannot hold.
 */
#include "PacketLists.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Storage {
    // Whole 32-bit words keep the list aligned to four bytes. The extra word rounds the size up,
    // so 599 bytes get 150 words, or 600 bytes. The words start as zeros.
    explicit Storage(size_t bytes) : words(bytes / 4 + 1) {}
    MIDIPacketList* list() { return reinterpret_cast<MIDIPacketList*>(words.data()); }
    std::vector<uint32_t> words;
};

} // namespace

TEST(MIDIPacketsTest, AnNByteMessageFitsInAListOfNPlus14Bytes)
{
    // Rows: data size, list size, whether the packet fits.
    struct Case {
        ByteCount data;
        ByteCount listSize;
        bool fits;
    };
    // The 14 bytes are 4 for the packet count, 8 for the time stamp and 2 for the length. 65536
    // bytes would fit in 70000, but not in the 16-bit length field. No data is refused however
    // much room there is.
    const Case cases[] = {{1, 15, true}, {1, 14, false}, {3, 17, true}, {585, 599, true}, {585, 598, false},
                          {65535, 65549, true}, {65536, 70000, false}, {0, 100, false}};
    for (const Case& c : cases) {
        Storage storage(70000);
        // Holds at least one byte, so the row with size 0 still passes a valid pointer and is
        // refused for its size alone.
        const std::vector<Byte> data(c.data == 0 ? 1 : c.data, 0x42);
        MIDIPacket* first = MIDIPacketListInit(storage.list());
        MIDIPacket* added = MIDIPacketListAdd(storage.list(), c.listSize, first, 7, c.data, data.data());
        EXPECT_EQ(added != nullptr, c.fits) << c.data << " bytes in " << c.listSize;
        EXPECT_EQ(storage.list()->numPackets, c.fits ? 1u : 0u);
    }
}

TEST(MIDIPacketsTest, PacketsAreNeverMergedAndFollowTheNextRule)
{
    Storage storage(256);
    MIDIPacketList* list = storage.list();
    const std::vector<std::vector<Byte>> messages = {{0x90, 0x40, 0x7F}, {0xF8}, {0x80, 0x40, 0x00}, {0xF0, 0x01}};
    MIDIPacket* cursor = MIDIPacketListInit(list);
    for (const auto& message : messages) {
        cursor = MIDIPacketListAdd(list, 256, cursor, 0, message.size(), message.data());
        ASSERT_NE(cursor, nullptr);
        // The first packet starts at offset 4 and its 3 data bytes end at 17, so the next one
        // cannot start right there; the next multiple of four is 20.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cursor) % 4, 0u);
    }
    // The messages share one time stamp, which would allow joining them, yet each keeps its own
    // packet.
    ASSERT_EQ(list->numPackets, messages.size());
    const MIDIPacket* packet = list->packet;
    const MIDIPacket* last = packet;
    for (const auto& message : messages) {
        EXPECT_BYTES_EQ(message, std::vector<uint8_t>(packet->data, packet->data + packet->length));
        last = packet;
        packet = MIDIPacketNext(packet);
    }
    // The measured size ends with the last data byte. The packets start at 4, 20, 32 and 48, and
    // the last one has 10 bytes of header and 2 of data, which gives 60.
    const auto endOfData = static_cast<size_t>(last->data + last->length - reinterpret_cast<const Byte*>(list));
    EXPECT_EQ(MIDIServices::MeasurePacketList(list), endOfData);
}

TEST(MIDIPacketsTest, AddRefusesACursorOutsideTheListAndNullData)
{
    Storage storage(64);
    Storage other(64);
    MIDIPacket* first = MIDIPacketListInit(storage.list());
    const Byte byte = 0xF8;
    EXPECT_EQ(MIDIPacketListAdd(storage.list(), 64, first, 0, 1, nullptr), nullptr);
    // The cursor is valid for the other list only. Accepting it would write outside the list whose
    // count and size were checked.
    EXPECT_EQ(MIDIPacketListAdd(storage.list(), 64, MIDIPacketListInit(other.list()), 0, 1, &byte), nullptr);
    MIDIPacket* added = MIDIPacketListAdd(storage.list(), 64, first, 0, 1, &byte);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(MIDIPacketListAdd(storage.list(), 64, other.list()->packet, 0, 1, &byte), nullptr);
}

TEST(MIDIPacketsTest, MeasuringRejectsListsThatOverrunOrHoldEmptyPackets)
{
    // Rows: packet count, the first packet's length, the limit, the expected size.
    struct Case {
        const char* what;
        UInt32 count;
        UInt16 firstLength;
        size_t limit;
        std::optional<size_t> size;
    };
    // An empty list is just its 4-byte count; one data byte makes 4 + 10 + 1 = 15. A length of 60
    // would end at 74, past the limit of 64. With a limit of 2 not even the count may be read.
    const Case cases[] = {
        {"empty list", 0, 0, 64, size_t{4}},
        {"one byte", 1, 1, 64, size_t{15}},
        {"zero-length packet", 1, 0, 64, std::nullopt},
        {"runs past the limit", 1, 60, 64, std::nullopt},
        {"more packets than bytes", 0x10000000, 1, 4096, std::nullopt},
        {"limit below the header", 0, 0, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        Storage storage(512);
        storage.list()->numPackets = c.count;
        storage.list()->packet[0].length = c.firstLength;
        EXPECT_EQ(MIDIServices::MeasurePacketList(storage.list(), c.limit), c.size) << c.what;
    }
    EXPECT_EQ(MIDIServices::MeasurePacketList(nullptr), std::nullopt);
}
