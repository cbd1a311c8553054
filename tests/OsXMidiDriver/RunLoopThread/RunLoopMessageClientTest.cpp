/*
 * Exercises a client that takes messages from other threads and hands them to its own run loop,
 * together with a time-out that arrives as a message like the others. A recording subclass stores
 * every message as a row of type and four values, and can answer false to make the client delete
 * itself. The tests post first and then run the loop in short, bounded turns, so they control when
 * delivery happens and cannot hang on a message that never comes.
 */
#include "DriverConstants.h"
#include "RunLoopMessageClient.h"

#include "SystemLogFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Received = std::vector<std::vector<UInt32>>;

// Records each message; answers false for the type it is told to.
class RecordingClient : public RunLoopMessageClient {
public:
    // The client attaches to the run loop of the thread that constructs it, so it must be made on
    // the thread that will later run that loop. No test posts the default type 0xFFFF, so such a
    // client keeps answering true.
    RecordingClient(Received& received, UInt32 quitOnType = 0xFFFF, std::atomic<bool>* deleted = nullptr)
        : RunLoopMessageClient(CFRunLoopGetCurrent()), fReceived(received), fQuitOnType(quitOnType),
          fDeleted(deleted)
    {
    }
    // The flag lets a test learn of the deletion without touching the client, whose pointer is
    // dangling by then.
    ~RecordingClient() override
    {
        if (fDeleted != nullptr)
            *fDeleted = true;
    }
    using RunLoopMessageClient::ClearTimeout;
    using RunLoopMessageClient::SetTimeout;

protected:
    bool MessageReceived(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) override
    {
        // Recorded before the answer is given, so the message that ends the client is still in the
        // list. The list belongs to the test and outlives the client.
        fReceived.push_back({type, value1, value2, value3, value4});
        return type != fQuitOnType;
    }

private:
    Received& fReceived;
    const UInt32 fQuitOnType;
    std::atomic<bool>* fDeleted;
};

// Each case on a thread of its own, so each has a fresh run loop.
void OnOwnThread(const std::function<void()>& body)
{
    std::thread(body).join();
}

TEST(RunLoopMessageClient, MessagesPostedFromAnotherThreadArriveInOrderInOnePass)
{
    OnOwnThread([] {
        Received received;
        RecordingClient client(received);
        std::thread([&] {
            client.Notify(2, 1, 2, 3, 4);
            client.Notify(5, 9);
        }).join();
        // With true as the last argument the run returns after one handled source, so both
        // messages must come out of a single callout.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunHandledSource);
        EXPECT_EQ(received, (Received{{2, 1, 2, 3, 4}, {5, 9, 0, 0, 0}})) << "both in one pass";
        // The blocking start-up's mode delivers too.
        client.Notify(1);
        EXPECT_EQ(CFRunLoopRunInMode(kStartupBlockingCFRunLoopMode, 1.0, true), kCFRunLoopRunHandledSource);
        EXPECT_EQ(received.back(), (std::vector<UInt32>{1, 0, 0, 0, 0}));
    });
}

TEST(RunLoopMessageClient, MessagesFromManyThreadsKeepEachThreadsOrder)
{
    OnOwnThread([] {
        testing_helpers::ClearSystemLog();
        Received received;
        RecordingClient client(received);
        constexpr UInt32 kThreads = 4;
        constexpr UInt32 kEach = 200;
        // The loop below has to empty the queue while the threads are still posting; joining them
        // first would leave it undrained until all 800 messages had been posted.
        std::atomic<UInt32> postersLeft{kThreads};
        std::vector<std::thread> posters;
        for (UInt32 t = 0; t < kThreads; ++t) {
            posters.emplace_back([&client, &postersLeft, t] {
                for (UInt32 n = 0; n < kEach; ++n)
                    client.Notify(2, t, n);
                --postersLeft;
            });
        }
        while (postersLeft.load() != 0)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
        for (std::thread& poster : posters)
            poster.join();
        // Picks up what was posted after the last turn of the loop above but before the counter
        // was seen at zero.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
        std::vector<UInt32> last(kThreads, 0);
        // A thread's first message normally carries 0, which is not greater than the initial 0 in
        // last, so the first one seen from each thread is exempt from the comparison. Later ones
        // must rise, but may skip numbers that were dropped.
        std::vector<bool> seen(kThreads, false);
        for (const auto& message : received) {
            const UInt32 thread = message[1];
            ASSERT_TRUE(!seen[thread] || message[2] > last[thread]) << "thread " << thread << " out of order";
            seen[thread] = true;
            last[thread] = message[2];
        }
        // What a full queue dropped is counted in the log; nothing else is lost.
        size_t dropped = 0;
        const std::string log = testing_helpers::SystemLogText();
        // The search text is 8 characters long, so the count starts at + 8: "dropped 3 messages"
        // adds 3. Drops may be logged in several lines, hence the sum.
        for (size_t at = log.find("dropped "); at != std::string::npos; at = log.find("dropped ", at + 1))
            dropped += std::stoul(log.substr(at + 8));
        EXPECT_EQ(received.size() + dropped, kThreads * kEach);
    });
}

TEST(RunLoopMessageClient, AFullQueueDropsAndTheCountIsLogged)
{
    OnOwnThread([] {
        testing_helpers::ClearSystemLog();
        Received received;
        RecordingClient client(received);
        // The loop is not running yet, so nothing drains: values 0 to kQueueCapacity - 1 fill the
        // queue and the last three posts find it full.
        for (UInt32 n = 0; n < RunLoopMessageClient::kQueueCapacity + 3; ++n)
            client.Notify(2, n);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true);
        EXPECT_EQ(received.size(), RunLoopMessageClient::kQueueCapacity);
        EXPECT_EQ(received.back()[1], RunLoopMessageClient::kQueueCapacity - 1) << "the oldest ones are kept";
        EXPECT_EQ(testing_helpers::CountInSystemLog("dropped 3 messages"), 1);
    });
}

TEST(RunLoopMessageClient, ATimeOutComesOnceAfterTheLastSetAndNeverAfterAClear)
{
    OnOwnThread([] {
        Received received;
        RecordingClient client(received);
        client.SetTimeout(0.05);
        client.ClearTimeout();
        // Timed out, not finished: the cleared client still has its source in the mode.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.15, true), kCFRunLoopRunTimedOut);
        EXPECT_TRUE(received.empty()) << "cleared: nothing";

        client.SetTimeout(5.0);
        // Taken before the second set, so the time-out cannot properly come earlier than 0.05 s
        // after it.
        const CFAbsoluteTime second = CFAbsoluteTimeGetCurrent();
        client.SetTimeout(0.05);
        client.Notify(3);
        while (received.size() < 2 && CFAbsoluteTimeGetCurrent() < second + 5.0)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
        EXPECT_GE(CFAbsoluteTimeGetCurrent(), second + 0.05);
        // The time-out is a row of type 0 with four zero values.
        EXPECT_EQ(received, (Received{{3, 0, 0, 0, 0}, {0, 0, 0, 0, 0}})) << "behind what was posted before it";
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.15, false);
        EXPECT_EQ(received.size(), 2u) << "one time-out for the two sets";
    });
}

TEST(RunLoopMessageClient, AnsweringFalseDeletesTheClientAndDropsWhatIsStillQueued)
{
    OnOwnThread([] {
        Received received;
        std::atomic<bool> deleted{false};
        // On the heap because the client deletes itself; the test must neither delete it nor use
        // the pointer once the loop has run.
        auto* client = new RecordingClient(received, 2, &deleted);
        client->Notify(2);
        client->Notify(3);
        client->Notify(4);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(received, (Received{{2, 0, 0, 0, 0}}));
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false), kCFRunLoopRunFinished)
            << "its source and timer left with it";

        // Likewise from inside its own timer's callout.
        Received timedOut;
        std::atomic<bool> gone{false};
        // Here the time-out is the message answered with false, so the client is destroyed while
        // its timer's callout is still on the stack.
        auto* timed = new RecordingClient(timedOut, RunLoopMessageClient::kTimeOut, &gone);
        timed->SetTimeout(0.01);
        // At most 500 turns of 0.01 s, about 5 s, before the test gives up.
        for (int round = 0; round < 500 && !gone; ++round)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
        EXPECT_TRUE(gone);
        EXPECT_EQ(timedOut, (Received{{0, 0, 0, 0, 0}}));
    });
}

} // namespace
