#pragma once

// The rack family's MIDI input cables (channel maps, mutings) and its routing
// grid: which sources are merged into which destinations. Every route lives in
// the message of the active setup where the unit keeps it; writes send the
// edited messages.
//
// Grid numbers: 0-15 the MIDI cables, 16 the computer, 17 ADAT, 18 MTC (as a
// source the time-code generator, as a destination the reader), 19 MMC (the
// machine-control generator, or receiver), 20 the pedal (a source only).
//
// Thread: main thread only.

#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

class SourceListRZ : public SourceListProvider,
                     public MIDIMediatorRZ::BulkDumpListener,
                     public MIDIMediatorRZ::ChannelRoutingListener,
                     public MIDIMediatorRZ::SmpteMsgListener,
                     public MIDIMediatorRZ::SyncMsgListener {
public:
    static constexpr uint8_t kGridComputer = 16;
    static constexpr uint8_t kGridAdat = 17;
    static constexpr uint8_t kGridMtc = 18;
    static constexpr uint8_t kGridMmc = 19;
    static constexpr uint8_t kGridPedal = 20;

    explicit SourceListRZ(MIDIMediatorRZ* mediator);

    uint32_t GetNumSources() override;
    // Cables 0-15 and channels 0-15: a getter answers 0 and a setter does
    // nothing for any other number. A setter given the stored value announces
    // nothing.
    uint8_t GetChannelMap(uint8_t source, uint8_t channel) override;
    void SetChannelMap(uint8_t source, uint8_t channel, uint8_t mapped) override;
    uint8_t GetChannelMuting(uint8_t source, uint8_t channel) override;
    void SetChannelMuting(uint8_t source, uint8_t channel, uint8_t mask) override;
    uint8_t GetMuting(uint8_t source) override;
    void SetMuting(uint8_t source, uint8_t mask) override;
    // Sources 0-20 always announce RoutingsChanged, also for a route the unit
    // does not store; destinations above 19 store nothing.
    void SetRouting(uint8_t source, uint8_t dest, bool routed) override;
    bool IsInputRoutedToOutput(uint8_t source, uint8_t dest) override;
    void WriteRoutingsToDevice() override;
    void WriteMutingsToDevice() override;
    void WriteChannelMapsToDevice() override;

    void Update(BulkDump* dump) override;
    void UpdateRS422Routing() override;
    void UpdateSmpte() override;
    void UpdateMTCTime(SYNCCOUNT time) override;
    void UpdateSyncMsg() override;

private:
    void SetInputCableRouting(uint8_t source, uint8_t dest, bool routed);
    void SetInternalSourceRouting(uint8_t source, uint8_t dest, bool routed);
    bool IsInternalSourceRouted(uint8_t source, uint8_t dest);
    // Sets or clears a receiver bit (MTC reader or MMC receiver) of the input
    // attribute entry; the entry keeps no other bits.
    void SetReceiverAttribute(size_t entry, uint8_t dest, bool routed);

    MediatorReference mediator_;
};
