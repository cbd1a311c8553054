// The reassembly of what a MIDI source delivers, packet by packet. The first
// input byte picks the mode:
// - even: the rest is packets, each a length byte and its bytes (a length of
//   255 stands, once per input, for a packet of 70,000 data bytes, past the
//   longest message kept), fed as they come; a receiver may feed the next packet from inside a
//   message. Every message handed on is whole and bounded, and left unchanged
//   by what is fed while it is handled.
// - odd: the rest chooses a stream of well-formed messages cut into packets as
//   a driver cuts them; what comes out equals what the stream holds by the
//   rules of the wire alone.

#include "FuzzSupport.h"
#include "MidiMessageAssembler.h"
#include "MidiStreamModel.h"

#include <cstdint>
#include <vector>

namespace {

using testing_helpers::MidiBytes;

constexpr uint8_t kOverlongPacket = 255;
constexpr size_t kOverlongBytes = 70000;
constexpr int kMaxModelMessages = 200;

class Checker : public MidiMessageAssembler::Receiver {
public:
    explicit Checker(fuzz::InputReader& input) : input_(input) {}

    void SysExAssembled(uint8_t* data, uint32_t size) override
    {
        FUZZ_CHECK(data != nullptr && size > 0 && size <= MidiMessageAssembler::kMaxSysExBytes);
        FUZZ_CHECK(data[size - 1] == 0xF7);
        for (uint32_t i = 0; i < size; ++i)
            FUZZ_CHECK(data[i] < 0xF8);
        const MidiBytes message(data, data + size);
        messages.push_back(message);
        // Now and then the next packet arrives while this one is handled, as
        // when a handler runs the event loop.
        if (assembler != nullptr && !input_.empty() && (input_.Byte() & 0x0F) == 0) {
            FeedNext(*assembler);
            FUZZ_CHECK(MidiBytes(data, data + size) == message);
        }
    }
    void TimeCodeAssembled(SYNCCOUNT time) override { times.push_back(time); }

    // Feeds one packet of the input; false at its end.
    bool FeedNext(MidiMessageAssembler& target)
    {
        if (input_.empty())
            return false;
        const uint8_t length = input_.Byte();
        const bool overlong = length == kOverlongPacket && !overlongFed_;
        overlongFed_ = overlongFed_ || overlong;
        const MidiBytes packet = overlong ? MidiBytes(kOverlongBytes, 0x01) : input_.Bytes(length);
        target.FeedPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        return true;
    }

    MidiMessageAssembler* assembler = nullptr;
    std::vector<MidiBytes> messages;
    std::vector<SYNCCOUNT> times;

private:
    fuzz::InputReader& input_;
    bool overlongFed_ = false;
};

void FeedArbitraryPackets(fuzz::InputReader& input)
{
    Checker checker(input);
    MidiMessageAssembler assembler(checker);
    checker.assembler = &assembler;
    while (checker.FeedNext(assembler)) {
    }
}

void FeedModelStream(fuzz::InputReader& input)
{
    const auto pick = [&](int below) { return static_cast<int>(input.Byte() % static_cast<unsigned>(below)); };
    const int messages = input.empty() ? 0 : 1 + pick(kMaxModelMessages);
    const std::vector<MidiBytes> packets = testing_helpers::MidiPacketsOfMessages(messages, pick);
    Checker checker(input);
    MidiMessageAssembler assembler(checker);
    MidiBytes stream;
    for (const MidiBytes& packet : packets) {
        stream.insert(stream.end(), packet.begin(), packet.end());
        assembler.FeedPacket(packet.data(), static_cast<uint32_t>(packet.size()));
    }
    const testing_helpers::MidiStreamContent expected = testing_helpers::ReadMidiStream(stream);
    FUZZ_CHECK(checker.messages == expected.sysEx);
    FUZZ_CHECK(checker.times == expected.times);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    if (input.empty())
        return 0;
    if ((input.Byte() & 1) == 0)
        FeedArbitraryPackets(input);
    else
        FeedModelStream(input);
    return 0;
}
