/*
 * Copies a received bulk dump into one setup of the image, eight cables at a time.
 * CablesCoveredByDump first turns the box number and the device's size into a cable range; the two
 * cable spreaders then take that range and find each cable's block by subtracting the range's
 * first cable. They do not check the range themselves, so it has to come from that function or
 * keep the same limits.
 */
#include "DumpParsing.h"

#include <algorithm>

namespace {

constexpr uint8_t kSecondBoxFirstCable = 8;

template <unsigned K, size_t M, size_t DumpCount>
void CopyBlock(const ArrayField<K, DumpCount>& source, size_t block, ArrayField<K, M>& target)
{
    // The blocks lie end to end in the dump: with 16 channels per cable, block 2 is read from
    // elements 32 to 47.
    for (size_t i = 0; i < M; ++i)
        target[i] = source[block * M + i].Get();
}

} // namespace

DumpCableRange CablesCoveredByDump(const BulkDump& dump, uint32_t numDests, bool networked)
{
    DumpCableRange range;
    const bool firstBox = dump.boxID.Get() == kBoxFirstUnit;
    range.first = firstBox ? 0 : kSecondBoxFirstCable;
    // With 16 destinations on a networked pair, box 0 gives cables 0-7 and the other box gives
    // 8-15.
    uint32_t end = (networked && firstBox) ? kSecondBoxFirstCable : numDests;
    end = std::min<uint32_t>({end, range.first + static_cast<uint32_t>(BulkDump::kBlocks),
                              static_cast<uint32_t>(kImageCables)});
    // A second-box dump for a unit with 5 destinations has its end raised from 5 to 8, which makes
    // the range empty instead of negative.
    range.end = static_cast<uint8_t>(std::max<uint32_t>(end, range.first));
    return range;
}

void SpreadDumpOutputs(const BulkDump& dump, DumpCableRange cables, MidiDataRZ::BaseSetupData& setup)
{
    for (uint8_t cable = cables.first; cable < cables.end; ++cable) {
        const size_t block = cable - cables.first;
        // The messages take the image's cable number, not the block number: block 3 of a
        // second-box dump belongs to cable 11.
        setup.channelizeOutputs[cable].cable = cable;
        setup.channelMuteByOutput[cable].cable = cable;
        setup.systemMuteByOutput[cable].cable = cable;
        CopyBlock(dump.outputChannelMaps, block, setup.channelizeOutputs[cable].channelMap);
        CopyBlock(dump.outputChannelMutings, block, setup.channelMuteByOutput[cable].channelMuting);
        setup.systemMuteByOutput[cable].muting = dump.outputMutings[block].Get();
    }
}

void SpreadDumpInputs(const BulkDump& dump, DumpCableRange cables, MidiDataRZ::BaseSetupData& setup)
{
    for (uint8_t cable = cables.first; cable < cables.end; ++cable) {
        const size_t block = cable - cables.first;
        setup.channelizeInputs[cable].cable = cable;
        setup.channelMuteByInput[cable].cable = cable;
        setup.systemMuteByInput[cable].cable = cable;
        setup.mergeAssign[cable].cable = cable;
        CopyBlock(dump.inputChannelMaps, block, setup.channelizeInputs[cable].channelMap);
        CopyBlock(dump.inputChannelMutings, block, setup.channelMuteByInput[cable].channelMuting);
        setup.systemMuteByInput[cable].muting = dump.inputMutings[block].Get();
        setup.mergeAssign[cable].routing = dump.inputRoutings[block].Get();
    }
}

bool SpreadDumpSmpte(const BulkDump& dump, SMPTEMsg& smpte)
{
    // A dump from another box leaves smpte untouched, and the false result tells the caller so.
    if (dump.boxID.Get() != kBoxFirstUnit)
        return false;
    smpte.stripeState = dump.stripeState.Get();
    smpte.formatAndFreewheel = dump.formatAndFreewheel.Get();
    smpte.outputLevel = dump.outputLevel.Get();
    smpte.startHours = dump.startHours.Get();
    smpte.startMinutes = dump.startMinutes.Get();
    smpte.startSeconds = dump.startSeconds.Get();
    smpte.startFrames = dump.startFrames.Get();
    smpte.mtcRouting = dump.mtcRouting.Get();
    return true;
}
