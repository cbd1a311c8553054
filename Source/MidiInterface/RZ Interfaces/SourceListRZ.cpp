/*
 * Keeps the routing grid, the channel maps and the mutings of the input cables as edits to the
 * active setup held by the mediator. The setters change fields there and announce it; the edits go
 * to the unit when one of the Write methods is called. Routes from MIDI cables live in the merge
 * words or, for the MTC and MMC receivers, in the sync message, while the internal sources are
 * spread over several messages. Update takes in a dump, and the other update hooks mostly just
 * announce that the grid may have changed.
 */
#include "SourceListRZ.h"

#include "DumpParsing.h"
#include "Log.h"
#include "RackCables.h"

#include <array>

namespace {

using Listener = SourceListProvider::Listener;

// The bit of each destination in a 24-bit routing word; bit 7 of each byte is
// never used, so the word stays three data bytes.
constexpr std::array<uint32_t, 32> kCableBitFromIndex = {
    0x400000, 0x200000, 0x100000, 0x80000, 0x40000, 0x20000, 0x10000, // cables 1-7
    0x4000,   0x2000,   0x1000,   0x800,   0x400,   0x200,   0x100,   // cables 8-14
    0x40,     0x20,                                                   // cables 15, 16
    0x10,                                                             // computer
    0x01,                                                             // ADAT
};

// The computer's route to ADAT: bit 0 of the computer's own routing word.
constexpr uint32_t kComputerToAdatBit = 0x01;

// Input attribute bits of the receivers.
constexpr uint8_t kMmcReceiverBit = 0x01;
constexpr uint8_t kMtcReaderBit = 0x02;
// SetReceiverAttribute masks with this, so a write drops whatever else the entry held.
constexpr uint8_t kReceiverBits = kMmcReceiverBit | kMtcReaderBit;

// Input attribute entry of the computer; entries 0-7 are MIDI input cables 1-8.
constexpr size_t kComputerAttributeEntry = 8;
// Only the first eight input cables can feed the receivers.
constexpr uint8_t kCablesWithReceiverRoutes = 8;

constexpr uint8_t kLastSource = SourceListRZ::kGridPedal;
// One lower than the last source, because the pedal (20) has no column as a destination.
constexpr uint8_t kLastDest = SourceListRZ::kGridMmc;

// Expects 18 or 19: everything but MMC yields the MTC bit, so callers must sort out the other
// destinations first.
uint8_t ReceiverBit(uint8_t dest)
{
    return dest == SourceListRZ::kGridMmc ? kMmcReceiverBit : kMtcReaderBit;
}

void SetWordBit(FieldValue<3> word, uint32_t bit, bool on)
{
    const uint32_t value = word.Get();
    // The other routes in the word are kept: clearing 0x10 in 0x4010 gives 0x4000, setting 0x40 in
    // it gives 0x4050.
    word = on ? (value | bit) : (value & ~bit);
}

// dest is an index and must be below 32. Entries 18-31 of the table are zero, so a receiver never
// tests as routed here; its route is kept in the sync message.
bool IsWordBitSet(const FieldValue<3>& word, uint8_t dest)
{
    return (word.Get() & kCableBitFromIndex[dest]) != 0;
}

} // namespace

SourceListRZ::SourceListRZ(MIDIMediatorRZ* mediator) : mediator_(this, mediator) {}

uint32_t SourceListRZ::GetNumSources()
{
    return mediator_->GetDeviceInfo()->numSources;
}

uint8_t SourceListRZ::GetChannelMap(uint8_t source, uint8_t channel)
{
    // The numbers become array indices below, so they have to be checked first.
    if (!IsImageCableChannel(source, channel))
        return 0;
    return mediator_->current->channelizeInputs[source].channelMap[channel].Get();
}

void SourceListRZ::SetChannelMap(uint8_t source, uint8_t channel, uint8_t mapped)
{
    if (!IsImageCableChannel(source, channel))
        return;
    // This edits the setup only; WriteChannelMapsToDevice sends it.
    if (StoreIfDifferent(mediator_->current->channelizeInputs[source].channelMap[channel], mapped))
        BroadcastMessage(this, &Listener::SourceChannelMapChanged);
}

uint8_t SourceListRZ::GetChannelMuting(uint8_t source, uint8_t channel)
{
    if (!IsImageCableChannel(source, channel))
        return 0;
    return mediator_->current->channelMuteByInput[source].channelMuting[channel].Get();
}

void SourceListRZ::SetChannelMuting(uint8_t source, uint8_t channel, uint8_t mask)
{
    if (!IsImageCableChannel(source, channel))
        return;
    if (StoreIfDifferent(mediator_->current->channelMuteByInput[source].channelMuting[channel], mask))
        BroadcastMessage(this, &Listener::SourceChannelMutingChanged);
}

uint8_t SourceListRZ::GetMuting(uint8_t source)
{
    if (!IsImageCable(source))
        return 0;
    // One mask serves the whole cable here, while the channel mutings hold one per channel.
    return mediator_->current->systemMuteByInput[source].muting.Get();
}

void SourceListRZ::SetMuting(uint8_t source, uint8_t mask)
{
    if (!IsImageCable(source))
        return;
    if (StoreIfDifferent(mediator_->current->systemMuteByInput[source].muting, mask))
        BroadcastMessage(this, &Listener::SourceMutingChanged);
}

bool SourceListRZ::IsInputRoutedToOutput(uint8_t source, uint8_t dest)
{
    // Both numbers are used as indices further down, here and in IsInternalSourceRouted, which
    // does no range check of its own.
    if (source > kLastSource || dest > kLastDest)
        return false;
    if (source >= kGridComputer)
        return IsInternalSourceRouted(source, dest);
    const MidiDataRZ::BaseSetupData& setup = *mediator_->current;
    if (dest == kGridComputer)
        return false;
    if (dest == kGridMtc || dest == kGridMmc) {
        // Attribute entry 8 belongs to the computer, so without this test cable index 8 would
        // answer with the computer's route.
        if (source >= kCablesWithReceiverRoutes)
            return false;
        return (setup.sync.inputCableAttributes[source].Get() & ReceiverBit(dest)) != 0;
    }
    // Only destinations 0-15 and 17 get this far. Cable index 2 to ADAT, for example, tests bit
    // 0x01 of mergeAssign[2].
    return IsWordBitSet(setup.mergeAssign[source].routing, dest);
}

// Expects a source of 16-20 and a destination of 0-19. Each source looks in the message that
// stores its routes, so a new source needs a case here and one in SetInternalSourceRouting.
bool SourceListRZ::IsInternalSourceRouted(uint8_t source, uint8_t dest)
{
    const MidiDataRZ::BaseSetupData& setup = *mediator_->current;
    const bool toReceiverOrAdat = dest >= kGridAdat;
    switch (source) {
    case kGridComputer:
        if (dest == kGridAdat)
            return (setup.rs422Routing[1].routing.Get() & kComputerToAdatBit) != 0;
        if (dest == kGridMtc || dest == kGridMmc)
            return (setup.sync.inputCableAttributes[kComputerAttributeEntry].Get() & ReceiverBit(dest)) != 0;
        return false;
    case kGridAdat:
        return dest < kGridMtc && IsWordBitSet(setup.rs422Routing[0].routing, dest);
    case kGridMtc:
        return dest < kGridMtc && IsWordBitSet(setup.smpte.mtcRouting, dest);
    case kGridMmc:
        // MMC output has no bit word but one attribute per destination, and any nonzero value
        // counts as routed.
        return !toReceiverOrAdat && setup.sync.outputCableAttributes[dest].Get() != 0;
    default:
        // The pedal, the one source left after the range check in the caller.
        return !toReceiverOrAdat && IsWordBitSet(setup.pedalType2.mergeMask, dest);
    }
}

void SourceListRZ::SetRouting(uint8_t source, uint8_t dest, bool routed)
{
    if (source > kLastSource)
        return;
    // A destination beyond the grid addresses no route; storing it would set
    // a receiver bit nobody asked for.
    if (dest <= kLastDest) {
        if (source < kGridComputer)
            SetInputCableRouting(source, dest, routed);
        else
            SetInternalSourceRouting(source, dest, routed);
    }
    // The announcement names neither source nor destination, so a listener has to read the grid
    // again to find the change.
    BroadcastMessage(this, &Listener::RoutingsChanged);
}

void SourceListRZ::SetReceiverAttribute(size_t entry, uint8_t dest, bool routed)
{
    FieldValue<1> attribute = mediator_->current->sync.inputCableAttributes[entry];
    const uint8_t bit = ReceiverBit(dest);
    const uint8_t value = attribute.Get();
    // An entry of 0x06 with the MMC bit switched on becomes 0x07 and is stored as 0x03.
    attribute = static_cast<uint8_t>((routed ? (value | bit) : (value & ~bit)) & kReceiverBits);
}

void SourceListRZ::SetInputCableRouting(uint8_t source, uint8_t dest, bool routed)
{
    if (dest > kGridAdat) {
        // Cable indices from 8 on have no entry of their own; index 8 would overwrite the
        // computer's receiver bits.
        if (source < kCablesWithReceiverRoutes)
            SetReceiverAttribute(source, dest, routed);
        return;
    }
    if (dest == kGridComputer)
        return;
    SetWordBit(mediator_->current->mergeAssign[source].routing, kCableBitFromIndex[dest], routed);
}

void SourceListRZ::SetInternalSourceRouting(uint8_t source, uint8_t dest, bool routed)
{
    MidiDataRZ::BaseSetupData& setup = *mediator_->current;
    if (source == kGridComputer) {
        if (dest > kGridAdat)
            SetReceiverAttribute(kComputerAttributeEntry, dest, routed);
        else if (dest == kGridAdat)
            SetWordBit(setup.rs422Routing[1].routing, kComputerToAdatBit, routed);
        // The computer's routes end here: a MIDI cable as its destination stores nothing.
        return;
    }
    // The remaining sources, 17-20, store routes to the MIDI cables and the computer only.
    if (dest > kGridComputer)
        return;
    switch (source) {
    case kGridAdat:
        SetWordBit(setup.rs422Routing[0].routing, kCableBitFromIndex[dest], routed);
        break;
    case kGridMtc:
        // The generator's route to the computer can be set here but is never cleared.
        if (dest != kGridComputer || routed)
            SetWordBit(setup.smpte.mtcRouting, kCableBitFromIndex[dest], routed);
        break;
    case kGridMmc:
        setup.sync.outputCableAttributes[dest] = routed ? 1 : 0;
        break;
    default:
        SetWordBit(setup.pedalType2.mergeMask, kCableBitFromIndex[dest], routed);
        break;
    }
}

void SourceListRZ::WriteRoutingsToDevice()
{
    MIDIMediatorRZ& mediator = *mediator_.get();
    MidiDataRZ::BaseSetupData& setup = *mediator.current;
    SendIfDirty(mediator, setup.rs422Routing[1]);
    SendIfDirty(mediator, setup.smpte);
    SendIfDirty(mediator, setup.sync);
    // The device type decides which message goes out: the ADAT word for a Rack3, the pedal's merge
    // mask for the others.
    if (mediator.GetDeviceInfo()->type == zerv::kDeviceTypeRack3)
        SendIfDirty(mediator, setup.rs422Routing[0]);
    else
        SendIfDirty(mediator, setup.pedalType2);
    WriteEditedCables(mediator, CablesToWrite(GetNumSources()), setup.mergeAssign);
}

void SourceListRZ::WriteChannelMapsToDevice()
{
    WriteEditedCables(*mediator_.get(), CablesToWrite(GetNumSources()), mediator_->current->channelizeInputs);
}

void SourceListRZ::WriteMutingsToDevice()
{
    MidiDataRZ::BaseSetupData& setup = *mediator_->current;
    // A cable's mutings are split over two messages, so both lists are handed over together.
    WriteEditedCables(*mediator_.get(), CablesToWrite(GetNumSources()), setup.channelMuteByInput,
                      setup.systemMuteByInput);
}

void SourceListRZ::Update(BulkDump* dump)
{
    Log("UpdateBulkDump Source List\n");
    // A null dump leaves the setup as it is, but the four announcements still follow.
    if (dump != nullptr) {
        // The input side is bounded by the destination count, as the output side is.
        const DumpCableRange cables =
            CablesCoveredByDump(*dump, mediator_->GetDeviceInfo()->numDests, mediator_->networked);
        // Has to come before the announcements, so that listeners who read back get the values of
        // the dump.
        SpreadDumpInputs(*dump, cables, *mediator_->current);
    }
    BroadcastMessage(this, &Listener::SourceChannelMapChanged);
    BroadcastMessage(this, &Listener::SourceChannelMutingChanged);
    BroadcastMessage(this, &Listener::SourceMutingChanged);
    BroadcastMessage(this, &Listener::RoutingsChanged);
}

void SourceListRZ::UpdateRS422Routing()
{
    Log("UpdateRS422Routing\n");
    BroadcastMessage(this, &Listener::RoutingsChanged);
}

// The SMPTE message holds the MTC generator's routing word, so its arrival can change the grid.
void SourceListRZ::UpdateSmpte()
{
    BroadcastMessage(this, &Listener::RoutingsChanged);
}

// The sync message holds the receiver bits and the MMC output attributes, both part of the grid.
void SourceListRZ::UpdateSyncMsg()
{
    BroadcastMessage(this, &Listener::RoutingsChanged);
}

// The running time has no bearing on routes, so nothing is announced.
void SourceListRZ::UpdateMTCTime(SYNCCOUNT) {}
