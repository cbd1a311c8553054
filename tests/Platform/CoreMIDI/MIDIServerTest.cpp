/*
 * Drives the whole server through its public calls, with a test driver on one side and a client
 * with ports on the other. Packets given to MIDIReceived come out in read procs, and packets given
 * to MIDISend or MIDISendSysex come out in the driver's send; both arrive on server threads, so
 * the tests poll with waitUntil. Notifications arrive only while a test runs the main loop.
 * Further tests restart the server to see what the setup file keeps, or block a callback to see
 * which calls wait for it.
 */
#include "ServerFixture.h"

#include "SetupFile.h"

#include "ByteCompare.h"

#include <glib.h>

#include <atomic>
#include <set>

using namespace coremidi_test;

namespace {

// What a read proc saw; filled on the delivery thread.
struct Received {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<void*> connRefCons;
    // The threads the proc ran on, so a test can show that its own was not among them.
    std::set<std::thread::id> threads;
    void* readRefCon = nullptr;

    // Takes the lock because the delivery thread may be adding packets while a test polls.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packets.size();
    }
};

void RecordingReadProc(const MIDIPacketList* list, void* readRefCon, void* connRefCon)
{
    auto* received = static_cast<Received*>(readRefCon);
    std::lock_guard<std::mutex> lock(received->mutex);
    for (auto& packet : PacketsOf(list)) {
        received->packets.push_back(packet);
        // Stored once per packet and not once per list, so that packets and connRefCons share
        // their indexes.
        received->connRefCons.push_back(connRefCon);
    }
    received->threads.insert(std::this_thread::get_id());
    received->readRefCon = readRefCon;
}

// Needs no mutex: the notify proc runs from the main loop, which the tests run on their own
// thread.
struct Notifications {
    std::vector<MIDINotificationMessageID> ids;
    std::vector<std::string> propertyNames;
    std::vector<MIDIObjectRef> objects;
    // Set by a test around an API call; a notification that arrives meanwhile sets
    // calledDuringCall.
    bool insideApiCall = false;
    bool calledDuringCall = false;
};

void RecordingNotifyProc(const MIDINotification* message, void* refCon)
{
    auto* notes = static_cast<Notifications*>(refCon);
    if (notes->insideApiCall)
        notes->calledDuringCall = true;
    notes->ids.push_back(message->messageID);
    // Only a property change carries the longer structure, so the cast must wait for this check.
    // As a result propertyNames and objects match each other by index, but do not match ids.
    if (message->messageID == kMIDIMsgPropertyChanged) {
        const auto* change = reinterpret_cast<const MIDIObjectPropertyChangeNotification*>(message);
        notes->propertyNames.push_back(CFStringToUTF8(change->propertyName));
        notes->objects.push_back(change->object);
    }
}

struct Completion {
    std::atomic<int> calls{0};
    std::atomic<bool> complete{false};
    std::atomic<UInt32> remaining{0};
    // Not atomic: it is written before calls is raised and may be read only after calls was seen
    // to change.
    std::thread::id thread;
};

void RecordingCompletion(MIDISysexSendRequest* request)
{
    auto* completion = static_cast<Completion*>(request->completionRefCon);
    completion->thread = std::this_thread::get_id();
    completion->complete = request->complete != 0;
    completion->remaining = request->bytesToSend;
    // Must stay last. The tests wait for this counter and then read the other fields, which have
    // to be complete by then.
    ++completion->calls;
}

class MIDIServerTest : public ServerTest {
protected:
    // A failed ASSERT here keeps the test body from running, so tests can rely on the driver, the
    // client and both ports.
    void SetUp() override
    {
        ServerTest::SetUp();
        driver_ = startDriver();
        ASSERT_EQ(MIDIClientCreate(CFSTR("test"), RecordingNotifyProc, &notes_, &client_), noErr);
        ASSERT_EQ(MIDIInputPortCreate(client_, CFSTR("in"), RecordingReadProc, &received_, &inPort_), noErr);
        ASSERT_EQ(MIDIOutputPortCreate(client_, CFSTR("out"), &outPort_), noErr);
    }

    // Tests still read it after stopDriver() and restartServer(), so the object has to outlive its
    // time in the server.
    TestDriver* driver_ = nullptr;
    Notifications notes_;
    Received received_;
    MIDIClientRef client_ = 0;
    MIDIPortRef inPort_ = 0;
    MIDIPortRef outPort_ = 0;
};

} // namespace

TEST_F(MIDIServerTest, ReceivedPacketsReachTheReadProcOnAServerThreadExactlyAsPacked)
{
    // Only its address matters: it is passed as the connection's refCon and must come back with
    // each packet from that source.
    int key = 0;
    ASSERT_EQ(MIDIPortConnectSource(inPort_, driver_->sources[0], &key), noErr);
    // A SysEx cut into driver-style pieces, real-time bytes between them, and an MTC
    // quarter frame: each must arrive as its own packet, unmerged and unsplit.
    const std::vector<std::vector<uint8_t>> packets = {
        {0xF0, 0x00, 0x7F, 0x7E, 0x02}, {0xF8}, {0x11, 0x22, 0xF7}, {0xF1, 0x25}, {0x90, 0x40, 0x7F}};
    // The first list ends in the middle of the SysEx. The server must neither hold the open part
    // back nor join it to the rest in the second list.
    const auto first = MakePacketList({packets[0], packets[1]});
    const auto second = MakePacketList({packets[2], packets[3], packets[4]});
    ASSERT_EQ(MIDIReceived(driver_->sources[0], AsList(first)), noErr);
    ASSERT_EQ(MIDIReceived(driver_->sources[0], AsList(second)), noErr);
    ASSERT_TRUE(waitUntil([&] { return received_.count() == packets.size(); }));

    std::lock_guard<std::mutex> lock(received_.mutex);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_BYTES_EQ(packets[i], received_.packets[i]);
        EXPECT_EQ(received_.connRefCons[i], &key);
    }
    EXPECT_EQ(received_.readRefCon, &received_);
    // The proc must not have run on the thread that called MIDIReceived.
    EXPECT_EQ(received_.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(MIDIServerTest, ReadProcsRunWithoutServerLocksSoTheyMayCallTheApiUnderTheirOwnLock)
{
    // The console holds its own mutex across MIDIPortConnectSource while its read proc
    // takes the same mutex: the server must hold nothing of its own during the call.
    struct ClientSide {
        std::mutex mutex;
        std::atomic<int> reads{0};
    } clientSide;
    MIDIPortRef port = 0;
    ASSERT_EQ(MIDIInputPortCreate(
                  client_, CFSTR("locking"),
                  [](const MIDIPacketList*, void* refCon, void*) {
                      auto* side = static_cast<ClientSide*>(refCon);
                      std::lock_guard<std::mutex> lock(side->mutex);
                      // Calls into the server while the client's mutex is held, the second half of
                      // the lock pattern under test.
                      MIDIGetNumberOfDevices();
                      ++side->reads;
                  },
                  &clientSide, &port),
              noErr);
    ASSERT_EQ(MIDIPortConnectSource(port, driver_->sources[0], nullptr), noErr);
    const auto list = MakePacketList({{0xFE}});
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i)
            MIDIReceived(driver_->sources[0], AsList(list));
    });
    // The connecting thread holds the client's mutex while the read proc may be waiting for it. If
    // connecting waited for that proc, or held a lock the proc needs, neither thread could go on
    // and the test would hang.
    for (int i = 0; i < 50; ++i) {
        std::lock_guard<std::mutex> lock(clientSide.mutex);
        ASSERT_EQ(MIDIPortConnectSource(port, driver_->sources[1], nullptr), noErr);
        ASSERT_EQ(MIDIPortDisconnectSource(port, driver_->sources[1]), noErr);
    }
    producer.join();
    // Each of the 200 lists must arrive: connecting and disconnecting the other source may not
    // lose packets of this one.
    EXPECT_TRUE(waitUntil([&] { return clientSide.reads == 200; }));
    // The port refers to clientSide on this stack, so it has to go before the test returns.
    EXPECT_EQ(MIDIPortDispose(port), noErr);
}

TEST_F(MIDIServerTest, ConnectionsAreCheckedAndEnableTheDriverSourceOnceOnTheDriverThread)
{
    MIDIPortRef second = 0;
    ASSERT_EQ(MIDIInputPortCreate(client_, CFSTR("second"), RecordingReadProc, &received_, &second), noErr);
    const MIDIEndpointRef source = driver_->sources[0];
    // The source gains its first connection here and a second one through the other port. The
    // repeated connect is refused and adds nothing, so one disconnect leaves exactly one
    // connection.
    EXPECT_EQ(MIDIPortConnectSource(inPort_, source, nullptr), noErr);
    EXPECT_EQ(MIDIPortConnectSource(inPort_, source, nullptr), kMIDIIDNotUnique);
    EXPECT_EQ(MIDIPortConnectSource(second, source, nullptr), noErr);
    EXPECT_EQ(MIDIPortDisconnectSource(inPort_, source), noErr);
    EXPECT_EQ(MIDIPortDisconnectSource(inPort_, source), kMIDINoConnection);
    // Disposing of the port drops its connection, the last one to the source, and that is what
    // disables the source.
    EXPECT_EQ(MIDIPortDispose(second), noErr);

    struct Case {
        const char* what;
        MIDIPortRef port;
        MIDIEndpointRef endpoint;
        OSStatus expected;
    };
    // The disposed port keeps its old number here and must be refused as a port, even though the
    // endpoint is valid.
    const Case cases[] = {
        {"output port", outPort_, source, kMIDIInvalidPort},
        {"disposed port", second, source, kMIDIInvalidPort},
        {"destination", inPort_, driver_->destinations[0], kMIDIWrongEndpointType},
        {"device", inPort_, driver_->device, kMIDIWrongEndpointType},
        {"unknown object", inPort_, 0x3FFFFFF0, kMIDIObjectNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MIDIPortConnectSource(c.port, c.endpoint, nullptr), c.expected) << c.what;

    // The driver hears of it on its own thread some time after the calls return, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return driver_->enables().size() == 2; }));
    const std::vector<std::pair<MIDIEndpointRef, bool>> expected = {{source, true}, {source, false}};
    // Five successful and refused calls, a disposal and the rows above lead to just two driver
    // calls: on with the first connection, off after the last.
    EXPECT_EQ(driver_->enables(), expected);
    for (std::thread::id thread : driver_->enableThreads())
        EXPECT_EQ(thread, driver_->driverThread);
}

TEST_F(MIDIServerTest, OnlyALiveSourceOfARunningDriversOnlineDeviceMayReceive)
{
    const auto list = MakePacketList({{0xF8}});
    MIDIDeviceRef external = 0;
    ASSERT_EQ(MIDIExternalDeviceCreate(CFSTR("box"), CFSTR("m"), CFSTR("x"), &external), noErr);
    ASSERT_EQ(MIDISetupAddExternalDevice(external), noErr);
    MIDIEntityRef externalEntity = 0;
    // Gives the external device a source of its own. It looks like any other source, but no driver
    // stands behind it.
    ASSERT_EQ(MIDIDeviceAddEntity(external, CFSTR("e"), 0, 1, 1, &externalEntity), noErr);

    EXPECT_EQ(MIDIReceived(MIDIEntityGetSource(externalEntity, 0), AsList(list)), kMIDIWrongEndpointType);
    EXPECT_EQ(MIDIReceived(driver_->destinations[0], AsList(list)), kMIDIWrongEndpointType);
    EXPECT_EQ(MIDIReceived(0x3FFFFFF0, AsList(list)), kMIDIObjectNotFound);
    EXPECT_EQ(MIDIReceived(driver_->sources[0], nullptr), kMIDIInvalidPacketList);

    // Offline is checked at each call: the same source is refused, accepted again once the
    // property is back to 0, and refused for good when its driver stops.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, kMIDIPropertyOffline, 1), noErr);
    EXPECT_EQ(MIDIReceived(driver_->sources[0], AsList(list)), kMIDINotPermitted);
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, kMIDIPropertyOffline, 0), noErr);
    EXPECT_EQ(MIDIReceived(driver_->sources[0], AsList(list)), noErr);
    stopDriver();
    EXPECT_EQ(MIDIReceived(driver_->sources[0], AsList(list)), kMIDINotPermitted);
}

TEST_F(MIDIServerTest, BadPacketListsAreRefusedBySendAndReceive)
{
    // Zero-length packet: hand-built, since MIDIPacketListAdd refuses to make one.
    std::vector<uint32_t> zeroLength(8, 0);
    // Eight zeroed words are 32 bytes, enough for the count and one packet header, so the length
    // of 0 can be read within the buffer.
    reinterpret_cast<MIDIPacketList*>(zeroLength.data())->numPackets = 1;
    // A packet count no list could hold.
    std::vector<uint32_t> hugeCount(8, 0);
    reinterpret_cast<MIDIPacketList*>(hugeCount.data())->numPackets = 0xFFFFFFFF;
    // Both directions must reject the same lists with the same status, before anything is queued
    // or delivered.
    for (const auto* list : {AsList(zeroLength), AsList(hugeCount), static_cast<const MIDIPacketList*>(nullptr)}) {
        EXPECT_EQ(MIDISend(outPort_, driver_->destinations[0], list), kMIDIInvalidPacketList);
        EXPECT_EQ(MIDIReceived(driver_->sources[0], list), kMIDIInvalidPacketList);
    }
}

TEST_F(MIDIServerTest, SendKeepsOneFifoPerDestinationAndHandsEachSysExWholeInOneSend)
{
    // 600 bytes are more than the 256 that MIDIPacket declares for its data, so a server that
    // copied whole structures would cut the message short.
    std::vector<uint8_t> sysex(600, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    Completion completions[3];
    // The server updates these while it sends, so they and the SysEx bytes must stay in place
    // until the completions have run.
    MIDISysexSendRequest requests[3];
    const auto note = MakePacketList({{0x90, 0x40, 0x7F}, {0x80, 0x40, 0x00}});
    // Each round queues a SysEx and then a list of two notes, so the driver should see SysEx,
    // notes, SysEx, notes, SysEx, notes.
    for (int i = 0; i < 3; ++i) {
        requests[i] = MIDISysexSendRequest{driver_->destinations[0], sysex.data(), static_cast<UInt32>(sysex.size()),
                                           0, {}, RecordingCompletion, &completions[i]};
        ASSERT_EQ(MIDISendSysex(&requests[i]), noErr);
        ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(note)), noErr);
    }
    const std::vector<SentList> sent = driver_->waitForSends(6);
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 0; i < sent.size(); i += 2) {
        // One packet with all 600 bytes: the SysEx is neither split nor put together with the
        // notes queued behind it.
        ASSERT_EQ(sent[i].packets.size(), 1u);
        EXPECT_BYTES_EQ(sysex, sent[i].packets[0]);
        ASSERT_EQ(sent[i + 1].packets.size(), 2u);
        EXPECT_BYTES_EQ((std::vector<uint8_t>{0x90, 0x40, 0x7F}), sent[i + 1].packets[0]);
        EXPECT_EQ(sent[i].refCon1, driver_);
        EXPECT_EQ(sent[i].refCon2, reinterpret_cast<void*>(1));
        EXPECT_NE(sent[i].thread, std::this_thread::get_id());
    }
    // The driver can have the last list before the last completion has run, so this needs a wait
    // of its own. The third request is the last in the FIFO.
    ASSERT_TRUE(waitUntil([&] { return completions[2].calls == 1; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(completions[i].calls, 1);
        EXPECT_TRUE(completions[i].complete);
        EXPECT_EQ(completions[i].remaining, 0u);
        EXPECT_NE(completions[i].thread, std::this_thread::get_id());
        // The request is used up as it is sent: the data pointer has moved to the end of the bytes
        // and bytesToSend is down to 0.
        EXPECT_EQ(requests[i].data, sysex.data() + sysex.size());
    }
}

TEST_F(MIDIServerTest, RefusedSendsNeverCallTheCompletion)
{
    const Byte bytes[] = {0xF0, 0x01, 0xF7};
    Completion completion;
    struct Case {
        const char* what;
        MIDIEndpointRef destination;
        const Byte* data;
        UInt32 count;
        MIDICompletionProc proc;
        OSStatus expected;
    };
    // Each row breaks one condition and keeps the others valid, so its status can come only from
    // that condition. A request without a completion proc is refused too.
    const Case cases[] = {
        {"source", driver_->sources[0], bytes, 3, RecordingCompletion, kMIDIWrongEndpointType},
        {"unknown", 0x3FFFFFF0, bytes, 3, RecordingCompletion, kMIDIObjectNotFound},
        {"no bytes", driver_->destinations[0], bytes, 0, RecordingCompletion, kMIDIInvalidPacketList},
        {"no data", driver_->destinations[0], nullptr, 3, RecordingCompletion, kMIDIInvalidPacketList},
        {"no completion", driver_->destinations[0], bytes, 3, nullptr, kMIDIInvalidPacketList},
    };
    for (const Case& c : cases) {
        MIDISysexSendRequest request{c.destination, c.data, c.count, 0, {}, c.proc, &completion};
        EXPECT_EQ(MIDISendSysex(&request), c.expected) << c.what;
    }
    const auto list = MakePacketList({{0xFE}});
    EXPECT_EQ(MIDISend(inPort_, driver_->destinations[0], AsList(list)), kMIDIInvalidPort);
    // The destination still exists while its device is offline, so both kinds of send report a
    // missing connection and not an unknown object.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, kMIDIPropertyOffline, 1), noErr);
    EXPECT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(list)), kMIDINoConnection);
    MIDISysexSendRequest offline{driver_->destinations[0], bytes, 3, 0, {}, RecordingCompletion, &completion};
    EXPECT_EQ(MIDISendSysex(&offline), kMIDINoConnection);
    // Stopping the server completes what is still queued, so a request that was refused but queued
    // all the same would show up in the count.
    restartServer();
    EXPECT_EQ(completion.calls, 0);
}

TEST_F(MIDIServerTest, ScheduledPacketsWaitForTheirTimeLessTheDestinationsAdvance)
{
    // The property is in microseconds and host time in nanoseconds: 100000 microseconds are
    // 100'000'000 ns.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, kMIDIPropertyAdvanceScheduleTimeMuSec, 100000), noErr);
    const MIDITimeStamp start = AudioGetCurrentHostTime();
    const MIDITimeStamp due = start + 300'000'000; // 300 ms ahead, 100 ms of it advance
    const auto later = MakePacketList({{0x90, 0x01, 0x01}}, {due});
    const auto now = MakePacketList({{0x90, 0x02, 0x02}});
    // The delayed list goes first on purpose. With one queue for both destinations it would hold
    // up the second list, and the order checked below would be reversed.
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(later)), noErr);
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[1], AsList(now)), noErr);
    const std::vector<SentList> sent = driver_->waitForSends(2);
    const MIDITimeStamp arrived = AudioGetCurrentHostTime();
    ASSERT_EQ(sent.size(), 2u);
    // The other destination is not held up by the waiting one, and the time stamp
    // travels with the packet.
    EXPECT_EQ(sent[0].packets[0][1], 0x02);
    EXPECT_EQ(sent[1].timeStamps[0], due);
    // The list may reach the driver 100 ms before it is due, which is 200 ms after start, but no
    // sooner. Only this lower bound is checked, as a busy machine may be late.
    EXPECT_GE(arrived, due - 100'000'000);
}

TEST_F(MIDIServerTest, APacketAlreadyInsideTheScheduleAheadWindowGoesAtOnce)
{
    // A minute of advance: a packet due in 30 s is inside the window already.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, kMIDIPropertyAdvanceScheduleTimeMuSec, 60'000'000), noErr);
    // 30 s ahead less 60 s of advance is a moment 30 s in the past, so there is nothing to wait
    // for.
    const MIDITimeStamp stamp = AudioGetCurrentHostTime() + 30'000'000'000;
    const auto list = MakePacketList({{0x90, 0x03, 0x03}}, {stamp});
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(list)), noErr);
    const std::vector<SentList> sent = driver_->waitForSends(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].timeStamps[0], stamp);
    // The driver got the list before its due time, so the server did not wait for the stamp
    // itself.
    EXPECT_LT(AudioGetCurrentHostTime(), stamp);
}

TEST_F(MIDIServerTest, ReceivingNeverWaitsForTheSetupLock)
{
    const auto list = MakePacketList({{0xF8}});
    std::atomic<bool> locked{false};
    std::atomic<bool> received{false};
    // Needs no atomic: the other thread writes it, and it is read only after the join.
    bool receivedWhileLocked = false;
    // The setup thread holds this lock while it writes the setup file.
    std::thread holder([&] {
        MIDIServices::MIDIServer::Instance().read([&](const MIDIServices::SetupModel&) {
            locked = true;
            // Keeps the lock until MIDIReceived has returned. If that call needed the lock, this
            // wait would run out and give false.
            receivedWhileLocked = waitUntil([&] { return received.load(); });
            return 0;
        });
    });
    // Without this wait MIDIReceived could run before the lock is taken and the test would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return locked.load(); }));
    EXPECT_EQ(MIDIReceived(driver_->sources[0], AsList(list)), noErr);
    received = true;
    holder.join();
    EXPECT_TRUE(receivedWhileLocked);
}

TEST_F(MIDIServerTest, ChangingRefConsWaitsForASendThatCarriesTheOldOnes)
{
    // Makes the driver's send block, so the test can act while a send is under way.
    driver_->holdSends();
    const auto list = MakePacketList({{0x90, 0x01, 0x01}});
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(list)), noErr);
    // The send must already be inside the driver with the old refCons; otherwise the change could
    // come first and have nothing to wait for.
    ASSERT_TRUE(driver_->waitUntilASendIsHeld());
    std::atomic<bool> changed{false};
    // Runs on its own thread because the call is expected to block until the send is let go.
    std::thread changer([&] {
        EXPECT_EQ(MIDIEndpointSetRefCons(driver_->destinations[0], nullptr, nullptr), noErr);
        changed = true;
    });
    // A driver may free what the old refCons named once the call returns: not yet.
    EXPECT_FALSE(waitUntil([&] { return changed.load(); }, 100));
    driver_->releaseSends();
    changer.join();
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(list)), noErr);
    const std::vector<SentList> sent = driver_->waitForSends(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].refCon1, driver_);
    // A list sent after the change carries the new, null refCon, while the held one kept the old
    // one.
    EXPECT_EQ(sent[1].refCon1, nullptr);
}

TEST_F(MIDIServerTest, FlushDropsQueuedPacketsAndReachesTheDriver)
{
    // Due in 60 s, so the packet is still in the queue when the flush comes.
    const auto later = MakePacketList({{0x90, 0x01, 0x01}}, {AudioGetCurrentHostTime() + 60'000'000'000});
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(later)), noErr);
    EXPECT_EQ(MIDIFlushOutput(driver_->destinations[0]), noErr);
    // Zero names no single destination and is accepted as a flush of them all.
    EXPECT_EQ(MIDIFlushOutput(0), noErr);
    EXPECT_EQ(MIDIFlushOutput(driver_->sources[0]), kMIDIWrongEndpointType);
    // The two accepted flushes reach the driver; the refused one for a source must not.
    EXPECT_TRUE(waitUntil([&] { return driver_->flushCount() == 2; }));
    restartServer();
    // Asking for 0 sends returns what has arrived so far. After the restart nothing more can come,
    // so an empty result means the packet was dropped and not just late.
    EXPECT_TRUE(driver_->waitForSends(0).empty());
}

TEST_F(MIDIServerTest, ASysExStillQueuedAtShutdownIsCompletedOnceWithItsBytesUnsent)
{
    // A packet due in a minute heads the FIFO, so the SysEx behind it is still queued.
    const auto later = MakePacketList({{0x90, 0x01, 0x01}}, {AudioGetCurrentHostTime() + 60'000'000'000});
    ASSERT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(later)), noErr);
    const Byte bytes[] = {0xF0, 0x01, 0xF7};
    Completion completion;
    MIDISysexSendRequest request{driver_->destinations[0], bytes, 3, 0, {}, RecordingCompletion, &completion};
    ASSERT_EQ(MIDISendSysex(&request), noErr);
    restartServer();
    // Stopping the server must finish the request, as the client may be waiting to free its bytes,
    // and must do so exactly once.
    EXPECT_EQ(completion.calls, 1);
    // This flag says that the server is done with the request, not that the bytes went out;
    // bytesToSend still shows the 3 unsent ones.
    EXPECT_TRUE(completion.complete);
    EXPECT_EQ(completion.remaining, 3u);
}

TEST_F(MIDIServerTest, NotificationsArePostedToTheMainLoopAlsoInsideNestedRuns)
{
    // The condition is never true, so this just runs the loop for 50 ms and clears out
    // notifications left from SetUp.
    runMainLoopUntil([] { return false; }, 50);
    notes_ = Notifications{};
    notes_.insideApiCall = true;
    ASSERT_EQ(MIDIObjectSetStringProperty(driver_->device, kMIDIPropertyName, CFSTR("Renamed")), noErr);
    notes_.insideApiCall = false;
    // A notify proc called from inside the API call could find the client in the middle of its own
    // work, so nothing may arrive before the loop runs.
    EXPECT_FALSE(notes_.calledDuringCall);
    EXPECT_TRUE(notes_.ids.empty());

    // A notify proc that runs the loop again sees the next notification inside.
    struct Nested {
        int depth = 0;
        int maxDepth = 0;
        int calls = 0;
    } nested;
    MIDIClientRef nestingClient = 0;
    ASSERT_EQ(MIDIClientCreate(
                  CFSTR("nesting"),
                  [](const MIDINotification*, void* refCon) {
                      auto* state = static_cast<Nested*>(refCon);
                      ++state->calls;
                      ++state->depth;
                      state->maxDepth = std::max(state->maxDepth, state->depth);
                      // Only the outer call runs the loop again, which limits the depth to 2.
                      // FALSE keeps the iteration from blocking when nothing is pending.
                      if (state->depth == 1)
                          g_main_context_iteration(nullptr, FALSE);
                      --state->depth;
                  },
                  &nested, &nestingClient),
              noErr);
    // One change posts more than one notification, so the second is already waiting when the first
    // proc runs the loop again.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, CFSTR("com_zerv_PortNumber"), 3), noErr);
    ASSERT_TRUE(runMainLoopUntil([&] { return nested.calls >= 2; }));
    EXPECT_EQ(nested.maxDepth, 2);

    ASSERT_TRUE(runMainLoopUntil([&] { return notes_.propertyNames.size() >= 2; }));
    // The changes are reported in the order they were made, and a setup-changed message closes the
    // series.
    EXPECT_EQ(notes_.propertyNames[0], "name");
    EXPECT_EQ(notes_.objects[0], driver_->device);
    EXPECT_EQ(notes_.propertyNames[1], "com_zerv_PortNumber");
    EXPECT_EQ(notes_.ids.back(), kMIDIMsgSetupChanged);
    // The client refers to the local nested, so it must be gone before the test returns.
    EXPECT_EQ(MIDIClientDispose(nestingClient), noErr);
}

TEST_F(MIDIServerTest, ChangesByTheDriverAreNotifiedAndADisposedClientHearsNothing)
{
    runMainLoopUntil([] { return false; }, 50);
    notes_ = Notifications{};
    stopDriver();
    ASSERT_TRUE(runMainLoopUntil([&] { return !notes_.propertyNames.empty(); }));
    // Stopping the driver sets its device offline, and clients learn of it as an ordinary property
    // change.
    EXPECT_EQ(notes_.propertyNames[0], "offline");
    SInt32 offline = 0;
    EXPECT_EQ(MIDIObjectGetIntegerProperty(driver_->device, kMIDIPropertyOffline, &offline), noErr);
    EXPECT_EQ(offline, 1);
    // Sources of an offline device are not counted, but the device itself stays in the setup.
    EXPECT_EQ(MIDIGetNumberOfSources(), 0u);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 1u);

    // Posts notifications that are still waiting when the client is disposed of. Running the loop
    // afterwards must not deliver them.
    ASSERT_EQ(MIDIObjectSetIntegerProperty(driver_->device, kMIDIPropertyOffline, 0), noErr);
    const size_t before = notes_.ids.size();
    EXPECT_EQ(MIDIClientDispose(client_), noErr);
    runMainLoopUntil([] { return false; }, 50);
    EXPECT_EQ(notes_.ids.size(), before);

    // A disposed client stays invalid and takes its ports with it: they can neither connect nor
    // send, and no new port can be added.
    EXPECT_EQ(MIDIClientDispose(client_), kMIDIInvalidClient);
    EXPECT_EQ(MIDIPortConnectSource(inPort_, driver_->sources[0], nullptr), kMIDIInvalidPort);
    MIDIPortRef port = 0;
    EXPECT_EQ(MIDIOutputPortCreate(client_, CFSTR("late"), &port), kMIDIInvalidClient);
    const auto list = MakePacketList({{0xFE}});
    EXPECT_EQ(MIDISend(outPort_, driver_->destinations[0], AsList(list)), kMIDIInvalidPort);
}

TEST_F(MIDIServerTest, PropertiesAreTypedAndInheritedFromEntityAndDevice)
{
    const MIDIEntityRef entity = MIDIDeviceGetEntity(driver_->device, 0);
    const MIDIEndpointRef source = driver_->sources[0];
    ASSERT_EQ(MIDIObjectSetIntegerProperty(entity, CFSTR("com_zerv_PortNumber"), 4), noErr);
    // Five bytes, one more than a 32-bit integer holds. Reading them as an integer must fail on
    // the type and not return a part.
    const UInt8 ids[] = {0x00, 0x00, 0x00, 0x2A, 0xFF};
    CFHolder<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, ids, sizeof ids));
    ASSERT_EQ(MIDIObjectSetDataProperty(source, kMIDIPropertyConnectionUniqueID, data), noErr);

    SInt32 value = 0;
    // The source has no port number of its own; the 4 was set on its entity and is found by
    // looking upwards.
    EXPECT_EQ(MIDIObjectGetIntegerProperty(source, CFSTR("com_zerv_PortNumber"), &value), noErr);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(MIDIObjectGetIntegerProperty(source, CFSTR("com_zerv_DeviceType"), &value), noErr);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(MIDIObjectGetIntegerProperty(source, kMIDIPropertyConnectionUniqueID, &value), kMIDIWrongPropertyType);
    CFDataRef read = nullptr;
    ASSERT_EQ(MIDIObjectGetDataProperty(source, kMIDIPropertyConnectionUniqueID, &read), noErr);
    EXPECT_EQ(CFDataGetLength(read), 5);
    CFRelease(read);
    CFStringRef name = nullptr;
    ASSERT_EQ(MIDIObjectGetStringProperty(source, kMIDIPropertyManufacturer, &name), noErr);
    EXPECT_EQ(CFStringToUTF8(name), "Zerv");
    CFRelease(name);

    SInt32 deviceID = 0;
    SInt32 sourceID = 0;
    ASSERT_EQ(MIDIObjectGetIntegerProperty(driver_->device, kMIDIPropertyUniqueID, &deviceID), noErr);
    ASSERT_EQ(MIDIObjectGetIntegerProperty(source, kMIDIPropertyUniqueID, &sourceID), noErr);
    EXPECT_NE(deviceID, sourceID);
    // The unique ID is how saved objects are found again, so a client cannot change it.
    EXPECT_EQ(MIDIObjectSetIntegerProperty(source, kMIDIPropertyUniqueID, 7), kMIDINotPermitted);
    MIDIObjectRef found = 0;
    MIDIObjectType type = kMIDIObjectType_Other;
    ASSERT_EQ(MIDIObjectFindByUniqueID(sourceID, &found, &type), noErr);
    EXPECT_EQ(found, source);
    EXPECT_EQ(type, kMIDIObjectType_Source);
    MIDIEntityRef parent = 0;
    MIDIDeviceRef device = 0;
    EXPECT_EQ(MIDIEndpointGetEntity(source, &parent), noErr);
    EXPECT_EQ(MIDIEntityGetDevice(parent, &device), noErr);
    EXPECT_EQ(device, driver_->device);

    // An unknown property is reported only after the source and its parents have been searched. A
    // client is no part of the device tree, and 0 is never a unique ID.
    EXPECT_EQ(MIDIObjectGetIntegerProperty(source, CFSTR("missing"), &value), kMIDIUnknownProperty);
    EXPECT_EQ(MIDIObjectGetIntegerProperty(client_, kMIDIPropertyOffline, &value), kMIDIObjectNotFound);
    EXPECT_EQ(MIDIObjectFindByUniqueID(0, &found, &type), kMIDIObjectNotFound);
    EXPECT_EQ(MIDIEndpointGetEntity(entity, &parent), kMIDIWrongEndpointType);
}

TEST_F(MIDIServerTest, TheSetupPersistsAndADriversDevicesWaitOfflineForItsReturn)
{
    SInt32 deviceID = 0;
    ASSERT_EQ(MIDIObjectGetIntegerProperty(driver_->device, kMIDIPropertyUniqueID, &deviceID), noErr);
    // This source belongs to the second entity, which is why it is looked up under entity 1 after
    // the restart.
    ASSERT_EQ(MIDIObjectSetStringProperty(driver_->sources[1], kMIDIPropertyName, CFSTR("Port 2 in")), noErr);
    MIDIDeviceRef external = 0;
    ASSERT_EQ(MIDIExternalDeviceCreate(CFSTR("Brasca"), CFSTR("Zerv Instruments"), CFSTR("Digital Brasca"), &external),
              noErr);
    ASSERT_EQ(MIDISetupAddExternalDevice(external), noErr);
    // The driver is not started again here, so what follows comes from the saved setup alone.
    restartServer();

    // No driver: the device is remembered, offline, with its endpoints' properties.
    ASSERT_EQ(MIDIGetNumberOfDevices(), 1u);
    const MIDIDeviceRef remembered = MIDIGetDevice(0);
    SInt32 value = 0;
    EXPECT_EQ(MIDIObjectGetIntegerProperty(remembered, kMIDIPropertyUniqueID, &value), noErr);
    EXPECT_EQ(value, deviceID);
    EXPECT_EQ(MIDIObjectGetIntegerProperty(remembered, kMIDIPropertyOffline, &value), noErr);
    EXPECT_EQ(value, 1);
    // The saved source is not counted while its device is offline, yet it can still be reached
    // through device and entity.
    EXPECT_EQ(MIDIGetNumberOfSources(), 0u);
    EXPECT_EQ(MIDIGetNumberOfExternalDevices(), 1u);
    const MIDIEndpointRef source = MIDIEntityGetSource(MIDIDeviceGetEntity(remembered, 1), 0);
    CFStringRef name = nullptr;
    ASSERT_EQ(MIDIObjectGetStringProperty(source, kMIDIPropertyName, &name), noErr);
    EXPECT_EQ(CFStringToUTF8(name), "Port 2 in");
    CFRelease(name);

    // The driver comes back and is handed its remembered device.
    TestDriver* again = startDriver();
    EXPECT_EQ(again->rememberedDevices, 1u);
    // The driver must take over the very object loaded from the setup; a new device would lose the
    // client's names and unique IDs.
    EXPECT_EQ(again->device, remembered);
    EXPECT_EQ(MIDIGetNumberOfSources(), static_cast<ItemCount>(TestDriver::kEntities));
    // Another identity owns nothing of it.
    TestDriver* other = startDriver("OtherDriver");
    EXPECT_EQ(other->rememberedDevices, 0u);
    // The second identity was offered no remembered device and made its own, which brings the
    // total to 2.
    EXPECT_EQ(MIDIGetNumberOfDevices(), 2u);
}

TEST_F(MIDIServerTest, ACorruptSetupFileIsKeptAsideAndAFreshSetupStarts)
{
    // The setup is loaded by the next MIDI call and not by the restart, so the damaged file has to
    // be written in between.
    restartServer();
    const std::string path = configFolder_ + "/MIDISetup.xml";
    ASSERT_EQ(MIDIServices::WriteFileAtomically(path, "<MIDISetup version=\"1\"><device uniqueID=\"x\"/>"), "");
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
    EXPECT_NE(MIDIServices::MIDIServer::Instance().lastLoadError().find("cannot be read"), std::string::npos);
    // The user is told once, with where the file went.
    CFStringRef problem = MIDISetupCopyLoadProblem();
    ASSERT_NE(problem, nullptr);
    EXPECT_NE(CFStringToUTF8(problem).find("It was kept as " + path + ".corrupt"), std::string::npos);
    CFRelease(problem);
    // Asking for the problem also clears it, so a second caller gets null.
    EXPECT_EQ(MIDISetupCopyLoadProblem(), nullptr);
    std::string kept;
    ASSERT_TRUE(MIDIServices::ReadWholeFile(path + ".corrupt", kept));
    EXPECT_EQ(kept, "<MIDISetup version=\"1\"><device uniqueID=\"x\"/>");

    // The driver's device goes into the fresh setup, which the restart writes to the usual path.
    // The file kept aside must not change.
    startDriver();
    restartServer();
    std::string fresh;
    ASSERT_TRUE(MIDIServices::ReadWholeFile(path, fresh));
    EXPECT_NE(fresh.find("Test Interface"), std::string::npos);
    ASSERT_TRUE(MIDIServices::ReadWholeFile(path + ".corrupt", kept));
    EXPECT_EQ(kept, "<MIDISetup version=\"1\"><device uniqueID=\"x\"/>");
    // A setup that loaded has nothing to tell.
    EXPECT_EQ(MIDISetupCopyLoadProblem(), nullptr);
}

TEST_F(MIDIServerTest, ANameWithCharactersXmlCannotCarrySurvivesTheNextStart)
{
    const MIDIDeviceRef device = driver_->device;
    // U+FFFF, a control character and a NUL, as a client may set them.
    const UniChar units[] = {'R', 0xFFFF, 0x0001, 0x0000, 'k'};
    // The length of 5 is given explicitly, so the NUL in the middle belongs to the name and does
    // not end it.
    CFStringRef name = CFStringCreateWithCharacters(nullptr, units, 5);
    ASSERT_EQ(MIDIObjectSetStringProperty(device, kMIDIPropertyName, name), noErr);
    // Property keys are stored in the file as well, so a key with a control character must survive
    // in the same way as a value.
    ASSERT_EQ(MIDIObjectSetStringProperty(device, CFSTR("key\x01with control"), CFSTR("v")), noErr);
    SInt32 uniqueID = 0;
    MIDIObjectGetIntegerProperty(device, kMIDIPropertyUniqueID, &uniqueID);
    MIDIServices::MIDIServer::Instance().saveNowForTesting();

    restartServer();
    EXPECT_EQ(MIDISetupCopyLoadProblem(), nullptr);
    MIDIObjectRef found = 0;
    // Looked up by unique ID, because the name is the very thing under test and the ID is what
    // stays the same across a restart.
    ASSERT_EQ(MIDIObjectFindByUniqueID(uniqueID, &found, nullptr), noErr);
    CFStringRef back = nullptr;
    ASSERT_EQ(MIDIObjectGetStringProperty(found, kMIDIPropertyName, &back), noErr);
    // The original string is kept until here so that the two can be compared in full.
    EXPECT_EQ(CFStringToUTF8(back), CFStringToUTF8(name));
    CFRelease(back);
    CFRelease(name);
    ASSERT_EQ(MIDIObjectGetStringProperty(found, CFSTR("key\x01with control"), &back), noErr);
    EXPECT_EQ(CFStringToUTF8(back), "v");
    CFRelease(back);
}

TEST_F(MIDIServerTest, ADriverIdentityRunsOnceAndUnknownOnesCannotBeStopped)
{
    auto* duplicate = new TestDriver;
    EXPECT_EQ(MIDIServerRegisterDriver("TestDriver", duplicate->Reference()), kMIDIIDNotUnique);
    EXPECT_EQ(MIDIServerRegisterDriver("", duplicate->Reference()), kMIDINotPermitted);
    // A count of 0 shows that neither refused registration kept a reference to the driver.
    EXPECT_EQ(duplicate->Release(), 0u);
    EXPECT_EQ(MIDIServerUnregisterDriver("Nobody"), kMIDIObjectNotFound);
    MIDIDeviceRef device = 0;
    // Without a driver there is no owner for the device, so it cannot be created.
    EXPECT_EQ(MIDIDeviceCreate(nullptr, CFSTR("x"), CFSTR("y"), CFSTR("z"), &device), kMIDINotPermitted);
    stopDriver();
    EXPECT_TRUE(driver_->stopped);
    // The first stop removed the identity, so a second one finds nothing.
    EXPECT_EQ(MIDIServerUnregisterDriver("TestDriver"), kMIDIObjectNotFound);
}

TEST_F(MIDIServerTest, DisposingAPortWaitsForItsRunningReadProcButAReadProcMayDisposeItsOwn)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    } gate;
    MIDIPortRef blocking = 0;
    ASSERT_EQ(MIDIInputPortCreate(
                  client_, CFSTR("blocking"),
                  [](const MIDIPacketList*, void* refCon, void*) {
                      auto* state = static_cast<Gate*>(refCon);
                      std::unique_lock<std::mutex> lock(state->mutex);
                      state->entered = true;
                      state->changed.notify_all();
                      // The wait gives up the mutex, so the test can take it to read entered and
                      // later to set released.
                      state->changed.wait(lock, [&] { return state->released; });
                  },
                  &gate, &blocking),
              noErr);
    ASSERT_EQ(MIDIPortConnectSource(blocking, driver_->sources[0], nullptr), noErr);
    const auto list = MakePacketList({{0xF8}});
    ASSERT_EQ(MIDIReceived(driver_->sources[0], AsList(list)), noErr);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        // Makes sure that the read proc is running before the port is disposed of. The 10 s limit
        // turns a lost packet into a failure and not a hang.
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.entered; }));
    }
    std::atomic<bool> disposed{false};
    // Disposing blocks until the read proc returns, so it needs its own thread; this one has to
    // open the gate.
    std::thread disposer([&] {
        MIDIPortDispose(blocking);
        disposed = true;
    });
    // However long this pause, a correct server cannot finish the dispose before the
    // read proc is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(disposed);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        // Set under the mutex, so the proc cannot miss the change between testing the flag and
        // going to sleep.
        gate.released = true;
    }
    gate.changed.notify_all();
    disposer.join();
    EXPECT_TRUE(disposed);

    struct SelfDisposing {
        MIDIPortRef port = 0;
        // Starts at 1, which is not noErr, so the wait below ends only when the dispose has
        // reported success.
        std::atomic<OSStatus> status{1};
    } self;
    ASSERT_EQ(MIDIInputPortCreate(
                  client_, CFSTR("self"),
                  [](const MIDIPacketList*, void* refCon, void*) {
                      auto* state = static_cast<SelfDisposing*>(refCon);
                      // A dispose that waited for the running read proc would wait for itself
                      // here. The server has to notice that the call comes from that proc and
                      // return.
                      state->status = MIDIPortDispose(state->port);
                  },
                  &self, &self.port),
              noErr);
    // Uses the second source, which the blocking port was never connected to.
    ASSERT_EQ(MIDIPortConnectSource(self.port, driver_->sources[1], nullptr), noErr);
    ASSERT_EQ(MIDIReceived(driver_->sources[1], AsList(list)), noErr);
    EXPECT_TRUE(waitUntil([&] { return self.status == noErr; }));
}
