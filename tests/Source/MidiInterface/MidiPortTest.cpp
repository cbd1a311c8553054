/*
 * Tests a MIDI port in two settings: alone, with packets fed or queued by hand, and against
 * in-process MIDI services with a loopback driver. In the second, packets go from the driver
 * through the read callback and the port's queue to the main loop, where a recording subclass
 * keeps the whole messages; sends go the other way and end up in the driver's list. Incoming
 * messages are handled while the test runs the main loop, so tests wait for them by pumping it.
 * The driver works on other threads, so its record of sends and its hold flag share one mutex and
 * condition variable.
 */
#include "MidiPort.h"

#include "ByteCompare.h"
#include "EventLoop.h"
#include "InProcessMIDIDriver.h"
#include "MainLoopPump.h"
#include "SysExPieces.h"
#include "TempolarisError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testing_helpers::InPieces;
using testing_helpers::SysExOfSize;

// Records what the port hands on; can run a nested drain from inside a message.
class RecordingPort : public MidiPort {
public:
    explicit RecordingPort(const OS_NewMidiParms& parms) : MidiPort(parms) {}

    using MidiPort::DrainReadQueue;
    using MidiPort::HandleMidiMsg;
    using MidiPort::PushMIDIReadQueuePacket;

    // Goes straight to the message handling, past the queue; Queue below only stores the packet,
    // and nothing is handled until DrainReadQueue runs.
    void Feed(const Bytes& packet) { HandleMidiMsg(packet.data(), static_cast<uint32_t>(packet.size())); }
    void Queue(const Bytes& packet)
    {
        PushMIDIReadQueuePacket(QueuedMidiPacket(packet.data(), static_cast<uint32_t>(packet.size())));
    }

    std::vector<Bytes> messages;
    std::vector<SYNCCOUNT> times;
    std::function<void(uint8_t*, uint32_t)> duringMessage;

protected:
    void HandleSysExMsg(uint8_t* data, uint32_t size) override
    {
        // The copy is made before the hook runs, so an outer message stands before those that a
        // nested drain handles.
        messages.emplace_back(data, data + size);
        if (duringMessage) {
            // Moved to a local first, so a message handled by a nested drain inside the hook does
            // not start it again.
            auto hook = std::move(duringMessage);
            hook(data, size);
        }
    }
    void HandleMTC() override { times.push_back(mtcTime); }
};

// Sets nothing but the type, so a port made from this has no endpoints and can be tested by
// feeding and queueing alone.
OS_NewMidiParms UnconnectedParms(uint32_t type = zerv::kDeviceTypeRack5)
{
    OS_NewMidiParms parms;
    parms.deviceType = type;
    return parms;
}

TEST(MidiPortTest, CableCountsFollowTheDeviceType)
{
    // Type 6 is the row with unequal counts, 4 sources and 6 destinations, so it also catches the
    // two being swapped.
    const struct {
        uint32_t type;
        uint32_t sources, dests;
    } cases[] = {{3, 8, 8}, {5, 8, 8}, {6, 4, 6}, {7, 2, 2}, {9, 8, 8}};
    for (const auto& row : cases) {
        OS_NewMidiParms parms = UnconnectedParms(row.type);
        parms.uniqueID = 1234;
        RecordingPort port(parms);
        EXPECT_EQ(port.GetDeviceInfo()->type, row.type);
        EXPECT_EQ(port.GetDeviceInfo()->numSources, row.sources) << "type " << row.type;
        EXPECT_EQ(port.GetDeviceInfo()->numDests, row.dests) << "type " << row.type;
        EXPECT_EQ(port.GetDeviceInfo()->uniqueID, 1234);
    }
}

TEST(MidiPortTest, PacketsReachTheSubclassAsWholeMessagesAndTimes)
{
    RecordingPort port(UnconnectedParms());
    const Bytes message = SysExOfSize(70);
    for (const Bytes& piece : InPieces(message))
        port.Feed(piece);
    // 01:02:03 frame 4 at 25 fps: rate code 1 in bit 5 of the hours byte.
    for (const uint8_t value : {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72})
        port.Feed({0xF1, value});
    ASSERT_EQ(port.messages.size(), 1u);
    EXPECT_BYTES_EQ(message, port.messages[0]);
    // In each 0xF1 message the high nibble of the value is the piece number and the low nibble its
    // data. Pieces 6 and 7 carry 1 and 2, which give the hours byte 0x21: hour 1 with the rate
    // bits left in place. Eight pieces make one time.
    EXPECT_EQ(port.times, (std::vector<SYNCCOUNT>{MakeSyncCount(0x21, 2, 3, 4)}));
}

TEST(MidiPortTest, ANestedDrainNeitherCorruptsTheMessageNorLosesTheNext)
{
    RecordingPort port(UnconnectedParms());
    const Bytes first = SysExOfSize(40);
    const Bytes second = SysExOfSize(70);
    // The 70 bytes must come in exactly three pieces, since the hook queues indices 0 to 2 and the
    // message has to be whole after that.
    const std::vector<Bytes> secondPieces = InPieces(second);
    Bytes seenInHandler;
    port.duringMessage = [&](uint8_t* data, uint32_t size) {
        // As a pacing wait does: the loop runs, the port drains again while the
        // next message is only partly in.
        port.Queue(secondPieces[0]);
        port.DrainReadQueue();
        // Copied after the nested drain, which has already taken in the first piece of the next
        // message: if both shared a buffer, the first message would be overwritten by now.
        seenInHandler.assign(data, data + size);
        // Queued but not drained here, so the drain that called the handler must go on and find
        // them.
        port.Queue(secondPieces[1]);
        port.Queue(secondPieces[2]);
    };
    for (const Bytes& piece : InPieces(first))
        port.Queue(piece);
    port.DrainReadQueue();

    EXPECT_BYTES_EQ(first, seenInHandler);
    ASSERT_EQ(port.messages.size(), 2u);
    EXPECT_BYTES_EQ(first, port.messages[0]);
    EXPECT_BYTES_EQ(second, port.messages[1]);
}

TEST(MidiPortTest, TheReadQueueIsBoundedAndKeepsOrder)
{
    RecordingPort port(UnconnectedParms());
    size_t accepted = 0;
    for (size_t i = 0; i < MidiPort::kReadQueueCapacityPackets + 10; ++i) {
        const uint8_t value = static_cast<uint8_t>(i % 0x7F);
        // The temporary Bytes lives until the end of the condition, so the pointer is valid while
        // the packet is built and pushed. A full queue makes the push return false and keeps the
        // packets it already has.
        if (port.PushMIDIReadQueuePacket(MidiPort::QueuedMidiPacket(Bytes{0xF0, value, 0xF7}.data(), 3)))
            ++accepted;
    }
    EXPECT_EQ(accepted, MidiPort::kReadQueueCapacityPackets);
    port.DrainReadQueue();
    ASSERT_EQ(port.messages.size(), MidiPort::kReadQueueCapacityPackets);
    EXPECT_EQ(port.messages[1][1], 1);
    EXPECT_TRUE(port.PushMIDIReadQueuePacket(MidiPort::QueuedMidiPacket(Bytes{0xF7}.data(), 1)))
        << "a drained queue takes packets again";
}

TEST(MidiPortTest, SendingNothingSendsNothingAndOpenWithoutEndpointsFails)
{
    RecordingPort port(UnconnectedParms());
    const uint8_t byte = 0xF8;
    port.SendMsg(nullptr, 3);
    port.SendMsg(&byte, 0);
    try {
        port.Open(OS_OpenParms{});
        FAIL() << "Open without endpoints must throw";
    } catch (const TempolarisError& error) {
        EXPECT_EQ(error.code, 6);
    }
    // Close must also work after an Open that threw, and a send after it returns without an error.
    port.Close();
    port.SendMsg(&byte, 1);
    EXPECT_TRUE(port.IsClosed());
}

TEST(MidiPortTest, DeviceStringOfAnUnknownDeviceIsTheModelName)
{
    OS_NewMidiParms parms = UnconnectedParms(zerv::kDeviceTypeRack6);
    parms.uniqueID = 0x7ABCDEF0;
    RecordingPort port(parms);
    char name[32];
    port.GetDeviceString(name, sizeof name);
    EXPECT_STREQ(name, "Pico Fennik");
    char untouched[4] = {'a', 'b', 'c', '\0'};
    // With size 0 not even a terminator may be written.
    port.GetDeviceString(untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    port.GetPortString(0, true, name, sizeof name);
    EXPECT_STREQ(name, "") << "a device the MIDI services do not have names no port";
}

// ---------------------------------------------------------------------------
// Against the in-process MIDI services, with their real threads.
// ---------------------------------------------------------------------------

// One rack-like device with a control entity (port number 0), whose output
// side records what it is sent and can hold a send back.
class LoopbackDriver : public InProcessMIDIDriver {
public:
    // The MIDI calls are made without the lock, and the references are published under it only
    // when the device is in the setup, so a waiting test finds a complete device.
    OSStatus Start(MIDIDeviceListRef) override
    {
        MIDIDeviceRef created = 0;
        MIDIEntityRef control = 0;
        MIDIDeviceCreate(Reference(), CFSTR("Loopback Rack"), CFSTR("Test"), CFSTR("Loopback"), &created);
        MIDIDeviceAddEntity(created, CFSTR("Control"), false, 1, 1, &control);
        MIDIObjectSetIntegerProperty(control, CFSTR(zerv::kPropertyPortNumber), 0);
        MIDIEntityRef firstPort = 0;
        MIDIDeviceAddEntity(created, CFSTR("Port 1"), false, 1, 1, &firstPort);
        // Port numbers on the entities count from 1 after the control entity at 0, so port index 0
        // in GetPortString means this one.
        MIDIObjectSetIntegerProperty(firstPort, CFSTR(zerv::kPropertyPortNumber), 1);
        MIDISetupAddDevice(created);
        std::lock_guard<std::mutex> lock(mutex_);
        device = created;
        source = MIDIEntityGetSource(control, 0);
        firstPortSource = MIDIEntityGetSource(firstPort, 0);
        changed_.notify_all();
        return noErr;
    }

    OSStatus Send(const MIDIPacketList* list, void*, void*) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const MIDIPacket* packet = &list->packet[0];
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            sent_.emplace_back(packet->data, packet->data + packet->length);
        changed_.notify_all();
        // The packet is recorded before this wait, so WaitForSent can report a send that is still
        // held. The wait frees the mutex but has no time limit: HoldSends(false) must come before
        // teardown.
        changed_.wait(lock, [this] { return !holdSends_; });
        return noErr;
    }

    bool WaitForDevice()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return device != 0; });
    }
    // count is in packets, not messages; a long SysEx may add several.
    bool WaitForSent(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_.size() >= count; });
    }
    std::vector<Bytes> Sent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    void HoldSends(bool hold)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdSends_ = hold;
        changed_.notify_all();
    }

    // The unit's side: hands packets to the console, one list per packet.
    void Receive(const std::vector<Bytes>& packets)
    {
        for (const Bytes& bytes : packets) {
            alignas(8) uint8_t block[512];
            auto* list = reinterpret_cast<MIDIPacketList*>(block);
            MIDIPacketListAdd(list, sizeof block, MIDIPacketListInit(list), 0, bytes.size(), bytes.data());
            ASSERT_EQ(MIDIReceived(source, list), noErr);
        }
    }

    // Written under the mutex in Start. Tests read these without it, relying on WaitForDevice
    // having taken the mutex and seen the device.
    MIDIDeviceRef device = 0;
    MIDIEndpointRef source = 0;
    MIDIEndpointRef firstPortSource = 0;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> sent_;
    bool holdSends_ = false;
};

class MidiPortServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver_ = new LoopbackDriver;
        // A new name for each test, so no two of them register under the same one.
        identity_ = "midiport-test-" + std::to_string(sNextIdentity++);
        ASSERT_EQ(MIDIServerRegisterDriver(identity_.c_str(), driver_->Reference()), noErr);
        // Start may run on another thread, so driver_->device must not be read before this
        // returns.
        ASSERT_TRUE(driver_->WaitForDevice());
        ASSERT_EQ(MIDIClientCreate(CFSTR("com.zerv.Tempolaris.test"), nullptr, nullptr, &client_), noErr);
        ASSERT_EQ(MIDIInputPortCreate(client_, CFSTR("test.input"), MidiPort::MidiCallback, nullptr,
                                      &ports_.inputPort),
                  noErr);
        ASSERT_EQ(MIDIOutputPortCreate(client_, CFSTR("test.output"), &ports_.outputPort), noErr);
        parms_.deviceType = zerv::kDeviceTypeRack5;
        parms_.device = driver_->device;
        MIDIObjectGetIntegerProperty(driver_->device, kMIDIPropertyUniqueID, &parms_.uniqueID);
    }

    void TearDown() override
    {
        // Comes first because a Send still held would wait for ever and could block the disposal
        // and unregistering below.
        driver_->HoldSends(false);
        MIDIClientDispose(client_);
        MIDIServerUnregisterDriver(identity_.c_str());
        driver_->Release();
        main_loop_pump::RunFor(0);
    }

    static inline int sNextIdentity = 1;
    LoopbackDriver* driver_ = nullptr;
    std::string identity_;
    MIDIClientRef client_ = 0;
    OS_OpenParms ports_;
    OS_NewMidiParms parms_;
};

TEST_F(MidiPortServerTest, SysExInDriverPiecesWithRealTimeBetweenArrivesWholeOnTheMainLoop)
{
    RecordingPort port(parms_);
    port.Open(ports_);
    std::vector<Bytes> expected;
    for (size_t size : {32u, 33u, 64u, 65u}) {
        expected.push_back(SysExOfSize(size));
        std::vector<Bytes> packets;
        for (const Bytes& piece : InPieces(expected.back())) {
            packets.push_back(piece);
            // A timing clock byte may come in the middle of a SysEx. It must neither end the
            // message nor become part of it.
            packets.push_back({0xF8});
        }
        driver_->Receive(packets);
    }
    ASSERT_TRUE(main_loop_pump::RunUntil([&] { return port.messages.size() >= expected.size(); }));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_BYTES_EQ(expected[i], port.messages[i]);
}

TEST_F(MidiPortServerTest, AReceivedMessageWakesTheDrainWithoutWaitingForItsTimer)
{
    RecordingPort port(parms_);
    port.Open(ports_);
    // No timer fires after the application's quit, the port's drain timer
    // included: from here on only the read callback's wake can drain.
    QuitApplicationEventLoop();
    const std::vector<Bytes> messages = {SysExOfSize(20), SysExOfSize(90), SysExOfSize(7)};
    for (size_t sent = 0; sent < messages.size(); ++sent) {
        // If several messages were sent at once, one wake could drain them all and a missing later
        // wake would go unnoticed.
        driver_->Receive(InPieces(messages[sent]));
        // Each message comes after the wake of the one before has run.
        ASSERT_TRUE(main_loop_pump::RunUntil([&] { return port.messages.size() == sent + 1; }));
    }
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_BYTES_EQ(messages[i], port.messages[i]);
}

TEST_F(MidiPortServerTest, WhatArrivesWhileAHandlerPausesIsHandledInsideThePauseWholeAndInOrder)
{
    RecordingPort port(parms_);
    port.Open(ports_);
    const Bytes first = SysExOfSize(10);
    const Bytes second = SysExOfSize(40);
    const Bytes third = SysExOfSize(70);
    const std::vector<Bytes> thirdPieces = InPieces(third);
    bool secondInsideThePause = false;
    port.duringMessage = [&](uint8_t*, uint32_t) {
        // A pacing wait of the handler of the first message: the second
        // arrives during it, the third partly during it and partly after.
        driver_->Receive({second, thirdPieces[0], thirdPieces[1]});
        // The first message is already recorded, so 2 means the second has been handled by this
        // nested loop. If it were held back until the handler returned, the wait would run out and
        // give false.
        secondInsideThePause = main_loop_pump::RunUntil([&] { return port.messages.size() >= 2; });
        // Completes the third message after the nested loop has ended, so the pieces already taken
        // in must survive the return to the outer drain.
        driver_->Receive({thirdPieces[2]});
    };
    driver_->Receive({first});
    ASSERT_TRUE(main_loop_pump::RunUntil([&] { return port.messages.size() >= 3; }));
    EXPECT_TRUE(secondInsideThePause);
    ASSERT_EQ(port.messages.size(), 3u);
    EXPECT_BYTES_EQ(first, port.messages[0]);
    EXPECT_BYTES_EQ(second, port.messages[1]);
    EXPECT_BYTES_EQ(third, port.messages[2]);
}

TEST_F(MidiPortServerTest, ShortMessagesAndSysExReachTheDeviceInOrder)
{
    RecordingPort port(parms_);
    port.Open(ports_);
    const Bytes notes = {0x90, 0x40, 0x7F, 0x80, 0x40, 0x00};
    const Bytes sysEx = SysExOfSize(100);
    port.SendMsg(notes.data(), static_cast<uint32_t>(notes.size()));
    port.SendMsg(sysEx.data(), static_cast<uint32_t>(sysEx.size()));
    ASSERT_TRUE(driver_->WaitForSent(2));
    const std::vector<Bytes> sent = driver_->Sent();
    EXPECT_BYTES_EQ(notes, sent[0]) << "several short messages go out as one packet, unchanged";
    // The SysEx may be split over packets, so the ones after the notes are joined before
    // comparing.
    Bytes sysExSent;
    for (size_t i = 1; i < sent.size(); ++i)
        sysExSent.insert(sysExSent.end(), sent[i].begin(), sent[i].end());
    EXPECT_BYTES_EQ(sysEx, sysExSent);
}

TEST_F(MidiPortServerTest, ACompletionAfterCloseGaveUpTouchesNoFreedMemory)
{
    // The port lives in the test's own storage, filled with a pattern once the
    // port is destroyed: a completion that wrote into the port would change it
    // (the address sanitizer also sees any touch of freed heap memory).
    constexpr unsigned char kPattern = 0xA5;
    alignas(RecordingPort) std::array<unsigned char, sizeof(RecordingPort)> storage{};
    auto* port = new (storage.data()) RecordingPort(parms_);
    port->Open(ports_);
    // Set before the send, so its completion cannot run until the hold is lifted.
    driver_->HoldSends(true);
    const Bytes sysEx = SysExOfSize(20);
    port->SendMsg(sysEx.data(), static_cast<uint32_t>(sysEx.size()));
    ASSERT_TRUE(driver_->WaitForSent(1));
    const auto closing = std::chrono::steady_clock::now();
    port->Close();
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - closing;
    // The factor 0.9 leaves room for timer tolerance; a Close that did not wait at all would give
    // nearly 0.
    EXPECT_GE(waited.count(), Velmo::RemoveLock::kRemoveWaitSeconds * 0.9) << "Close waits for the send in flight";
    port->~RecordingPort();
    storage.fill(kPattern);
    // Only now can the held send complete, with the port destroyed and its bytes overwritten by
    // the pattern.
    driver_->HoldSends(false);

    // Sends to one destination complete in order: once a later SysEx has gone
    // out, the held one's completion has run.
    RecordingPort next(parms_);
    next.Open(ports_);
    next.SendMsg(sysEx.data(), static_cast<uint32_t>(sysEx.size()));
    ASSERT_TRUE(driver_->WaitForSent(2));
    // WaitForSent returns as soon as the driver has the packet, so this gives a late write time to
    // show before the pattern is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](unsigned char b) { return b == kPattern; }))
        << "the completion wrote into the destroyed port";
}

TEST_F(MidiPortServerTest, ClosedPortIgnoresInputAndSends)
{
    RecordingPort port(parms_);
    port.Open(ports_);
    EXPECT_EQ(port.Close(), noErr);
    const Bytes sysEx = SysExOfSize(10);
    port.SendMsg(sysEx.data(), static_cast<uint32_t>(sysEx.size()));
    // Starts past the 0xF0, so this message does not begin a SysEx and covers the other kind of
    // send.
    port.SendMsg(sysEx.data() + 1, 2);
    driver_->Receive({sysEx});
    // Nothing is expected, so there is no condition to wait for; the loop just gets time in which
    // a wrong delivery would appear.
    main_loop_pump::RunFor(0.2);
    EXPECT_TRUE(port.messages.empty());
    EXPECT_TRUE(driver_->Sent().empty());
}

TEST_F(MidiPortServerTest, DeviceAndPortNamesComeFromTheMidiSetup)
{
    RecordingPort port(parms_);
    // Room for 7 characters and the terminator, so "Loopback Rack" becomes "Loopbac".
    char name[8];
    port.GetDeviceString(name, sizeof name);
    EXPECT_STREQ(name, "Loopbac") << "cut to the buffer, terminated";
    char renamed[] = "Studio Rack";
    port.SetDeviceString(renamed);
    char full[32];
    port.GetDeviceString(full, sizeof full);
    EXPECT_STREQ(full, "Studio Rack");
}

TEST_F(MidiPortServerTest, PortNamesPreferTheConnectedExternalDevice)
{
    RecordingPort port(parms_);
    char name[32];
    port.GetPortString(0, true, name, sizeof name);
    EXPECT_STREQ(name, "Port 1") << "unconnected: the endpoint's own name";
    port.GetPortString(5, true, name, sizeof name);
    EXPECT_STREQ(name, "") << "no entity with that port number";

    MIDIDeviceRef synth = 0;
    MIDIEntityRef synthEntity = 0;
    ASSERT_EQ(MIDIExternalDeviceCreate(CFSTR("Synth Left"), CFSTR("Maker"), CFSTR("Model"), &synth), noErr);
    ASSERT_EQ(MIDIDeviceAddEntity(synth, CFSTR("Synth Port"), false, 1, 1, &synthEntity), noErr);
    ASSERT_EQ(MIDISetupAddExternalDevice(synth), noErr);
    SInt32 synthEndpointID = 0;
    SInt32 synthDeviceID = 0;
    ASSERT_EQ(MIDIObjectGetIntegerProperty(MIDIEntityGetDestination(synthEntity, 0), kMIDIPropertyUniqueID,
                                           &synthEndpointID),
              noErr);
    ASSERT_EQ(MIDIObjectGetIntegerProperty(synth, kMIDIPropertyUniqueID, &synthDeviceID), noErr);
    EXPECT_EQ(GetDeviceUniqueID(synthEndpointID), synthDeviceID);
    EXPECT_EQ(GetDeviceUniqueID(synthDeviceID), synthDeviceID) << "a device's own ID is kept";
    EXPECT_EQ(GetDeviceUniqueID(0x1234567), 0x1234567) << "an unknown ID is kept";

    // The connection names an endpoint, yet the port is then called after the device, Synth Left,
    // and not after its entity, Synth Port.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->firstPortSource, kMIDIPropertyConnectionUniqueID, synthEndpointID),
              noErr);
    port.GetPortString(0, true, name, sizeof name);
    EXPECT_STREQ(name, "Synth Left");
    MIDISetupRemoveExternalDevice(synth);
}

TEST_F(MidiPortServerTest, PlatformSendErrorsAreThrownAsTheirStatus)
{
    // A sync box whose "destination" is really a source: every send is refused.
    OS_NewMidiParms parms;
    // A port of this type takes its endpoints from parms, with no device set, so the test can hand
    // it a wrong one.
    parms.deviceType = zerv::kDeviceTypeSyncBox;
    parms.source = driver_->source;
    parms.destination = driver_->source;
    RecordingPort port(parms);
    port.Open(ports_);
    const Bytes sysEx = SysExOfSize(12);
    const Bytes note = {0x90, 0x40, 0x7F};
    for (const Bytes* message : {&sysEx, &note}) {
        try {
            port.SendMsg(message->data(), static_cast<uint32_t>(message->size()));
            // Unlike FAIL, this does not return, so the second message is tried even when the
            // first one fails.
            ADD_FAILURE() << "a refused send must throw";
        } catch (long status) {
            // Only a thrown long gets here: catch handlers do not convert between integer types,
            // so an int would escape and fail the test.
            EXPECT_NE(status, noErr);
        }
    }
    EXPECT_TRUE(driver_->Sent().empty());
}

TEST_F(MidiPortServerTest, AUnitWithoutAControlPortFailsToOpen)
{
    OS_NewMidiParms parms = parms_;
    // Without a device there is no control entity to look up, although the client's ports are
    // valid.
    parms.device = 0;
    RecordingPort port(parms);
    try {
        port.Open(ports_);
        FAIL() << "Open must throw";
    } catch (const TempolarisError& error) {
        EXPECT_EQ(error.code, 6);
    }
}

} // namespace
