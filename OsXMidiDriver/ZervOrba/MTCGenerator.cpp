/*
 * Turns a clock record in memory into MIDI Time Code on one source: quarter-frame messages while
 * the clock runs, full-frame messages while it stands. A thread of its own alternates between
 * Wakeup, which copies the newest record, steps a state machine, sends at most one message and
 * returns the host time of the next step, and ScheduleWakeup, which sleeps until about then or
 * until Stop. The functions in mtc map samples to frames, frames to time codes and frames to host
 * times, counting from the record's pair of sample position and host time.
 */
#include "MTCGenerator.h"

#include "Assertions.h"
#include "DriverHostTime.h"
#include "ThrownError.h"
#include "ZervOrbaMidiInterface.h"

#include "MIDIDriver.h"
#include "ThreadPolicy.h"

#include <pthread.h>

#include <chrono>
#include <iterator>
#include <cstring>

namespace mtc {

namespace {

constexpr size_t kFormats = 6;

UInt32 Actual(Byte frameFormat)
{
    return frameFormat < kFormats ? kActualFramesPer1001Secs[frameFormat] : 0;
}

UInt32 Counting(Byte countFormat)
{
    return countFormat < kFormats ? kCountingFramesPer100Secs[countFormat] : 0;
}

UInt64 Divide(UInt64 value, UInt64 divisor)
{
    return divisor != 0 ? value / divisor : 0;
}

UInt64 Remainder(UInt64 value, UInt64 divisor)
{
    return divisor != 0 ? value % divisor : value;
}

UInt64 NanosToHost(UInt32 nanos)
{
    return MIDIConvertNanosToHostTime(nanos);
}

} // namespace

UInt32 ConvertSampleToNextFrame(UInt64 sample, UInt32 rate, Byte frameFormat, UInt32& samplesToFrame)
{
    const UInt64 actual = Actual(frameFormat);
    const auto perFrame1001 = static_cast<UInt32>(UInt64{rate} * 1001);
    if (perFrame1001 == 0) {
        samplesToFrame = static_cast<UInt32>(0 - sample);
        return 0;
    }
    // Rounds up to the first frame at or after the sample. At 48000 Hz and 30000 frames per 1001
    // s, sample 1000 gives (30000000 + 48047999) / 48048000 = frame 1, which starts at sample
    // 1601, 601 samples on.
    const auto frame = static_cast<UInt32>((actual * sample + perFrame1001 - 1) / perFrame1001);
    samplesToFrame = actual != 0 ? static_cast<UInt32>(UInt64{frame} * perFrame1001 / actual - sample)
                                 : static_cast<UInt32>(0 - sample);
    return frame;
}

UInt32 ConvertFrameToSample(UInt64 frame, UInt32 rate, Byte frameFormat)
{
    // In 64 bits: frame x 1001 x rate passes 2^32 within seconds.
    return static_cast<UInt32>(Divide(frame * 1001 * rate, Actual(frameFormat)));
}

UInt32 ConvertQtrFrameToSample(UInt64 quarterFrame, UInt32 rate, Byte frameFormat)
{
    // One division by four times the rate, rather than a quarter of a rounded frame, so quarter
    // frame 4n lands on the same sample as frame n.
    return static_cast<UInt32>(Divide(quarterFrame * 1001 * rate, UInt64{4} * Actual(frameFormat)));
}

TimeCode ConvertFrameToTime(UInt64 frame, Byte frameFormat, Byte countFormat)
{
    const UInt64 counting = Counting(countFormat);
    const UInt64 fps = (counting + 50) / 100;
    const UInt64 perTenMinutes = 6 * counting;
    const UInt64 perMinute = 6 * counting / 10;
    const UInt64 perHour = 36 * counting;
    const UInt64 perDay = 864 * counting;
    if (perDay != 0)
        frame %= perDay;
    const UInt64 hours = Divide(frame, perHour);
    UInt64 rest = Remainder(frame, perHour);
    const UInt64 tens = Divide(rest, perTenMinutes);
    rest = Remainder(rest, perTenMinutes);
    // Drop frame: every minute but the first of ten skips frame numbers 0 and 1.
    const UInt64 dropped = (frameFormat == 2 || frameFormat == 3) && countFormat == 2 && rest > 1 ? 2 : 0;
    // With 2997 counted frames per 100 s, perMinute is 1798 and perTenMinutes 17982. Drop-frame
    // number 1800 gives minute (1800 - 2) / 1798 = 1 and a rest of 2, so the code reads
    // 00:01:00:02; number 1799 stays in minute 0, at second 59, frame 29.
    const UInt64 minutes = Divide(rest - dropped, perMinute);
    rest -= minutes * perMinute;
    TimeCode code;
    code.hours = static_cast<Byte>(hours);
    code.minutes = static_cast<Byte>(tens * 10 + minutes);
    code.seconds = static_cast<Byte>(Divide(rest, fps));
    code.frames = static_cast<Byte>(Remainder(rest, fps));
    return code;
}

// The rate codes of MIDI Time Code: 0 for 24 frames per second, 1 for 25, 2 for 30 drop frame, 3
// for 30 without drop.
Byte TimeCodeType(Byte frameFormat, Byte countFormat)
{
    if (frameFormat == 1)
        return 1;
    if (frameFormat == 0 || frameFormat == 5)
        return 0;
    return countFormat == 2 ? 2 : 3;
}

UInt64 UptimeAtFrame(UInt64 frame, const TimeInfo& info)
{
    if (info.sampleRate == 0)
        return info.hostTime;
    // Both positions are cut to 32 bits and subtracted there, so the signed difference stays right
    // when the sample count passes 2^32, as long as the two lie within 2^31 samples. A difference
    // of 601 at 48000 Hz is 12520833 ns.
    const auto difference = static_cast<int32_t>(ConvertFrameToSample(frame, info.sampleRate, info.frameFormat) -
                                                 static_cast<UInt32>(info.samplePosition));
    // A frame behind the position wraps to a time up to 4.29 s ahead.
    const auto nanos = static_cast<UInt32>(int64_t{difference} * 1'000'000'000 / info.sampleRate);
    return info.hostTime + NanosToHost(nanos);
}

UInt64 UptimeAtQtrFrame(UInt64 quarterFrame, const TimeInfo& info)
{
    const UInt32 sample = ConvertQtrFrameToSample(quarterFrame, info.sampleRate, info.frameFormat);
    const auto difference = static_cast<int32_t>(sample - static_cast<UInt32>(info.samplePosition));
    // Unlike UptimeAtFrame, a quarter frame already past gets the record's host time and does not
    // wrap.
    if (difference < 0 || info.sampleRate == 0)
        return info.hostTime;
    const auto nanos = static_cast<UInt32>(UInt64(static_cast<UInt32>(difference)) * 1'000'000'000 / info.sampleRate);
    return info.hostTime + NanosToHost(nanos);
}

namespace {

void Send(MIDIEndpointRef source, UInt64 hostTime, const Byte* bytes, size_t length)
{
    alignas(8) Byte storage[64];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacketListAdd(list, sizeof storage, MIDIPacketListInit(list), hostTime, length, bytes);
    MIDIReceived(source, list);
}

} // namespace

void SendQtrFrameMsg(MIDIEndpointRef source, UInt64 hostTime, Byte piece, Byte timeCodeByte, Byte rateCode)
{
    Byte value = timeCodeByte & kMasks[piece & 7];
    if ((piece & 1) != 0)
        value = static_cast<Byte>(value >> 4);
    // The last piece carries the rate code above the top hour bit: a value of 1 and rate code 3
    // give 1 | 6 = 7, so the data byte is 0x77.
    if (piece == 7)
        value = static_cast<Byte>(value | (rateCode << 1));
    const Byte message[2] = {0xF1, static_cast<Byte>((piece << 4) | value)};
    Send(source, hostTime, message, sizeof message);
}

void SendFullFrameMsg(MIDIEndpointRef source, UInt64 hostTime, const TimeCode& code, Byte rateCode)
{
    const Byte message[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, static_cast<Byte>((rateCode << 5) | (code.hours & 0x1F)),
                              code.minutes, code.seconds, code.frames, 0xF7};
    Send(source, hostTime, message, sizeof message);
}

} // namespace mtc

namespace {

// The time-constraint values of the generator's thread.
constexpr UInt64 kComputationNs = 100'000;
constexpr UInt64 kConstraintNs = 4'170'000;

// Eight quarter frames span two frames, so sequences begin on even frames: 5 becomes 6, 6 stays.
UInt64 RoundUpToEven(UInt64 frame)
{
    return (frame + 1) & ~UInt64{1};
}

} // namespace

// The record is used in place, so it must outlive the thread. Starting the times at now holds the
// first full frame back by one interval.
MTCGenerator::MTCGenerator(Byte* record, MIDIEndpointRef source)
    : fRecord(record), fSource(source), fLead(MIDIConvertNanosToHostTime(kLeadNs)),
      fLastFullFrameTime(MIDIGetCurrentHostTime()), fNextQtrFrameTime(fLastFullFrameTime),
      fLastNewDataTime(fLastFullFrameTime)
{
}

MTCGenerator::~MTCGenerator()
{
    Stop();
}

void MTCGenerator::Start()
{
    if (fThreadState.load() != kNoThread)
        return;
    fThreadState.store(kThreadRunning);
    fThread = std::thread(&MTCGenerator::ThreadMemberFunction, this);
}

void MTCGenerator::Stop()
{
    if (fThreadState.load() != kThreadRunning)
        return;
    {
        // Under the mutex the store cannot fall between the sleeper's test and its wait, where the
        // notification would be lost and the join would last a whole sleep.
        std::lock_guard<std::mutex> lock(fSleepMutex);
        fThreadState.store(kThreadStopping);
    }
    fSleep.notify_all();
    fThread.join();
    fThreadState.store(kNoThread);
}

void MTCGenerator::ThreadMemberFunction()
{
    // Named for whoever looks at the process's threads (the benchmark measures its CPU).
    pthread_setname_np(pthread_self(), "ZervMTC");
    // An exception leaving a std::thread function would end the process. After one is caught the
    // state stays kThreadRunning, so Stop still joins the thread.
    try {
        thread_time_constraint_policy_data_t policy{};
        policy.period = 0;
        policy.computation = static_cast<uint32_t>(MIDIConvertNanosToHostTime(kComputationNs));
        policy.constraint = static_cast<uint32_t>(MIDIConvertNanosToHostTime(kConstraintNs));
        policy.preemptible = 1;
        // Where real time is refused the generator runs at normal priority; its time
        // stamps stay exact.
        thread_policy_set(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY, reinterpret_cast<thread_policy_t>(&policy),
                          THREAD_TIME_CONSTRAINT_POLICY_COUNT);
        while (fThreadState.load() != kThreadStopping)
            ScheduleWakeup(Wakeup());
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}

void MTCGenerator::ScheduleWakeup(UInt64 time)
{
    const UInt64 now = MIDIGetCurrentHostTime();
    UInt64 nanos = kMinimumSleepNs;
    // The signed difference tells past from future. A past time sleeps the minimum; a far one is
    // capped, so the thread wakes early and reads the record again.
    if (static_cast<int64_t>(time - now) > 0)
        nanos = std::min<UInt64>(MIDIConvertHostTimeToNanos(time - now), kLongestSleepNs);
    std::unique_lock<std::mutex> lock(fSleepMutex);
    fSleep.wait_for(lock, std::chrono::nanoseconds(nanos), [&] { return fThreadState.load() == kThreadStopping; });
}

void MTCGenerator::CopySMPTETimeInfo()
{
    namespace smpte = ZervOrbaMidi::smpte;
    std::atomic_ref<UInt32> flags(*reinterpret_cast<UInt32*>(fRecord + smpte::kFlagsOffset));
    UInt32 old = flags.load(std::memory_order_acquire);
    if ((old & smpte::kNewDataFlag) == 0)
        return;
    fLastNewDataTime = MIDIGetCurrentHostTime();
    // Both slots may wait (the thread slept): the second is the newer.
    for (int slots = 0; slots < 2 && (old & smpte::kNewDataFlag) != 0; ++slots) {
        // The read-slot bit picks the slot. Its fields are copied before the exchange below moves
        // the reader off it.
        const Byte* slot = fRecord + smpte::kSlotOffset[old & smpte::kReadSlotFlag];
        std::memcpy(&fInfo.hostTime, slot + smpte::kHostTime, sizeof fInfo.hostTime);
        std::memcpy(&fInfo.samplePosition, slot + smpte::kSamplePosition, sizeof fInfo.samplePosition);
        std::memcpy(&fInfo.sampleRate, slot + smpte::kSampleRate, sizeof fInfo.sampleRate);
        if (fInfo.sampleRate == 0)
            fInfo.sampleRate = mtc::kDefaultSampleRate;
        fInfo.frameFormat = slot[smpte::kFrameFormat];
        fInfo.countFormat = slot[smpte::kCountFormat];
        fInfo.running = slot[smpte::kRunning];
        fInfo.enabled = slot[smpte::kEnabled];
        UInt32 next = 0;
        // Flips the read slot and turns the more-data flag into new-data in one exchange. A failed
        // exchange reloads old, so a flag set meanwhile is not lost. With both flags set, next
        // names the other slot with new data, and the outer loop copies once more.
        do {
            next = ((old & smpte::kReadSlotFlag) ^ smpte::kReadSlotFlag) |
                   ((old & smpte::kMoreDataFlag) != 0 ? smpte::kNewDataFlag : 0);
        } while (!flags.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_acquire));
        old = next;
    }
    Update();
}

void MTCGenerator::Update()
{
    UInt32 samplesToFrame = 0;
    fCurrentFrame = mtc::ConvertSampleToNextFrame(fInfo.samplePosition, fInfo.sampleRate, fInfo.frameFormat,
                                                  samplesToFrame);
    // The frame found is the next one, but an idle clock shows the one it stands in: a position
    // 601 samples short of frame 1 gives frame 0.
    if (fState == kIdle && samplesToFrame != 0 && fCurrentFrame != 0)
        --fCurrentFrame;
}

bool MTCGenerator::Running() const
{
    // A clock whose engine stopped updating its record no longer says where it is, and
    // one without a frame rate has no frames to count: both stand.
    static const UInt64 sStale = MIDIConvertNanosToHostTime(kStaleRecordNs);
    if (fInfo.running == 0 || fInfo.frameFormat >= std::size(mtc::kActualFramesPer1001Secs) ||
        mtc::kActualFramesPer1001Secs[fInfo.frameFormat] == 0)
        return false;
    return static_cast<int64_t>(MIDIGetCurrentHostTime() - fLastNewDataTime) <= static_cast<int64_t>(sStale);
}

UInt64 MTCGenerator::UptimeAtNextFrame() const
{
    return mtc::UptimeAtFrame(fNextFrame, fInfo);
}

UInt64 MTCGenerator::UptimeAtNextEvenFrame() const
{
    return mtc::UptimeAtFrame(RoundUpToEven(fNextFrame), fInfo);
}

UInt64 MTCGenerator::UptimeAtNextQtrFrame() const
{
    return mtc::UptimeAtQtrFrame(fNextFrame * 4 + fQtrFramePosition, fInfo);
}

void MTCGenerator::StartUp()
{
    // Standing, the current frame is the one the position lies in; the first sequence
    // starts at a frame still to come, so its time lies ahead.
    UInt32 samplesToFrame = 0;
    const UInt64 coming =
        mtc::ConvertSampleToNextFrame(fInfo.samplePosition, fInfo.sampleRate, fInfo.frameFormat, samplesToFrame);
    fState = kStarted;
    fQtrFramePosition = 0;
    fNextFrame = RoundUpToEven(coming);
    fTimeCode = mtc::ConvertFrameToTime(fNextFrame, fInfo.frameFormat, fInfo.countFormat);
    fNextQtrFrameTime = UptimeAtNextQtrFrame();
}

UInt64 MTCGenerator::DoQuarterFrame()
{
    const Byte piece = fQtrFramePosition;
    // Two pieces per byte, low half first: pieces 0 and 1 carry the frames, 6 and 7 the hours.
    // fTimeCode stays fixed through the eight pieces, so they add up to one time.
    const Byte bytes[4] = {fTimeCode.frames, fTimeCode.seconds, fTimeCode.minutes, fTimeCode.hours};
    mtc::SendQtrFrameMsg(fSource, fNextQtrFrameTime, piece, bytes[piece / 2],
                         mtc::TimeCodeType(fInfo.frameFormat, fInfo.countFormat));
    fQtrFramePosition = static_cast<Byte>((piece + 1) % 8);
    if (fQtrFramePosition == 0) {
        fNextFrame += 2;
        // Resynchronises after a jump. With next frame 102, a clock at 111 is 9 off, so the next
        // sequence starts at 112; a difference of up to 2 frames is left alone.
        const auto behind = static_cast<int32_t>(static_cast<UInt32>(fCurrentFrame - fNextFrame));
        if (behind > 2 || behind < -2)
            fNextFrame = RoundUpToEven(fCurrentFrame);
        fTimeCode = mtc::ConvertFrameToTime(fNextFrame, fInfo.frameFormat, fInfo.countFormat);
    }
    fNextQtrFrameTime = UptimeAtNextQtrFrame();
    // Wakes fLead early so the message is handed over before its time stamp.
    return fNextQtrFrameTime - fLead;
}

UInt64 MTCGenerator::DoFullFrame()
{
    const UInt64 now = MIDIGetCurrentHostTime();
    static const UInt64 sInterval = MIDIConvertNanosToHostTime(kFullFrameIntervalNs - 1);
    if (static_cast<int64_t>(now - fLastFullFrameTime) > static_cast<int64_t>(sInterval)) {
        fLastFullFrameTime = now;
        fNextFrame = fCurrentFrame;
        fTimeCode = mtc::ConvertFrameToTime(fNextFrame, fInfo.frameFormat, fInfo.countFormat);
        mtc::SendFullFrameMsg(fSource, now, fTimeCode, mtc::TimeCodeType(fInfo.frameFormat, fInfo.countFormat));
    }
    return mtc::UptimeAtFrame(fNextFrame + 2, fInfo);
}

UInt64 MTCGenerator::Wakeup()
{
    CopySMPTETimeInfo();
    const UInt64 now = MIDIGetCurrentHostTime();
    // Tested after the copy, so being enabled again is noticed within about one longest sleep; the
    // state stays as it was.
    if (fInfo.enabled == 0)
        return now + MIDIConvertNanosToHostTime(kLongestSleepNs);
    switch (fState) {
    case kNew:
        if (!Running()) {
            fState = kIdle;
            fQtrFramePosition = 0;
            return DoFullFrame();
        }
        StartUp();
        fState = kRunning;
        return UptimeAtNextEvenFrame();
    case kStarted:
        fState = kRunning;
        return UptimeAtNextEvenFrame();
    case kRunning:
        if (Running())
            return DoQuarterFrame();
        // A receiver needs all eight pieces for a time, so a sequence cut by a stop is finished
        // first.
        if (fQtrFramePosition != 0) {
            fState = kFinishing;
            return DoQuarterFrame();
        }
        fState = kIdle;
        return UptimeAtNextFrame();
    case kFinishing:
        if (fQtrFramePosition != 0)
            return DoQuarterFrame();
        fState = kIdle;
        // Puts the first full frame one interval after the finished sequence, then falls through
        // so that a clock running again starts at once.
        fLastFullFrameTime = now;
        [[fallthrough]];
    case kIdle:
        if (Running()) {
            StartUp();
            fState = kRunning;
            return UptimeAtNextEvenFrame();
        }
        return DoFullFrame();
    default:
        return UptimeAtNextFrame();
    }
}
