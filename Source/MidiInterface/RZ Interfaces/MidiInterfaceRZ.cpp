/*
 * Owns the mediator of one rack unit and the providers built on it, and forwards the device-level
 * calls to that mediator. It also depends on the mediator, turning its panic, memory and progress
 * callbacks into broadcasts to its own listeners. Saving takes two stages: the request stores the
 * stream and starts a full read, and the file is written when the mediator reports that all setups
 * have been read.
 */
#include "MidiInterfaceRZ.h"

#include "BaseSetupRZ.h"
#include "DestListRZ.h"
#include "KnobListRZ.h"
#include "Log.h"
#include "MediatorRunLoop.h"
#include "ReferenceHolders.h"
#include "PedalListRZ.h"
#include "SMPTEEngineRZ.h"
#include "SourceListRZ.h"
#include "TransportRZ.h"

void MidiInterfaceRZ::RegisterRoots(DeviceRootFactory& factory)
{
    const auto makeRoot = [](const OS_NewMidiParms& parms) -> MidiInterfaceProvider* {
        return new MidiInterfaceRZ(parms);
    };
    for (const uint32_t type : {zerv::kDeviceTypeRack3, zerv::kDeviceTypeRack5, zerv::kDeviceTypeRack6})
        factory.Register(type, makeRoot);
}

MidiInterfaceRZ::MidiInterfaceRZ(const OS_NewMidiParms& parms) : mediator_(new MIDIMediatorRZ(parms))
{
    try {
        baseSetups_ = new BaseSetupRZ(mediator_);
        destinations_ = new DestListRZ(mediator_);
        knobs_ = new KnobListRZ(mediator_);
        pedals_ = new PedalListRZ(mediator_);
        smpteEngine_ = new SMPTEEngineRZ(mediator_);
        sources_ = new SourceListRZ(mediator_);
        // The transport is handed the SMPTE engine, so the engine has to be created first.
        transport_ = new TransportRZ(mediator_, smpteEngine_);
        DependUpon(mediator_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever has been
        // created by then is released here.
        ReleaseAll();
        throw;
    }
}

MidiInterfaceRZ::~MidiInterfaceRZ() { ReleaseAll(); }

void MidiInterfaceRZ::ReleaseAll()
{
    ReleaseReference(baseSetups_);
    ReleaseReference(destinations_);
    ReleaseReference(knobs_);
    ReleaseReference(pedals_);
    ReleaseReference(smpteEngine_);
    ReleaseReference(sources_);
    ReleaseReference(transport_);
    // The dependency is the constructor's last step, so it is missing when an earlier step threw.
    // It has to be cancelled while the mediator reference is still held.
    if (DependsUpon(mediator_))
        CancelDepandancy(mediator_);
    ReleaseReference(mediator_);
}

void MidiInterfaceRZ::LoadInterfaceConfiguration(CStream* stream)
{
    // The upload runs the event loop, where a handler may release this object; the hold keeps it
    // alive until the call returns.
    const LoopHold hold(*this);
    mediator_->UploadConfiguration(stream);
}

void MidiInterfaceRZ::SaveInterfaceConfiguration(CStream* stream)
{
    // There is room for one stream, so a second request is refused until the first has completed
    // or been abandoned.
    if (pendingSave_ != nullptr)
        throw TempolarisError(kErrorSaveAlreadyPending);
    pendingSave_ = stream;
    try {
        mediator_->BeginGetAllData();
    } catch (...) {
        // No read was started to finish this save, and a stream left here would make every later
        // request fail as already pending.
        pendingSave_ = nullptr;
        throw;
    }
}

void MidiInterfaceRZ::AbandonSaveInterfaceConfiguration(CStream* stream)
{
    // A stream that is not the pending one is ignored, so a late call cannot cancel somebody
    // else's save.
    if (stream == nullptr || stream != pendingSave_)
        return;
    // The full read is not stopped. When it completes, AsyncronousOperationMsg finds no pending
    // stream and writes nothing.
    pendingSave_ = nullptr;
}

MidiPortDeviceInfo* MidiInterfaceRZ::GetDeviceInfo() { return mediator_->GetDeviceInfo(); }

void MidiInterfaceRZ::GetDeviceString(char* buffer, uint32_t length) { mediator_->GetDeviceString(buffer, length); }

void MidiInterfaceRZ::SetDeviceString(char* name) { mediator_->SetDeviceString(name); }

void MidiInterfaceRZ::GetPortString(uint32_t port, bool input, char* buffer, uint32_t length)
{
    mediator_->GetPortString(port, input, buffer, length);
}

void MidiInterfaceRZ::GetDeviceUniqueID(uint8_t* id) { mediator_->GetDeviceUniqueID(id); }

void MidiInterfaceRZ::SetDeviceUniqueID(uint8_t* id) { mediator_->SetDeviceUniqueID(id); }

// Returns once the refresh has started; the replies arrive later through the mediator.
void MidiInterfaceRZ::Init() { mediator_->RefreshData(); }

MidiPort* MidiInterfaceRZ::GetMidiPort() { return mediator_; }

BaseSetupProvider* MidiInterfaceRZ::GetBaseSetups() { return baseSetups_; }

DestListProvider* MidiInterfaceRZ::GetDestinations() { return destinations_; }

KnobListProvider* MidiInterfaceRZ::GetKnobs() { return knobs_; }

PedalListProvider* MidiInterfaceRZ::GetPedals() { return pedals_; }

SMPTEEngineProvider* MidiInterfaceRZ::GetSMPTEEngine() { return smpteEngine_; }

SourceListProvider* MidiInterfaceRZ::GetSourceList() { return sources_; }

TransportProvider* MidiInterfaceRZ::GetTransport() { return transport_; }

VideoProvider* MidiInterfaceRZ::GetVideo() { return nullptr; }

void MidiInterfaceRZ::RestoreFactoryDefaults()
{
    // The reset runs the event loop for about two seconds, so this object needs a reference of its
    // own meanwhile.
    const LoopHold hold(*this);
    mediator_->CompleteReset();
}

// Reads the image without asking the unit, so the value is as recent as the last message stored.
uint16_t MidiInterfaceRZ::GetMemoryRemaining() { return mediator_->memoryRemaining.bytesRemaining.Get(); }

void MidiInterfaceRZ::Panic(bool on)
{
    const RemoteControlPanic message(on ? 1 : 0);
    mediator_->SendMsg(message);
}

void MidiInterfaceRZ::Update(RemoteControlPanic* message)
{
    Log("UpdateRemoteControlPanic\n");
    // Any nonzero value counts as on, although Panic itself sends only 1 or 0.
    const bool on = message->panicOn.Get() != 0;
    BroadcastMessage(this, &MidiInterfaceProvider::Listener::PanicHit, on);
}

void MidiInterfaceRZ::AsyncronousOperationMsg(uint32_t code)
{
    // Listeners called below may release this object, and pendingSave_ and the broadcasts still
    // need it.
    const LoopHold hold(*this);
    // Codes 0 and 2 are passed on to the listeners. Code 1 is kept back, and its outcome is
    // announced through SaveComplete if a save is pending.
    if (code != kInterfaceMsgAllDataRead) {
        BroadcastMessage(this, &MidiInterfaceProvider::Listener::MidiInterfaceMsg, code);
        return;
    }
    // A full read can also end with no save waiting, for instance after the save was abandoned.
    if (pendingSave_ == nullptr)
        return;
    // Cleared first: whether the write succeeds or not, this save is over, and
    // its owner learns so from SaveComplete (a failure is shown by the mediator).
    CStream* stream = pendingSave_;
    pendingSave_ = nullptr;
    try {
        mediator_->SaveConfiguration(stream);
    } catch (...) {
        // Listeners are told before the exception moves on, since the broadcast at the end is
        // skipped on this path.
        BroadcastMessage(this, &MidiInterfaceProvider::Listener::SaveComplete, stream);
        throw;
    }
    BroadcastMessage(this, &MidiInterfaceProvider::Listener::SaveComplete, stream);
}

void MidiInterfaceRZ::UpdateMemoryRemaining()
{
    Log("UpdateMemoryRemaining\n");
    const uint16_t bytes = GetMemoryRemaining();
    BroadcastMessage(this, &MidiInterfaceProvider::Listener::MemoryRemainingChanged, bytes);
}
