#pragma once

// Runs drivers: finds and opens driver modules, obtains their version-2 interface,
// and gives each driver its own thread with a GLib main context as that thread's
// default, on which Start, EnableSource, Stop and Release are called.

#include "LoopQueue.h"
#include "MIDIDriver.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _GMainContext;
struct _GMainLoop;

namespace MIDIServices {

struct DriverRecord {
    DriverRecord() = default;
    ~DriverRecord();
    DriverRecord(const DriverRecord&) = delete;
    DriverRecord& operator=(const DriverRecord&) = delete;

    std::string identity;
    MIDIDriverRef driver = nullptr;
    _GMainContext* context = nullptr;
    _GMainLoop* loop = nullptr;
    // Runs closures on the driver thread, in order.
    std::unique_ptr<LoopQueue> calls;
    std::thread thread;
    // Set on the driver thread once Release has been called; read only there.
    bool released = false;
    // Guarded by the server's setup lock: an unregistration is under way.
    bool halting = false;

    // Output-thread calls (Send, Flush) begun and ended; halting waits for those in
    // progress, and so does a change of an endpoint's refCons (MIDIEndpointSetRefCons).
    // Guards the counts and acceptingOutput.
    std::mutex outputMutex;
    std::condition_variable outputIdle;
    uint64_t outputCallsBegun = 0;
    uint64_t outputCallsEnded = 0;
    bool acceptingOutput = true;
};

// How long the server waits for a driver's Start to return before carrying on
// without it: above the 5 s a driver may spend configuring its units at start.
inline constexpr int kDriverStartWaitSeconds = 10;

// QueryInterface for the version-2 interface through an IUnknown pointer; the result
// holds the reference QueryInterface added, or is null.
MIDIDriverRef QueryDriverInterface(void* unknown);

// A record with its loop, ready for RunDriver.
std::shared_ptr<DriverRecord> PrepareDriver(const std::string& identity, MIDIDriverRef driver);

// Starts the driver thread. On it: `makeDeviceList` is called, then Start with that
// list, which is then disposed; then `afterStart`; then the loop runs. Returns once
// Start has returned, or after kDriverStartWaitSeconds.
void RunDriver(DriverRecord& record, std::function<MIDIDeviceListRef()> makeDeviceList,
               std::function<void()> afterStart);

// Runs `call` on the driver thread, unless the driver has been released by then.
void PostToDriver(const std::shared_ptr<DriverRecord>& record, std::function<void(MIDIDriverRef)> call);

// Returns once every output call into the driver that had begun when it was called
// has ended. Thread: any but the output thread.
void WaitForOutputCallsInProgress(DriverRecord& record);

// Refuses further output calls and waits for those in progress, then calls Stop and
// Release on the driver thread, ends its loop and joins it. Thread: any but the
// driver's own and the output thread.
void HaltDriver(DriverRecord& record);

// $ZERV_MIDI_DRIVER_PATH, else the folder of the running executable.
std::string DriverPluginFolder();

struct LoadedModule {
    std::string name; // the driver's identity
    void* unknown = nullptr; // the factory's result, an IUnknown pointer
};

// Opens every "*.zervmididriver.so" of the folder in file-name order and calls its
// factory. Modules that fail are skipped, each with a sentence in `warnings`.
std::vector<LoadedModule> LoadDriverModules(const std::string& folder, std::vector<std::string>& warnings);

} // namespace MIDIServices
