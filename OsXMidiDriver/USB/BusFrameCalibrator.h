#pragma once

// Bus-frame calibration: for one USB device, a linear mapping between the bus frames
// of its root hub and host time, measured through the hub's USB device interface
// (GetBusFrameNumber) and refined in the background at growing intervals with
// random jitter. BusFrameCalibratorMgr makes one calibrator per USB device on request
// and retires those that have lost their device, on the driver thread.
//
// A calibrator is shared (RCObject): its manager holds it until it is retired, and the
// pipes that convert with it hold it as long as they live, so a pipe thread still
// running after its device has gone converts with a calibrator that still exists.

#include "RCObject.h"

#include "CFRunLoop.h"
#include "IOKitLib.h"
#include "IOUSBLib.h"
#include "MacTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class BusFrameCalibratorMgr;
class MIDIDriverDevice;

class BusFrameCalibrator : public RCObject {
public:
    // The first interval, its growth and its bound; a pass that finds no edge is tried
    // again after kRetryNs plus up to as much again.
    static constexpr UInt64 kFirstIntervalNs = 50'000'000;
    static constexpr UInt64 kLongestIntervalNs = 30'000'000'000;
    static constexpr UInt64 kRetryNs = 5'000'000;
    // How long one edge search polls, and the widest gap accepted between the
    // readings around an edge.
    static constexpr UInt64 kPollLimitNs = 50'000;
    static constexpr UInt64 kEdgeLimitNs = 50'000;
    // A bus frame lasts 1 ms; measured periods further off than 1 % mean the frame
    // counter was reset or jumped, and the measurement starts again.
    static constexpr UInt64 kNominalFrameNs = 1'000'000;
    static constexpr double kLargestPeriodError = 0.01;
    // Opening the hub's interface is tried a second time after this long.
    static constexpr UInt64 kInterfaceRetryNs = 100'000'000;

    // Thread: the driver thread. Retains the hub; opens its interface and, when that
    // works, starts the calibration thread.
    BusFrameCalibrator(BusFrameCalibratorMgr* manager, io_service_t rootHub);

    // Whether the hub's interface could be opened (else it never calibrates).
    bool HasInterface() const { return fUSBDevIntf != nullptr; }

    // Conversions. Thread: any; lock-free: a reader never sees half of a new mapping.
    UInt64 FrameToHostTime(UInt64 frame) const;
    // A point inside the frame: numerator / denominator of the way through it.
    UInt64 FrameToHostTime(UInt64 frame, UInt64 numerator, UInt64 denominator) const;
    void FrameToTimeRange(UInt64 frame, UInt64& start, UInt64& end) const;
    // The first frame that begins at or after the time.
    UInt64 HostTimeToNextFrame(UInt64 time) const;
    // The frame in progress at the time (a floor) and the byte slot of the time within
    // it, of `bytesPerFrame` slots.
    void HostTimeToFrame(UInt64 time, UInt64 bytesPerFrame, UInt64& frame, UInt64& byteIndex) const;
    // The latest frame before the next one to begin whose low 8 bits are `lowByte`
    // (a unit names its frames by their low byte).
    UInt64 RecentFrameWithLowByte(Byte lowByte) const;
    double FramePeriod() const;

    // Thread: the driver thread. A device told (message 1) once calibrated, at once
    // when already.
    void AddMIDIDevice(MIDIDriverDevice* device);
    void RemoveMIDIDevice(MIDIDriverDevice* device);
    bool IsCalibrated() const;
    bool ReadyToDelete() const;
    // Thread: the driver thread. Ends the thread (waits for it); the manager then lets
    // the calibrator go.
    void DeleteNow();

    // 0 to n - 1 from the calibrator's own sequence.
    UInt64 RandValue(UInt64 n);

private:
    struct Mapping {
        UInt64 frame;
        UInt64 time;
        double period;
    };

    ~BusFrameCalibrator() override;
    Mapping ReadMapping() const;
    void WriteMapping(const Mapping& mapping);
    bool ReadFrame(UInt64& frame, UInt64& time);
    // An edge: the new frame, the time of the reading before it and of the one that
    // showed it.
    bool WaitForFrameEdge(UInt64& frame, UInt64& before, UInt64& after);
    // One pass; the nanoseconds until the next.
    UInt64 DoCalibrate();
    void Run();

    BusFrameCalibratorMgr* const fManager;
    io_service_t fRootHub;
    IOUSBDeviceInterface** fUSBDevIntf = nullptr;

    // Guards everything from here to the mapping; the thread holds it during a pass.
    mutable std::mutex fMutex;
    std::condition_variable fCondition;
    bool fExit = false;
    std::vector<MIDIDriverDevice*> fDevices;
    bool fEmpty = false;
    UInt64 fEmptyTime = 0;
    bool fReadyToDelete = false;
    bool fCalibrated = false;
    UInt64 fPreviousFrame = 0;
    UInt64 fPreviousBefore = 0;
    UInt64 fPreviousAfter = 0;
    bool fEdgeSeen = false;
    UInt32 fSeed = 0;
    UInt64 fIntervalNs = kFirstIntervalNs;
    const UInt64 fPollLimit;
    const UInt64 fEdgeLimit;

    // The mapping, published by the calibration thread as a sequence lock: odd while
    // it is being replaced.
    std::atomic<UInt32> fSequence{0};
    std::atomic<UInt64> fReferenceFrame{0};
    std::atomic<UInt64> fReferenceTime{0};
    std::atomic<double> fPeriod{0.0};

    std::thread fThread; // started last, when the interface opened
};

class BusFrameCalibratorMgr {
public:
    // Thread: the driver thread. The source that retires calibrators runs on the run
    // loop in the default and the blocking start-up modes; one that cannot be made
    // throws ThrownError -108.
    explicit BusFrameCalibratorMgr(CFRunLoopRef runLoop);
    ~BusFrameCalibratorMgr();
    BusFrameCalibratorMgr(const BusFrameCalibratorMgr&) = delete;
    BusFrameCalibratorMgr& operator=(const BusFrameCalibratorMgr&) = delete;

    // Thread: the driver thread. A new calibrator for the root hub above the device's
    // service, the device added to it; null when there is no such hub or its interface
    // cannot be opened.
    BusFrameCalibrator* GetCalibrator(MIDIDriverDevice* device);
    // The hub above a service (retained; the caller releases it), 0 when there is none.
    static io_service_t FindRootHubService(io_service_t service);
    // Thread: any. Has the driver thread look for calibrators to retire.
    void Signal();

private:
    static void Perform(void* info);
    void CheckForCalibratorsToDelete();

    CFHolder<CFRunLoopRef> fRunLoop;
    CFHolder<CFRunLoopSourceRef> fSource;
    std::vector<std::pair<RCPtr<BusFrameCalibrator>, io_service_t>> fCalibrators;
};
