// Bus-frame calibration against a simulated root hub: the first calibration and its
// message, the mapping against the hub's true frames under drift and slow readings,
// a jump of the frame counter, readers during a recalculation, the jitter's range,
// and hubs without an interface or units without a hub.

#include "BusFrameCalibrator.h"

#include "MIDIDriverDevice.h"

#include "DriverHostTime.h"
#include "IOKitRegistry.h"
#include "UsbBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr double kNs = 1.0;
constexpr double kUs = 1000 * kNs;
constexpr double kMs = 1000 * kUs;

// A device of no family: it only counts its calibration messages.
class CountingDevice : public MIDIDriverDevice {
public:
    explicit CountingDevice(io_service_t service) : MIDIDriverDevice(nullptr), fService(service) {}
    bool MessageReceived(UInt32 type, UInt32, UInt32, UInt32, UInt32) override
    {
        calibrations += type == kBusCalibrated ? 1 : 0;
        return true;
    }
    ZervDeviceType GetDeviceTypeID() const override { return zerv::kDeviceTypeRack5; }
    io_service_t GetIOService() const override { return fService; }
    bool Initialize() override { return true; }
    int NumberOfMatchingPasses() const override { return 0; }
    bool MatchesMIDIDevice(MIDIDeviceRef, int) override { return false; }
    MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef) override { return 0; }

    int calibrations = 0;

private:
    io_service_t fService;
};

class CalibratorTest : public ::testing::Test {
protected:
    void MakeBus(const hardware::UsbBusSettings& settings = {})
    {
        bus = std::make_unique<hardware::UsbBus>(settings);
        IOKitServiceDescription device;
        device.classChain = {"IOUSBDevice", "IOService"};
        device.parents = {{kIOServicePlane, bus->RootHub()}, {kIOUSBPlane, bus->RootHub()}};
        usbDevice = IOKitPublishService(device);
        IOKitServiceDescription unit;
        unit.classChain = {"com_zerv_test_Unit", "IOService"};
        unit.parents = {{kIOServicePlane, usbDevice}};
        service = IOKitPublishService(unit);
    }
    void TearDown() override
    {
        devices.clear();
        manager.reset();
        for (io_service_t entry : {service, usbDevice}) {
            if (entry != 0) {
                IOKitTerminateService(entry);
                IOObjectRelease(entry);
            }
        }
        bus.reset();
    }
    CountingDevice& NewDevice()
    {
        devices.push_back(std::make_unique<CountingDevice>(service));
        return *devices.back();
    }
    // Runs the run loop (message delivery) until done or the time is up.
    static bool RunUntil(const std::function<bool()>& done, double seconds = 5)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false);
        }
        return true;
    }
    static void RunFor(double seconds)
    {
        RunUntil([] { return false; }, seconds);
    }
    // How far the calibrator's start of the frame now in progress is from the hub's.
    double ErrorNowNs(BusFrameCalibrator& calibrator, UInt64 ahead = 0)
    {
        const UInt64 frame = bus->Clock().FrameAt(MIDIGetCurrentHostTime()) + ahead;
        return static_cast<double>(static_cast<int64_t>(calibrator.FrameToHostTime(frame) -
                                                        bus->Clock().FrameStart(frame)));
    }

    std::unique_ptr<hardware::UsbBus> bus;
    io_service_t usbDevice = 0;
    io_service_t service = 0;
    std::unique_ptr<BusFrameCalibratorMgr> manager = std::make_unique<BusFrameCalibratorMgr>(CFRunLoopGetCurrent());
    std::vector<std::unique_ptr<CountingDevice>> devices;
};

TEST_F(CalibratorTest, TellsItsDeviceOnceCalibratedAndMapsFramesOntoTheHubsOwn)
{
    MakeBus();
    CountingDevice& device = NewDevice();
    BusFrameCalibrator* calibrator = manager->GetCalibrator(&device);
    ASSERT_NE(calibrator, nullptr);
    // After the second good edge: an edge search succeeds only when a frame begins
    // within its 50 µs, so a good edge takes a few tries of 5 to 10 ms.
    ASSERT_TRUE(RunUntil([&] { return device.calibrations == 1; }, 3.0));
    EXPECT_LT(std::fabs(ErrorNowNs(*calibrator)), 60 * kUs);
    // A second device of the same calibrator hears at once.
    CountingDevice& late = NewDevice();
    calibrator->AddMIDIDevice(&late);
    EXPECT_TRUE(RunUntil([&] { return late.calibrations == 1; }, 0.1));
    RunFor(0.3);
    EXPECT_EQ(device.calibrations, 1) << "once only";
}

TEST_F(CalibratorTest, ConversionsAgreeWithEachOtherAroundAFrame)
{
    MakeBus();
    CountingDevice& device = NewDevice();
    BusFrameCalibrator* calibrator = manager->GetCalibrator(&device);
    ASSERT_TRUE(RunUntil([&] { return device.calibrations == 1; }, 3.0));
    const UInt64 frame = bus->Clock().FrameAt(MIDIGetCurrentHostTime()) + 10;
    const UInt64 start = calibrator->FrameToHostTime(frame);
    const double period = calibrator->FramePeriod();
    UInt64 found = 0;
    UInt64 byte = 0;
    calibrator->HostTimeToFrame(start, 3, found, byte);
    EXPECT_EQ(found, frame);
    EXPECT_EQ(byte, 0u);
    // 3 x 0.9 + 0.5 reaches 3: the next frame's first byte.
    calibrator->HostTimeToFrame(start + static_cast<UInt64>(0.9 * period), 3, found, byte);
    EXPECT_EQ(found, frame + 1);
    EXPECT_EQ(byte, 0u);
    calibrator->HostTimeToFrame(start + static_cast<UInt64>(0.55 * period), 3, found, byte);
    EXPECT_EQ(found, frame);
    EXPECT_EQ(byte, 2u);
    // Before the frame: the one before it (a floor, not towards zero).
    calibrator->HostTimeToFrame(start - static_cast<UInt64>(0.25 * period), 4, found, byte);
    EXPECT_EQ(found, frame - 1);
    EXPECT_EQ(byte, 3u);
    EXPECT_EQ(calibrator->HostTimeToNextFrame(start), frame);
    EXPECT_EQ(calibrator->HostTimeToNextFrame(start + 1), frame + 1);
    UInt64 from = 0;
    UInt64 to = 0;
    calibrator->FrameToTimeRange(frame, from, to);
    EXPECT_EQ(from, start);
    EXPECT_NEAR(static_cast<double>(to - from), period, 1.0);
    EXPECT_NEAR(static_cast<double>(calibrator->FrameToHostTime(frame, 1, 4) - start), period / 4, 1.0);
}

struct DriftCase {
    const char* name;
    double ppm;
    uint32_t delayedReadEvery;
};

void PrintTo(const DriftCase& drift, std::ostream* out)
{
    *out << drift.name;
}

class CalibratorDriftTest : public CalibratorTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(CalibratorDriftTest, ConvergesOnAHubThatRunsFastOrSlowAndReadsSlowlyAtTimes)
{
    hardware::UsbBusSettings settings;
    settings.clock.driftPpm = GetParam().ppm;
    settings.clock.delayedReadEvery = GetParam().delayedReadEvery;
    // Now and then a reading is held up too long to bracket an edge: that pass is
    // tried again.
    settings.clock.readDelayNs = 80'000;
    MakeBus(settings);
    CountingDevice& device = NewDevice();
    BusFrameCalibrator* calibrator = manager->GetCalibrator(&device);
    ASSERT_TRUE(RunUntil([&] { return device.calibrations == 1; }, 3.0));
    // Intervals of 50, 75, 112 ... ms: the period is measured over more than half a
    // second, each edge known to within the readings around it (wider under a
    // sanitizer on a busy machine): the calibrator has taken most of the 100 ppm.
    RunFor(3.0);
    const double truePeriod = bus->Clock().FrameNs();
    EXPECT_NEAR(calibrator->FramePeriod(), truePeriod, truePeriod * 5e-5);
    EXPECT_LT(std::fabs(ErrorNowNs(*calibrator)), 60 * kUs);
    // And a second ahead, for as long as the next interval may last.
    EXPECT_LT(std::fabs(ErrorNowNs(*calibrator, 1000)), 80 * kUs);
}

INSTANTIATE_TEST_SUITE_P(Hubs, CalibratorDriftTest,
                         ::testing::Values(DriftCase{"Fast", 100, 0}, DriftCase{"Slow", -100, 0},
                                           DriftCase{"FastWithSlowReadings", 100, 700},
                                           DriftCase{"SlowWithSlowReadings", -100, 300}),
                         [](const ::testing::TestParamInfo<DriftCase>& param) { return param.param.name; });

TEST_F(CalibratorTest, FindsTheHubsNumberingAgainAfterTheCounterJumps)
{
    MakeBus();
    CountingDevice& device = NewDevice();
    BusFrameCalibrator* calibrator = manager->GetCalibrator(&device);
    ASSERT_TRUE(RunUntil([&] { return device.calibrations == 1; }, 3.0));
    RunFor(0.5);
    const double period = calibrator->FramePeriod();
    bus->Clock().Jump(5000); // a bus reset
    EXPECT_GT(std::fabs(ErrorNowNs(*calibrator)), 1000 * kMs) << "the old mapping is now seconds off";
    // The next pass (the interval is then a few hundred ms) takes the new numbering.
    EXPECT_TRUE(RunUntil([&] { return std::fabs(ErrorNowNs(*calibrator)) < 60 * kUs; }, 3.0));
    EXPECT_NEAR(calibrator->FramePeriod(), period, period * 1e-3) << "the period was not spoilt by the jump";
    RunFor(0.3);
    EXPECT_LT(std::fabs(ErrorNowNs(*calibrator)), 60 * kUs);
}

TEST_F(CalibratorTest, ReadersNeverSeeHalfOfANewMapping)
{
    MakeBus();
    CountingDevice& device = NewDevice();
    BusFrameCalibrator* calibrator = manager->GetCalibrator(&device);
    std::atomic<bool> stop{false};
    std::atomic<long> inconsistent{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const UInt64 now = MIDIGetCurrentHostTime();
            const UInt64 frame = calibrator->HostTimeToNextFrame(now);
            const UInt64 start = calibrator->FrameToHostTime(frame);
            // A frame that begins at or after `now`, less than two periods later.
            // The two calls may see two mappings: the first measured one moves the
            // frames by up to one (the first guess takes the time of a reading for a
            // frame's start), so the frame may begin up to a period earlier. Half of
            // a mapping mixes references an interval (50 ms or more) apart.
            const auto ahead = static_cast<int64_t>(start - now);
            if (ahead < -static_cast<int64_t>(kMs + kUs) || ahead > static_cast<int64_t>(3 * kMs))
                ++inconsistent;
        }
    });
    // The first passes come every 50 to 200 ms.
    RunFor(0.8);
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

TEST_F(CalibratorTest, TheJitterReachesBeyondThirtyTwoBits)
{
    // A calibrator without the hub's interface runs no thread that would draw from
    // the same sequence meanwhile.
    hardware::UsbBusSettings settings;
    settings.offersDeviceInterface = false;
    MakeBus(settings);
    RCPtr<BusFrameCalibrator> calibrator(new BusFrameCalibrator(manager.get(), bus->RootHub()));
    ASSERT_FALSE(calibrator->HasInterface());
    const UInt64 bound = BusFrameCalibrator::kLongestIntervalNs / 3; // 10 s of nanoseconds
    UInt64 largest = 0;
    for (int i = 0; i < 2000; ++i) {
        const UInt64 value = calibrator->RandValue(bound);
        ASSERT_LT(value, bound);
        largest = std::max(largest, value);
    }
    EXPECT_GT(largest, bound * 9 / 10);
}

TEST_F(CalibratorTest, ACalibratorThatLostItsDeviceIsRetired)
{
    MakeBus();
    CountingDevice& device = NewDevice();
    RCPtr<BusFrameCalibrator> calibrator(manager->GetCalibrator(&device));
    ASSERT_TRUE(RunUntil([&] { return device.calibrations == 1; }, 3.0));
    calibrator->RemoveMIDIDevice(&device);
    // Its thread notices at its next pass (within 200 ms now) and the manager lets go.
    EXPECT_TRUE(RunUntil([&] { return calibrator->ReferenceCount() == 1; }, 2.0));
}

TEST_F(CalibratorTest, AHubWithoutDeviceInterfaceOrAUnitWithoutHubGetsNoCalibrator)
{
    hardware::UsbBusSettings settings;
    settings.offersDeviceInterface = false;
    MakeBus(settings);
    EXPECT_EQ(manager->GetCalibrator(&NewDevice()), nullptr);
    IOKitServiceDescription loose;
    loose.classChain = {"com_zerv_test_Unit", "IOService"};
    const io_service_t alone = IOKitPublishService(loose);
    EXPECT_EQ(BusFrameCalibratorMgr::FindRootHubService(alone), 0u);
    IOKitTerminateService(alone);
    IOObjectRelease(alone);
    const io_service_t hub = BusFrameCalibratorMgr::FindRootHubService(service);
    EXPECT_EQ(hub, bus->RootHub()) << "up the service plane to the USB device, up the USB plane to the hub";
    IOObjectRelease(hub);
}

} // namespace
