/*
 * Checks that a counted object is deleted once, when its last RCPtr lets go, on whichever thread
 * that is. The destructor adds to a counter that the test owns and declares before the pointers,
 * so the counter outlives the object.
 */
#include "RCObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class Counted : public RCObject {
public:
    explicit Counted(std::atomic<int>& deletions) : fDeletions(deletions) {}
    ~Counted() override { ++fDeletions; }

private:
    std::atomic<int>& fDeletions;
};

class Derived : public Counted {
public:
    using Counted::Counted;
};

TEST(RCObject, TheLastHolderDeletesOnceAcrossThreads)
{
    std::atomic<int> deletions{0};
    RCPtr<Counted> first(new Counted(deletions));
    EXPECT_EQ(first->ReferenceCount(), 1);
    {
        RCPtr<Counted> second = first;
        RCPtr<Counted> moved = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(first->ReferenceCount(), 2);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The closure holds its own reference, so the object survives first.reset() below while a
        // thread still runs; the inner copies make eight threads contend for the count.
        threads.emplace_back([copy = first] {
            for (int n = 0; n < 1000; ++n) {
                RCPtr<Counted> local = copy;
            }
        });
    }
    first.reset();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deletions, 1);
}

TEST(RCObject, AHolderOfTheBaseKeepsADerivedObject)
{
    std::atomic<int> deletions{0};
    RCPtr<Counted> base;
    {
        RCPtr<Derived> derived(new Derived(deletions));
        base = derived;
    }
    EXPECT_EQ(deletions, 0);
    base = RCPtr<Counted>();
    EXPECT_EQ(deletions, 1);
}

} // namespace
