/*
 * Binds one unit to a device object of the MIDI setup. InitMIDIDevice drives the work: it matches
 * or creates fMIDIDevice, claims it with the driver, then stores the type and, except for
 * kDeviceTypeHsd, the icon. The claim keeps a second MIDIDriverDevice from matching the same
 * offline entry, and it lasts until the destructor, through a failed set-up and through Cleanup.
 * The stored type is what MatchToExistingMIDIDevice compares, so the write in one run makes the
 * match in the next possible. The pipe vectors are only walked and emptied here.
 */
#include "MIDIDriverDevice.h"

#include "Assertions.h"
#include "Log.h"
#include "MIDIDriverCompat.h"
#include "ZervMIDIDriver.h"

#include "CFBundle.h"

#include <array>
#include <climits>
#include <string>

namespace {

// Icon files by device type; types 9 and 10 choose theirs from the device.
constexpr std::array<const char*, 12> kIconFileName = {
    nullptr,        nullptr, nullptr, "QBR RZ.tiff", nullptr, "lq.png",
    "pico.png",     nullptr, "Skiffway.png", nullptr, nullptr, nullptr,
};

bool IsRackType(SInt32 type)
{
    return type == zerv::kDeviceTypeRack3 || type == zerv::kDeviceTypeRack5 || type == zerv::kDeviceTypeRack6;
}

std::string IconFileFor(MIDIDeviceRef device, SInt32 type)
{
    // The range test comes before the cast to size_t, which would turn a negative type into a huge
    // index. The table has 12 entries, so 11 still passes and 12 gets the empty string, which
    // SetDeviceIcon takes as no icon.
    if (type < 0 || type >= static_cast<SInt32>(kIconFileName.size()))
        return std::string();
    if (type == zerv::kDeviceTypeHsd) {
        ItemCount sources = 0;
        ItemCount destinations = 0;
        for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
            const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
            sources += MIDIEntityGetNumberOfSources(entity);
            destinations += MIDIEntityGetNumberOfDestinations(entity);
        }
        // Both totals over all entities must fit: 5 sources with 5 destinations give wisp.png, but
        // 5 with 8 give no icon. A device without entities has totals of 0, so the choice works
        // only once they have been made.
        if (sources == 5 && destinations == 5)
            return "wisp.png";
        if (sources == 8 && destinations == 8)
            return "grande.png";
        return std::string();
    }
    if (type == zerv::kDeviceTypeOrba) {
        CFStringRef model = nullptr;
        if (MIDIObjectGetStringProperty(device, kMIDIPropertyModel, &model) != noErr)
            return std::string();
        // The string handed back is a reference the caller owns, so it goes into a holder once the
        // call has succeeded.
        CFHolder<CFStringRef> held(model);
        return CFStringToUTF8(model) + ".png";
    }
    const char* name = kIconFileName[static_cast<size_t>(type)];
    // A std::string cannot be built from a null pointer, so gaps in the table become empty
    // strings: type 4 gives none, type 5 gives lq.png.
    return name != nullptr ? name : std::string();
}

} // namespace

MIDIDriverDevice::MIDIDriverDevice(ZervMIDIDriver* driver)
    : RunLoopMessageClient(CFRunLoopGetCurrent()), fDriver(driver)
{
    Log("MIDIDriverDevice::MIDIDriverDevice\n");
}

MIDIDriverDevice::~MIDIDriverDevice()
{
    // fMIDIDevice is also set when InitMIDIDevice failed after its claim, so the claim is given
    // back on that path too.
    if (fMIDIDevice != 0 && fDriver != nullptr)
        fDriver->ReleaseDevice(fMIDIDevice);
}

void MIDIDriverDevice::SetOutputLatency(int) {}

bool MIDIDriverDevice::InitExistingMIDIDevice()
{
    return true;
}

void MIDIDriverDevice::SetOnline(bool online)
{
    Log("Marking MIDIDriverDevice %p %s\n", static_cast<void*>(this), online ? "online" : "offline");
    // The property records absence, hence the inversion: online writes 0, and
    // MatchToExistingMIDIDevice passes over a device with 0.
    MIDIObjectSetIntegerProperty(fMIDIDevice, kMIDIPropertyOffline, online ? 0 : 1);
}

void MIDIDriverDevice::StopPipes()
{
    for (auto& pipe : fInputPipes)
        pipe->Stop();
    for (auto& pipe : fOutputPipes)
        pipe->Stop();
}

void MIDIDriverDevice::FlushAll()
{
    for (auto& pipe : fOutputPipes)
        pipe->FlushAll();
}

void MIDIDriverDevice::Cleanup()
{
    // The reference is 0 when no device was matched or created. It is kept after Cleanup, because
    // the destructor needs it to give the claim back.
    if (fMIDIDevice != 0)
        MIDIObjectSetIntegerProperty(fMIDIDevice, kMIDIPropertyOffline, 1);
    // Both directions lose their refCons before any pipe ends, so neither the server's
    // Send nor its EnableSource can reach a pipe on its way out.
    for (auto& pipe : fInputPipes)
        pipe->DetachAllEndpoints();
    for (auto& pipe : fOutputPipes)
        pipe->DetachAllEndpoints();
    for (auto& pipe : fInputPipes)
        pipe->Die();
    for (auto& pipe : fOutputPipes)
        pipe->Die();
    // With the vectors empty, a repeated Cleanup finds no pipe to end a second time.
    fInputPipes.clear();
    fOutputPipes.clear();
}

MIDIDeviceRef MIDIDriverDevice::MatchToExistingMIDIDevice()
{
    const MIDIDeviceListRef list = MIDIGetDriverDeviceList(fDriver->Self());
    const ItemCount count = MIDIDeviceListGetNumberOfDevices(list);
    MIDIDeviceRef taken = 0;
    // Passes form the outer loop so that an earlier pass wins over list order. If device 0 is
    // accepted only in pass 2 and device 1 in pass 1, device 1 is taken.
    for (int pass = 1; pass <= NumberOfMatchingPasses() && taken == 0; ++pass) {
        for (ItemCount i = 0; i < count && taken == 0; ++i) {
            const MIDIDeviceRef device = MIDIDeviceListGetDevice(list, i);
            SInt32 offline = 0;
            SInt32 type = 0;
            // Bound by another of the driver's devices that is still configuring.
            if (fDriver->IsDeviceClaimed(device))
                continue;
            // A device already online is in use; one whose offline state cannot be read is passed
            // over as well.
            if (MIDIObjectGetIntegerProperty(device, kMIDIPropertyOffline, &offline) != noErr || offline == 0)
                continue;
            if (MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), &type) != noErr ||
                type != GetDeviceTypeID())
                continue;
            if (MatchesMIDIDevice(device, pass))
                taken = device;
        }
    }
    // Disposing of the list leaves its devices in the setup, so the reference in taken stays
    // valid.
    MIDIDeviceListDispose(list);
    return taken;
}

bool MIDIDriverDevice::InitMIDIDevice()
{
    fMIDIDevice = MatchToExistingMIDIDevice();
    if (fMIDIDevice != 0) {
        // Claimed before the family's hook runs: the device is still offline and of the right
        // type, so an unclaimed one could be matched again meanwhile.
        fDriver->ClaimDevice(fMIDIDevice);
        if (!InitExistingMIDIDevice())
            return false;
    } else {
        fMIDIDevice = CreateMIDIDevice(fDriver->Self());
        if (fMIDIDevice == 0) {
            ReportFailedCheck("fMIDIDevice");
            return false;
        }
        fDriver->ClaimDevice(fMIDIDevice);
        // Made online; it must not be seen before the family has configured it.
        MIDIObjectSetIntegerProperty(fMIDIDevice, kMIDIPropertyOffline, 1);
        if (const OSStatus status = MIDISetupAddDevice(fMIDIDevice); status != noErr) {
            ReportFailedCheck("MIDISetupAddDevice (fMIDIDevice) == noErr", status);
            return false;
        }
    }
    const ZervDeviceType type = GetDeviceTypeID();
    // For a new device this is the first write of the type; without it the type test in
    // MatchToExistingMIDIDevice would pass the device over in a later run.
    if (const OSStatus status = MIDIObjectSetIntegerProperty(fMIDIDevice, CFSTR(zerv::kPropertyDeviceType), type);
        status != noErr) {
        ReportFailedCheck("MIDIObjectSetIntegerProperty (fMIDIDevice, CFSTR (\"com_zerv_DeviceType\"), "
                          "GetDeviceTypeID ()) == noErr",
                          status);
        return false;
    }
    // The descriptor family sets its icon once its entities exist.
    if (type != zerv::kDeviceTypeHsd)
        SetDeviceIcon(fMIDIDevice, type);
    return true;
}

void MIDIDriverDevice::SetDeviceIcon(MIDIDeviceRef device, SInt32 type)
{
    const std::string file = IconFileFor(device, type);
    if (file.empty())
        return;
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kDriverBundleIdentifier);
    if (bundle == nullptr) {
        ReportFailedCheck("bundle");
        return;
    }
    CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, file.c_str(), kCFStringEncodingUTF8));
    // A name that could not be made leads to a null URL, so the check below covers both failures.
    CFHolder<CFURLRef> iconPath(name ? CFBundleCopyResourceURL(bundle, name.get(), nullptr, nullptr) : nullptr);
    if (!iconPath) {
        ReportFailedCheck("iconPath.Get ()");
        return;
    }
    // CFURLCopyFileSystemPath does not resolve a URL against its base, so without this step a
    // relative URL would give only the tail of the path.
    CFHolder<CFURLRef> absIconPath(CFURLCopyAbsoluteURL(iconPath.get()));
    if (!absIconPath) {
        ReportFailedCheck("absIconPath.Get ()");
        return;
    }
    CFHolder<CFStringRef> iconPathStr(CFURLCopyFileSystemPath(absIconPath.get(), kCFURLPOSIXPathStyle));
    if (!iconPathStr) {
        ReportFailedCheck("iconPathStr.Get ()");
        return;
    }
    MIDIObjectSetStringProperty(device, *g_kMIDIPropertyImage, iconPathStr.get());
}

void MIDIDriverDevice::ClearEditorAppProperty(MIDIDeviceRef device, SInt32 type)
{
    if (IsRackType(type))
        MIDIObjectSetStringProperty(device, *g_kMIDIPropertyDriverDeviceEditorApp, CFSTR(""));
}

bool MIDIDriverDevice::DeviceNameIsUnique(CFStringRef name) const
{
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        CFStringRef existing = nullptr;
        // A device whose name cannot be read is skipped and does not count as a clash.
        if (MIDIObjectGetStringProperty(MIDIGetDevice(i), kMIDIPropertyName, &existing) != noErr)
            continue;
        CFHolder<CFStringRef> held(existing);
        if (CFStringCompare(existing, name, kCFCompareCaseInsensitive | kCFCompareNonliteral) == kCFCompareEqualTo)
            return false;
    }
    return true;
}

CFStringRef MIDIDriverDevice::CreateBoxNameCFString(CFStringRef name) const
{
    if (name == nullptr)
        return nullptr;
    // A free name is copied rather than returned as it is, so the caller owns the result on either
    // path.
    if (DeviceNameIsUnique(name))
        return CFStringCreateCopy(nullptr, name);
    const std::string base = CFStringToUTF8(name);
    // With "Box" and "Box #2" taken, the loop tries 2, then returns "Box #3". The counter is a
    // long because the test that ends the loop needs INT_MAX + 1, which an int cannot hold.
    for (long suffix = 2; suffix <= INT_MAX; ++suffix) {
        const std::string candidate = base + " #" + std::to_string(suffix);
        CFHolder<CFStringRef> numbered(CFStringCreateWithCString(nullptr, candidate.c_str(), kCFStringEncodingUTF8));
        if (!numbered)
            return nullptr;
        if (DeviceNameIsUnique(numbered.get()))
            return numbered.release();
    }
    return nullptr;
}

MIDIDeviceRef MIDIDriverDevice::CreateDeviceOfModel(MIDIDriverRef driver, CFStringRef model) const
{
    CFHolder<CFStringRef> name(CreateBoxNameCFString(model));
    MIDIDeviceRef device = 0;
    // Without a name nothing is created, and kMIDIIDNotUnique stands in as the status so that both
    // failures share one report. Only the name may carry a number; the model is stored as given,
    // and IconFileFor builds a file name from it.
    const OSStatus status = name ? MIDIDeviceCreate(driver, name.get(), CFSTR("ZERV"), model, &device)
                                 : static_cast<OSStatus>(kMIDIIDNotUnique);
    if (status != noErr) {
        ReportFailedCheck("MIDIDeviceCreate (driver, deviceName, CFSTR (\"ZERV\"), modelName, &device) == noErr",
                          status);
        return 0;
    }
    return device;
}

void MIDIDriverDevice::RemoveAllEntitiesFromDevice(MIDIDeviceRef device) const
{
    // Going from the last index down keeps the remaining indices valid: three entities are removed
    // as 2, 1, 0. Testing i before subtracting 1 also keeps the unsigned index from wrapping when
    // there are none.
    for (ItemCount i = MIDIDeviceGetNumberOfEntities(device); i > 0; --i)
        MIDIDeviceRemoveEntity(device, MIDIDeviceGetEntity(device, i - 1));
}
