#pragma once

// MIDI time code made from the FireWire engine's time-code clock. The engine shares a
// record (ZervOrbaMidiInterface.h): at a host time, a sample position of the audio
// clock, with its rate and frame format. While the time code runs the generator sends
// quarter frames, each stamped with the host time of its quarter frame, in sequences
// of eight that begin on even frames; while it stands it sends one full frame a
// second; while there is no time code it sends nothing.
//
// The generator runs on a thread of its own (time-constraint policy where allowed)
// that sleeps between messages, at least kMinimumSleepNs a pass and never longer
// than a second. A clock whose record has had no new data for kStaleRecordNs counts
// as stopped, and so does one without a frame rate (format 4): a clock that no longer
// updates, or cannot be counted in frames, never makes the thread spin or flood.
//
// Thread: Start, Stop and the destructor on one thread (the driver's); everything else
// on the generator's own.

#include "CoreMIDI.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mtc {

// The real frame rates (frames in 1001 s) and the counting rates (frames in 100 s) by
// format; 0 for none.
inline constexpr UInt32 kActualFramesPer1001Secs[6] = {24024, 25025, 30000, 30030, 0, 24000};
inline constexpr UInt32 kCountingFramesPer100Secs[6] = {2400, 2500, 2997, 3000, 0, 0};
inline constexpr Byte kMasks[8] = {0x0F, 0x10, 0x0F, 0x30, 0x0F, 0x30, 0x0F, 0x10};
inline constexpr UInt32 kDefaultSampleRate = 48000;

// One slot of the record, as copied.
struct TimeInfo {
    UInt64 hostTime = 0;
    UInt64 samplePosition = 0;
    UInt32 sampleRate = kDefaultSampleRate;
    Byte frameFormat = 0;
    Byte countFormat = 0;
    Byte running = 0;
    Byte enabled = 0;
};

// Hours, minutes, seconds, frames.
struct TimeCode {
    Byte hours = 0;
    Byte minutes = 0;
    Byte seconds = 0;
    Byte frames = 0;
};

// The first frame that starts at or after sample s, and the samples to it.
UInt32 ConvertSampleToNextFrame(UInt64 sample, UInt32 rate, Byte frameFormat, UInt32& samplesToFrame);
UInt32 ConvertFrameToSample(UInt64 frame, UInt32 rate, Byte frameFormat);
UInt32 ConvertQtrFrameToSample(UInt64 quarterFrame, UInt32 rate, Byte frameFormat);
// Drop frame at the 29.97 formats with counting format 2; a day wraps.
TimeCode ConvertFrameToTime(UInt64 frame, Byte frameFormat, Byte countFormat);
// The MIDI time code rate code: 0 24 fps, 1 25 fps, 2 drop frame, 3 30 fps.
Byte TimeCodeType(Byte frameFormat, Byte countFormat);
UInt64 UptimeAtFrame(UInt64 frame, const TimeInfo& info);
UInt64 UptimeAtQtrFrame(UInt64 quarterFrame, const TimeInfo& info);
void SendQtrFrameMsg(MIDIEndpointRef source, UInt64 hostTime, Byte piece, Byte timeCodeByte, Byte rateCode);
void SendFullFrameMsg(MIDIEndpointRef source, UInt64 hostTime, const TimeCode& timeCode, Byte rateCode);

} // namespace mtc

class MTCGenerator {
public:
    static constexpr UInt64 kLeadNs = 500;
    static constexpr UInt64 kLongestSleepNs = 1'000'000'000;
    static constexpr UInt64 kMinimumSleepNs = 1'000'000;
    static constexpr UInt64 kStaleRecordNs = 100'000'000;
    static constexpr UInt64 kFullFrameIntervalNs = 1'000'000'000;

    enum State { kNew = 0, kStarted = 1, kRunning = 2, kFinishing = 4, kIdle = 5 };

    // `record`: the mapped record (56 bytes, version 3), which outlives the generator.
    MTCGenerator(Byte* record, MIDIEndpointRef source);
    virtual ~MTCGenerator();
    MTCGenerator(const MTCGenerator&) = delete;
    MTCGenerator& operator=(const MTCGenerator&) = delete;

    void Start();
    // Ends the thread and waits for it.
    void Stop();

    // One pass: reads the record, sends what is due, answers when to wake.
    UInt64 Wakeup();

private:
    enum ThreadState { kNoThread = 0, kThreadRunning = 1, kThreadStopping = 2 };

    void ThreadMemberFunction();
    void ScheduleWakeup(UInt64 time);
    void CopySMPTETimeInfo();
    void Update();
    void StartUp();
    UInt64 DoQuarterFrame();
    UInt64 DoFullFrame();
    UInt64 UptimeAtNextFrame() const;
    UInt64 UptimeAtNextEvenFrame() const;
    UInt64 UptimeAtNextQtrFrame() const;
    bool Running() const;

    std::thread fThread;
    std::atomic<int> fThreadState{kNoThread};
    // The sleep between passes, which Stop cuts short.
    std::mutex fSleepMutex;
    std::condition_variable fSleep;
    Byte* const fRecord;
    mtc::TimeInfo fInfo;
    const MIDIEndpointRef fSource;
    const UInt64 fLead;
    int fState = kNew;
    UInt64 fCurrentFrame = 0;
    UInt64 fLastFullFrameTime;
    UInt64 fNextQtrFrameTime;
    UInt64 fNextFrame = 0;
    // When the record last had new data.
    UInt64 fLastNewDataTime;
    mtc::TimeCode fTimeCode;
    Byte fQtrFramePosition = 0;
};
