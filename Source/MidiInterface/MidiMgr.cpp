/*
 * Owns the Core MIDI client, its two ports and the device list, and rebuilds the list when the
 * devices change. A notification passes through NotifyProc to RequestRebuild, which rebuilds at
 * once or leaves pending_ set for later. A running RunRebuilds picks that up in its loop; during a
 * nested run of the main loop a timer does it instead.
 */
#include "MidiMgr.h"

#include "EventLoop.h"
#include "Log.h"
#include "MidiPortSearcher.h"
#include "ZervIdentifiers.h"

#include <utility>
#include <vector>

namespace {

// How often a deferred rebuild looks whether the nested runs have ended. Far
// shorter than any protocol wait (the shortest is 250 ms), and the user sees
// the list change only after the wait anyway.
constexpr double kDeferredRebuildCheckSeconds = 0.05;

// Throws the status as a plain long, so a handler for std::exception does not catch it.
void ThrowIfFailed(OSStatus status)
{
    if (status != noErr)
        throw static_cast<long>(status);
}

CFHolder<CFStringRef> PlatformString(const std::string& text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

} // namespace

// Waits, on the main loop, for the nested runs to end, then runs the rebuild
// asked for meanwhile.
class MidiMgr::DeferredRebuild : public Velmo::Timer {
public:
    explicit DeferredRebuild(MidiMgr& manager) : manager_(manager) { SetInterval(kDeferredRebuildCheckSeconds); }

    void DoTimerCallback() override { manager_.RunDeferredRebuild(); }

private:
    MidiMgr& manager_;
};

std::string MidiMgr::ClientName() { return zerv::kConsoleIdentifier; }

std::string MidiMgr::InputPortName() { return ClientName() + ".input"; }

std::string MidiMgr::OutputPortName() { return ClientName() + ".output"; }

MidiMgr::MidiMgr(DeviceRootFactory roots)
    : roots_(std::move(roots)), deferred_(std::make_unique<DeferredRebuild>(*this))
{
}

MidiMgr::~MidiMgr()
{
    // The timer stops first, as its callback uses this object; the list gives up its roots before
    // the client and ports go.
    deferred_->Stop();
    if (list_ != nullptr) {
        CancelDepandancy(list_);
        list_->RemoveReference();
        list_ = nullptr;
    }
    Close();
}

void MidiMgr::Open()
{
    ThrowIfFailed(MIDIClientCreate(PlatformString(ClientName()), &MidiMgr::NotifyProc, this, &client_));
    ThrowIfFailed(
        MIDIInputPortCreate(client_, PlatformString(InputPortName()), &MidiPort::MidiCallback, nullptr, &inputPort_));
    ThrowIfFailed(MIDIOutputPortCreate(client_, PlatformString(OutputPortName()), &outputPort_));
    // The depth at opening is the baseline: opened at depth 1, a depth of 2 counts as nested.
    outermostDepth_ = plat::ModalRunDepth();
    // Called only to fill devicesSeen_; otherwise the first notification would differ from an
    // empty record and cause a needless rebuild.
    ShouldRebuildDevs();
    list_ = new MidiInterfaceList(roots_);
    DependUpon(list_);
    RunRebuilds();
}

void MidiMgr::Close()
{
    // Disposing the client also disposes its ports, so their references only need to be zeroed.
    if (client_ != 0)
        MIDIClientDispose(client_);
    client_ = 0;
    inputPort_ = 0;
    outputPort_ = 0;
}

// Compares three numbers per device, in discovery order, with those of the last call. It records
// what it finds, so a change is reported once: a caller that ignores true loses it.
bool MidiMgr::ShouldRebuildDevs()
{
    std::vector<SInt32> seen;
    MidiPortSearcher searcher;
    OS_NewMidiParms parms;
    while (searcher.GetNextMidiBox(parms)) {
        seen.push_back(parms.uniqueID);
        seen.push_back(static_cast<SInt32>(parms.source));
        seen.push_back(static_cast<SInt32>(parms.destination));
    }
    if (seen == devicesSeen_)
        return false;
    devicesSeen_ = std::move(seen);
    return true;
}

void MidiMgr::NotifyProc(const MIDINotification* message, void* refCon)
{
    auto* manager = static_cast<MidiMgr*>(refCon);
    if (manager == nullptr || message == nullptr)
        return;
    bool renamed = false;
    if (message->messageID == kMIDIMsgPropertyChanged &&
        message->messageSize >= sizeof(MIDIObjectPropertyChangeNotification)) {
        const auto* change = reinterpret_cast<const MIDIObjectPropertyChangeNotification*>(message);
        if (change->propertyName != nullptr) {
            Log("MIDI property changed %s\n", CFStringToUTF8(change->propertyName).c_str());
            // A new name leaves the ids and endpoints as they were, so ShouldRebuildDevs alone
            // would miss it.
            renamed = CFStringEqual(change->propertyName, kMIDIPropertyName);
        }
    }
    const bool rebuild = manager->ShouldRebuildDevs();
    if (!rebuild && !renamed)
        return;
    Log("MIDI notification msg = %x\n", static_cast<unsigned>(message->messageID));
    manager->RequestRebuild();
}

bool MidiMgr::IsNestedRunUnderWay() const { return plat::ModalRunDepth() > outermostDepth_; }

void MidiMgr::RequestRebuild()
{
    if (busy_ || IsNestedRunUnderWay()) {
        pending_ = true;
        // While busy_ is set no timer is needed, because the loop in RunRebuilds checks pending_
        // again.
        if (!busy_)
            deferred_->Start();
        return;
    }
    RunRebuilds();
}

void MidiMgr::RunRebuilds()
{
    busy_ = true;
    try {
        do {
            // Cleared before the rebuild, so that a request arriving during ResetAll survives and
            // causes another round.
            pending_ = false;
            if (list_ != nullptr)
                list_->ResetAll();
        } while (pending_);
    } catch (...) {
        // ResetAll reports its own failures; nothing more to tell here.
    }
    busy_ = false;
}

void MidiMgr::RunDeferredRebuild()
{
    // The timer keeps running here and looks again at its next tick.
    if (IsNestedRunUnderWay())
        return;
    deferred_->Stop();
    // pending_ is already false if a direct rebuild ran in the meantime.
    if (pending_ && !busy_)
        RunRebuilds();
}
