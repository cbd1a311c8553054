#pragma once

// The root object of one rack unit (device types 3, 5 and 6): the device as a
// whole for the application, its device window and its pages. Owns the unit's
// mediator and the seven providers built on it, forwards the interface-level
// operations to the mediator or its port, and passes three of the mediator's
// notifications on to its own listeners.
//
// Lifetime: reference counted, count 1 at construction (the interface
// list's). Operations that run the event loop (a configuration load, a factory
// reset, the writing of a save) hold a reference of their own while they run.
//
// Thread: main thread only. Exceptions of the mediator and the port pass to
// the caller.

#include "DeviceRootFactory.h"
#include "MIDIMediatorRZ.h"
#include "MidiPort.h"
#include "ProviderInterfaces.h"

#include <cstdint>

class BaseSetupRZ;
class DestListRZ;
class PedalListRZ;
class SMPTEEngineRZ;
class SourceListRZ;
class TransportRZ;

// Code of the refusal of a second save while one is pending.
inline constexpr int kErrorSaveAlreadyPending = 2;

class MidiInterfaceRZ : public MidiInterfaceProvider,
                        public MIDIMediatorRZ::DataIsCurrentListener,
                        public MIDIMediatorRZ::MemoryRemainingListener,
                        public MIDIMediatorRZ::PanicListener {
public:
    // Registers the rack root as the maker of device types 3, 5 and 6.
    static void RegisterRoots(DeviceRootFactory& factory);

    // Builds the mediator and the providers; sends nothing.
    explicit MidiInterfaceRZ(const OS_NewMidiParms& parms);
    ~MidiInterfaceRZ() override;

    void LoadInterfaceConfiguration(CStream* stream) override;
    // Remembers the stream and starts the full read of the eight setups; the
    // file is written when the read is complete, then SaveComplete(stream) is
    // broadcast (also after a failed write, which the mediator reports, so the
    // stream's owner can let it go). Throws TempolarisError 2 while another
    // save is pending. A full read still running for an abandoned save starts
    // its walk over, and still restores the setup that was active before it.
    void SaveInterfaceConfiguration(CStream* stream) override;
    // The full read goes on to its end (leaving the unit on its setup), but
    // writes nothing and announces no SaveComplete.
    void AbandonSaveInterfaceConfiguration(CStream* stream) override;
    MidiPortDeviceInfo* GetDeviceInfo() override;
    void GetDeviceString(char* buffer, uint32_t length) override;
    void SetDeviceString(char* name) override;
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
    // Rack units have no video overlay.
    VideoProvider* GetVideo() override;
    void RestoreFactoryDefaults() override;
    // The memory-remaining field as a big-endian number.
    uint16_t GetMemoryRemaining() override;
    // Sends the panic message with its switch on or off; nothing is stored.
    void Panic(bool on) override;

    void Update(RemoteControlPanic* message) override;
    void AsyncronousOperationMsg(uint32_t code) override;
    void UpdateMemoryRemaining() override;

    bool IsSavePending() const { return pendingSave_ != nullptr; }

private:
    // Releases the providers in construction order, unlinks, then releases the
    // mediator; also undoes a construction that failed half way.
    void ReleaseAll();

    MIDIMediatorRZ* mediator_;
    CStream* pendingSave_ = nullptr;
    BaseSetupRZ* baseSetups_ = nullptr;
    DestListRZ* destinations_ = nullptr;
    KnobListProvider* knobs_ = nullptr;
    PedalListRZ* pedals_ = nullptr;
    SMPTEEngineRZ* smpteEngine_ = nullptr;
    SourceListRZ* sources_ = nullptr;
    TransportRZ* transport_ = nullptr;
};
