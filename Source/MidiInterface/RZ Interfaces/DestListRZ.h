#pragma once

// The rack family's MIDI output cables: channel maps, channel-message mutings
// and system-message mutings of the active setup, edited in the mediator's
// device image and sent on request; bulk dumps bring them in.
//
// Thread: main thread only.

#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

class DestListRZ : public DestListProvider, public MIDIMediatorRZ::BulkDumpListener {
public:
    explicit DestListRZ(MIDIMediatorRZ* mediator);

    uint32_t GetNumDests() override;
    // Cables 0-15 and channels 0-15: a getter answers 0 and a setter does
    // nothing for any other number.
    uint8_t GetChannelMap(uint8_t dest, uint8_t channel) override;
    void SetChannelMap(uint8_t dest, uint8_t channel, uint8_t mapped) override;
    uint8_t GetChannelMuting(uint8_t dest, uint8_t channel) override;
    void SetChannelMuting(uint8_t dest, uint8_t channel, uint8_t mask) override;
    uint8_t GetMuting(uint8_t dest) override;
    void SetMuting(uint8_t dest, uint8_t mask) override;
    // Both send the edited messages of the unit's own cables, lowest cable first.
    void WriteMutingsToDevice() override;
    void WriteChannelMapsToDevice() override;

    void Update(BulkDump* dump) override;

private:
    MediatorReference mediator_;
};
