/*
 * Checks the driver object from the outside, mostly through the function table behind Self(), and
 * without any rack unit connected. A test pipe takes the place of the device side: it is passed as
 * the refCon of a call or attached to an endpoint, and its counters or its processor then show
 * what the driver passed on. What leaves no such trace, such as a restart or a caught exception,
 * is read from the system log, which those tests clear first. A driver made with new starts with
 * one reference, and its test must drop that reference after it has finished with the pipes.
 */
#include "DriverFixture.h"
#include "MIDIDriverCompat.h"
#include "PipeFixtures.h"
#include "ThrownError.h"

#include "CFPlugIn.h"

#include "SystemLogFile.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace driver_test;

namespace {

class ZervMIDIDriverTest : public DriverTest {};

TEST_F(ZervMIDIDriverTest, StartMarksEveryRememberedDeviceOfflineAndRefreshesTheRackUnits)
{
    // The three devices stand for three outcomes: a rack type gets its image and loses its editor,
    // a device without a type keeps both properties as they were, and a Skiffway type gets an
    // image but keeps its editor.
    const std::vector<MIDIDeviceRef> devices = seed({
        {"MIDI Fennik LQ", zerv::kDeviceTypeRack5, "/Applications/Tempolaris.app", true, 1},
        {"No Type", std::nullopt, "/somewhere", true, 1},
        {"Skiffway USB", zerv::kDeviceTypeSkiffway, "/elsewhere", true, 1},
    });
    // This has to stop the test on failure, because the lines below index up to devices[2].
    ASSERT_EQ(devices.size(), 3u);
    startZervDriver();
    for (MIDIDeviceRef device : devices)
        EXPECT_EQ(IntegerOf(device, kMIDIPropertyOffline), 1);
    EXPECT_EQ(StringOf(devices[0], kMIDIPropertyImage), ResourcePath("lq.png"));
    EXPECT_EQ(StringOf(devices[0], kMIDIPropertyDriverDeviceEditorApp), "") << "no editor while the unit is absent";
    EXPECT_EQ(StringOf(devices[1], kMIDIPropertyImage), "(none)") << "no device type: only marked offline";
    EXPECT_EQ(StringOf(devices[1], kMIDIPropertyDriverDeviceEditorApp), "/somewhere");
    EXPECT_EQ(StringOf(devices[2], kMIDIPropertyImage), ResourcePath("Skiffway.png"));
    EXPECT_EQ(StringOf(devices[2], kMIDIPropertyDriverDeviceEditorApp), "/elsewhere") << "not a rack interface";
}

TEST_F(ZervMIDIDriverTest, ASecondStartIsAStopAndThenAStart)
{
    testing_helpers::ClearSystemLog();
    ZervMIDIDriver driver;
    EXPECT_EQ(driver.Start(0), noErr);
    EXPECT_EQ(driver.Start(0), noErr);
    EXPECT_EQ(driver.Stop(), noErr);
    const std::string log = testing_helpers::SystemLogText();
    // The search for the second start begins one character after the first match, or it would find
    // the same entry again. The searches can run before the assertions: a find from npos gives
    // npos, and npos + 1 wraps to 0.
    const size_t first = log.find("ZervMIDIDriver::Start");
    const size_t stop = log.find("ZervMIDIDriver::Stop", first);
    const size_t second = log.find("ZervMIDIDriver::Start", first + 1);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_LT(stop, second) << log;
}

TEST_F(ZervMIDIDriverTest, SendAndFlushReachThePipeOfTheirRefConAndNothingElse)
{
    auto* driver = new ZervMIDIDriver;
    const MIDIDriverRef self = driver->Self();
    RCPtr<TestOutputPipe> pipe(new TestOutputPipe(16));
    pipe->Start();
    // The time stamp lies far in the future so that the packet is still queued when the processor
    // is examined; a packet already due could have left by then.
    const auto list = coremidi_test::MakePacketList({{0x90, 0x40, 0x7F}}, {MIDIGetCurrentHostTime() + 3'600'000'000'000});
    const auto empty = coremidi_test::MakePacketList({});
    // Masked with 0xFF, 0x305 gives cable 5; the extra 0x300 must make no difference.
    void* cable = reinterpret_cast<void*>(0x305); // only the low 8 bits are the cable
    // The refCon travels as a void*, which can only be cast back to the type it was made from.
    // Converting to the base class first keeps the address right even if MIDIPipe is not at the
    // start of TestOutputPipe.
    MIDIPipe* asPipe = pipe.get();
    EXPECT_EQ((*self)->Send(self, coremidi_test::AsList(list), nullptr, cable), kMIDIUnknownEndpoint);
    EXPECT_EQ((*self)->Send(self, coremidi_test::AsList(list), asPipe, cable), noErr);
    EXPECT_EQ((*self)->Send(self, coremidi_test::AsList(empty), asPipe, cable), noErr);
    pipe->WithProcessor([](WireProcessor& processor) {
        EXPECT_EQ(processor.trace, "pw");
        EXPECT_FALSE(processor.Empty());
    });
    // A named endpoint needs its pipe, so a null refCon is refused here, whereas endpoint 0 below
    // means everything and needs none.
    EXPECT_EQ((*self)->Flush(self, 0x1234, nullptr, cable), kMIDIUnknownEndpoint);
    EXPECT_EQ((*self)->Flush(self, 0x1234, asPipe, cable), noErr);
    // The packet was not due yet, so only the flush can have emptied the processor.
    pipe->WithProcessor([](WireProcessor& processor) { EXPECT_TRUE(processor.Empty()); });
    // Flushing everything with no device managers (before Start, after Stop) is harmless.
    EXPECT_EQ((*self)->Flush(self, 0, nullptr, nullptr), noErr);
    EXPECT_EQ((*self)->Start(self, 0), noErr);
    EXPECT_EQ((*self)->Stop(self), noErr);
    EXPECT_EQ((*self)->Flush(self, 0, nullptr, nullptr), noErr);
    EXPECT_EQ((*self)->FindDevices(self, 0), noErr);
    EXPECT_EQ((*self)->Configure(self, 0), noErr);
    EXPECT_EQ((*self)->Monitor(self, 0, coremidi_test::AsList(list)), noErr);
    pipe->Die();
    driver->Release();
}

TEST_F(ZervMIDIDriverTest, EnabledSourcesAreRememberedAndTheirPipeIsToldOfEachChange)
{
    coremidi_test::TestDriver* host = startDriver("Host");
    auto* driver = new ZervMIDIDriver;
    const MIDIDriverRef self = driver->Self();
    RCPtr<TestInputPipe> pipe(new TestInputPipe(2));
    const MIDIEndpointRef attached = host->sources[0];
    const MIDIEndpointRef later = host->sources[1];
    pipe->AttachEndpoint(driver, attached, 0);

    EXPECT_EQ((*self)->EnableSource(self, attached, 0), noErr);
    EXPECT_EQ(pipe->EnableCount(), 0) << "never enabled: the pipe is not called";
    EXPECT_EQ((*self)->EnableSource(self, attached, 1), noErr);
    // The driver remembers a set of sources, while the pipe keeps a count. Two enables bring the
    // count to 2 but the set holds the source once, so a single disable removes it from the set
    // and leaves the count at 1. The next disable finds nothing in the set and never reaches the
    // pipe.
    EXPECT_EQ((*self)->EnableSource(self, attached, 1), noErr);
    EXPECT_EQ(pipe->EnableCount(), 2) << "a repeated enable still reaches the pipe";
    EXPECT_EQ((*self)->EnableSource(self, attached, 0), noErr);
    EXPECT_EQ(pipe->EnableCount(), 1);
    EXPECT_FALSE(driver->SourceIsEnabled(attached));
    EXPECT_EQ((*self)->EnableSource(self, attached, 0), noErr);
    EXPECT_EQ(pipe->EnableCount(), 1) << "no longer enabled: the pipe is not called again";

    // Enabled before its pipe attaches it: the pipe starts enabled.
    EXPECT_EQ((*self)->EnableSource(self, later, 1), noErr);
    EXPECT_TRUE(driver->SourceIsEnabled(later));
    // Attaching looks up the remembered state, so the count goes from 1 to 2 without another
    // EnableSource call.
    pipe->AttachEndpoint(driver, later, 1);
    EXPECT_EQ(pipe->EnableCount(), 2);
    EXPECT_EQ((*self)->EnableSource(self, 0x3FFFFFF0, 1), noErr) << "an unknown endpoint is only remembered";
    // The pipe was given the driver's pointer when it was attached, so it lets go of its endpoints
    // before the driver is released.
    pipe->DetachAllEndpoints();
    driver->Release();
}

TEST_F(ZervMIDIDriverTest, EnablesFromServerThreadsAndTheDeviceThreadKeepSetAndCountWhole)
{
    coremidi_test::TestDriver* host = startDriver("Host");
    auto* driver = new ZervMIDIDriver;
    const MIDIDriverRef self = driver->Self();
    RCPtr<TestInputPipe> pipe(new TestInputPipe(2));
    pipe->AttachEndpoint(driver, host->sources[0], 0);
    pipe->AttachEndpoint(driver, host->sources[1], 1);
    std::vector<std::thread> threads;
    // Each thread has a source of its own, which is what makes a final count of 0 certain. On a
    // shared source, two enables would count 2, the first disable would clear the set and count
    // down to 1, and the second would be dropped, leaving 1.
    for (MIDIEndpointRef source : {host->sources[0], host->sources[1]}) {
        threads.emplace_back([self, source] {
            for (int n = 0; n < 500; ++n) {
                (*self)->EnableSource(self, source, 1);
                (*self)->EnableSource(self, source, 0);
            }
        });
    }
    // Capturing by reference is fine because the threads are joined before these locals go out of
    // scope.
    threads.emplace_back([&] {
        for (int n = 0; n < 500; ++n) {
            pipe->KeepPipeActive(n % 2 == 0);
            driver->SourceIsEnabled(host->sources[0]);
        }
        // The last pass, n = 499, already passes false; this call keeps the end state independent
        // of the loop count.
        pipe->KeepPipeActive(false);
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(pipe->EnableCount(), 0);
    EXPECT_FALSE(pipe->IsRunning());
    EXPECT_FALSE(driver->SourceIsEnabled(host->sources[0]));
    EXPECT_EQ(pipe->reads.load(), pipe->stops.load()) << "every start was matched by a stop";
    pipe->DetachAllEndpoints();
    driver->Release();
}

// Throws from Send as a set-up failure would.
class ThrowingDriver : public ZervMIDIDriver {
public:
    // Read on every Send, so one driver object can throw both kinds of exception in turn.
    bool throwThrownError = true;
    OSStatus Send(const MIDIPacketList*, void*, void*) override
    {
        if (throwThrownError)
            throw ThrownError(7, "throwing.cpp", 3, false);
        throw std::runtime_error("anything else");
    }
};

TEST_F(ZervMIDIDriverTest, NoExceptionLeavesAnEntryOfTheTable)
{
    testing_helpers::ClearSystemLog();
    auto* driver = new ThrowingDriver;
    const MIDIDriverRef self = driver->Self();
    // Null arguments will do, since the override throws before looking at them. The caller gets
    // noErr although the method never returned.
    EXPECT_EQ((*self)->Send(self, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(testing_helpers::CountInSystemLog("Caught exception: error 7"), 1);
    driver->throwThrownError = false;
    EXPECT_EQ((*self)->Send(self, nullptr, nullptr, nullptr), noErr);
    driver->Release();
}

TEST_F(ZervMIDIDriverTest, QueryInterfaceAnswersTheDriverInterfaceAndIUnknownOnly)
{
    // Compared as a difference, so instances that already exist do not matter.
    const CFIndex instancesBefore = CFPlugInGetInstanceCountForFactory(ZervMIDIDriver::FactoryID());
    auto* driver = new ZervMIDIDriver;
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(ZervMIDIDriver::FactoryID()), instancesBefore + 1);
    const MIDIDriverRef self = driver->Self();
    // Starts as a non-null value so that the check below proves the refused query cleared it.
    LPVOID result = reinterpret_cast<LPVOID>(1);
    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(kMIDIDriverTypeID), &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    // The new driver holds one reference, so 2 here means that the refused query took none.
    EXPECT_EQ((*self)->AddRef(self), 2u) << "a refused query adds no reference";
    EXPECT_EQ((*self)->Release(self), 1u);

    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(IUnknownUUID), &result), S_OK);
    EXPECT_EQ(result, self);
    const CFStringRef* const imageKey = g_kMIDIPropertyImage;
    EXPECT_EQ((*self)->QueryInterface(self, CFUUIDGetUUIDBytes(kMIDIDriverInterface2ID), &result), S_OK);
    EXPECT_EQ(g_kMIDIPropertyImage, imageKey) << "the keys are bound once";
    // Both successful queries added a reference, making three with the original one. The releases
    // therefore count 2, 1, 0, and the last one destroys the driver, which is why no
    // driver->Release() follows.
    EXPECT_EQ((*self)->Release(self), 2u);
    EXPECT_EQ((*self)->Release(self), 1u);
    EXPECT_EQ((*self)->Release(self), 0u);
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(ZervMIDIDriver::FactoryID()), instancesBefore);
}

TEST_F(ZervMIDIDriverTest, TheKeysAreTheServerLibrarysOwnSymbols)
{
    // Must come before the table below, which copies the current values of the g_ pointers.
    InitMIDIDriverCompat();
    struct Key {
        const CFStringRef* global;
        const CFStringRef* server;
        const char* text;
    };
    const Key keys[] = {
        {g_kMIDIPropertyImage, &kMIDIPropertyImage, "image"},
        {g_kMIDIPropertyDriverDeviceEditorApp, &kMIDIPropertyDriverDeviceEditorApp, "editorApp"},
        {g_kMIDIPropertySingleRealtimeEntity, &kMIDIPropertySingleRealtimeEntity, "single realtime entity"},
        {g_kMIDIPropertyTransmitChannels, &kMIDIPropertyTransmitChannels, "transmitChannels"},
        {g_kMIDIPropertyMaxTransmitChannels, &kMIDIPropertyMaxTransmitChannels, "max transmit channels"},
    };
    for (const Key& key : keys) {
        // Compares addresses, not text: a literal with the same characters would pass the next
        // check but fail this one.
        EXPECT_EQ(key.global, key.server) << key.text;
        EXPECT_EQ(CFStringToUTF8(*key.global), key.text);
    }
    EXPECT_EQ(LinkSymbol(nullptr, "kMIDIPropertyImage"), nullptr);
    CFHolder<CFURLRef> url(CFURLCreateWithPOSIXPath("/System/Library/Frameworks/CoreMIDIServer.framework"));
    EXPECT_EQ(LinkSymbol(CFBundleCreate(nullptr, url), "kMIDIPropertyNotAKey"), nullptr) << "the literal is used then";
}

} // namespace
