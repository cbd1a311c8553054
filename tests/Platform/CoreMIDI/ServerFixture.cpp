/*
 * Test support for a CoreMIDI-style server: a fake driver that records what the server asks of it,
 * and a fixture that gives each test temporary folders, registers drivers and shuts the server
 * down. Driver callbacks append to records under one mutex and signal a condition variable, so a
 * test thread can wait for them or take copies. Sends can also be held inside the driver until the
 * test lets them go. Two free functions turn byte vectors into packet lists and back.
 */
#include "ServerFixture.h"

#include "TemporaryFolder.h"

#include <glib.h>

#include <cstdlib>
#include <sys/stat.h>

namespace coremidi_test {

OSStatus TestDriver::Start(MIDIDeviceListRef devList)
{
    driverThread = std::this_thread::get_id();
    rememberedDevices = MIDIDeviceListGetNumberOfDevices(devList);
    // A non-empty list means the device is already known, so its first entry is reused and no
    // second device is created.
    if (rememberedDevices > 0) {
        device = MIDIDeviceListGetDevice(devList, 0);
    } else {
        MIDIDeviceCreate(Reference(), CFSTR("Test Interface"), CFSTR("Zerv"), CFSTR("Test"), &device);
        for (int i = 0; i < kEntities; ++i)
            MIDIDeviceAddEntity(device, CFSTR("Port"), 1, 1, 1, nullptr);
        MIDIObjectSetIntegerProperty(device, CFSTR("com_zerv_DeviceType"), 5);
        MIDISetupAddDevice(device);
    }
    for (ItemCount e = 0; e < MIDIDeviceGetNumberOfEntities(device); ++e) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, e);
        sources.push_back(MIDIEntityGetSource(entity, 0));
        destinations.push_back(MIDIEntityGetDestination(entity, 0));
        // The second refCon is the entity index plus one, so entity 0 gets 1 and not a null
        // pointer. Send records both refCons, which lets a test tell which destination was
        // addressed.
        MIDIEndpointSetRefCons(destinations.back(), this, reinterpret_cast<void*>(e + 1));
    }
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, 0);
    return noErr;
}

OSStatus TestDriver::Stop()
{
    stopped = true;
    return noErr;
}

OSStatus TestDriver::Send(const MIDIPacketList* list, void* refCon1, void* refCon2)
{
    SentList sent;
    const MIDIPacket* packet = list->packet;
    for (UInt32 i = 0; i < list->numPackets; ++i) {
        sent.packets.emplace_back(packet->data, packet->data + packet->length);
        // Copied to a local first because push_back takes a reference, and a field inside a packed
        // list may not be aligned for one.
        const MIDITimeStamp stamp = packet->timeStamp;
        sent.timeStamps.push_back(stamp);
        packet = MIDIPacketNext(packet);
    }
    sent.refCon1 = refCon1;
    sent.refCon2 = refCon2;
    sent.thread = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++heldSends_;
        // Wakes waitUntilASendIsHeld before this thread blocks. The wait gives up the mutex, so
        // other callbacks and the getters keep working while a send is held.
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
        --heldSends_;
        // Recorded only after the hold ends, so waitForSends does not count a send that is still
        // held.
        sent_.push_back(std::move(sent));
    }
    changed_.notify_all();
    return noErr;
}

void TestDriver::holdSends()
{
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
}

void TestDriver::releaseSends()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

bool TestDriver::waitUntilASendIsHeld()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // heldSends_ can stay above zero for a moment after releaseSends, until the blocked thread
    // wakes, so holding_ is tested as well. Returns false after ten seconds without a held send.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_ && heldSends_ > 0; });
}

OSStatus TestDriver::EnableSource(MIDIEndpointRef source, Boolean enabled)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        enables_.emplace_back(source, enabled != 0);
        // Pushed under the same lock as the entry in enables_, so equal indexes in the two vectors
        // describe the same call.
        enableThreads_.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
    return noErr;
}

OSStatus TestDriver::Flush(MIDIEndpointRef, void*, void*)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++flushes_;
    }
    changed_.notify_all();
    return noErr;
}

std::vector<SentList> TestDriver::waitForSends(size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout is not reported: after ten seconds the caller gets whatever has arrived, so it
    // must check the size before indexing.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_.size() >= count; });
    return sent_;
}

std::vector<std::pair<MIDIEndpointRef, bool>> TestDriver::enables()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return enables_;
}

std::vector<std::thread::id> TestDriver::enableThreads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return enableThreads_;
}

int TestDriver::flushCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
}

void ServerTest::SetUp()
{
    const std::string base = testing_helpers::MakeTemporaryFolder("coremidi-");
    ASSERT_FALSE(base.empty());
    configFolder_ = base + "/config";
    pluginFolder_ = base + "/plugins";
    // Only the plugin folder is created here; the config folder is just a path at this point.
    mkdir(pluginFolder_.c_str(), 0700);
    setenv("ZERV_CONFIG_DIR", configFolder_.c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", pluginFolder_.c_str(), 1);
}

void ServerTest::TearDown()
{
    // The server goes down before the drivers are released, since it may call into them while it
    // runs.
    MIDIServices::MIDIServer::Shutdown();
    // Whatever the stopped server posted is dropped or harmless now.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    for (TestDriver* driver : drivers_)
        driver->Release();
    drivers_.clear();
}

TestDriver* ServerTest::startDriver(const char* identity)
{
    auto* driver = new TestDriver;
    // Stored before registration, so TearDown releases the driver even when the expectation below
    // fails.
    drivers_.push_back(driver);
    EXPECT_EQ(MIDIServerRegisterDriver(identity, driver->Reference()), noErr);
    return driver;
}

void ServerTest::stopDriver(const char* identity)
{
    EXPECT_EQ(MIDIServerUnregisterDriver(identity), noErr);
}

void ServerTest::restartServer()
{
    // Leaves drivers_ alone: drivers started earlier keep the fixture's reference until TearDown.
    MIDIServices::MIDIServer::Shutdown();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool ServerTest::runMainLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Runs pending main-context callbacks on the calling thread without blocking, and sleeps
        // only when there was nothing to dispatch. The condition is tested before the deadline, so
        // it is checked at least once even with a timeout of 0.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Unlike runMainLoopUntil, this does not run the main context, so it suits conditions that other
// threads make true.
bool ServerTest::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<uint32_t> MakePacketList(const std::vector<std::vector<uint8_t>>& packets,
                                     const std::vector<MIDITimeStamp>& timeStamps)
{
    size_t bytes = kMIDIPacketListHeaderSize;
    // The 3 extra bytes leave room for padding each packet to a four-byte boundary.
    for (const auto& packet : packets)
        bytes += kMIDIPacketHeaderSize + packet.size() + 3;
    // Words rather than bytes keep the list four-byte aligned. The division rounds down and the
    // added word makes up for it: 18 bytes give 5 words, or 20 bytes.
    std::vector<uint32_t> storage(bytes / 4 + 1);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* cursor = MIDIPacketListInit(list);
    for (size_t i = 0; i < packets.size(); ++i) {
        // Packets beyond the end of timeStamps get time 0, so an empty vector stamps them all with
        // 0.
        cursor = MIDIPacketListAdd(list, storage.size() * 4, cursor, i < timeStamps.size() ? timeStamps[i] : 0,
                                   packets[i].size(), packets[i].data());
    }
    return storage;
}

std::vector<std::vector<uint8_t>> PacketsOf(const MIDIPacketList* list)
{
    std::vector<std::vector<uint8_t>> packets;
    const MIDIPacket* packet = list->packet;
    for (UInt32 i = 0; i < list->numPackets; ++i) {
        packets.emplace_back(packet->data, packet->data + packet->length);
        // Packets vary in length, so the next one is found from the current one and not by array
        // index.
        packet = MIDIPacketNext(packet);
    }
    return packets;
}

} // namespace coremidi_test
