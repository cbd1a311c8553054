#pragma once

// The sync box's destination list: it reports how many cables the box has
// and has nothing else to edit; every other getter answers 0, every setter
// does nothing, and it never broadcasts.
//
// Thread: main thread only.

#include "MIDIMediatorKBR.h"
#include "ProviderInterfaces.h"
#include "Provider.h"

class DestListKBR : public DestListProvider, public MIDIMediatorKBR::GSPropertyListener {
public:
    // Holds a reference on the mediator but does not depend on it.
    explicit DestListKBR(MIDIMediatorKBR* mediator);
    ~DestListKBR() override;

    // The port's number of destinations (2).
    uint32_t GetNumDests() override;
    uint8_t GetChannelMap(uint8_t dest, uint8_t channel) override;
    void SetChannelMap(uint8_t dest, uint8_t channel, uint8_t mapped) override;
    uint8_t GetChannelMuting(uint8_t dest, uint8_t channel) override;
    void SetChannelMuting(uint8_t dest, uint8_t channel, uint8_t mask) override;
    uint8_t GetMuting(uint8_t dest) override;
    void SetMuting(uint8_t dest, uint8_t mask) override;
    void WriteMutingsToDevice() override;
    void WriteChannelMapsToDevice() override;

    void UpdateGSProperty(GSProperty* stored) override;

private:
    ScopedReference<MIDIMediatorKBR> mediator_;
};
