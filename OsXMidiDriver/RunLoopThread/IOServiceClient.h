#pragma once

// Watches the I/O registry for services that match a dictionary: reports every
// matching service once at ScanServices and later ones through publish and terminate
// notifications on the run loop, until it is destroyed. The device managers derive
// from it.
//
// Thread: the run loop's (the driver thread), for everything.

#include "AutoRelease.h"

#include "CFRunLoop.h"
#include "IOKitLib.h"

class IOServiceClient {
public:
    // Takes the dictionary's reference. With a run loop: registers publish and
    // terminate notifications on it, delivered in the default mode and in the blocking
    // start-up's mode. Without one: ScanServices reports the services present only.
    // A failing IOKit call throws ThrownError with its result (kernel flag); a port or
    // source that cannot be made throws ThrownError -108.
    IOServiceClient(CFRunLoopRef runLoop, CFMutableDictionaryRef matching);
    virtual ~IOServiceClient();
    IOServiceClient(const IOServiceClient&) = delete;
    IOServiceClient& operator=(const IOServiceClient&) = delete;

    // Called once by the subclass when its own construction is complete: reports the
    // services present (and so arms the notifications).
    void ScanServices();

protected:
    // `service` is valid during the call; retain it to keep it.
    virtual void ServicePublished(io_service_t service) = 0;
    virtual void ServiceTerminated(io_service_t service) = 0;

private:
    void SetUp(CFRunLoopRef runLoop);
    // Undoes whatever SetUp did; safe on a half-built client.
    void TearDown();
    static void PublishCallback(void* refCon, io_iterator_t iterator);
    static void TerminateCallback(void* refCon, io_iterator_t iterator);
    void Drain(io_iterator_t iterator, bool published);

    mach_port_t fMasterPort = MACH_PORT_NULL;
    CFHolder<CFRunLoopRef> fRunLoop;
    CFRunLoopSourceRef fRunLoopSource = nullptr; // the notification port's
    IONotificationPortRef fNotifyPort = nullptr;
    AutoIOObjectRelease fPublishIterator;
    AutoIOObjectRelease fTerminateIterator;
    bool fFirstScan = false;
    CFHolder<CFMutableDictionaryRef> fMatching;
};
