#pragma once

// The listener interfaces through which the rack mediator announces what the
// unit has sent, each named after its message. MIDIMediatorRZ derives from
// MediatorRZListeners, so they are reached as MIDIMediatorRZ::SmpteMsgListener
// and so on.
//
// Pointer arguments live only for the broadcast; a listener that wants the
// content copies it. data/size are the received bytes, F0 to F7. Callbacks
// without arguments read the image, where the changed marks of the stored
// message name exactly the fields the unit changed until the broadcast returns.
//
// Held back while all eight setups are read: UpdateSmpte, UnknownMsg,
// ChannelRouting, GlobalParameters, SyncMsg, PedalMsg, PedalType2,
// PedalCurveTable, KnobMsg, ActiveBaseSetup and BaseSetupModifierName.
//
// Thread: main thread only, mostly inside the mediator's handling of one
// received message; a callback that waits runs the event loop.

#include "InterfaceTypes.h"
#include "Provider.h"

#include <cstdint>

class BaseSetupOrModifierName;
class BulkDump;
class PedalCurveTableMsg;
class PresetTrigger;
class RemoteControlPanic;

struct MediatorRZListeners {
    // Progress: 2 after every received message, 0 when a refresh outside a full
    // read has ended, 1 when a full read is complete.
    class DataIsCurrentListener : public EZDependent {
    public:
        virtual void AsyncronousOperationMsg(uint32_t code) = 0;
    };

    class SmpteMsgListener : public EZDependent {
    public:
        virtual void UpdateSmpte() = 0;
        virtual void UpdateMTCTime(SYNCCOUNT time) = 0;
    };

    // A received SysEx message that is not the rack family's.
    class UnknownMsgListener : public EZDependent {
    public:
        virtual void HandleUnknownMessage(uint8_t* data, uint32_t size) = 0;
    };

    class ChannelRoutingListener : public EZDependent {
    public:
        virtual void UpdateRS422Routing() = 0;
    };

    class GlobalParametersListener : public EZDependent {
    public:
        virtual void UpdateGlobalParameters() = 0;
    };

    class SyncMsgListener : public EZDependent {
    public:
        virtual void UpdateSyncMsg() = 0;
    };

    class PanicListener : public EZDependent {
    public:
        virtual void Update(RemoteControlPanic* message) = 0;
    };

    class BulkDumpListener : public EZDependent {
    public:
        virtual void Update(BulkDump* dump) = 0;
    };

    class SyncStatusListener : public EZDependent {
    public:
        virtual void UpdateSyncStatus() = 0;
    };

    class PedalMsgListener : public EZDependent {
    public:
        virtual void Update(uint8_t* data, uint32_t size) = 0;
    };

    class PedalType2Listener : public EZDependent {
    public:
        virtual void UpdatePedalType2() = 0;
    };

    class PedalCurveTableListener : public EZDependent {
    public:
        virtual void Update(PedalCurveTableMsg* message) = 0;
    };

    class KnobMsgListener : public EZDependent {
    public:
        virtual void Update(uint8_t* data, uint32_t size) = 0;
    };

    class ActiveBaseSetupListener : public EZDependent {
    public:
        virtual void UpdateBaseSetup() = 0;
    };

    class BaseSetupModifierNameListener : public EZDependent {
    public:
        virtual void Update(BaseSetupOrModifierName* message) = 0;
    };

    class MemoryRemainingListener : public EZDependent {
    public:
        virtual void UpdateMemoryRemaining() = 0;
    };

    class PatchListener : public EZDependent {
    public:
        virtual void UpdatePatch() = 0;
        // Never broadcast.
        virtual void UpdateActivePatch() = 0;
    };

    class PresetTriggerListener : public EZDependent {
    public:
        virtual void UpdatePresetTrigger(PresetTrigger* message) = 0;
    };
};
