/*
 * Exercises a thread that receives Mach messages for one handler, and a timer handler driven the
 * same way. Most tests build a handler around a Record, note its port, hand the handler to a new
 * thread and from then on reach it only by sending to that port. The handler writes what it saw
 * into the Record under the mutex and signals the condition the test waits on. Die is the last
 * call on a thread, and the handler's destructor then marks the Record released, so a Record has
 * to outlive its handler. Tests that count system log lines clear the log first.
 */
#include "RunLoopThread.h"
#include "ScheduledTimer.h"

#include "DriverHostTime.h"
#include "MachTesting.h"

#include "SystemLogFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a handler saw, shared with the test after the handler is gone.
struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<UInt32> values;
    std::vector<std::thread::id> threads;
    bool released = false;

    // Waits at most five seconds. The predicate runs with the mutex held, so it may read the
    // fields but must not lock the mutex itself; a false result means the time ran out.
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), done);
    }
};

// Serves a port of its own: each message's first body word is recorded.
class PortHandler : public MachMessageHandler {
public:
    explicit PortHandler(Record& record) : fRecord(record)
    {
        mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &fPort);
        // A receive right alone does not let the task send to the port; the send right added under
        // the same name does.
        mach_port_insert_right(mach_task_self(), fPort, fPort, MACH_MSG_TYPE_MAKE_SEND);
    }
    ~PortHandler() override
    {
        mach_port_destroy(mach_task_self(), fPort);
        std::lock_guard<std::mutex> lock(fRecord.mutex);
        fRecord.released = true;
        // Notified with the mutex still held: a waiting test cannot return and destroy the Record,
        // condition variable included, before this call is over.
        fRecord.changed.notify_all();
    }
    mach_port_t GetPort() const override { return fPort; }
    void HandleMachMessage(mach_msg_header_t* message) override
    {
        UInt32 value = 0;
        std::memcpy(&value, reinterpret_cast<uint8_t*>(message) + sizeof(mach_msg_header_t), sizeof value);
        std::lock_guard<std::mutex> lock(fRecord.mutex);
        fRecord.values.push_back(value);
        fRecord.threads.push_back(std::this_thread::get_id());
        fRecord.changed.notify_all();
    }

private:
    Record& fRecord;
    mach_port_t fPort = MACH_PORT_NULL;
};

// The body must have room for the four bytes of value, which are copied in whatever bodyBytes
// says; the rest stays zero. A full queue makes the send give up after 1000 ms instead of blocking
// the test.
mach_msg_return_t Send(mach_port_t port, UInt32 value, size_t bodyBytes = 8)
{
    std::vector<uint8_t> message(sizeof(mach_msg_header_t) + bodyBytes, 0);
    mach_msg_header_t header{};
    header.msgh_size = static_cast<mach_msg_size_t>(message.size());
    header.msgh_remote_port = port;
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, &value, sizeof value);
    return mach_msg(reinterpret_cast<mach_msg_header_t*>(message.data()), MACH_SEND_MSG | MACH_SEND_TIMEOUT,
                    header.msgh_size, 0, MACH_PORT_NULL, 1000, MACH_PORT_NULL);
}

TEST(RunLoopThread, ItServesItsHandlerOnItsOwnThreadUntilDie)
{
    Record record;
    auto* handler = new PortHandler(record);
    // Taken before the handler is handed over, since from then on the handler's life is tied to
    // the thread.
    const mach_port_t port = handler->GetPort();
    auto* thread = new RunLoopThread(RunLoopThread::kRealTimePriority, RCPtr<MachMessageHandler>(handler));
    for (UInt32 value = 1; value <= 3; ++value)
        ASSERT_EQ(Send(port, value), MACH_MSG_SUCCESS);
    // Too big for the thread's buffer: dropped, and serving goes on.
    ASSERT_EQ(Send(port, 99, RunLoopThread::kReceiveBufferBytes), MACH_MSG_SUCCESS);
    // Messages on one port are received in the order sent, so once 4 has arrived the oversized 99
    // has already been dealt with, and its absence is no matter of timing.
    ASSERT_EQ(Send(port, 4), MACH_MSG_SUCCESS);
    ASSERT_TRUE(record.waitFor([&] { return record.values.size() == 4; }));
    EXPECT_EQ(record.values, (std::vector<UInt32>{1, 2, 3, 4}));
    for (std::thread::id id : record.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, record.threads.front());
    }
    EXPECT_FALSE(record.released) << "the thread holds its handler";
    thread->Die();
    EXPECT_TRUE(record.waitFor([&] { return record.released; })) << "the handler goes with the thread";
}

TEST(RunLoopThread, DieRightAfterStartEndsEveryThread)
{
    // The stop message may be queued before the thread has put its stop port into its
    // set; it is received all the same.
    constexpr int kThreads = 50;
    // Held by pointer so that each Record keeps its address while the vector grows; the handlers
    // keep references to them.
    std::vector<std::unique_ptr<Record>> records;
    for (int i = 0; i < kThreads; ++i) {
        records.push_back(std::make_unique<Record>());
        auto* thread = new RunLoopThread(RunLoopThread::kNormalPriority,
                                         RCPtr<MachMessageHandler>(new PortHandler(*records.back())));
        thread->Die();
    }
    for (auto& record : records)
        EXPECT_TRUE(record->waitFor([&] { return record->released; }));
}

TEST(RunLoopThread, ReceivesThatKeepFailingStopTheServingWithoutSpinning)
{
    testing_helpers::ClearSystemLog();
    Record record;
    auto* handler = new PortHandler(record);
    const mach_port_t port = handler->GetPort();
    constexpr int kFailures = 1000000;
    // Armed before the thread exists, so that its first receive already fails. The count is far
    // more than one failure needs: a loop that kept retrying would eat into it visibly, while a
    // single failure leaves 999999.
    MachTestFailReceives(MACH_RCV_PORT_DIED, kFailures);
    auto* thread = new RunLoopThread(RunLoopThread::kNormalPriority, RCPtr<MachMessageHandler>(handler));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (MachTestReceiveFailuresLeft() == kFailures && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The first failure has been seen by now; this pause gives a retrying loop time to use up more
    // of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(MachTestReceiveFailuresLeft(), kFailures - 1) << "one failed receive, not a spinning loop";
    // With the forced failures off, a message that is not served can only mean that the thread has
    // stopped receiving.
    MachTestFailReceives(MACH_MSG_SUCCESS, 0);
    EXPECT_EQ(testing_helpers::CountInSystemLog("mach_msg (message, MACH_RCV_MSG, ...) == MACH_MSG_SUCCESS"), 1);
    // Sending still works because the handler, and with it the port's receive right, is still
    // alive; the message just stays queued.
    ASSERT_EQ(Send(port, 1), MACH_MSG_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(record.values.empty()) << "no longer served";
    EXPECT_FALSE(record.released) << "the object waits for Die";
    thread->Die();
    EXPECT_TRUE(record.waitFor([&] { return record.released; }));
}

TEST(RunLoopThread, RefusedRealTimeIsReportedOncePerProcess)
{
    testing_helpers::ClearSystemLog();
    std::vector<std::unique_ptr<Record>> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back(std::make_unique<Record>());
        auto* handler = new PortHandler(*records.back());
        const mach_port_t port = handler->GetPort();
        auto* thread = new RunLoopThread(RunLoopThread::kRealTimePriority, RCPtr<MachMessageHandler>(handler));
        ASSERT_EQ(Send(port, 7), MACH_MSG_SUCCESS);
        ASSERT_TRUE(records.back()->waitFor([&] { return !records.back()->values.empty(); }))
            << "a refused policy still serves, at normal priority";
        thread->Die();
        ASSERT_TRUE(records.back()->waitFor([&] { return records.back()->released; }));
    }
    // Zero passes as well, for a system that grants the policy has nothing to report.
    EXPECT_LE(testing_helpers::CountInSystemLog("THREAD_TIME_CONSTRAINT_POLICY"), 1);
}

class CountingTimer : public ScheduledTimer {
public:
    // The counter is atomic because the handler raises it on the thread while the test polls it
    // without a lock.
    explicit CountingTimer(std::atomic<int>& fired) : fFired(fired) {}
    void HandleMachMessage(mach_msg_header_t*) override { ++fFired; }

private:
    std::atomic<int>& fFired;
};

TEST(ScheduledTimer, EachArmingThatExpiresRunsTheHandlerOnce)
{
    std::atomic<int> fired{0};
    // The test keeps a reference of its own, as it goes on setting wake times after the thread has
    // been given the timer.
    RCPtr<CountingTimer> timer(new CountingTimer(fired));
    auto* thread = new RunLoopThread(RunLoopThread::kNormalPriority, timer);
    // In nanoseconds this is a minute ahead, and the next call a millisecond. If the second did
    // not replace the first, the five-second poll would end with fired still 0.
    timer->SetNextWakeTime(MIDIGetCurrentHostTime() + 60'000'000'000);
    timer->SetNextWakeTime(MIDIGetCurrentHostTime() + 1'000'000); // replaces the minute
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fired == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, 1);
    timer->SetNextWakeTime(0);
    while (fired == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, 2) << "a time long past fires at once";
    thread->Die();
}

} // namespace
