// The simulated USB MIDI kernel service as a driver meets it through the registry and
// its user client: its entries, the device info, writes placed in bus frames with
// their frame bytes patched, malformed writes, and input notifications in both forms,
// dropped rather than waited for when the driver's port is full.

#include "ZervUSBService.h"

#include "CFNumber.h"
#include "HostTime.h"
#include "IOKitRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using hardware::ZervUSBService;

// Selectors of the user client's struct methods, passed as the second argument of
// IOConnectCallStructMethod.
constexpr uint32_t kGetDeviceInfo = 0;
constexpr uint32_t kStartInput = 2;
constexpr uint32_t kStopInput = 3;
constexpr uint32_t kWriteOutput = 4;

// A unit that records the frames it is played and sends what it is given.
class RecordingFunction : public hardware::ZervUSBFunction {
public:
    int32_t Subclass() const override { return 1; }
    std::string ModelName() const override { return "Test Unit"; }
    // The two sizes differ on purpose: the device info reports one for each pipe, and a five-byte
    // frame is too long for pipe 1 while it would fit pipe 0.
    uint8_t OutputFrameBytes(uint32_t pipe) const override { return pipe == 0 ? 8 : 4; }
    // The bytes are copied, so the record stays good after the call, and the lock is taken because
    // the test reads the list from its own thread.
    void ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t, const uint8_t* bytes, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        played.push_back({pipe, frame, Bytes(bytes, bytes + length)});
    }
    // Hands over one queued entry per call. An empty entry is used up and returns 0, just as an
    // empty queue does, which lets a test place a silent frame between two others. An entry longer
    // than the buffer is cut to its capacity.
    size_t SendFrame(uint32_t, uint64_t, uint64_t, uint8_t* buffer, size_t capacity) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (toSend.empty())
            return 0;
        Bytes next = std::move(toSend.front());
        toSend.pop_front();
        const size_t length = std::min(next.size(), capacity);
        if (length != 0)
            std::memcpy(buffer, next.data(), length);
        return length;
    }
    struct Played {
        uint32_t pipe;
        uint64_t frame;
        Bytes bytes;
    };
    // Guards both lists below; tests take it before they read what was played or queue something
    // to send.
    std::mutex mutex;
    std::vector<Played> played;
    std::deque<Bytes> toSend;
};

// Reads one number property of a registry entry. The holders release what the Create calls return,
// and -1 stands for a property that is missing.
SInt32 Number(io_service_t service, const char* key)
{
    CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
    CFHolder<CFTypeRef> value(IORegistryEntryCreateCFProperty(service, name.get(), nullptr, 0));
    SInt32 number = -1;
    if (value)
        CFNumberGetValue(static_cast<CFNumberRef>(value.get()), kCFNumberSInt32Type, &number);
    return number;
}

// The write message of selector 4 for frames starting at `first`.
Bytes WriteMessage(uint64_t first, uint8_t pipe, const std::vector<std::pair<Bytes, uint8_t>>& frames)
{
    // The header has 14 bytes: eight for the first frame, the pipe, the count, and two pairs of
    // length and frame byte place. A message can so describe two frames at most, and an unused
    // pair stays zero.
    Bytes message(14, 0);
    std::memcpy(message.data(), &first, sizeof first);
    message[8] = pipe;
    message[9] = static_cast<uint8_t>(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // The pair of frame i lies at 10 + 2i, so the second frame's is at 12 and 13, while the
        // data is appended after the header in the same order. One frame of 8 bytes makes a
        // message of 22.
        message[10 + 2 * i] = static_cast<uint8_t>(frames[i].first.size());
        message[11 + 2 * i] = frames[i].second;
        message.insert(message.end(), frames[i].first.begin(), frames[i].first.end());
    }
    return message;
}

// Gives each test its own bus, unit and service with an open connection to it. Bus and unit are
// declared before the service that is built on them, so they also outlive it.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<ZervUSBService>(bus, unit, settings);
        ASSERT_EQ(IOServiceOpen(service->Service(), mach_task_self(), ZervUSBService::kUserClientType, &connection),
                  kIOReturnSuccess);
    }
    // The connection is closed while the service still exists, and only then is the service taken
    // down.
    void TearDown() override
    {
        IOServiceClose(connection);
        service.reset();
    }
    // Selector 4; the status and frame of the reply.
    std::pair<uint32_t, uint64_t> Write(const Bytes& message, IOReturn expected = kIOReturnSuccess)
    {
        // The reply is a 4-byte status followed at once by the 8-byte frame, 12 in all. The frame
        // is not aligned there, so it is copied out and not read in place.
        uint8_t result[12] = {};
        size_t size = sizeof result;
        // Two kinds of failure are kept apart: the call's own result is compared here, and the
        // status inside the reply is left to the test.
        EXPECT_EQ(IOConnectCallStructMethod(connection, kWriteOutput, message.data(), message.size(), result, &size),
                  expected);
        uint32_t status = 0;
        uint64_t frame = 0;
        std::memcpy(&status, result, sizeof status);
        std::memcpy(&frame, result + 4, sizeof frame);
        return {status, frame};
    }
    uint64_t Now() { return bus.Clock().FrameAt(AudioGetCurrentHostTime()); }
    // Looks every millisecond until the unit has that many frames, and gives up after five
    // seconds. The lock is held only for the look itself; held during the sleep, it would keep
    // ReceiveFrame from adding the frames waited for.
    bool WaitForPlayed(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(unit.mutex);
                if (unit.played.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    hardware::UsbBus bus;
    RecordingFunction unit;
    // The first value is the unique id and the second the kext version, which the first test reads
    // back from the registry.
    hardware::ZervUSBServiceSettings settings{0x5A5A0001, 2, 0, false, 3, true};
    std::unique_ptr<ZervUSBService> service;
    io_connect_t connection = 0;
};

TEST_F(ServiceTest, ItsEntryAndDeviceInfoNameTheUnit)
{
    EXPECT_TRUE(IOObjectConformsTo(service->Service(), "com_zerv_driver_ZervUSBService"));
    EXPECT_EQ(Number(service->Service(), "com_zerv_driver_ZervUSB_KextVersion"), 2);
    EXPECT_EQ(Number(service->Service(), "com_zerv_driver_ZervUSB_Subclass"), 1);
    EXPECT_EQ(static_cast<uint32_t>(Number(service->Service(), "com_zerv_driver_ZervUSB_UniqueID")), 0x5A5A0001u);
    // The record has 16 bytes: the unique id at 4, the location at 8, and the frame sizes of pipes
    // 0 and 1 in the last two.
    uint8_t info[16] = {};
    size_t size = sizeof info;
    ASSERT_EQ(IOConnectCallStructMethod(connection, kGetDeviceInfo, nullptr, 0, info, &size), kIOReturnSuccess);
    ASSERT_EQ(size, 16u);
    uint32_t uniqueID = 0;
    uint32_t location = 0;
    std::memcpy(&uniqueID, info + 4, 4);
    std::memcpy(&location, info + 8, 4);
    EXPECT_EQ(uniqueID, 0x5A5A0001u);
    EXPECT_EQ(location, service->LocationID());
    EXPECT_EQ(info[14], 8);
    EXPECT_EQ(info[15], 4);
    // On input the size says how much room the caller has; 8 is less than the record's 16, so the
    // call fails.
    size = 8;
    EXPECT_EQ(IOConnectCallStructMethod(connection, kGetDeviceInfo, nullptr, 0, info, &size), kIOReturnBadArgument)
        << "no room for the record";
}

TEST_F(ServiceTest, WritesArePlayedInTheirFramesWithTheFrameBytePatched)
{
    // Ten frames ahead leaves the write time to arrive before its frame begins, so it should be
    // placed exactly where it was asked for.
    const uint64_t first = Now() + 10;
    const auto [status, placed] =
        Write(WriteMessage(first, 0, {{Bytes(8, 0x40), 7}, {Bytes{0x41, 0x42, 0x43, 0xEE, 0x45, 0x46, 0x47, 0x48}, 3}}));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(placed, first);
    // Writing returns when the frames are placed, not when they are played, so the test waits
    // before it reads the list.
    ASSERT_TRUE(WaitForPlayed(2));
    std::lock_guard<std::mutex> lock(unit.mutex);
    EXPECT_EQ(unit.played[0].frame, first);
    // The frame byte takes the low eight bits of the frame number: frame 12F0 would give F0, and
    // the one after it F1. The place comes from the message, 7 in the first frame and 3 in the
    // second, where EE stood.
    EXPECT_EQ(unit.played[0].bytes[7], static_cast<uint8_t>(first)) << "patched at the frame byte";
    EXPECT_EQ(unit.played[1].frame, first + 1);
    EXPECT_EQ(unit.played[1].bytes[3], static_cast<uint8_t>(first + 1));
}

TEST_F(ServiceTest, AWriteForAFrameThatHasBegunGoesIntoTheNextFreeFrame)
{
    const uint64_t now = Now();
    const auto [status, placed] = Write(WriteMessage(now - 5, 0, {{Bytes(8, 0x40), 7}}));
    EXPECT_EQ(status, 0u);
    EXPECT_GT(placed, now);
    // Time goes on between reading the clock and placing the write, so the next free frame may be
    // one later than now + 1.
    EXPECT_LE(placed, now + 2);
    EXPECT_EQ(service->LateWrites(), 1u);
    // A frame already written keeps its bytes: the next write moves on.
    const auto [again, next] = Write(WriteMessage(placed, 0, {{Bytes(8, 0x41), 0xFF}}));
    // The second write asks for the frame just taken and gets the one after it, with a good
    // status.
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(next, placed + 1);
}

TEST_F(ServiceTest, FramesTooFarAheadOrRefusedAreDroppedWithAStatus)
{
    // The call itself succeeds, as Write expects by default; that the frame was dropped shows only
    // in the reply's status.
    const auto far = Write(WriteMessage(Now() + 500, 0, {{Bytes(8, 0x40), 7}}));
    EXPECT_NE(far.first, 0u);
    // Just the next write is refused; the one after it, the same in form, goes through.
    service->RefuseWrites(1);
    EXPECT_NE(Write(WriteMessage(Now() + 10, 0, {{Bytes(8, 0x40), 7}})).first, 0u);
    EXPECT_EQ(Write(WriteMessage(Now() + 10, 0, {{Bytes(8, 0x40), 7}})).first, 0u);
    // The write too far ahead is counted too, which makes two with the one refused on request.
    EXPECT_EQ(service->RefusedWrites(), 2u);
}

TEST_F(ServiceTest, MalformedWritesAreRefused)
{
    // Ten bytes are fewer than the 14 of the header.
    const Bytes shortHeader(10, 0);
    Bytes threeFrames = WriteMessage(Now() + 10, 0, {{Bytes(2, 0x40), 1}});
    // Says three frames where the header has room to describe two.
    threeFrames[9] = 3;
    Bytes sizesDisagree = WriteMessage(Now() + 10, 0, {{Bytes(4, 0x40), 1}});
    // The length still says four bytes, but only three follow.
    sizesDisagree.pop_back();
    const Bytes tooLongForTheFrame = WriteMessage(Now() + 10, 1, {{Bytes(5, 0x40), 1}}); // pipe 1 takes 4
    const Bytes noSuchPipe = WriteMessage(Now() + 10, 2, {{Bytes(2, 0x40), 1}});
    // Each of these fails the call itself, unlike a well-formed write that is dropped, which
    // reports through the status in its reply.
    for (const Bytes* message : std::initializer_list<const Bytes*>{&shortHeader, &threeFrames, &sizesDisagree,
                                                                    &tooLongForTheFrame, &noSuchPipe})
        Write(*message, kIOReturnBadArgument);
}

TEST_F(ServiceTest, InputComesAsFramedNotificationsAndIsDroppedWhenTheDriverIsFull)
{
    mach_port_t port = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port), KERN_SUCCESS);
    // The port needs a send right beside its receive right, because the service sends its
    // notifications to it.
    mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND);
    ASSERT_EQ(IOConnectSetNotificationPort(connection, 0, port, 0), kIOReturnSuccess);
    {
        std::lock_guard<std::mutex> lock(unit.mutex);
        // Two entries, taken in two frames in a row, are expected to arrive together in one
        // notification.
        unit.toSend = {Bytes{0x11, 0x90}, Bytes{0x12, 0x40, 0x40}};
    }
    // Nothing while the driver does not read the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t pipe = 0;
    ASSERT_EQ(IOConnectCallStructMethod(connection, kStartInput, &pipe, sizeof pipe, nullptr, nullptr),
              kIOReturnSuccess);
    // Aligned because the start of the buffer is read as a Mach message header.
    alignas(8) uint8_t buffer[1104] = {};
    auto* message = reinterpret_cast<mach_msg_header_t*>(buffer);
    // The limit of two seconds makes a missing notification fail the test and not hang it.
    ASSERT_EQ(mach_msg(message, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, port, 2000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    EXPECT_EQ(message->msgh_id, 1);
    // The size is rounded up to a multiple of four, so it may count padding; the true length of
    // the data follows from the frame lengths.
    EXPECT_EQ(message->msgh_size % 4, 0u);
    uint64_t first = 0;
    // The body begins after the 24-byte Mach header, with the 8-byte number of the first frame.
    std::memcpy(&first, buffer + 24, sizeof first);
    EXPECT_EQ(buffer[33], 2) << "two frames in a row in one notification";
    EXPECT_EQ(buffer[34], 2);
    EXPECT_EQ(buffer[35], 3);
    // The lengths 2 and 3 split these five bytes: 11 90 belongs to the first frame and 12 40 40 to
    // the next.
    EXPECT_EQ(Bytes(buffer + 37, buffer + 42), (Bytes{0x11, 0x90, 0x12, 0x40, 0x40}));

    // The port's queue holds five messages; the rest are dropped, not waited for.
    ASSERT_EQ(IOConnectCallStructMethod(connection, kStopInput, &pipe, sizeof pipe, nullptr, nullptr),
              kIOReturnSuccess);
    {
        std::lock_guard<std::mutex> lock(unit.mutex);
        // Twenty entries, each followed by an empty one, make twenty notifications. Nobody
        // receives from the port now, so about five fit and some fifteen are dropped; the check
        // below asks for ten, to leave some play.
        for (int i = 0; i < 20; ++i) {
            unit.toSend.push_back(Bytes{0x20, 0x01});
            unit.toSend.push_back(Bytes{}); // an empty frame ends each notification
        }
    }
    ASSERT_EQ(IOConnectCallStructMethod(connection, kStartInput, &pipe, sizeof pipe, nullptr, nullptr),
              kIOReturnSuccess);
    // Forty entries at one a millisecond frame take about 40 ms, so this waits twice that.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_GE(service->DroppedNotifications(), 10u);
    mach_port_destroy(mach_task_self(), port);
}

TEST(ZervUSBServicePlain, PlainNotificationsCarryOneBufferWithoutItsFrame)
{
    // Built by hand and not with the fixture, because the form of the notifications is chosen in
    // the settings before the service is made. The service comes last, so it is destroyed before
    // the bus and unit it uses.
    hardware::UsbBus bus;
    RecordingFunction unit;
    hardware::ZervUSBServiceSettings settings;
    settings.plainNotifications = true;
    ZervUSBService service(bus, unit, settings);
    io_connect_t connection = 0;
    ASSERT_EQ(IOServiceOpen(service.Service(), mach_task_self(), ZervUSBService::kUserClientType, &connection),
              kIOReturnSuccess);
    mach_port_t port = MACH_PORT_NULL;
    mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port);
    mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND);
    IOConnectSetNotificationPort(connection, 0, port, 0);
    {
        std::lock_guard<std::mutex> lock(unit.mutex);
        unit.toSend = {Bytes{0x33, 0xF8}};
    }
    uint32_t pipe = 0;
    IOConnectCallStructMethod(connection, kStartInput, &pipe, sizeof pipe, nullptr, nullptr);
    alignas(8) uint8_t buffer[1104] = {};
    auto* message = reinterpret_cast<mach_msg_header_t*>(buffer);
    ASSERT_EQ(mach_msg(message, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, port, 2000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    // The message id tells the two forms apart: 0 for plain, 1 for framed.
    EXPECT_EQ(message->msgh_id, 0);
    // One length at byte 25 and the data straight after it; the framed form has a frame number, a
    // count and a list of lengths there, and its data starts only at 37.
    EXPECT_EQ(buffer[25], 2);
    EXPECT_EQ(Bytes(buffer + 26, buffer + 28), (Bytes{0x33, 0xF8}));
    // Unplugged: the connection answers that the unit is gone.
    service.Unplug();
    uint8_t info[16] = {};
    size_t size = sizeof info;
    // The same request succeeds on a unit that is plugged in. The connection outlives the unit and
    // still has to be closed by its owner.
    EXPECT_EQ(IOConnectCallStructMethod(connection, kGetDeviceInfo, nullptr, 0, info, &size), kIOReturnNotAttached);
    IOServiceClose(connection);
    mach_port_destroy(mach_task_self(), port);
}

} // namespace
