/*
 * Loads MIDI driver modules from a folder and runs a driver on a thread of its own.
 * LoadDriverModules yields the factories' pointers, QueryDriverInterface turns such a pointer into
 * a driver reference, PrepareDriver wraps that in a record with a loop, and RunDriver starts the
 * thread. From then on closures reach the driver through the record's queue, while output calls
 * are tracked by two counts under outputMutex. A record whose thread was started must go through
 * HaltDriver before it is destroyed, because destroying a joinable std::thread terminates the
 * process.
 */
#include "DriverHost.h"

#include "CFArray.h"
#include "CFBundle.h"
#include "ConfigurationFolder.h"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>

namespace MIDIServices {

namespace {

const std::string kModuleSuffix = ".zervmididriver.so";

// Compares parsed UUIDs, not texts, so a difference in letter case does not matter. Text that does
// not parse gives a null holder, which has to be ruled out before CFUUIDEqual.
bool SameUUID(CFTypeRef text, CFUUIDRef uuid)
{
    if (text == nullptr || CFGetTypeID(text) != kCFStringTypeID)
        return false;
    CFHolder<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, static_cast<CFStringRef>(text)));
    return parsed && CFUUIDEqual(parsed.get(), uuid);
}

// The value under the key that names `uuid`, in a dictionary keyed by UUID texts.
CFTypeRef ValueForUUID(CFTypeRef dictionary, CFUUIDRef uuid)
{
    // A linear scan, since a direct lookup would need the key's exact spelling. The result is
    // borrowed from the dictionary and must not be released.
    if (dictionary == nullptr || CFGetTypeID(dictionary) != CFDictionaryGetTypeID())
        return nullptr;
    const auto* table = static_cast<CFDictionaryRef>(dictionary);
    const auto count = static_cast<size_t>(CFDictionaryGetCount(table));
    std::vector<const void*> keys(count);
    std::vector<const void*> values(count);
    CFDictionaryGetKeysAndValues(table, keys.data(), values.data());
    for (size_t i = 0; i < count; ++i) {
        if (SameUUID(keys[i], uuid))
            return values[i];
    }
    return nullptr;
}

// The factory function that the bundle's information dictionary registers for the
// MIDI driver type: CFPlugInTypes maps the type to its factories' UUIDs, and
// CFPlugInFactories each factory to its function. Empty when the dictionary
// registers no plug-in types at all; `refused` when it registers types but no usable
// factory for this one.
std::string DeclaredFactory(CFBundleRef bundle, bool& refused)
{
    refused = false;
    CFTypeRef types = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInTypes"));
    if (types == nullptr)
        return std::string();
    // Set before the checks so that each early return below reports a refusal; it is cleared again
    // only once a function name has been found.
    refused = true;
    CFTypeRef factories = ValueForUUID(types, kMIDIDriverTypeID);
    if (factories == nullptr || CFGetTypeID(factories) != CFArrayGetTypeID() ||
        CFArrayGetCount(static_cast<CFArrayRef>(factories)) == 0)
        return std::string();
    // Only the first factory registered for the type is considered; later entries are not tried
    // when it turns out unusable.
    CFTypeRef factoryText = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(factories), 0);
    if (factoryText == nullptr || CFGetTypeID(factoryText) != kCFStringTypeID)
        return std::string();
    CFHolder<CFUUIDRef> factory(CFUUIDCreateFromString(nullptr, static_cast<CFStringRef>(factoryText)));
    CFTypeRef function = factory ? ValueForUUID(CFBundleGetValueForInfoDictionaryKey(
                                                    bundle, CFSTR("CFPlugInFactories")),
                                                factory.get())
                                 : nullptr;
    if (function == nullptr || CFGetTypeID(function) != kCFStringTypeID)
        return std::string();
    refused = false;
    return CFStringToUTF8(static_cast<CFStringRef>(function));
}

} // namespace

DriverRecord::~DriverRecord()
{
    // The queue goes first: its destructor drops closures that have not run and detaches its
    // source while the context still exists.
    calls.reset();
    if (loop != nullptr)
        g_main_loop_unref(loop);
    if (context != nullptr)
        g_main_context_unref(context);
}

MIDIDriverRef QueryDriverInterface(void* unknown)
{
    if (unknown == nullptr)
        return nullptr;
    // A COM reference is a pointer to a field that holds the table's address, hence the double
    // indirection. The same `unknown`, not the table, is passed back as the object.
    auto* interface = *static_cast<MIDIDriverInterface**>(unknown);
    if (interface == nullptr || interface->QueryInterface == nullptr)
        return nullptr;
    LPVOID result = nullptr;
    const HRESULT status = interface->QueryInterface(unknown, CFUUIDGetUUIDBytes(kMIDIDriverInterface2ID), &result);
    if (status != S_OK || result == nullptr)
        return nullptr;
    // The reference held through `unknown` is left alone, so the caller still has to release that
    // one separately.
    return static_cast<MIDIDriverRef>(result);
}

std::shared_ptr<DriverRecord> PrepareDriver(const std::string& identity, MIDIDriverRef driver)
{
    auto record = std::make_shared<DriverRecord>();
    record->identity = identity;
    record->driver = driver;
    record->context = g_main_context_new();
    record->loop = g_main_loop_new(record->context, FALSE);
    // The queue attaches its source to the context here, so calls can be posted before the thread
    // exists; they wait until the context is run.
    record->calls = std::make_unique<LoopQueue>(record->context);
    return record;
}

void PostToDriver(const std::shared_ptr<DriverRecord>& record, std::function<void(MIDIDriverRef)> call)
{
    // The closure holds a plain pointer because the record owns the queue that stores it; a
    // shared_ptr would form a cycle and keep the record alive. `released` is tested when the
    // closure runs, not when it is posted, and needs no lock as it is touched only on the driver
    // thread.
    record->calls->post([raw = record.get(), call = std::move(call)] {
        if (!raw->released)
            call(raw->driver);
    });
}

void RunDriver(DriverRecord& driverRecord, std::function<MIDIDeviceListRef()> makeDeviceList,
               std::function<void()> afterStart)
{
    DriverRecord* record = &driverRecord;

    struct StartSignal {
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;
    };
    // Shared between both threads because the wait below can time out: RunDriver then returns
    // while the driver thread has yet to set the flag, which must not live on this stack.
    auto signal = std::make_shared<StartSignal>();
    record->thread = std::thread([raw = record, signal, makeDeviceList, afterStart] {
        // Must precede Start, so that sources the driver attaches to the thread-default context
        // are served by the loop run below.
        g_main_context_push_thread_default(raw->context);
        const MIDIDeviceListRef devices = makeDeviceList();
        (*raw->driver)->Start(raw->driver, devices);
        MIDIDeviceListDispose(devices);
        afterStart();
        {
            std::lock_guard<std::mutex> lock(signal->mutex);
            signal->started = true;
        }
        signal->done.notify_all();
        g_main_loop_run(raw->loop);
        g_main_context_pop_thread_default(raw->context);
    });
    std::unique_lock<std::mutex> lock(signal->mutex);
    // The predicate covers both a spurious wake-up and a Start that finished before the wait
    // began. A timeout is not reported to the caller.
    signal->done.wait_for(lock, std::chrono::seconds(kDriverStartWaitSeconds), [&] { return signal->started; });
}

void WaitForOutputCallsInProgress(DriverRecord& record)
{
    std::unique_lock<std::mutex> lock(record.outputMutex);
    // Taking a snapshot keeps the wait finite while new calls arrive: with 7 begun and 5 ended it
    // waits for 7 ended, even if begun has reached 9 by then. The count stands for the earlier
    // calls as long as calls end in the order they began.
    const uint64_t begun = record.outputCallsBegun;
    record.outputIdle.wait(lock, [&] { return record.outputCallsEnded >= begun; });
}

void HaltDriver(DriverRecord& record)
{
    {
        std::unique_lock<std::mutex> lock(record.outputMutex);
        // Cleared under the lock that guards the counts, so a caller that checks it under that
        // lock adds nothing to outputCallsBegun afterwards, and the two counts can meet.
        record.acceptingOutput = false;
        record.outputIdle.wait(lock, [&] { return record.outputCallsEnded == record.outputCallsBegun; });
    }
    // Posted behind the calls already queued, so those still reach the driver before Stop.
    // Quitting from inside the closure also matters: g_main_loop_run marks the loop as running
    // when it begins, so a quit issued directly during Start would be lost.
    record.calls->post([&record] {
        (*record.driver)->Stop(record.driver);
        (*record.driver)->Release(record.driver);
        // Makes closures queued after this one skip the driver, which may have deleted itself in
        // Release.
        record.released = true;
        g_main_loop_quit(record.loop);
    });
    // The closure refers to `record` by reference; joining before returning keeps that reference
    // valid.
    record.thread.join();
}

std::string DriverPluginFolder()
{
    // A variable that is set but empty counts as unset.
    if (const char* folder = std::getenv("ZERV_MIDI_DRIVER_PATH"); folder != nullptr && *folder != '\0')
        return folder;
    const std::string folder = CopyExecutableFolderPath();
    return folder.empty() ? std::string(".") : folder;
}

std::vector<LoadedModule> LoadDriverModules(const std::string& folder, std::vector<std::string>& warnings)
{
    std::vector<LoadedModule> modules;
    for (const std::string& fileName : CopyFileNamesWithSuffix(folder, kModuleSuffix)) {
        const std::string path = folder + "/" + fileName;
        // For "ZervMIDIDriver.zervmididriver.so", 32 characters less the suffix's 18 leave the 14
        // of "ZervMIDIDriver", and the default factory becomes "NewZervMIDIDriver".
        const std::string name = fileName.substr(0, fileName.size() - kModuleSuffix.size());
        // Modules stay loaded until the process exits: their code may still be on a
        // thread's stack, or referenced by a static destructor, after Release.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror may return null, which must not be appended to a std::string, and calling it
            // clears the error, so it is read once.
            const char* reason = dlerror();
            warnings.push_back("cannot open MIDI driver " + path + ": " + (reason != nullptr ? reason : "?"));
            continue;
        }
        // The module's bundle, when it has one, is the folder named like the module without
        // ".so"; creating it makes it known by its identifier to the driver.
        std::string factoryName = "New" + name;
        CFHolder<CFURLRef> bundleURL(CFURLCreateWithPOSIXPath(path.substr(0, path.size() - 3)));
        if (CFBundleRef bundle = CFBundleCreate(nullptr, bundleURL.get()); bundle != nullptr) {
            bool refused = false;
            const std::string declared = DeclaredFactory(bundle, refused);
            // A refusal skips the module before its factory is looked up; a bundle without plug-in
            // types falls through to the default name.
            if (refused) {
                warnings.push_back("MIDI driver " + path + " declares no factory for the MIDI driver type");
                continue;
            }
            if (!declared.empty())
                factoryName = declared;
        }
        auto factory = reinterpret_cast<MIDIDriverFactoryFunction>(dlsym(handle, factoryName.c_str()));
        if (factory == nullptr) {
            warnings.push_back("MIDI driver " + path + " has no factory " + factoryName);
            continue;
        }
        void* unknown = factory(kCFAllocatorDefault, kMIDIDriverTypeID);
        if (unknown == nullptr) {
            warnings.push_back("MIDI driver " + path + " made no driver");
            continue;
        }
        // The factory's reference passes to the caller along with the pointer.
        modules.push_back(LoadedModule{name, unknown});
    }
    return modules;
}

} // namespace MIDIServices
