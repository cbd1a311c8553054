/*
 * Serves the output cables of the active setup from the mediator's device image. An edit takes two
 * steps: a setter stores the value in the image and broadcasts to the listeners, and nothing here
 * sends it to the unit until one of the Write methods is called. A received bulk dump goes the
 * other way, through Update into the image and on to the same listeners.
 */
#include "DestListRZ.h"

#include "DumpParsing.h"
#include "Log.h"
#include "RackCables.h"

namespace {
using Listener = DestListProvider::Listener;
} // namespace

DestListRZ::DestListRZ(MIDIMediatorRZ* mediator) : mediator_(this, mediator) {}

uint32_t DestListRZ::GetNumDests()
{
    return mediator_->GetDeviceInfo()->numDests;
}

uint8_t DestListRZ::GetChannelMap(uint8_t dest, uint8_t channel)
{
    // Cable and channel index the image arrays directly, so the check has to come before the
    // access.
    if (!IsImageCableChannel(dest, channel))
        return 0;
    return mediator_->current->channelizeOutputs[dest].channelMap[channel].Get();
}

void DestListRZ::SetChannelMap(uint8_t dest, uint8_t channel, uint8_t mapped)
{
    if (!IsImageCableChannel(dest, channel))
        return;
    mediator_->current->channelizeOutputs[dest].channelMap[channel] = mapped;
    BroadcastMessage(this, &Listener::DestChannelMapChanged);
}

uint8_t DestListRZ::GetChannelMuting(uint8_t dest, uint8_t channel)
{
    if (!IsImageCableChannel(dest, channel))
        return 0;
    return mediator_->current->channelMuteByOutput[dest].channelMuting[channel].Get();
}

void DestListRZ::SetChannelMuting(uint8_t dest, uint8_t channel, uint8_t mask)
{
    if (!IsImageCableChannel(dest, channel))
        return;
    mediator_->current->channelMuteByOutput[dest].channelMuting[channel] = mask;
    BroadcastMessage(this, &Listener::DestChannelMutingChanged);
}

uint8_t DestListRZ::GetMuting(uint8_t dest)
{
    if (!IsImageCable(dest))
        return 0;
    return mediator_->current->systemMuteByOutput[dest].muting.Get();
}

void DestListRZ::SetMuting(uint8_t dest, uint8_t mask)
{
    if (!IsImageCable(dest))
        return;
    // The broadcast depends on StoreIfDifferent, whereas the two channel setters broadcast on
    // every accepted call, even for a value already held.
    if (StoreIfDifferent(mediator_->current->systemMuteByOutput[dest].muting, mask))
        BroadcastMessage(this, &Listener::DestMutingChanged);
}

// Cables the unit does not have are left alone: a freshly built image holds
// zero maps for them, which would send every channel to channel 1.
void DestListRZ::WriteChannelMapsToDevice()
{
    WriteEditedCables(*mediator_.get(), CablesToWrite(GetNumDests()), mediator_->current->channelizeOutputs);
}

void DestListRZ::WriteMutingsToDevice()
{
    MidiDataRZ::BaseSetupData& setup = *mediator_->current;
    WriteEditedCables(*mediator_.get(), CablesToWrite(GetNumDests()), setup.channelMuteByOutput,
                      setup.systemMuteByOutput);
}

void DestListRZ::Update(BulkDump* dump)
{
    Log("UpdateBulkDump Dest List\n");
    // A null dump stores nothing but still reaches the three broadcasts, so the listeners are
    // notified either way.
    if (dump != nullptr) {
        // On a networked pair a box-0 dump stops before cable 8, so the higher cables keep their
        // values until the other box's dump arrives.
        const DumpCableRange cables = CablesCoveredByDump(*dump, GetNumDests(), mediator_->networked);
        SpreadDumpOutputs(*dump, cables, *mediator_->current);
    }
    BroadcastMessage(this, &Listener::DestChannelMapChanged);
    BroadcastMessage(this, &Listener::DestChannelMutingChanged);
    BroadcastMessage(this, &Listener::DestMutingChanged);
}
