#pragma once

// The console's connection to the MIDI services: the client, the two ports
// every device shares and the interface list, rebuilt when the services report
// that rack units or sync boxes came or went, or that an object was renamed.
// A base of the application object, which implements InterfaceListChanged.
//
// Rebuilds run only from the outermost run of the main loop (the one Open was
// called from): one asked for while a nested run is under way (a protocol
// wait, an upload, a reset, a message box) waits until that run has ended, so
// no root is destroyed while its code is on the stack. Requests that arrive
// meanwhile make one rebuild.
//
// Thread: main thread only.

#include "CoreMIDI.h"
#include "DeviceRootFactory.h"
#include "MidiInterfaceList.h"
#include "MidiPort.h"
#include "ThreadUtilsMac.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MidiMgr : public MidiInterfaceListProvider::Listener {
public:
    // The client's name (the application's reverse-DNS identifier) and those
    // of the input and output ports.
    static std::string ClientName();
    static std::string InputPortName();
    static std::string OutputPortName();

    // roots makes the root of each device the list finds: the application
    // installs the makers of the device families it serves.
    explicit MidiMgr(DeviceRootFactory roots);
    ~MidiMgr() override;
    MidiMgr(const MidiMgr&) = delete;
    MidiMgr& operator=(const MidiMgr&) = delete;

    // Creates the client, the ports and the list, and fills the list once
    // (InterfaceListChanged has been called when it returns). Call it from the
    // outermost run of the main loop. Throws the platform status as a long;
    // what was created before the failure stays until Close.
    void Open();
    // Disposes of the client and its ports.
    void Close();

    // The ports every device's MidiPort opens with.
    OS_OpenParms GetMidiPortOpenParams() const { return {inputPort_, outputPort_}; }
    // Looks at the rack units and sync boxes; true, recording what it saw, when
    // they differ from the last check. Compares which units and boxes there
    // are (and the endpoints of each box), not only how many, so a unit
    // replaced by another or a recabled box is noticed too.
    bool ShouldRebuildDevs();

    // Null until Open.
    MidiInterfaceList* GetInterfaceList() const { return list_; }

    // Thread: main (the services post notifications to the main loop). refCon
    // is the manager.
    static void NotifyProc(const MIDINotification* message, void* refCon);

private:
    class DeferredRebuild;

    void RequestRebuild();
    void RunRebuilds();
    bool IsNestedRunUnderWay() const;
    void RunDeferredRebuild();

    DeviceRootFactory roots_;
    MidiInterfaceList* list_ = nullptr;
    MIDIClientRef client_ = 0;
    MIDIPortRef inputPort_ = 0;
    MIDIPortRef outputPort_ = 0;
    bool busy_ = false;
    bool pending_ = false;
    // The unique IDs of the compatible devices, then of each sync box with its
    // two endpoints, at the last check.
    std::vector<SInt32> devicesSeen_;
    // The nesting depth of the loop run that called Open.
    int outermostDepth_ = 0;
    std::unique_ptr<DeferredRebuild> deferred_;
};
