#pragma once

// Pipes of a made-up family for the driver's tests: an input pipe whose hardware is a
// pair of counters, and an output pipe whose writer thread (a RunLoopThread serving
// the pipe's timer) moves every due byte onto a recorded "wire".

#include "MIDIPipe.h"
#include "RunLoopThread.h"

#include "DriverHostTime.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace driver_test {

class TestInputPipe : public MIDIInputPipe {
public:
    explicit TestInputPipe(int cables, std::atomic<int>* deletions = nullptr)
        : MIDIInputPipe(cables), fDeletions(deletions)
    {
    }
    ~TestInputPipe() override
    {
        if (fDeletions != nullptr)
            ++*fDeletions;
    }
    void Die() override { ++dies; }
    void DoRead() override
    {
        ++reads;
        if (!failReads)
            SetRunning(true);
    }
    void HandleMachMessage(mach_msg_header_t*) override {}
    void HandleRead(const Byte*, size_t, UInt64) override {}

    std::atomic<int> reads{0};
    std::atomic<int> stops{0};
    std::atomic<int> dies{0};
    bool failReads = false;

protected:
    void StopHook() override { ++stops; }

private:
    std::atomic<int>* fDeletions;
};

// One queue; a frame is every due byte, through running status. Counts how Send
// used it, and notes a time asked of it while empty.
class WireProcessor : public SingleQueueProcessor {
public:
    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 now, UInt64, UInt64) override
    {
        size_t count = 0;
        while (count < capacity && fQueue.TakeNextIfDue(now)) {
            Byte byte = 0;
            while (count < capacity && fQueue.NextByte(byte)) {
                if (fQueue.CheckForRunningStatus(byte, now))
                    buffer[count++] = byte;
            }
        }
        return count;
    }
    UInt64 NextPacketTime() const override
    {
        if (Empty())
            ++timesAskedWhileEmpty;
        return SingleQueueProcessor::NextPacketTime();
    }
    void PushPacket(const MIDIPacket& packet, Byte cable, UInt64 latency) override
    {
        trace += 'p';
        SingleQueueProcessor::PushPacket(packet, cable, latency);
    }

    // 'p' for each packet pushed, 'w' for each wake-time question.
    std::string trace;
    mutable int timesAskedWhileEmpty = 0;
};

class TestOutputPipe : public MIDIOutputPipe {
public:
    explicit TestOutputPipe(int cables, std::atomic<int>* deletions = nullptr)
        : MIDIOutputPipe(std::make_unique<WireProcessor>(), cables), fDeletions(deletions)
    {
        SetRunning(true);
    }
    ~TestOutputPipe() override
    {
        if (fDeletions != nullptr)
            ++*fDeletions;
    }
    void Start() override
    {
        MIDIOutputPipe::Start();
        fThread = new RunLoopThread(RunLoopThread::kRealTimePriority, fTimer);
    }
    void Die() override
    {
        if (fThread != nullptr)
            fThread->Die();
        fThread = nullptr;
        MIDIOutputPipe::Die();
    }

    // Thread: any. What the writer wrote, and when each write happened.
    std::vector<Byte> Wire()
    {
        std::lock_guard<std::mutex> lock(fWireMutex);
        return fWire;
    }
    std::vector<UInt64> WriteTimes()
    {
        std::lock_guard<std::mutex> lock(fWireMutex);
        return fWriteTimes;
    }
    // With the pipe's lock (Send's side holds it too).
    template <typename Use>
    void WithProcessor(Use use)
    {
        MutexLocker lock(fMutex);
        use(static_cast<WireProcessor&>(*fProcessor));
    }

protected:
    void DoWrite() override
    {
        if (!IsRunning())
            return;
        const UInt64 now = MIDIGetCurrentHostTime();
        Byte frame[256];
        const size_t count = fProcessor->PrepareOutput(frame, sizeof frame, now, 0, 0);
        {
            std::lock_guard<std::mutex> lock(fWireMutex);
            fWire.insert(fWire.end(), frame, frame + count);
            if (count != 0)
                fWriteTimes.push_back(now);
        }
        if (!fProcessor->Empty())
            MaybeSetWakeTime(GetNextWakeTime());
    }
    UInt64 GetNextWakeTime() override
    {
        static_cast<WireProcessor&>(*fProcessor).trace += 'w';
        return fProcessor->NextPacketTime();
    }

private:
    std::atomic<int>* fDeletions;
    RunLoopThread* fThread = nullptr;
    std::mutex fWireMutex;
    std::vector<Byte> fWire;
    std::vector<UInt64> fWriteTimes;
};

} // namespace driver_test
