#pragma once

// A fresh in-process MIDI server for each test: its own configuration folder, an
// empty plug-in folder, and (on request) an in-process test driver that publishes
// one interface and records what the server hands it.

#include "InProcessMIDIDriver.h"
#include "MIDIServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace coremidi_test {

struct SentList {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<MIDITimeStamp> timeStamps;
    void* refCon1 = nullptr;
    void* refCon2 = nullptr;
    std::thread::id thread;
};

class TestDriver : public InProcessMIDIDriver {
public:
    static constexpr int kEntities = 2;

    // Reuses the first remembered device, else publishes a new one with kEntities
    // entities of one source and one destination each; then sets it online.
    OSStatus Start(MIDIDeviceListRef devList) override;
    OSStatus Stop() override;
    OSStatus Send(const MIDIPacketList* list, void* refCon1, void* refCon2) override;
    OSStatus EnableSource(MIDIEndpointRef source, Boolean enabled) override;
    OSStatus Flush(MIDIEndpointRef dest, void* refCon1, void* refCon2) override;

    // Waits (bounded) until `count` lists were sent; returns a copy of them.
    std::vector<SentList> waitForSends(size_t count);
    // From holdSends to releaseSends every Send waits before it returns.
    void holdSends();
    void releaseSends();
    // Waits (bounded) until a Send is waiting on the hold.
    bool waitUntilASendIsHeld();
    std::vector<std::pair<MIDIEndpointRef, bool>> enables();
    std::vector<std::thread::id> enableThreads();
    int flushCount();

    // Written by Start on the driver thread before the server's registration returns.
    MIDIDeviceRef device = 0;
    std::vector<MIDIEndpointRef> sources;
    std::vector<MIDIEndpointRef> destinations;
    std::thread::id driverThread;
    size_t rememberedDevices = 0;
    bool stopped = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SentList> sent_;
    std::vector<std::pair<MIDIEndpointRef, bool>> enables_;
    std::vector<std::thread::id> enableThreads_;
    int flushes_ = 0;
    bool holding_ = false;
    int heldSends_ = 0;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers a new TestDriver under `identity`.
    TestDriver* startDriver(const char* identity = "TestDriver");
    void stopDriver(const char* identity = "TestDriver");
    // Stops the server as at exit; the next call starts a new one.
    void restartServer();

    // Runs the main loop (the default GLib context) until `done` or a generous bound.
    bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    // Waits on the calling thread (not running the main loop).
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

    std::string configFolder_;
    std::string pluginFolder_;
    std::vector<TestDriver*> drivers_;
};

// A packet list of the given packets (time stamp 0 unless given).
std::vector<uint32_t> MakePacketList(const std::vector<std::vector<uint8_t>>& packets,
                                     const std::vector<MIDITimeStamp>& timeStamps = {});
inline const MIDIPacketList* AsList(const std::vector<uint32_t>& storage)
{
    return reinterpret_cast<const MIDIPacketList*>(storage.data());
}
std::vector<std::vector<uint8_t>> PacketsOf(const MIDIPacketList* list);

} // namespace coremidi_test
