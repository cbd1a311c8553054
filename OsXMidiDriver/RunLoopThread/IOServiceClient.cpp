/*
 * Connects a subclass to I/O registry matching, either through run loop notifications or by a
 * one-time lookup on each scan. SetUp registers for published and terminated services but leaves
 * both iterators untouched; the first ScanServices drains them, which reports what is present and
 * arms the notifications. From then on the callbacks drain the same iterators. Every service found
 * passes through Drain to the subclass's virtual methods.
 */
#include "IOServiceClient.h"

#include "Assertions.h"
#include "DriverConstants.h"
#include "ThrownError.h"

namespace {

// The platform's "not enough memory" status, for objects that could not be made.
constexpr int kMemFullErr = -108;

// The caller passes its own __LINE__, so the error names the failing call and not this helper.
void ThrowIfFailed(kern_return_t result, int line)
{
    if (result != KERN_SUCCESS)
        throw ThrownError(result, __FILE__, line, true);
}

} // namespace

IOServiceClient::IOServiceClient(CFRunLoopRef runLoop, CFMutableDictionaryRef matching) : fMatching(matching)
{
    try {
        SetUp(runLoop);
    } catch (...) {
        // No destructor runs for a constructor that throws.
        TearDown();
        throw;
    }
}

void IOServiceClient::SetUp(CFRunLoopRef runLoop)
{
    ThrowIfFailed(IOMasterPort(MACH_PORT_NULL, &fMasterPort), __LINE__);
    if (runLoop == nullptr)
        return;
    fRunLoop = CFHolder<CFRunLoopRef>(static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(runLoop))));
    fNotifyPort = IONotificationPortCreate(fMasterPort);
    if (fNotifyPort == nullptr)
        throw ThrownError(kMemFullErr, __FILE__, __LINE__, false);
    // The source belongs to the notification port, so it is never released here and its pointer is
    // void once the port is destroyed.
    fRunLoopSource = IONotificationPortGetRunLoopSource(fNotifyPort);
    if (fRunLoopSource == nullptr)
        throw ThrownError(kMemFullErr, __FILE__, __LINE__, false);
    // A run loop serves a source only in the modes it was added to, hence one call for each mode;
    // TearDown must remove it from the same two.
    CFRunLoopAddSource(runLoop, fRunLoopSource, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(runLoop, fRunLoopSource, kStartupBlockingCFRunLoopMode);
    // Each registration consumes one reference of the dictionary.
    io_iterator_t published = 0;
    CFRetain(fMatching.get());
    ThrowIfFailed(IOServiceAddMatchingNotification(fNotifyPort, kIOPublishNotification, fMatching.get(),
                                                   PublishCallback, this, &published),
                  __LINE__);
    // Stored before the second registration, so that TearDown releases it if that one throws.
    fPublishIterator.reset(published);
    io_iterator_t terminated = 0;
    CFRetain(fMatching.get());
    ThrowIfFailed(IOServiceAddMatchingNotification(fNotifyPort, kIOTerminatedNotification, fMatching.get(),
                                                   TerminateCallback, this, &terminated),
                  __LINE__);
    fTerminateIterator.reset(terminated);
    // Draining waits for ScanServices because the subclass is not yet constructed here, and Drain
    // calls its pure virtual methods.
    fFirstScan = true;
}

IOServiceClient::~IOServiceClient()
{
    TearDown();
}

void IOServiceClient::TearDown()
{
    fPublishIterator.reset();
    fTerminateIterator.reset();
    if (fRunLoop && fRunLoopSource != nullptr) {
        CFRunLoopRemoveSource(fRunLoop.get(), fRunLoopSource, kCFRunLoopDefaultMode);
        CFRunLoopRemoveSource(fRunLoop.get(), fRunLoopSource, kStartupBlockingCFRunLoopMode);
    }
    IONotificationPortDestroy(fNotifyPort);
    fNotifyPort = nullptr;
    fRunLoopSource = nullptr;
    if (fMasterPort != MACH_PORT_NULL)
        DebugAssertKernSuccess(mach_port_deallocate(mach_task_self(), fMasterPort),
                               "mach_port_deallocate (mach_task_self (), fMasterPort) == KERN_SUCCESS");
    fMasterPort = MACH_PORT_NULL;
}

void IOServiceClient::ScanServices()
{
    if (fMasterPort == MACH_PORT_NULL)
        return;
    if (fFirstScan) {
        fFirstScan = false;
        Drain(fPublishIterator.Get(), true);
        Drain(fTerminateIterator.Get(), false);
        return;
    }
    // With a run loop, later services arrive through the callbacks, so a repeated scan has nothing
    // to do.
    if (fRunLoop)
        return;
    io_iterator_t existing = 0;
    // The lookup consumes a reference too; the retain keeps fMatching usable for the next scan.
    CFRetain(fMatching.get());
    ThrowIfFailed(IOServiceGetMatchingServices(fMasterPort, fMatching.get(), &existing), __LINE__);
    AutoIOObjectRelease iterator(existing);
    Drain(iterator.Get(), true);
}

void IOServiceClient::Drain(io_iterator_t iterator, bool published)
{
    // IOKit sends the next notification only after the iterator has been run to its end, so the
    // loop must not stop early.
    while (io_service_t next = IOIteratorNext(iterator)) {
        // IOIteratorNext hands over a reference; the holder gives it back each turn, also when the
        // subclass throws.
        AutoIOObjectRelease service(next);
        if (published)
            ServicePublished(service.Get());
        else
            ServiceTerminated(service.Get());
    }
}

void IOServiceClient::PublishCallback(void* refCon, io_iterator_t iterator)
{
    // The caller is C code of the framework, which no C++ exception may cross.
    try {
        static_cast<IOServiceClient*>(refCon)->Drain(iterator, true);
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}

void IOServiceClient::TerminateCallback(void* refCon, io_iterator_t iterator)
{
    try {
        static_cast<IOServiceClient*>(refCon)->Drain(iterator, false);
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}
