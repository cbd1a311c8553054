#pragma once

// The protocol engine of one rack unit (device types 3, 5 and 6): its port,
// its device image and the provider that announces what the unit has said.
// Received SysEx is checked, stored in the image and broadcast to the listener
// interfaces of MediatorRZListeners; the refresh, the full read of the eight
// setups, the factory reset and the configuration file run here too.
//
// Lifetime: reference counted, count 1 at construction (the device root's).
// Every operation that runs the event loop (the refresh's dump wait, the
// factory reset, the upload) holds a reference of its own while it runs, so a
// release by a handler that runs inside the wait never frees the mediator
// under it.
//
// Thread: main thread only. Operations that wait run the event loop, so
// HandleSysExMsg may run inside them.

#include "MediatorRZListeners.h"
#include "MediatorReference.h"
#include "MediatorRunLoop.h"
#include "MidiDataRZ.h"
#include "MidiPort.h"
#include "Provider.h"
#include "TempolarisError.h"
#include "ZervSysEx.h"

#include <cstddef>
#include <cstdint>

class CStream;

// The refresh codes passed to UpdateRefreshDeviceState: a reply's family in
// bits 8-15 and its command in bits 0-7, so replies of different families that
// share a command byte (02 20, the bulk dump, and 07 20, a setup name) are
// never taken for one another.
constexpr uint32_t RefreshCode(uint8_t family, uint8_t command)
{
    return static_cast<uint32_t>(family) << 8 | command;
}
// The unit's identity reply (the universal identity message without the
// networked bit).
inline constexpr uint32_t kRefreshCodeIdentityReply = 255;

// INTERFACE_MSGS codes of DataIsCurrentListener::AsyncronousOperationMsg.
inline constexpr uint32_t kInterfaceMsgDataCurrent = 0;
inline constexpr uint32_t kInterfaceMsgAllDataRead = 1;
inline constexpr uint32_t kInterfaceMsgProgressTick = 2;

class MIDIMediatorRZ : public EZProvider,
                       public MidiDataRZ,
                       public MidiPort,
                       public WithReferenceCount,
                       public MediatorRZListeners {
public:
    // Builds the image with its default messages and the port from the
    // discovery parameters; sends nothing.
    explicit MIDIMediatorRZ(const OS_NewMidiParms& parms);
    ~MIDIMediatorRZ() override;

    // The unit's five-byte unique id as last read or written.
    virtual void GetDeviceUniqueID(uint8_t* out);
    // Stores the five bytes and writes them to the unit (WriteUniqueID to box
    // gsid); waits for no reply. Throws the send's status as a long.
    virtual void SetDeviceUniqueID(uint8_t* in);

    // One complete SysEx message from the port. Never throws but from the
    // closing progress tick's listeners: a failure while the message is handled
    // is shown by the error display (TempolarisError as is, anything else as
    // code 11) and the message dropped; the progress tick (code 2) always
    // follows.
    void HandleSysExMsg(uint8_t* data, uint32_t size) override;
    // Broadcasts SmpteMsgListener::UpdateMTCTime with the port's mtcTime.
    void HandleMTC() override;

    // Sends F0 7F, the unit's MMC device id, 06, the body, F7. Throws the
    // send's status as a long.
    void SendMMC(const uint8_t* body, uint32_t length);
    // Marks the unit as one of a networked pair (16 cables each way). Never cleared.
    void SetNetworkedState(bool on);


    // Starts a refresh of the identity, names and active setup; returns at
    // once. Throws the send's status as a long.
    void RefreshData();
    // Moves the refresh on when code (RefreshCode or kRefreshCodeIdentityReply)
    // is the reply the current state waits for; a sync message in another
    // state ends the reading of the active setup, except in a full read. Runs
    // the event loop for 250 ms in state 3.
    void UpdateRefreshDeviceState(uint32_t code);
    // The active setup has been read: ends the refresh (code 0) or moves the
    // full read on (code 1 when all eight are read).
    void CheckGetDataProgress();
    // Starts a full read of setups 1-8; returns at once. The walk ends by
    // making the setup that was active before it current again, so until the
    // unit has reported its active setup the walk waits for a refresh to learn
    // it (one under way, or one started here). A second call during a full
    // read starts the walk over and keeps the setup to restore.
    void BeginGetAllData();
    // Switches the unit's panic on base-setup change off when the image has it on.
    void DisablePanicOnBaseSetupChange();
    // Factory-resets the unit and writes its identity back; runs the event loop
    // for about 2 s. Starts no refresh.
    void CompleteReset();

    // Writes the configuration file of the image to stream (opened and closed
    // here). Sends and broadcasts nothing. Throws TempolarisError 9 when the
    // stream failed to open, write or close.
    void SaveConfiguration(CStream* stream);
    // Checks the file, replays its records to the unit, then waits 250 ms and
    // refreshes. Throws TempolarisError 7 (not a configuration file, or any
    // record that is not one the writer produces, checked before anything is
    // sent) or 8 (version), or 1 when the unit went away during the replay; a
    // file of another device type is told to the user through the error display
    // ("File Incompatible") and nothing is sent. Runs the event loop.
    void UploadConfiguration(CStream* stream);

    bool networked = false;
    bool gettingAllData = false;
    uint32_t savedBaseSetupID = 0;
    uint32_t deviceVersion = 0;
    uint32_t networkedVersion = 0;
    uint8_t gsid = 0;
    uint8_t deviceUniqueID[5] = {};
    uint32_t refreshState = 0;
    // The unit has reported its active setup since the mediator was made.
    bool activeSetupKnown = false;
    // A full read waits for the refresh to learn the active setup;
    // gettingAllData is set once its walk begins.
    bool fullReadAwaitsActiveSetup = false;

private:
    // Whether an upload runs, and whether a reply handled during it found the
    // unit gone: the upload then tells of the device once, as it does when its
    // own send finds it gone.
    enum class Upload { none, running, unitLost };

    void HandleRackOrUniversalMsg(uint8_t* data, uint32_t size);
    // One record of an upload; a unit that is gone throws TempolarisError 1.
    void SendToUnitOrReportItLost(const uint8_t* record, uint32_t size);
    void ProcessQBR1SysEx(const uint8_t* data, uint32_t size);
    void ProcessQBR2SysEx(const uint8_t* data, uint32_t size);
    void ProcessGSSysEx(const uint8_t* data, uint32_t size);
    bool ProcessIdentityReply(const uint8_t* data, uint32_t size);
    void BroadcastTick(uint32_t code);
    // Copies a received message into its image slot, announces it (unless it
    // is quiet during a full read and one is under way) and clears the marks;
    // false, with nothing done, when the bytes cannot make the message.
    template <class Message, class Listener>
    bool StoreAndAnnounce(Message& stored, const uint8_t* data, uint32_t size, void (Listener::*update)(),
                          bool quietInFullRead);
    // Broadcasts unless a full read holds the quiet notifications back.
    template <class Operation, class... Arguments>
    void AnnounceUnlessFullRead(Operation operation, const Arguments&... arguments)
    {
        if (!gettingAllData)
            BroadcastMessage(this, operation, arguments...);
    }

    Upload upload_ = Upload::none;
};
