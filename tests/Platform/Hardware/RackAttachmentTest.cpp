// The emulated rack units behind the MIDI server: published as the driver
// publishes them, talked to through a client of the MIDI services.

#include "RackAttachment.h"
#include "RackTestMessages.h"
#include "SetupCommands.h"
#include "SetupFile.h"
#include "SyncBoxTestMessages.h"

#include "ByteCompare.h"
#include "CoreMIDI.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

using namespace rack_test;
using namespace hardware;

namespace {

// Generous: sanitizer builds are slow, and a missing reply fails anyway.
constexpr auto kReplyTimeout = std::chrono::seconds(20);
// How long a test listens before it concludes that nothing more comes.
constexpr auto kQuietPeriod = std::chrono::milliseconds(300);

// Each test process has its own home and setup file; the in-process tests
// also keep the server from loading the plug-in modules of the build.
void KeepModulesAway()
{
    setenv("ZERV_MIDI_DRIVER_PATH", testing_helpers::MakeTemporaryFolder("rack").c_str(), 1);
}

// Polls every 5 ms on the calling thread until the predicate holds, and gives up after
// kReplyTimeout. The predicate runs before the clock is looked at, so a condition that already
// holds returns without sleeping.
template <typename Predicate>
bool WaitFor(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

SInt32 Integer(MIDIObjectRef object, CFStringRef property)
{
    // Stays -1 when the property can't be read, so a missing property fails a comparison with 0 or
    // 1 instead of passing as 0.
    SInt32 value = -1;
    MIDIObjectGetIntegerProperty(object, property, &value);
    return value;
}

SInt32 Integer(MIDIObjectRef object, const char* name)
{
    return Integer(object, CFSTR(name));
}

std::string Text(MIDIObjectRef object, CFStringRef property)
{
    CFStringRef value = nullptr;
    if (MIDIObjectGetStringProperty(object, property, &value) != noErr)
        return {};
    // The getter hands its caller a reference to release, and the holder takes that over. The text
    // is copied out before the holder goes.
    CFHolder<CFStringRef> holder(value);
    return CFStringToUTF8(value);
}

// Searches by the port number property because an entity's index is not its port number: on the
// sync unit, ports 17, 99 and 0 follow port 8. Returns 0 when no entity has the number.
MIDIEntityRef EntityOfPort(MIDIDeviceRef device, SInt32 port)
{
    for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        if (Integer(entity, zerv::kPropertyPortNumber) == port)
            return entity;
    }
    return 0;
}

// A console-like client of one unit's port (its control port unless told
// otherwise): sends requests and collects the packets that come back.
class ControlPortClient {
public:
    explicit ControlPortClient(MIDIDeviceRef device, SInt32 port = zerv::kControlPortNumber)
    {
        const MIDIEntityRef entity = EntityOfPort(device, port);
        fDestination = MIDIEntityGetDestination(entity, 0);
        MIDIClientCreate(CFSTR("rack test"), nullptr, nullptr, &fClient);
        MIDIInputPortCreate(fClient, CFSTR("in"), &ControlPortClient::Read, this, &fInput);
        MIDIOutputPortCreate(fClient, CFSTR("out"), &fOutput);
        // Connected last, once the ports and the destination are in place. Packets sent by the
        // unit before this point are not collected.
        MIDIPortConnectSource(fInput, MIDIEntityGetSource(entity, 0), nullptr);
    }
    // Disposing of the client also disposes of its ports, which ends the connection whose refCon
    // is this object.
    ~ControlPortClient() { MIDIClientDispose(fClient); }

    void send(const Bytes& bytes)
    {
        // The 64 spare bytes make room for the list's packet count and the packet's time stamp and
        // length in front of the data. The request goes out as one packet with time stamp 0, which
        // means now.
        std::vector<Byte> buffer(bytes.size() + 64);
        auto* list = reinterpret_cast<MIDIPacketList*>(buffer.data());
        MIDIPacketListAdd(list, buffer.size(), MIDIPacketListInit(list), 0, bytes.size(), bytes.data());
        ASSERT_EQ(noErr, MIDISend(fOutput, fDestination, list));
    }

    // Waits until byteCount bytes have come, then a quiet period more, and
    // returns every packet received since the last call.
    std::vector<Bytes> receive(size_t byteCount)
    {
        std::unique_lock<std::mutex> lock(fLock);
        // A timeout is not reported here: the caller gets whatever has come and its own comparison
        // fails. With byteCount 0 the condition holds at once, so the call just listens for the
        // quiet period, which is how the tests show that a message gets no answer.
        fArrived.wait_for(lock, kReplyTimeout, [&] { return fBytes >= byteCount; });
        // The lock must be free during the sleep, or Read would block and the delivery thread with
        // it. Packets beyond byteCount are added in this time and returned too.
        lock.unlock();
        std::this_thread::sleep_for(kQuietPeriod);
        lock.lock();
        std::vector<Bytes> packets = std::move(fPackets);
        // A moved-from vector has no guaranteed content, so it is cleared. The byte count must go
        // back to zero with it, since the next wait counts afresh.
        fPackets.clear();
        fBytes = 0;
        return packets;
    }

    // Anything that came in since the last receive counts towards replyBytes as well, so earlier
    // replies have to be collected before a new question is asked.
    std::vector<Bytes> ask(const Bytes& request, size_t replyBytes)
    {
        send(request);
        return receive(replyBytes);
    }

private:
    // Thread: a server delivery thread.
    static void Read(const MIDIPacketList* list, void* refCon, void*)
    {
        auto* self = static_cast<ControlPortClient*>(refCon);
        std::lock_guard<std::mutex> guard(self->fLock);
        const MIDIPacket* packet = &list->packet[0];
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet)) {
            // Copies the bytes, as the list is valid only during the callback. One entry per
            // packet keeps the packet borders, which the tests of split and whole replies count.
            self->fPackets.emplace_back(packet->data, packet->data + packet->length);
            self->fBytes += packet->length;
        }
        self->fArrived.notify_all();
    }

    MIDIClientRef fClient = 0;
    MIDIPortRef fInput = 0;
    MIDIPortRef fOutput = 0;
    MIDIEndpointRef fDestination = 0;
    // Guards fPackets and fBytes, which the delivery thread fills and the test thread empties.
    std::mutex fLock;
    std::condition_variable fArrived;
    std::vector<Bytes> fPackets;
    size_t fBytes = 0;
};

// Runs the default hardware set inside the test process as a registered driver. Unit 0 is the sync
// unit with the sync box on its port 1, unit 1 has eight ports each way, and unit 2 is the smaller
// USB unit. Each test calls attach itself, because pacing and the memory folder differ; some
// detach and attach again to imitate a second run.
class RackAttachmentTest : public ::testing::Test {
protected:
    void attach(bool paced, const std::string& memoryFolder = {})
    {
        KeepModulesAway();
        HardwareDescription description = DefaultHardwareDescription();
        description.paced = paced;
        description.memoryFolder = memoryFolder;
        fAttachment = new RackAttachment(description, [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(fNoticesLock);
            fNotices.push_back(text);
        });
        ASSERT_EQ(noErr, MIDIServerRegisterDriver("RackAttachmentTest", fAttachment->Reference()));
        // Device 2 is the last of the three units. The wait allows for publishing that finishes
        // after the registration call has returned. A failed assertion here ends attach but not
        // the calling test.
        ASSERT_TRUE(WaitFor([&] { return fAttachment->device(2) != 0; }));
    }

    void detach()
    {
        // Unregistered before the reference is released, so the server is done with the driver
        // while this fixture still holds it. The null pointer then tells TearDown that there is
        // nothing left to detach.
        MIDIServerUnregisterDriver("RackAttachmentTest");
        fAttachment->Release();
        fAttachment = nullptr;
    }

    void TearDown() override
    {
        // Covers tests that end attached, including those that a failed assertion cuts short.
        if (fAttachment != nullptr)
            detach();
    }

    std::vector<std::string> Notices()
    {
        std::lock_guard<std::mutex> guard(fNoticesLock);
        return fNotices;
    }

    // The routing word of input cable 1 as the console writes it (family 02,
    // command 0A): output cable 1 on or off.
    static Bytes MergeAssignOfCable1(bool toPort1)
    {
        return Rack({0x02, 0x0A, 0x00, static_cast<uint8_t>(toPort1 ? 0x40 : 0x00), 0x00, 0x00});
    }

    RackAttachment* fAttachment = nullptr;
    std::mutex fNoticesLock; // the store tells from its own thread
    std::vector<std::string> fNotices;
};

} // namespace

TEST_F(RackAttachmentTest, PublishesEachUnitWithTheDriversEntitiesAndProperties)
{
    attach(false);
    struct Expected {
        SInt32 type;
        std::vector<SInt32> ports;
        ItemCount sources; // of ports 1..n
        const char* model;
    };
    // Ports are listed in entity order, with the sync port, number 0, at the end. The last unit
    // has six numbered ports but four sources among them, so sources can't be derived from the
    // port count.
    const Expected units[] = {
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 17, 99, 0}, 8, "MIDI Brasca RZ"},
        {5, {1, 2, 3, 4, 5, 6, 7, 8, 0}, 8, "MIDI Fennik LQ"},
        {6, {1, 2, 3, 4, 5, 6, 0}, 4, "Pico Fennik USB"},
    };
    for (size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const MIDIDeviceRef device = fAttachment->device(n);
        EXPECT_EQ(units[n].type, Integer(device, zerv::kPropertyDeviceType));
        EXPECT_EQ(static_cast<SInt32>(kDefaultIdentityWordBase + n), Integer(device, zerv::kPropertyGSDriverData));
        EXPECT_EQ(0, Integer(device, kMIDIPropertyOffline));
        EXPECT_EQ(units[n].model, Text(device, kMIDIPropertyModel));
        ASSERT_EQ(units[n].ports.size(), MIDIDeviceGetNumberOfEntities(device));
        ItemCount midiSources = 0;
        for (size_t i = 0; i < units[n].ports.size(); ++i) {
            const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
            EXPECT_EQ(units[n].ports[i], Integer(entity, zerv::kPropertyPortNumber));
            // Leaves out ports 17, 99 and 0, so that the sum can be compared with the number of
            // MIDI sources alone.
            if (units[n].ports[i] >= 1 && units[n].ports[i] <= 16)
                midiSources += MIDIEntityGetNumberOfSources(entity);
        }
        EXPECT_EQ(units[n].sources, midiSources);
        const MIDIEntityRef sync = MIDIDeviceGetEntity(device, units[n].ports.size() - 1);
        EXPECT_EQ("Sync Port", Text(sync, kMIDIPropertyName));
        EXPECT_EQ("All Cables", Text(MIDIEntityGetDestination(sync, 0), kMIDIPropertyName));
    }
}

TEST_F(RackAttachmentTest, AnswersTheConsolesRequestsThroughTheControlPort)
{
    attach(false);
    ControlPortClient client(fAttachment->device(2));
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x00, 0x01, 0x00, 0x12, 0x31, 0x02,
                           0x61, 0x00, 0xF7}),
                    Joined(client.ask({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 17)));
    // Rack adds five bytes around its argument: the seven given here make the reply of 12, and the
    // 17 of the SMPTE message below make 22.
    EXPECT_BYTES_EQ(Rack({0x20, 0x03, 0x02, 0x00, 0x50, 0x00, 0x03}),
                    Joined(client.ask(Rack({0x20, 0x7F, 0x02, 0x20, 0x50}), 12)));

    // Written, then read back; the write itself is not answered.
    const Bytes smpte = Rack({0x02, 0x0D, 0x00, 0x03, 0x1A, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14,
                              0x05, 0x06, 0x07});
    // Asking for 0 bytes listens for the quiet period, which shows the silence and also gives the
    // write time to be carried out before the read.
    EXPECT_TRUE(client.ask(smpte, 0).empty());
    EXPECT_BYTES_EQ(smpte, Joined(client.ask(Rack({0x02, 0x1D, 0x00}), 22)));

    const auto dump = client.ask(Rack({0x02, 0x30, 0x00}), 585);
    ASSERT_EQ(1u, dump.size()) << "a reply travels as one packet";
    EXPECT_EQ(585u, dump.front().size());

    // A factory reset brings the factory SMPTE settings back.
    EXPECT_TRUE(client.ask(Rack({0x02, 0x0E, 0x00}), 0).empty());
    EXPECT_BYTES_EQ(Rack({0x02, 0x0D, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                    Joined(client.ask(Rack({0x02, 0x1D, 0x00}), 22)));
}

TEST_F(RackAttachmentTest, KeepsThePacketsOfASplitReplyApart)
{
    attach(false);
    fAttachment->withUnit(1, [](RackUnit& unit) { unit.faults().splitInto32BytePieces = true; });
    ControlPortClient client(fAttachment->device(1));
    const auto packets = client.ask(Rack({0x02, 0x30, 0x00}), 585);
    // Cutting 585 bytes every 32 would give 19 pieces, 18 full ones and one of 9. Twenty are
    // expected because the closing F7 travels in a packet of its own.
    ASSERT_EQ(20u, packets.size());
    EXPECT_BYTES_EQ(Bytes{0xF7}, packets.back());
}

TEST_F(RackAttachmentTest, UnplugInTheMiddleOfATransferMarksTheDeviceOffline)
{
    attach(false);
    // Set before the request, so the cable goes after 100 of the dump's 585 bytes and the client
    // is left with a partial reply.
    fAttachment->withUnit(0, [](RackUnit& unit) { unit.faults().unplugAfterBytes = 100; });
    const MIDIDeviceRef device = fAttachment->device(0);
    {
        ControlPortClient client(device);
        const Bytes partial = Joined(client.ask(Rack({0x02, 0x30, 0x00}), 100));
        EXPECT_EQ(100u, partial.size());
        // Polled, because the offline mark may come later than the last bytes. After plugIn the
        // property is read once, without waiting, so plugIn must have brought the device back by
        // the time it returns.
        EXPECT_TRUE(WaitFor([&] { return Integer(device, kMIDIPropertyOffline) == 1; }));
    }
    fAttachment->plugIn(0);
    EXPECT_EQ(0, Integer(device, kMIDIPropertyOffline));
    ControlPortClient client(device);
    EXPECT_EQ(23u, Joined(client.ask(Rack({0x07, 0x28, 0x00, 0x00, 0x01}), 23)).size());
}

TEST_F(RackAttachmentTest, PacedOutputTakesAtLeastTheWireTime)
{
    attach(true);
    ControlPortClient client(fAttachment->device(1));
    const auto start = std::chrono::steady_clock::now();
    client.send(Rack({0x02, 0x30, 0x00}));
    const auto packets = client.receive(585);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 585 bytes at 3125 bytes a second take 187 ms on the wire.
    EXPECT_GE(elapsed, std::chrono::milliseconds(187));
    // Looks for the whole dump among the packets instead of expecting it alone, so other traffic
    // from the unit does not fail the test.
    bool dumpArrived = false;
    for (const Bytes& packet : packets)
        dumpArrived = dumpArrived || packet.size() == 585;
    EXPECT_TRUE(dumpArrived);
}

TEST_F(RackAttachmentTest, DeclaresTheSyncBoxAsAnExternalDeviceConnectedBothWaysToItsPort)
{
    attach(false);
    ASSERT_EQ(1u, fAttachment->syncBoxCount());
    const MIDIDeviceRef box = fAttachment->syncBoxDevice(0);
    ASSERT_NE(0u, box);
    EXPECT_EQ("Digital Brasca", Text(box, kMIDIPropertyName));
    EXPECT_EQ(zerv::kSyncBoxManufacturerPrefix, Text(box, kMIDIPropertyManufacturer));
    EXPECT_EQ(zerv::kSyncBoxModelPrefix, Text(box, kMIDIPropertyModel));
    const MIDIEntityRef port = EntityOfPort(fAttachment->device(0), 1);
    const MIDIEntityRef boxEntity = MIDIDeviceGetEntity(box, 0);
    // Sources are paired with sources and destinations with destinations. Within a pair, each
    // end's connection property must hold the unique ID of the other.
    const MIDIEndpointRef pairs[][2] = {{MIDIEntityGetSource(port, 0), MIDIEntityGetSource(boxEntity, 0)},
                                        {MIDIEntityGetDestination(port, 0), MIDIEntityGetDestination(boxEntity, 0)}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(Integer(pair[1], kMIDIPropertyUniqueID), Integer(pair[0], kMIDIPropertyConnectionUniqueID));
        EXPECT_EQ(Integer(pair[0], kMIDIPropertyUniqueID), Integer(pair[1], kMIDIPropertyConnectionUniqueID));
    }

    // Plugged in again, the box is found by its connection, not declared twice.
    detach();
    // A new attachment in the same server has to find the external device that the first one left
    // behind: same reference, and still one in all.
    attach(false);
    EXPECT_EQ(box, fAttachment->syncBoxDevice(0));
    EXPECT_EQ(1u, MIDIGetNumberOfExternalDevices());
}

TEST_F(RackAttachmentTest, TheSetupToolShowsTheDeclaredSyncBox)
{
    attach(false);
    const std::string path = MIDIServices::SetupFilePath();
    std::string listed;
    // The server writes the setup a short while after it changed.
    EXPECT_TRUE(WaitFor([&] {
        // Assigned to the outer variable so that the last listing is at hand for the checks below
        // and for their failure messages.
        listed = MIDIServices::RunSetupCommand({"list"}, path).output;
        return listed.find("external device") != std::string::npos;
    }));
    EXPECT_NE(std::string::npos, listed.find("manufacturer = \"Zerv Instruments\"")) << listed;
    EXPECT_NE(std::string::npos, listed.find("model = \"Digital Brasca\"")) << listed;
}

TEST_F(RackAttachmentTest, TheSyncBoxAnswersThroughThePortItHangsOnWhileItsRouteStands)
{
    attach(false);
    ControlPortClient box(fAttachment->device(0), 1);
    ControlPortClient control(fAttachment->device(0));
    EXPECT_EQ(17u, Joined(box.ask(syncbox_test::kIdentityRequest, 17)).size());

    // Each destination has a queue of its own: the route is awaited before the request goes.
    const auto routed = [&](bool on) {
        // Reads the route from the unit's active memory, where cable 1 has index 0 on both sides.
        // The flag is read straight after withUnit, so the callback must have run before that call
        // returns.
        return WaitFor([&] {
            bool now = false;
            fAttachment->withUnit(0, [&](RackUnit& unit) { now = RoutesInputToOutput(unit.memory().active(), 0, 0); });
            return now == on;
        });
    };
    control.send(MergeAssignOfCable1(false));
    EXPECT_TRUE(routed(false));
    // No bytes come, so this call waits out the full 20 seconds of kReplyTimeout and then the
    // quiet period.
    EXPECT_TRUE(box.ask(syncbox_test::kIdentityRequest, 17).empty()) << "cut off, as a silent box";
    size_t heard = 0;
    fAttachment->withSyncBox(0, [&](SyncBox& syncBox) { heard = syncBox.received().size(); });
    EXPECT_EQ(1u, heard) << "only the request before the cut reached it";

    control.send(MergeAssignOfCable1(true));
    EXPECT_TRUE(routed(true));
    EXPECT_EQ(17u, Joined(box.ask(syncbox_test::kIdentityRequest, 17)).size()) << "answers again";
}

TEST_F(RackAttachmentTest, TrafficToAndFromTheSyncBoxTakesTheDINWiresTime)
{
    attach(true);
    ControlPortClient box(fAttachment->device(0), 1);
    const auto start = std::chrono::steady_clock::now();
    // The 400 is a lower bound to wait for; the remainder of the dump is gathered during the quiet
    // period.
    const Bytes dump = Joined(box.ask(syncbox_test::DumpRequest(), 400));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GT(dump.size(), 400u);
    // The request, then the dump, on a wire of 3125 bytes a second each way.
    const auto wire = std::chrono::microseconds((syncbox_test::DumpRequest().size() + 400) * 320);
    EXPECT_GE(elapsed, wire);
}

TEST_F(RackAttachmentTest, WhilePacedARunningBoxSendsTimeCodeAndItsSyncStatusToTheComputer)
{
    attach(true);
    ControlPortClient box(fAttachment->device(0), 1);
    // The console's start-up asks to be told of the sync status.
    box.send(syncbox_test::PropertySet({0x01, 0x11, 0x33, 0x40}, {0x01}));
    box.send(syncbox_test::MMC(syncbox_test::kBoxMMCDeviceID, {0x03}));
    // Collecting starts once the box runs, since the start message is handled on another thread.
    ASSERT_TRUE(WaitFor([&] {
        bool running = false;
        fAttachment->withSyncBox(0, [&](SyncBox& syncBox) { running = syncBox.isRunning(); });
        return running;
    }));
    // A quarter frame message has 2 bytes, and 30 frames of four make 120 messages or 240 bytes a
    // second, so 480 bytes are about two seconds of time code. Status packets count towards the
    // 480 too, and the 60 demanded below, half a second's worth, leaves room for them.
    const std::vector<Bytes> packets = box.receive(2 * 240);
    size_t quarterFrames = 0;
    size_t statuses = 0;
    for (const Bytes& packet : packets) {
        quarterFrames += packet.size() == 2 && packet[0] == 0xF1 ? 1 : 0;
        // The size test comes first and keeps the indexes in range. Bytes 8 and 9 repeat 01 11,
        // the start of the property address that the subscription above named.
        statuses += packet.size() > 10 && packet[7] == 0x00 && packet[8] == 0x01 && packet[9] == 0x11 ? 1 : 0;
    }
    EXPECT_GE(quarterFrames, 60u) << "four a frame at 30 fps";
    EXPECT_GE(statuses, 1u);
}

TEST_F(RackAttachmentTest, WithAMemoryFolderTheSyncBoxKeepsItsSettingsBetweenRuns)
{
    const std::string folder = testing_helpers::MakeTemporaryFolder("syncbox-memory");
    attach(false, folder);
    {
        // The block ends the client before detach takes the device away.
        ControlPortClient box(fAttachment->device(0), 1);
        EXPECT_FALSE(box.ask(syncbox_test::PropertySet({0x01, 0x32, 0x40}, {0x0B}), 12).empty());
    }
    detach();
    // The file name counts box and rack from 1, while withSyncBox and device count from 0.
    const std::string file = folder + "/syncbox1-rack1-port1.memory";
    EXPECT_TRUE(std::filesystem::exists(file)) << "written when the box went";
    attach(false, folder);
    // Reads the stored property directly from the box's memory, so no request or reply is
    // involved. The result of find is dereferenced, so the property must exist.
    const auto mode = [&] {
        Bytes data;
        fAttachment->withSyncBox(0, [&](SyncBox& syncBox) { data = syncBox.memory().find({0x01, 0x32, 0x40})->data; });
        return data;
    };
    EXPECT_BYTES_EQ(Bytes{0x0B}, mode());
    EXPECT_TRUE(Notices().empty());

    // A damaged file gives factory settings, a notice, and is kept aside.
    detach();
    // Overwritten while detached, because a running box writes its memory out when it goes and
    // would replace the damaged text. ZZ is not a hexadecimal byte.
    std::ofstream(file) << "property 01 32 40 : ZZ\n";
    attach(false, folder);
    EXPECT_BYTES_EQ(Bytes{0x01}, mode());
    // Notices gather over all attachments of the test, so a count of 1 also means that the earlier
    // runs reported nothing.
    ASSERT_EQ(1u, Notices().size());
    EXPECT_NE(std::string::npos, Notices()[0].find(file));
    EXPECT_TRUE(std::filesystem::exists(file + ".corrupt"));
}

TEST(RackDriverModuleTest, ServerLoadsTheModuleAndItPublishesTheDescribedUnits)
{
    const std::string description = std::string(std::getenv("HOME")) + "/module-hardware.txt";
    std::ofstream(description) << "rack 6 Module Unit\n";
    // The variables have to stand before the first MIDI call below. No driver is registered in
    // this test, so the unit can come only from the module that the server loads.
    setenv("ZERV_HARDWARE", description.c_str(), 1);
    setenv("ZERV_HARDWARE_FAST", "1", 1);
    setenv("ZERV_MIDI_DRIVER_PATH", TEST_DRIVER_DIR "/DirectAttachment", 1);

    MIDIDeviceRef device = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (ItemCount i = 0; i < MIDIGetNumberOfDevices() && device == 0; ++i) {
            const MIDIDeviceRef candidate = MIDIGetDevice(i);
            // The name alone is not enough: the device must also be online, or the request at the
            // end would find no unit to answer it.
            if (Text(candidate, kMIDIPropertyName) == "Module Unit" && Integer(candidate, kMIDIPropertyOffline) == 0)
                device = candidate;
        }
        return device != 0;
    }));
    EXPECT_EQ(6, Integer(device, zerv::kPropertyDeviceType));
    ControlPortClient client(device);
    EXPECT_EQ(17u, Joined(client.ask({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 17)).size());
}
