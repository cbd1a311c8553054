#pragma once

// The root object of one sync box (device type 7): the device as a whole for
// the application, its device window and its pages. Owns the box's mediator
// and the five providers built on it (destinations, sync engine, sources,
// transport, video), forwards the interface-level operations to the mediator
// or its port and passes the mediator's progress codes on to its own
// listeners. The box has no presets, knobs, pedals or memory counter.
//
// Lifetime: reference counted, count 1 at construction (the interface
// list's). A configuration load or save holds a reference of its own while it
// runs.
//
// Thread: main thread only. Exceptions of the mediator and the port pass to
// the caller.

#include "DeviceRootFactory.h"
#include "MIDIMediatorKBR.h"
#include "MidiPort.h"
#include "ProviderInterfaces.h"

#include <cstdint>

class DestListKBR;
class SMPTEEngineKBR;
class SourceListKBR;
class TransportKBR;
class VideoKBR;

class MidiInterfaceKBR : public MidiInterfaceProvider, public MIDIMediatorKBR::DataIsCurrentListener {
public:
    // Registers the sync-box root as the maker of device type 7.
    static void RegisterRoots(DeviceRootFactory& factory);

    // Builds the mediator and the providers; sends nothing.
    explicit MidiInterfaceKBR(const OS_NewMidiParms& parms);
    ~MidiInterfaceKBR() override;

    void LoadInterfaceConfiguration(CStream* stream) override;
    // Writes the file at once, then broadcasts SaveComplete(stream); on every
    // way out, a failure included (which is then thrown on), so that the
    // stream's owner can let it go.
    void SaveInterfaceConfiguration(CStream* stream) override;
    MidiPortDeviceInfo* GetDeviceInfo() override;
    void GetDeviceString(char* buffer, uint32_t length) override;
    void SetDeviceString(char* name) override;
    // The box's ports have no names of their own: the buffer is left as it was.
    void GetPortString(uint32_t port, bool input, char* buffer, uint32_t length) override;
    void GetDeviceUniqueID(uint8_t* id) override;
    void SetDeviceUniqueID(uint8_t* id) override;
    void Init() override;
    MidiPort* GetMidiPort() override;
    BaseSetupProvider* GetBaseSetups() override;
    DestListProvider* GetDestinations() override;
    KnobListProvider* GetKnobs() override;
    PedalListProvider* GetPedals() override;
    SMPTEEngineProvider* GetSMPTEEngine() override;
    SourceListProvider* GetSourceList() override;
    TransportProvider* GetTransport() override;
    VideoProvider* GetVideo() override;
    void RestoreFactoryDefaults() override;
    uint16_t GetMemoryRemaining() override;
    void Panic(bool on) override;

    // Every code but 1 goes on as MidiInterfaceMsg.
    void AsyncronousOperationMsg(uint32_t code) override;

private:
    // Releases the providers in construction order, unlinks, then releases the
    // mediator; also undoes a construction that failed half way.
    void ReleaseAll();

    MIDIMediatorKBR* mediator_;
    DestListKBR* destinations_ = nullptr;
    SMPTEEngineKBR* smpteEngine_ = nullptr;
    SourceListKBR* sources_ = nullptr;
    TransportKBR* transport_ = nullptr;
    VideoKBR* video_ = nullptr;
};
