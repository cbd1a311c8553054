#pragma once

// The sync box's source list: it reports how many cables the box has and has
// no routing or mapping to edit; every other getter answers 0, every setter
// does nothing, and it never broadcasts.
//
// Thread: main thread only.

#include "MIDIMediatorKBR.h"
#include "MediatorReferenceKBR.h"
#include "ProviderInterfaces.h"

class SourceListKBR : public SourceListProvider, public MIDIMediatorKBR::GSPropertyListener {
public:
    explicit SourceListKBR(MIDIMediatorKBR* mediator);
    ~SourceListKBR() override;

    // The port's number of sources (2).
    uint32_t GetNumSources() override;
    uint8_t GetChannelMap(uint8_t source, uint8_t channel) override;
    void SetChannelMap(uint8_t source, uint8_t channel, uint8_t mapped) override;
    uint8_t GetChannelMuting(uint8_t source, uint8_t channel) override;
    void SetChannelMuting(uint8_t source, uint8_t channel, uint8_t mask) override;
    uint8_t GetMuting(uint8_t source) override;
    void SetMuting(uint8_t source, uint8_t mask) override;
    void SetRouting(uint8_t source, uint8_t dest, bool routed) override;
    bool IsInputRoutedToOutput(uint8_t source, uint8_t dest) override;
    void WriteRoutingsToDevice() override;
    void WriteMutingsToDevice() override;
    void WriteChannelMapsToDevice() override;

    void UpdateGSProperty(GSProperty* stored) override;

private:
    MediatorReferenceKBR mediator_;
};
