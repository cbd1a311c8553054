/*
 * Checks how a 585-byte bulk dump is spread over the per-cable messages of a device image. The
 * parameterised test builds a dump with known bytes, asks CablesCoveredByDump for the cable range,
 * passes that range to SpreadDumpOutputs and SpreadDumpInputs, and compares each cable with its
 * expected dump positions. The two SMPTE tests cover the block that only box 0 supplies and the
 * dump positions that must not influence the result. The range has to be worked out first, because
 * both spreading calls take it as an argument.
 */
#include "DumpParsing.h"

#include "MessageTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace rack_test;

// A dump whose every byte tells its position, so a misplaced block shows.
std::vector<uint8_t> DumpBytes(uint8_t box)
{
    // The box number goes in after the pattern, so position 6 is the one byte that does not follow
    // it.
    std::vector<uint8_t> bytes = PatternedMessage(585);
    bytes[6] = box;
    return bytes;
}

// One row: the device's cable count, its networked flag and the dump's box byte, then the expected
// range. The range is half-open, so first equal to end means that no cable is covered.
struct DumpCase {
    const char* device;
    uint32_t numDests;
    bool networked;
    uint8_t box;
    uint8_t first;
    uint8_t end;
};

// GoogleTest finds this overload by argument lookup and prints the device text in failure output
// instead of the raw bytes of the struct.
void PrintTo(const DumpCase& row, std::ostream* out)
{
    *out << row.device;
}

class DumpParsingTest : public ::testing::TestWithParam<DumpCase> {};

// Cables outside the expected range matter as much as those inside: they must keep their cable
// number, stay free of dirty marks and hold a zero channel map.
TEST_P(DumpParsingTest, CoversItsCablesAndFillsThemFromTheirBlocks)
{
    const DumpCase& row = GetParam();
    const std::vector<uint8_t> bytes = DumpBytes(row.box);
    const BulkDump dump(bytes.data(), bytes.size());
    const DumpCableRange cables = CablesCoveredByDump(dump, row.numDests, row.networked);
    ASSERT_EQ(cables.first, row.first);
    ASSERT_EQ(cables.end, row.end);

    auto image = std::make_unique<MidiDataRZ>();
    MidiDataRZ::BaseSetupData& setup = image->setups[0];
    // Channelize, merge and system mute messages are dirty when newly built. Without this
    // clearing, the dirty checks below would pass for covered cables even if nothing had been
    // written.
    for (size_t cable = 0; cable < kImageCables; ++cable) {
        setup.channelizeOutputs[cable].ClearDirty();
        setup.channelizeInputs[cable].ClearDirty();
        setup.mergeAssign[cable].ClearDirty();
        setup.systemMuteByOutput[cable].ClearDirty();
    }
    SpreadDumpOutputs(dump, cables, setup);
    SpreadDumpInputs(dump, cables, setup);

    for (uint8_t cable = 0; cable < kImageCables; ++cable) {
        const bool covered = cable >= row.first && cable < row.end;
        EXPECT_EQ(setup.channelizeOutputs[cable].IsDirty(), covered) << row.device << " cable " << int(cable);
        EXPECT_EQ(setup.mergeAssign[cable].IsDirty(), covered) << row.device << " cable " << int(cable);
        EXPECT_EQ(setup.systemMuteByOutput[cable].IsDirty(), covered) << row.device << " cable " << int(cable);
        // The spread fills in maps but must leave each entry addressed to its own cable, covered
        // or not.
        EXPECT_EQ(setup.channelizeOutputs[cable].cable, cable);
        if (!covered) {
            EXPECT_EQ(setup.channelizeOutputs[cable].channelMap[0], 0);
            continue;
        }
        // Blocks count from the start of the range, not from cable 0. For the second box, cable 10
        // uses block 2, so its output map for channel 3 is byte 7 + 32 + 3 = 42.
        const size_t block = cable - row.first;
        for (size_t channel = 0; channel < 16; ++channel) {
            // Four tables of 8 blocks by 16 channels follow one another, 128 bytes each: from 7,
            // 135, 263 and 391. In both pairs the output table comes before the input table.
            ASSERT_EQ(setup.channelizeOutputs[cable].channelMap[channel], bytes[7 + 16 * block + channel]);
            ASSERT_EQ(setup.channelizeInputs[cable].channelMap[channel], bytes[135 + 16 * block + channel]);
            ASSERT_EQ(setup.channelMuteByOutput[cable].channelMuting[channel], bytes[263 + 16 * block + channel]);
            ASSERT_EQ(setup.channelMuteByInput[cable].channelMuting[channel], bytes[391 + 16 * block + channel]);
        }
        // System mutes take one byte per cable, and here the input table comes first.
        EXPECT_EQ(setup.systemMuteByInput[cable].muting, bytes[519 + block]);
        EXPECT_EQ(setup.systemMuteByOutput[cable].muting, bytes[527 + block]);
        // A routing is three bytes, high byte first: block 2 is read from bytes 541, 542 and 543.
        EXPECT_EQ(setup.mergeAssign[cable].routing.Get(),
                  uint32_t(bytes[535 + 3 * block]) << 16 | bytes[536 + 3 * block] << 8 | bytes[537 + 3 * block]);
    }
}

// The rows pin the limits of the range: 6 outputs cut it to 0 to 6, a nonzero box starts it at 8,
// and one dump never covers more than 8 cables. Tests are named by index because the device texts
// contain spaces and commas, which GoogleTest names may not.
INSTANTIATE_TEST_SUITE_P(
    EveryDevice, DumpParsingTest,
    ::testing::Values(DumpCase{"type 3", 8, false, 0, 0, 8}, DumpCase{"type 5", 8, false, 0, 0, 8},
                      DumpCase{"type 6 has six outputs", 6, false, 0, 0, 6},
                      DumpCase{"networked pair, first box", 16, true, 0, 0, 8},
                      DumpCase{"networked pair, second box", 16, true, 8, 8, 16},
                      DumpCase{"any box but 0 is the second", 16, true, 5, 8, 16},
                      DumpCase{"second box on an 8-cable unit covers nothing", 8, false, 8, 8, 8},
                      DumpCase{"16 cables reported while not networked reads only 8 blocks", 16, false, 0, 0, 8}),
    [](const ::testing::TestParamInfo<DumpCase>& param) { return "case" + std::to_string(param.index); });

TEST(DumpParsingSmpteTest, SmpteBytesComeOnlyFromTheFirstBox)
{
    for (uint8_t box : {uint8_t{0}, uint8_t{8}}) {
        const std::vector<uint8_t> bytes = DumpBytes(box);
        const BulkDump dump(bytes.data(), bytes.size());
        // A default SMPTEMsg starts clean, so its dirty mark can come only from the spread.
        SMPTEMsg smpte;
        const bool taken = SpreadDumpSmpte(dump, smpte);
        EXPECT_EQ(taken, box == 0);
        EXPECT_EQ(smpte.IsDirty(), box == 0);
        EXPECT_EQ(smpte.stripeState, box == 0 ? bytes[570] : 0);
        EXPECT_EQ(smpte.formatAndFreewheel, box == 0 ? bytes[571] : 0);
        EXPECT_EQ(smpte.outputLevel, box == 0 ? bytes[572] : 0);
        EXPECT_EQ(smpte.startHours, box == 0 ? bytes[573] : 0);
        EXPECT_EQ(smpte.startFrames, box == 0 ? bytes[576] : 0);
        EXPECT_EQ(smpte.mtcRouting.Get(), box == 0 ? uint32_t(bytes[581]) << 16 | bytes[582] << 8 | bytes[583] : 0);
        EXPECT_EQ(smpte.param14, 0) << "bytes outside the SMPTE block are left alone";
    }
}

// Two dumps that differ only in the unused positions must give equal wire images.
TEST(DumpParsingSmpteTest, UnusedDumpBytesHaveNoEffect)
{
    std::vector<uint8_t> plain = DumpBytes(0);
    std::vector<uint8_t> noisy = plain;
    // These positions lie between the last routing byte, 558, and the SMPTE block, which starts at
    // 570. Flipping one bit guarantees that each byte differs from the plain dump.
    for (size_t position = 559; position <= 569; ++position)
        noisy[position] ^= 0x40;
    // A second gap, inside the SMPTE block, between the start frames at 576 and the MTC routing at
    // 581.
    for (size_t position = 577; position <= 580; ++position)
        noisy[position] ^= 0x40;
    auto plainImage = std::make_unique<MidiDataRZ>();
    auto noisyImage = std::make_unique<MidiDataRZ>();
    const BulkDump plainDump(plain.data(), plain.size());
    const BulkDump noisyDump(noisy.data(), noisy.size());
    // Both dumps go through the same calls with the same range, so a difference in the images can
    // come only from the flipped bytes.
    for (auto [dump, image] : {std::pair{&plainDump, plainImage.get()}, std::pair{&noisyDump, noisyImage.get()}}) {
        const DumpCableRange cables = CablesCoveredByDump(*dump, 8, false);
        SpreadDumpOutputs(*dump, cables, image->setups[0]);
        SpreadDumpInputs(*dump, cables, image->setups[0]);
        SpreadDumpSmpte(*dump, image->setups[0].smpte);
    }
    const auto& a = plainImage->setups[0];
    const auto& b = noisyImage->setups[0];
    EXPECT_EQ(WireImage(a.smpte), WireImage(b.smpte));
    for (size_t cable = 0; cable < 8; ++cable) {
        EXPECT_EQ(WireImage(a.mergeAssign[cable]), WireImage(b.mergeAssign[cable]));
        EXPECT_EQ(WireImage(a.channelizeOutputs[cable]), WireImage(b.channelizeOutputs[cable]));
        EXPECT_EQ(WireImage(a.systemMuteByInput[cable]), WireImage(b.systemMuteByInput[cable]));
    }
}

} // namespace
