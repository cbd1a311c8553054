/*
 * Measures how the frame numbers of a USB bus relate to host time and converts between the two. A
 * calibrator's thread polls the frame counter until it sees it step; two such edges, far apart,
 * give the length of a frame. The result is published as a mapping (a reference frame, its time
 * and the period) that readers take without a lock, and the first measured period is announced to
 * the registered devices. Once the last device is removed, the thread marks the calibrator as
 * ready to delete and signals the manager, whose run loop then ends the thread and drops the
 * calibrator.
 */
#include "BusFrameCalibrator.h"

#include "Assertions.h"
#include "DriverConstants.h"
#include "DriverHostTime.h"
#include "Log.h"
#include "MIDIDriverDevice.h"
#include "ThrownError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

// The platform's "not enough memory" status, for a source that could not be made.
constexpr int kMemFullErr = -108;

std::chrono::nanoseconds Nanos(UInt64 nanos)
{
    // A count above INT64_MAX would turn negative in the cast, and the wait would end at once.
    return std::chrono::nanoseconds(static_cast<int64_t>(std::min<UInt64>(nanos, INT64_MAX)));
}

double SignedDouble(UInt64 difference)
{
    // Takes an unsigned difference that may have wrapped: 98 - 100 is 2^64 - 2 and comes out as
    // -2.0, so frames and times before the reference work too.
    return static_cast<double>(static_cast<int64_t>(difference));
}

UInt64 AddSigned(UInt64 base, double offset)
{
    // The offset is cut towards zero and added modulo 2^64, so a negative one moves back: 100 with
    // -2.0 gives 98. It must fit a signed 64-bit integer.
    return base + static_cast<UInt64>(static_cast<int64_t>(offset));
}

} // namespace

// --- BusFrameCalibrator -------------------------------------------------------------

BusFrameCalibrator::BusFrameCalibrator(BusFrameCalibratorMgr* manager, io_service_t rootHub)
    : fManager(manager), fRootHub(rootHub), fPollLimit(MIDIConvertNanosToHostTime(kPollLimitNs)),
      fEdgeLimit(MIDIConvertNanosToHostTime(kEdgeLimitNs))
{
    // This reference is the calibrator's own and is released in its destructor; the manager holds
    // another for its list.
    IOObjectRetain(fRootHub);
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    kern_return_t result = IOCreatePlugInInterfaceForService(fRootHub, kIOUSBDeviceUserClientTypeID,
                                                             kIOCFPlugInInterfaceID, &plugIn, &score);
    if (result != KERN_SUCCESS) {
        // A hub that has only just been published may not offer it yet.
        std::this_thread::sleep_for(Nanos(kInterfaceRetryNs));
        result = IOCreatePlugInInterfaceForService(fRootHub, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
                                                   &plugIn, &score);
    }
    // This and the failures below leave fUSBDevIntf null and no thread running, and GetCalibrator
    // then turns the device away.
    if (!DebugAssertKernSuccess(result, "IOCreatePlugInInterfaceForService (rootHub, kIOUSBDeviceUserClientTypeID, "
                                        "kIOCFPlugInInterfaceID, &plugIn, &score) == KERN_SUCCESS"))
        return;
    LPVOID device = nullptr;
    const HRESULT queried = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID), &device);
    // The plug-in only serves to get the device interface, which has a reference of its own, so it
    // goes whether or not the query worked.
    IODestroyPlugInInterface(plugIn);
    if (queried != S_OK || device == nullptr) {
        ReportFailedCheck("(*plugIn)->QueryInterface (plugIn, kIOUSBDeviceInterfaceID, &fUSBDevIntf) == S_OK", queried);
        return;
    }
    fUSBDevIntf = static_cast<IOUSBDeviceInterface**>(device);
    UInt64 frame = 0;
    UInt64 time = 0;
    if (!ReadFrame(frame, time)) {
        (*fUSBDevIntf)->Release(fUSBDevIntf);
        fUSBDevIntf = nullptr;
        return;
    }
    // A starting point for conversions before an edge is measured: this reading may lie anywhere
    // within its frame, and the period is the nominal one. Writing from this thread is allowed
    // because the calibrator's own does not exist yet.
    WriteMapping(Mapping{frame, time, static_cast<double>(MIDIConvertNanosToHostTime(kNominalFrameNs))});
    // Calibrators of one process draw different sequences.
    const auto mixed = reinterpret_cast<uintptr_t>(this) ^ (reinterpret_cast<uintptr_t>(fUSBDevIntf) << 7);
    // Folds the upper half of the address bits into the 32 that are kept.
    fSeed = static_cast<UInt32>(mixed ^ (mixed >> 32));
    // The default policy has one priority (its maximum) on this platform: the thread
    // runs as it is made.
    fThread = std::thread([this] { Run(); });
}

BusFrameCalibrator::~BusFrameCalibrator()
{
    // The thread must have been joined by now: destroying a std::thread that is still joinable
    // ends the process. DeleteNow therefore has to run before the last reference goes.
    if (fUSBDevIntf != nullptr)
        (*fUSBDevIntf)->Release(fUSBDevIntf);
    DebugAssertKernSuccess(IOObjectRelease(fRootHub), "IOObjectRelease (fRootHub) == KERN_SUCCESS");
}

BusFrameCalibrator::Mapping BusFrameCalibrator::ReadMapping() const
{
    // A value read by acquire keeps the later check of the sequence behind it: a
    // reader that saw any value of a new mapping sees the sequence it moved to.
    for (;;) {
        const UInt32 before = fSequence.load(std::memory_order_acquire);
        if ((before & 1) != 0)
            continue; // a pass is replacing it; that takes a few stores
        const Mapping mapping{fReferenceFrame.load(std::memory_order_acquire),
                              fReferenceTime.load(std::memory_order_acquire),
                              fPeriod.load(std::memory_order_acquire)};
        // An unchanged even sequence proves the three values belong together. If the reader starts
        // at 4 and a writer moves it to 5 and then 6 meanwhile, the check sees 6 and everything is
        // read again.
        if (fSequence.load(std::memory_order_relaxed) == before)
            return mapping;
    }
}

void BusFrameCalibrator::WriteMapping(const Mapping& mapping)
{
    // Only the calibrator's thread writes. Each release store keeps the odd sequence
    // ahead of it; the last one publishes the whole mapping.
    const UInt32 sequence = fSequence.load(std::memory_order_relaxed);
    fSequence.store(sequence + 1, std::memory_order_relaxed);
    fReferenceFrame.store(mapping.frame, std::memory_order_release);
    fReferenceTime.store(mapping.time, std::memory_order_release);
    fPeriod.store(mapping.period, std::memory_order_release);
    fSequence.store(sequence + 2, std::memory_order_release);
}

UInt64 BusFrameCalibrator::FrameToHostTime(UInt64 frame) const
{
    const Mapping mapping = ReadMapping();
    return AddSigned(mapping.time, SignedDouble(frame - mapping.frame) * mapping.period);
}

UInt64 BusFrameCalibrator::FrameToHostTime(UInt64 frame, UInt64 numerator, UInt64 denominator) const
{
    const Mapping mapping = ReadMapping();
    // The fraction places a moment inside the frame: 3 of 8 is three eighths of a period after its
    // start. A zero denominator gives the start itself.
    const double within = denominator != 0 ? mapping.period * static_cast<double>(numerator) /
                                                 static_cast<double>(denominator)
                                           : 0.0;
    return AddSigned(mapping.time, SignedDouble(frame - mapping.frame) * mapping.period + within);
}

void BusFrameCalibrator::FrameToTimeRange(UInt64 frame, UInt64& start, UInt64& end) const
{
    // One mapping serves both ends, so the range stays one period long even if a new mapping is
    // published in between.
    const Mapping mapping = ReadMapping();
    start = AddSigned(mapping.time, SignedDouble(frame - mapping.frame) * mapping.period);
    end = AddSigned(start, mapping.period);
}

UInt64 BusFrameCalibrator::HostTimeToNextFrame(UInt64 time) const
{
    const Mapping mapping = ReadMapping();
    // Rounds up to the first frame that starts at or after the time: 2.1 periods past the
    // reference gives the reference frame + 3, exactly 2 gives + 2.
    return AddSigned(mapping.frame, std::ceil(SignedDouble(time - mapping.time) / mapping.period));
}

void BusFrameCalibrator::HostTimeToFrame(UInt64 time, UInt64 bytesPerFrame, UInt64& frame, UInt64& byteIndex) const
{
    const Mapping mapping = ReadMapping();
    const double frames = SignedDouble(time - mapping.time) / mapping.period;
    // Rounding down, not towards zero, keeps times before the reference right: -0.25 frames is
    // frame -1 and 0.75 into it, which with 8 bytes a frame is byte 6.
    const double whole = std::floor(frames);
    frame = AddSigned(mapping.frame, whole);
    byteIndex = static_cast<UInt64>(static_cast<double>(bytesPerFrame) * (frames - whole) + 0.5);
    // Rounding to the nearest byte can reach the frame's end: 0.96 of 8 bytes rounds to 8, which
    // is byte 0 of the next frame.
    if (byteIndex >= bytesPerFrame) {
        byteIndex = 0;
        ++frame;
    }
}

UInt64 BusFrameCalibrator::RecentFrameWithLowByte(Byte lowByte) const
{
    const UInt64 next = HostTimeToNextFrame(MIDIGetCurrentHostTime());
    // Completes a low byte to the latest frame before the next one. With next at 0x1203, the byte
    // 0x02 gives 0x1202; 0xFE first gives 0x12FE, which is not in the past yet, and so becomes
    // 0x11FE.
    UInt64 frame = (next & ~UInt64{0xFF}) | lowByte;
    if (static_cast<int64_t>(frame - next) >= 0)
        frame -= 0x100;
    return frame;
}

double BusFrameCalibrator::FramePeriod() const
{
    return ReadMapping().period;
}

void BusFrameCalibrator::AddMIDIDevice(MIDIDriverDevice* device)
{
    std::lock_guard<std::mutex> lock(fMutex);
    fDevices.push_back(device);
    // Takes back a pending deletion, so the manager's next sweep passes this calibrator over.
    fEmpty = false;
    fReadyToDelete = false;
    // DoCalibrate announces calibration just once, so a device that comes later has to be told
    // here. The list holds plain pointers: a device must be removed before it is destroyed.
    if (fCalibrated)
        device->Notify(RunLoopMessageClient::kBusCalibrated);
}

void BusFrameCalibrator::RemoveMIDIDevice(MIDIDriverDevice* device)
{
    std::lock_guard<std::mutex> lock(fMutex);
    std::erase(fDevices, device);
    if (fDevices.empty()) {
        fEmpty = true;
        // Only notes the moment; Run looks at it between passes and tells the manager.
        fEmptyTime = MIDIGetCurrentHostTime();
    }
}

bool BusFrameCalibrator::IsCalibrated() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fCalibrated;
}

bool BusFrameCalibrator::ReadyToDelete() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fReadyToDelete;
}

void BusFrameCalibrator::DeleteNow()
{
    {
        // Setting the flag under the lock keeps the thread from missing it between testing fExit
        // and going to sleep. A pass holds the same lock, so this may wait for one to finish. It
        // must not be called on the calibrator's own thread, which cannot join itself.
        std::lock_guard<std::mutex> lock(fMutex);
        fExit = true;
    }
    fCondition.notify_all();
    // Without an interface there never was a thread to end.
    if (fThread.joinable())
        fThread.join();
}

UInt64 BusFrameCalibrator::RandValue(UInt64 n)
{
    fSeed = fSeed * 1103515245u + 12345u;
    // (n x seed) >> 32 with n in 64 bits: the bound reaches 10 s of nanoseconds, beyond
    // 32 bits. Both partial products fit for any n below 2^64 / 2^32.
    const UInt64 high = n >> 32;
    const UInt64 low = n & 0xFFFFFFFFu;
    // Scales the seed to a value from 0 to n - 1, or 0 when n is 0: a seed of 0x80000000 is half
    // of 2^32 and turns 1000 into 500.
    return high * fSeed + ((low * fSeed) >> 32);
}

bool BusFrameCalibrator::ReadFrame(UInt64& frame, UInt64& time)
{
    AbsoluteTime stamp = 0;
    const IOReturn result = (*fUSBDevIntf)->GetBusFrameNumber(fUSBDevIntf, &frame, &stamp);
    time = stamp;
    return DebugAssertKernSuccess(result, "(*fUSBDevIntf)->GetBusFrameNumber (fUSBDevIntf, &frame, &absTime) == "
                                          "KERN_SUCCESS");
}

// Reads the counter over and over until it steps, and returns the new frame with the last reading
// before the step and the first one after it. Readings of frame 41 at 100 and 130 and of 42 at 160
// give frame 42, before 130 and after 160: the edge lies between the two.
bool BusFrameCalibrator::WaitForFrameEdge(UInt64& frame, UInt64& before, UInt64& after)
{
    UInt64 firstFrame = 0;
    UInt64 firstTime = 0;
    if (!ReadFrame(firstFrame, firstTime))
        return false;
    UInt64 lastFrame = firstFrame;
    UInt64 lastTime = firstTime;
    for (;;) {
        UInt64 nowFrame = 0;
        UInt64 nowTime = 0;
        if (!ReadFrame(nowFrame, nowTime))
            return false;
        if (nowFrame != lastFrame) {
            // Readings microseconds apart see one frame begin; more than one, or a
            // step back, is the counter jumping, not an edge.
            if (nowFrame != lastFrame + 1)
                return false;
            frame = nowFrame;
            before = lastTime;
            after = nowTime;
            return true;
        }
        // Counted from the first reading, so a counter that stands still cannot hold the thread,
        // and the lock Run took, for ever.
        if (static_cast<int64_t>(nowTime - firstTime) > static_cast<int64_t>(fPollLimit))
            return false;
        lastTime = nowTime;
    }
}

// One calibration pass, called by Run with fMutex held; returns the nanoseconds to wait until the
// next.
UInt64 BusFrameCalibrator::DoCalibrate()
{
    UInt64 frame = 0;
    UInt64 before = 0;
    UInt64 after = 0;
    // A wide gap between the two readings leaves the edge too uncertain to use. The previous edge
    // is kept, so the next good one is still measured against it. The wait is between one and two
    // times kRetryNs.
    if (!WaitForFrameEdge(frame, before, after) || static_cast<int64_t>(after - before) >= static_cast<int64_t>(fEdgeLimit))
        return kRetryNs + RandValue(kRetryNs);
    if (fEdgeSeen) {
        const double nominal = static_cast<double>(MIDIConvertNanosToHostTime(kNominalFrameNs));
        const auto frames = static_cast<int64_t>(frame - fPreviousFrame);
        // Ticks between the two edges divided by the frames between them: 1000500 ticks over 1000
        // frames make 1000.5. A counter that did not advance gives 0, which the check below sees
        // as off by the whole nominal length.
        const double period = frames > 0 ? SignedDouble(before - fPreviousBefore) / static_cast<double>(frames) : 0.0;
        if (std::fabs(period - nominal) > nominal * kLargestPeriodError) {
            // The counter was reset or jumped between the two edges: this edge is a
            // sound reference for the numbering from now on, the old period still the
            // best known; measuring starts over from here.
            WriteMapping(Mapping{frame, before, ReadMapping().period});
            fPreviousFrame = frame;
            fPreviousBefore = before;
            fPreviousAfter = after;
            fIntervalNs = kFirstIntervalNs;
            return fIntervalNs + RandValue(fIntervalNs / 3);
        }
        WriteMapping(Mapping{frame, before, period});
        if (!fCalibrated) {
            fCalibrated = true;
            // fMutex is held here, so the list cannot change under the loop, and Notify must not
            // call back into this calibrator's locking methods on this thread.
            for (MIDIDriverDevice* device : fDevices)
                device->Notify(RunLoopMessageClient::kBusCalibrated);
        }
        // Grows by half each time, 1000 to 1500 to 2250, up to the limit. Over a longer span, the
        // uncertainty of the two edges is shared by more frames and the period gets more exact.
        fIntervalNs = std::min(fIntervalNs + fIntervalNs / 2, kLongestIntervalNs);
    } else {
        // One edge gives no period yet: it is only kept as the start of the first measurement, and
        // the mapping stays as it was.
        fEdgeSeen = true;
    }
    fPreviousFrame = frame;
    fPreviousBefore = before;
    fPreviousAfter = after;
    // Adds up to a third at random: an interval of 900 waits from 900 to 1199.
    return fIntervalNs + RandValue(fIntervalNs / 3);
}

void BusFrameCalibrator::Run()
{
    try {
        // Held through each pass and let go only in the wait below. Adding or removing a device
        // may therefore wait for a pass, while conversions, which use ReadMapping, do not.
        std::unique_lock<std::mutex> lock(fMutex);
        while (!fExit) {
            if (fDevices.empty() && fEmpty &&
                static_cast<int64_t>(MIDIGetCurrentHostTime() - fEmptyTime) > 0) {
                fReadyToDelete = true;
                // Cleared so that the manager is signalled once for each time the list runs empty.
                // The thread goes on measuring until DeleteNow ends it.
                fEmpty = false;
                fManager->Signal();
            }
            const UInt64 waitNs = DoCalibrate();
            // The predicate lets DeleteNow cut the wait short and sends a spurious wakeup back to
            // sleep.
            fCondition.wait_for(lock, Nanos(waitNs), [this] { return fExit; });
        }
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}

// --- BusFrameCalibratorMgr ----------------------------------------------------------

BusFrameCalibratorMgr::BusFrameCalibratorMgr(CFRunLoopRef runLoop)
    : fRunLoop(static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(runLoop))))
{
    CFRunLoopSourceContext context{};
    // The source keeps this pointer without a reference, so the destructor has to remove the
    // source before the manager is gone.
    context.info = this;
    context.perform = Perform;
    fSource = CFHolder<CFRunLoopSourceRef>(CFRunLoopSourceCreate(nullptr, 0, &context));
    if (!fSource)
        throw ThrownError(kMemFullErr, __FILE__, __LINE__, false);
    // A source fires only in the modes it was added to; with both, calibrators can also be deleted
    // while the loop runs in the startup mode.
    CFRunLoopAddSource(runLoop, fSource.get(), kCFRunLoopDefaultMode);
    CFRunLoopAddSource(runLoop, fSource.get(), kStartupBlockingCFRunLoopMode);
}

BusFrameCalibratorMgr::~BusFrameCalibratorMgr()
{
    // The calibrators' threads end first: none signals a source on its way out.
    for (auto& [calibrator, hub] : fCalibrators) {
        // Caught for each calibrator, so one failure neither keeps the others' threads running nor
        // leaves the destructor, which would end the process.
        try {
            calibrator->DeleteNow();
        } catch (const ThrownError& error) {
            error.Assert();
        } catch (...) {
        }
        DebugAssertKernSuccess(IOObjectRelease(hub), "IOObjectRelease (it->second) == KERN_SUCCESS");
    }
    fCalibrators.clear();
    CFRunLoopRemoveSource(fRunLoop.get(), fSource.get(), kCFRunLoopDefaultMode);
    CFRunLoopRemoveSource(fRunLoop.get(), fSource.get(), kStartupBlockingCFRunLoopMode);
}

void BusFrameCalibratorMgr::Signal()
{
    // Called from a calibrator's thread. Signalling only marks the source, and the wake-up makes a
    // sleeping loop notice it. The deletion is left to the run loop because it joins the very
    // thread that calls this.
    CFRunLoopSourceSignal(fSource.get());
    CFRunLoopWakeUp(fRunLoop.get());
}

void BusFrameCalibratorMgr::Perform(void* info)
{
    try {
        static_cast<BusFrameCalibratorMgr*>(info)->CheckForCalibratorsToDelete();
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}

void BusFrameCalibratorMgr::CheckForCalibratorsToDelete()
{
    for (auto it = fCalibrators.begin(); it != fCalibrators.end();) {
        if (!it->first->ReadyToDelete()) {
            ++it;
            continue;
        }
        // The thread ends before the list's reference goes. Pipes may still hold the calibrator
        // after the erase, and conversions then go on with the last mapping.
        it->first->DeleteNow();
        DebugAssertKernSuccess(IOObjectRelease(it->second), "IOObjectRelease (it->second) == KERN_SUCCESS");
        it = fCalibrators.erase(it);
    }
}

// Climbs the registry in two stages: through the service plane to the USB device the service
// belongs to, then through the USB plane to its root hub. Returns 0 if either is not found;
// otherwise the caller owns a reference and must release it.
io_service_t BusFrameCalibratorMgr::FindRootHubService(io_service_t service)
{
    const auto nearest = [](io_service_t from, const char* plane, const char* className) -> io_service_t {
        io_service_t entry = from;
        // With a reference on the starting entry too, each step can release the entry it leaves,
        // and the result carries exactly one.
        IOObjectRetain(entry);
        while (entry != 0 && !IOObjectConformsTo(entry, className)) {
            io_iterator_t parents = 0;
            io_service_t parent = 0;
            if (DebugAssertKernSuccess(IORegistryEntryGetParentIterator(entry, plane, &parents),
                                       "IORegistryEntryGetParentIterator (entry, plane, &parents) == KERN_SUCCESS")) {
                // Follows the first parent only. At the top, or when the iterator fails, parent is
                // 0 and the walk ends with nothing found.
                parent = IOIteratorNext(parents);
                IOObjectRelease(parents);
            }
            IOObjectRelease(entry);
            entry = parent;
        }
        return entry;
    };
    const io_service_t device = nearest(service, kIOServicePlane, "IOUSBDevice");
    if (device == 0)
        return 0;
    const io_service_t hub = nearest(device, kIOUSBPlane, "IOUSBRootHubDevice");
    IOObjectRelease(device);
    return hub;
}

// Makes a new calibrator on each call, without searching the list for the same hub. The list has
// no lock, so this must run on the thread whose run loop calls Perform. The pointer returned
// carries no reference of its own.
BusFrameCalibrator* BusFrameCalibratorMgr::GetCalibrator(MIDIDriverDevice* device)
{
    CheckForCalibratorsToDelete();
    const io_service_t hub = FindRootHubService(device->GetIOService());
    if (hub == 0)
        return nullptr;
    RCPtr<BusFrameCalibrator> calibrator(new BusFrameCalibrator(this, hub));
    // Without the hub's interface it would never calibrate, and its device would wait
    // for that for ever: the device is refused now instead.
    if (!calibrator->HasInterface()) {
        ReportFailedCheck("fUSBDevIntf");
        // Also right without a thread: DeleteNow joins only one that was started.
        calibrator->DeleteNow();
        IOObjectRelease(hub);
        return nullptr;
    }
    try {
        calibrator->AddMIDIDevice(device);
    } catch (...) {
        // The thread is already running here, so it must be ended before the local reference goes
        // and destroys the calibrator.
        calibrator->DeleteNow();
        IOObjectRelease(hub);
        return nullptr;
    }
    // The hub reference passes to the list and is released when the entry is removed or the
    // manager is destroyed.
    fCalibrators.emplace_back(calibrator, hub);
    return calibrator.get();
}
