#pragma once

// The console's devices: one root object per device that discovery finds,
// kept in discovery order and rebuilt from scratch on request. The application
// watches the list through its Listener.
//
// Thread: main thread only.

#include "DeviceRootFactory.h"
#include "Provider.h"
#include "ProviderInterfaces.h"

#include <cstdint>
#include <vector>

class MidiInterfaceListProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        // The list has been rebuilt; roots fetched before are no longer listed.
        virtual void InterfaceListChanged() = 0;
    };

    // The root at index, null when index is not below the count; no reference
    // is added.
    virtual MidiInterfaceProvider* GetNthMidiInterface(uint32_t index) = 0;
    virtual void ResetAll() = 0;
    virtual void ClearList() = 0;
    virtual uint32_t GetNumInterfaces() = 0;
};

class MidiInterfaceList : public MidiInterfaceListProvider {
public:
    // factory makes the root of each device found, with the list's reference.
    explicit MidiInterfaceList(DeviceRootFactory factory);
    ~MidiInterfaceList() override;

    MidiInterfaceProvider* GetNthMidiInterface(uint32_t index) override;
    // Drops every root, finds the devices again and builds a root for each,
    // then broadcasts InterfaceListChanged. A failure while building stops the
    // rebuild: it is shown to the user, the roots built so far stay, and
    // nothing is broadcast. Never throws. Runs the event loop while an error
    // is shown.
    void ResetAll() override;
    // Releases the list's reference on each root, last first.
    void ClearList() override;
    uint32_t GetNumInterfaces() override;

private:
    const DeviceRootFactory factory_;
    std::vector<MidiInterfaceProvider*> interfaces_;
};
