/*
 * Ties one sync box's mediator and its five providers into a single device object for the
 * application. The constructor builds the mediator first, because every provider is made with it,
 * and ReleaseAll takes everything down for both the destructor and a failed construction. Init
 * starts the read-back; the mediator's progress codes then arrive in AsyncronousOperationMsg and
 * go on to this object's listeners. Features the box lacks answer null, zero or nothing.
 */
#include "MidiInterfaceKBR.h"

#include "DestListKBR.h"
#include "ReferenceHolders.h"
#include "SMPTEEngineKBR.h"
#include "SourceListKBR.h"
#include "TransportKBR.h"
#include "VideoKBR.h"

void MidiInterfaceKBR::RegisterRoots(DeviceRootFactory& factory)
{
    factory.Register(zerv::kDeviceTypeSyncBox,
                     [](const OS_NewMidiParms& parms) -> MidiInterfaceProvider* { return new MidiInterfaceKBR(parms); });
}

// The mediator is made outside the try block: if that throws, there is nothing to release yet.
MidiInterfaceKBR::MidiInterfaceKBR(const OS_NewMidiParms& parms) : mediator_(new MIDIMediatorKBR(parms))
{
    try {
        destinations_ = new DestListKBR(mediator_);
        smpteEngine_ = new SMPTEEngineKBR(mediator_);
        sources_ = new SourceListKBR(mediator_);
        // The transport is given the sync engine, so the engine must exist by now.
        transport_ = new TransportKBR(mediator_, smpteEngine_);
        video_ = new VideoKBR(mediator_);
        DependUpon(mediator_);
    } catch (...) {
        // A constructor that throws never reaches its destructor, so what was built so far has to
        // be released here.
        ReleaseAll();
        throw;
    }
}

MidiInterfaceKBR::~MidiInterfaceKBR() { ReleaseAll(); }

void MidiInterfaceKBR::ReleaseAll()
{
    ReleaseReference(destinations_);
    ReleaseReference(smpteEngine_);
    ReleaseReference(sources_);
    ReleaseReference(transport_);
    ReleaseReference(video_);
    // Construction may have failed before DependUpon, so the link is tested first. It must be cut
    // while the mediator is still held, hence the mediator's release comes last.
    if (DependsUpon(mediator_))
        CancelDepandancy(mediator_);
    ReleaseReference(mediator_);
}

void MidiInterfaceKBR::LoadInterfaceConfiguration(CStream* stream)
{
    // The upload runs the event loop, in which the owner may release this object.
    const LoopHold hold(*this);
    mediator_->UploadConfiguration(stream);
}

void MidiInterfaceKBR::SaveInterfaceConfiguration(CStream* stream)
{
    const LoopHold hold(*this);
    try {
        mediator_->SaveConfiguration(stream);
    } catch (...) {
        BroadcastMessage(this, &MidiInterfaceProvider::Listener::SaveComplete, stream);
        // Rethrows the same exception after the listeners have been told about the stream.
        throw;
    }
    BroadcastMessage(this, &MidiInterfaceProvider::Listener::SaveComplete, stream);
}

MidiPortDeviceInfo* MidiInterfaceKBR::GetDeviceInfo() { return mediator_->GetDeviceInfo(); }

void MidiInterfaceKBR::GetDeviceString(char* buffer, uint32_t length) { mediator_->GetDeviceString(buffer, length); }

void MidiInterfaceKBR::SetDeviceString(char* name) { mediator_->SetDeviceString(name); }

void MidiInterfaceKBR::GetPortString(uint32_t, bool, char*, uint32_t) {}

void MidiInterfaceKBR::GetDeviceUniqueID(uint8_t*) {}

void MidiInterfaceKBR::SetDeviceUniqueID(uint8_t*) {}

// Returns before any data has arrived; the providers' properties fill in as the box answers.
void MidiInterfaceKBR::Init() { mediator_->RefreshData(); }

// The mediator is itself the port. No reference is added for the caller.
MidiPort* MidiInterfaceKBR::GetMidiPort() { return mediator_; }

// Null means the box has no such page, so callers must test for it; the knob and pedal getters do
// the same.
BaseSetupProvider* MidiInterfaceKBR::GetBaseSetups() { return nullptr; }

DestListProvider* MidiInterfaceKBR::GetDestinations() { return destinations_; }

KnobListProvider* MidiInterfaceKBR::GetKnobs() { return nullptr; }

PedalListProvider* MidiInterfaceKBR::GetPedals() { return nullptr; }

SMPTEEngineProvider* MidiInterfaceKBR::GetSMPTEEngine() { return smpteEngine_; }

SourceListProvider* MidiInterfaceKBR::GetSourceList() { return sources_; }

TransportProvider* MidiInterfaceKBR::GetTransport() { return transport_; }

VideoProvider* MidiInterfaceKBR::GetVideo() { return video_; }

void MidiInterfaceKBR::RestoreFactoryDefaults() { mediator_->CompleteReset(); }

uint16_t MidiInterfaceKBR::GetMemoryRemaining() { return 0; }

void MidiInterfaceKBR::Panic(bool) {}

void MidiInterfaceKBR::AsyncronousOperationMsg(uint32_t code)
{
    if (code != kInterfaceAllSetupsRead)
        BroadcastMessage(this, &MidiInterfaceProvider::Listener::MidiInterfaceMsg, code);
}
