#pragma once

// The in-process MIDI server behind the C functions of CoreMIDI.h and MIDIDriver.h:
// it owns the setup, the clients and ports, the receive and output paths, the
// drivers and the setup file. One instance per process, started on first use.
//
// Threads: the caller's (any API call), the delivery thread (read procs), the output
// thread (driver Send/Flush, SysEx completions), the setup thread (saving, watching
// the setup file), one thread per driver, and the main loop (notifications).
//
// Lock order: setupMutex_, then liveSourcesMutex_ and the internal locks of
// ReceiveQueue, OutputScheduler, LoopQueue and DriverRecord::outputMutex. No lock of the server is held while a read
// proc, a notify proc, a completion proc or a driver entry runs.

#include "DriverHost.h"
#include "LoopQueue.h"
#include "OutputScheduler.h"
#include "ReceiveQueue.h"
#include "SetupModel.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MIDIServices {

class SetupWatcher;

class MIDIServer {
public:
    // Starts the server on first use (setup file, setup thread, then driver modules).
    static MIDIServer& Instance();
    // Stops the server as at process exit: drivers stopped and released, pending SysEx
    // completed, the setup written. The next API call starts a new server, which reads
    // the setup file again. Thread: any that is not a server thread, with no other API
    // call in flight (process exit, or a test between cases).
    static void Shutdown();

    ~MIDIServer();
    MIDIServer(const MIDIServer&) = delete;
    MIDIServer& operator=(const MIDIServer&) = delete;

    // Clients and ports
    OSStatus createClient(MIDINotifyProc notifyProc, void* refCon, MIDIClientRef* outClient);
    OSStatus disposeClient(MIDIClientRef client);
    OSStatus createPort(MIDIClientRef client, MIDIReadProc readProc, void* refCon, bool input, MIDIPortRef* outPort);
    OSStatus disposePort(MIDIPortRef port);
    OSStatus connectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon);
    OSStatus disconnectSource(MIDIPortRef port, MIDIEndpointRef source);

    // Reads the setup under the lock.
    template <typename Read>
    auto read(Read reader) const
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        return reader(model_);
    }
    // Changes the setup under the lock, then persists and notifies what changed.
    OSStatus change(const std::function<OSStatus(SetupModel&)>& changer);

    // Sending and receiving
    OSStatus send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list);
    OSStatus sendSysex(MIDISysexSendRequest* request);
    OSStatus flush(MIDIEndpointRef destination);
    OSStatus received(MIDIEndpointRef source, const MIDIPacketList* list);
    // Returns once no Send or Flush with the endpoint's old refCons is still running.
    OSStatus setRefCons(MIDIEndpointRef endpoint, void* refCon1, void* refCon2);

    // Drivers
    // `driver` carries the reference the server will release (one QueryInterface added).
    OSStatus registerDriver(const std::string& identity, MIDIDriverRef driver);
    OSStatus unregisterDriver(const std::string& identity);
    // The identity of a running driver, "" when none has this reference.
    std::string identityOf(MIDIDriverRef driver) const;
    MIDIDeviceListRef createDeviceList(MIDIDriverRef driver);
    std::vector<MIDIDeviceRef> deviceList(MIDIDeviceListRef list) const;
    OSStatus disposeDeviceList(MIDIDeviceListRef list);

    // The setup file. Thread: the setup thread.
    void saveIfDirty();
    void setupFileChanged();
    // Tests: writes the setup now, and reads back the outcome of the last load.
    void saveNowForTesting();
    std::string lastLoadError() const;
    // The last load's problem the first time it is asked for; "" after that, or
    // when the setup loaded.
    std::string takeLoadProblem();
    uint64_t droppedReceivedLists() const { return receiveQueue_.droppedCount(); }

private:
struct ClientRecord {
    MIDIClientRef ref = 0;
    MIDINotifyProc notifyProc = nullptr;
    void* refCon = nullptr;
    // Cleared by dispose; notifications still queued for the client then do nothing.
    std::atomic<bool> alive{true};
};

struct PortRecord {
    MIDIPortRef ref = 0;
    MIDIClientRef client = 0;
    bool input = false;
    MIDIReadProc readProc = nullptr;
    void* refCon = nullptr;
    std::map<MIDIEndpointRef, void*> connections;
};

    MIDIServer();
    void loadSetup();
    void startModules();
    void stopAll();
    void deliveryLoop();
    void deliverOutput(OutputItem& item, bool abandoned);
    void notify(std::vector<SetupChange> changes);
    void persistLater();
    void setSourceEnabledLocked(MIDIEndpointRef source, bool enabled);
    // Rebuilds liveSources_ from the setup and the running drivers.
    void refreshLiveSourcesLocked();
    void enableConnectedSources(const std::string& identity);
    std::shared_ptr<DriverRecord> driverOfEndpointLocked(MIDIEndpointRef endpoint) const;
    // kMIDIObjectNotFound, kMIDIWrongEndpointType (not a `kind` endpoint of a driver's
    // device) or noErr.
    OSStatus checkEndpointLocked(MIDIEndpointRef endpoint, ObjectKind kind) const;
    // The endpoint's device is in the setup and online, and its driver runs.
    bool isLiveLocked(MIDIEndpointRef endpoint) const;
    OSStatus checkDestinationLocked(MIDIEndpointRef destination) const;
    MIDITimeStamp dueTimeLocked(MIDIEndpointRef destination, MIDITimeStamp timeStamp) const;
    void waitForDeliveryToLeave(MIDIPortRef port);
    MIDIObjectRef newServerRef() { return nextServerRef_++; }

    // Guards every member below up to (not including) the queues and threads.
    mutable std::mutex setupMutex_;
    SetupModel model_;
    std::map<MIDIClientRef, std::shared_ptr<ClientRecord>> clients_;
    std::map<MIDIPortRef, std::shared_ptr<PortRecord>> ports_;
    // Number of port connections of each source, over all clients.
    std::map<MIDIEndpointRef, int> sourceConnections_;
    std::map<std::string, std::shared_ptr<DriverRecord>> drivers_;
    std::map<MIDIDeviceListRef, std::vector<MIDIDeviceRef>> deviceLists_;
    // Clients, ports and device lists are numbered apart from setup objects.
    MIDIObjectRef nextServerRef_ = 0x40000000;
    std::string lastLoadError_;
    bool loadProblemTaken_ = false;
    std::string lastWrittenSetup_;
    bool dirty_ = false;
    // Set when a corrupt setup file could not be moved aside: it is never written over.
    bool saveBlocked_ = false;
    // The sources MIDIReceived accepts (online devices of running drivers), sorted; a
    // copy of what the setup says, kept under its own lock so that receiving never
    // waits for the setup lock. Lock order: setupMutex_, then liveSourcesMutex_.
    std::mutex liveSourcesMutex_;
    std::vector<MIDIEndpointRef> liveSources_;
    // The port whose read proc the delivery thread is calling.
    MIDIPortRef deliveringPort_ = 0;
    std::condition_variable deliveryLeft_;

    LoopQueue mainLoop_;
    ReceiveQueue receiveQueue_;
    std::unique_ptr<OutputScheduler> output_;
    std::unique_ptr<SetupWatcher> watcher_;
    std::thread deliveryThread_; // started last
};

} // namespace MIDIServices
