/*
 * Carries one rack interface from its USB connection to a published MIDI device. Initialize starts
 * the pipes and enters kDetect; after that MessageReceived drives everything on, passing messages
 * to the helper of the current stage and then letting MaybeAdvanceStage see whether the stage is
 * finished. The stages run from detection through the identity word and, if need be, a wait for
 * bus calibration, to configuration and online. Configuration works in small numbered steps paced
 * by time-outs, which bring the MIDI device's entities into line with fEntityInfo and then set its
 * properties. The detector and the identity helper live until the device goes online, because
 * configuration still reads their results.
 */
#include "RackmountDevice.h"

#include "RackmountPipes.h"

#include "Assertions.h"
#include "CoreMIDIProperties.h"
#include "Log.h"
#include "MIDIDriverCompat.h"
#include "ZervMIDIDriver.h"

#include "CFBoolean.h"
#include "CFBundle.h"
#include "CFData.h"
#include "CFURL.h"

#include "ZervIdentifiers.h"

#include <algorithm>
#include <string>

namespace {

// Integer properties of the rack devices besides the shared ones.
constexpr const char* kBox0DeviceType = "com_zerv_Box0DeviceType";
constexpr const char* kBox1DeviceType = "com_zerv_Box1DeviceType";
constexpr const char* kIgnoreDeviceUIDKey = "com_zerv_driver_USBMidi_IgnoreDeviceUID";
// Where the console is: a path the driver bundle's dictionary names, written when the
// driver is built or installed. The host is never searched for it.
constexpr const char* kEditorApplicationKey = "com_zerv_driver_EditorApplication";
// 7 ms, the lead that clients are advised to schedule their output with.
constexpr SInt32 kAdvanceScheduleTimeMuSec = 7000;
// One bit for each of the 16 MIDI channels.
constexpr SInt32 kAllReceiveChannels = 0xFFFF;
// The detector's value of a port number that could not be read.
constexpr SInt32 kNoPortNumber = -1;

// Null for a type that is not one of these three; CreateMIDIDevice then makes no device.
const char* ModelName(ZervDeviceType type)
{
    switch (type) {
    case zerv::kDeviceTypeRack3:
        return "MIDI Brasca RZ";
    case zerv::kDeviceTypeRack5:
        return "MIDI Fennik LQ";
    case zerv::kDeviceTypeRack6:
        return "Pico Fennik USB";
    default:
        return nullptr;
    }
}

CFHolder<CFStringRef> MakeString(const std::string& text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

// Sets an integer property and reports a failure with the call's text.
bool SetInteger(MIDIObjectRef object, CFStringRef key, SInt32 value, const char* condition)
{
    const OSStatus status = MIDIObjectSetIntegerProperty(object, key, value);
    if (status != noErr)
        ReportFailedCheck(condition, status);
    return status == noErr;
}

} // namespace

// Reads the unique IDs an endpoint is connected to. The property may hold one integer or a block
// of 4-byte IDs, so the integer form is tried first. An integer of 0 means no connection and gives
// an empty list, as does a property that cannot be read.
std::vector<SInt32> GetEndpointConns(MIDIEndpointRef endpoint)
{
    std::vector<SInt32> connections;
    SInt32 single = 0;
    if (MIDIObjectGetIntegerProperty(endpoint, kMIDIPropertyConnectionUniqueID, &single) == noErr) {
        if (single != 0)
            connections.push_back(single);
        return connections;
    }
    CFDataRef data = nullptr;
    if (MIDIObjectGetDataProperty(endpoint, kMIDIPropertyConnectionUniqueID, &data) != noErr)
        return connections;
    // The property call hands over a reference, which the holder releases.
    CFHolder<CFDataRef> held(data);
    const UInt8* bytes = CFDataGetBytePtr(data);
    // Big-endian, as the MIDI services and every other reader of the setup keep it.
    for (CFIndex i = 0; i + 4 <= CFDataGetLength(data); i += 4)
        connections.push_back(static_cast<SInt32>(UInt32{bytes[i]} << 24 | UInt32{bytes[i + 1]} << 16 |
                                                  UInt32{bytes[i + 2]} << 8 | bytes[i + 3]));
    return connections;
}

// Counterpart of GetEndpointConns: one ID is stored as an integer, any other number as big-endian
// data. The ID 0x00010203 becomes the bytes 00 01 02 03. An empty list is written as empty data.
void SetEndpointConns(MIDIEndpointRef endpoint, const std::vector<SInt32>& connections)
{
    if (connections.size() == 1) {
        MIDIObjectSetIntegerProperty(endpoint, kMIDIPropertyConnectionUniqueID, connections.front());
        return;
    }
    std::vector<UInt8> bytes;
    for (SInt32 connection : connections) {
        const auto value = static_cast<UInt32>(connection);
        bytes.insert(bytes.end(), {static_cast<UInt8>(value >> 24), static_cast<UInt8>(value >> 16),
                                   static_cast<UInt8>(value >> 8), static_cast<UInt8>(value)});
    }
    CFHolder<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
    MIDIObjectSetDataProperty(endpoint, kMIDIPropertyConnectionUniqueID, data.get());
}

RackmountDevice::RackmountDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                                 BusFrameCalibratorMgr* calibrationManager)
    : USBMIDIDevice(manager, driver, service, calibrationManager)
{
}

RackmountDevice::~RackmountDevice()
{
    // No reply is posted to this device from here on, and the helpers go while the
    // pipe whose recognition they stop is still there.
    if (fInputPipe != nullptr)
        fInputPipe->ForgetDevice();
    fDevDetector.reset();
    fGSIDHelper.reset();
    // The device type is still needed here, to go with the MIDI device whose editor property is
    // cleared.
    if (fMIDIDevice != 0)
        ClearEditorAppProperty(fMIDIDevice, fDeviceType);
    USBMIDIDevice::Cleanup();
    // These are plain pointers to pipes whose references are held in fInputPipes and fOutputPipes,
    // so they must not be used after the clean-up.
    fInputPipe = nullptr;
    fOutputPipe = nullptr;
}

bool RackmountDevice::Initialize()
{
    if (!USBMIDIDevice::Initialize())
        return false;
    // A frame carries the stream, the counter and the frame byte: fewer than three
    // bytes cannot carry any MIDI.
    if (fDevInfo.FrameBytes(0) < 3) {
        ReportFailedCheck("fDevInfo.FrameBytes (0) >= 3", fDevInfo.FrameBytes(0));
        return false;
    }
    RCPtr<BusFrameCalibrator> calibrator(fCalibrator);
    RCPtr<RackmountInputPipe> input(new RackmountInputPipe(this, fConnection, calibrator, kCables));
    RCPtr<RackmountOutputPipe> output(new RackmountOutputPipe(fConnection, calibrator, kCables, fDevInfo));
    fInputPipes.push_back(input);
    fOutputPipes.push_back(output);
    // Set before the first stage is entered, because DoNextStage uses them to build the detector.
    fInputPipe = input.get();
    fOutputPipe = output.get();
    input->Start();
    output->Start();
    return DoNextStage(kDetect);
}

// Takes the device out of its manager and returns false for the caller to pass on. MessageReceived
// returns straight after it and touches no member; keep it that way.
bool RackmountDevice::GiveUp()
{
    fManager->RemoveDevice(this);
    return false;
}

// The stage's helper gets the message first. What it does not take matters in two cases: a
// time-out while configuring runs the next configuration work, and the calibration notice is
// remembered at any stage. Everything else is dropped without a look at the stage. False means
// that the device has been removed.
bool RackmountDevice::MessageReceived(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4)
{
    bool taken = false;
    if (fStage == kDetect && fDevDetector)
        taken = fDevDetector->HandleMessage(type, value1, value2, value3, value4);
    else if (fStage == kIdentityWord && fGSIDHelper)
        taken = fGSIDHelper->HandleMessage(type, value1, value2, value3, value4);
    if (!taken) {
        if (type == kTimeOut) {
            // A leftover time-out from an earlier request can arrive in another stage and must do
            // no harm there.
            if (fStage != kConfigure)
                return true;
            if (!DoConfigureDevice())
                return GiveUp();
        } else if (type == kBusCalibrated) {
            fCalibrated = true;
        } else {
            return true;
        }
    }
    return MaybeAdvanceStage() ? true : GiveUp();
}

// Moves on by at most one stage, and only when the current one is finished. False means that the
// device cannot be used and must be given up.
bool RackmountDevice::MaybeAdvanceStage()
{
    switch (fStage) {
    case kDetect:
        switch (fDevDetector->GetState()) {
        case RackmountDevHelper::kFailed:
            Log("Failed to detect device!\n");
            return false;
        case RackmountDevHelper::kSucceeded:
            fDeviceType = fDevDetector->DeviceType();
            return DoNextStage(kIdentityWord);
        case RackmountDevHelper::kBusy:
            return true;
        }
        return true;
    case kIdentityWord:
        switch (fGSIDHelper->GetState()) {
        case RackmountDevHelper::kFailed:
            return false;
        case RackmountDevHelper::kSucceeded:
            // Calibration may have arrived during detection or the identity exchange, in which
            // case the waiting stage is skipped; no second notice would come to end it.
            return DoNextStage(fCalibrated ? kConfigure : kWaitForCalibration);
        case RackmountDevHelper::kBusy:
            return true;
        }
        return true;
    case kWaitForCalibration:
        return fCalibrated ? DoNextStage(kConfigure) : true;
    case kConfigure:
        return fConfigStep == kConfigDone ? DoNextStage(kOnline) : true;
    default:
        return true;
    }
}

// Enters a stage and starts its work. For kOnline the stage is set late, inside the case.
bool RackmountDevice::DoNextStage(Stage stage)
{
    if (stage != kOnline)
        fStage = stage;
    switch (stage) {
    case kDetect:
        // Held active from detection until the device is online, where it is released again.
        fInputPipe->KeepPipeActive(true);
        fDevDetector = std::make_unique<RackmountDevDetector>(*this, *fInputPipe, *fOutputPipe);
        return true;
    case kIdentityWord:
        fGSIDHelper = std::make_unique<RackmountGSIDHelper>(*this, *fInputPipe, *fOutputPipe, fDeviceType);
        return true;
    case kConfigure:
        fEntityInfo.clear();
        // Reads the detector's findings, so the detector must outlive this stage's start; steps
        // 11, 12 and 21 ask it again.
        fDevDetector->MakeEntityInfo(fEntityInfo);
        fSavedConns.clear();
        // Counts the leading entities known to be right. Steps 7 and 8 both continue from it, so
        // it has to start at 0.
        fNumEntities = 0;
        fConfigStep = kFirstConfigStep;
        // Configuration begins with the next time-out, not inside the message that ended the
        // previous stage.
        SetTimeout(kConfigStepSeconds);
        return true;
    case kOnline:
        // No configuration or request time-out may fire into the finished device.
        ClearTimeout();
        fDevDetector.reset();
        fGSIDHelper.reset();
        fSavedConns.clear();
        if (!AttachAllEndpoints()) {
            ReportFailedCheck("AttachAllEndpoints ()");
            return false;
        }
        // Online only once attached: a device that fails here still counts as
        // configuring when it is taken out, so the start-up does not wait for it.
        fStage = kOnline;
        SetOnline(true);
        fManager->DeviceDoneConfiguring(this);
        fInputPipe->KeepPipeActive(false);
        return true;
    default:
        return true;
    }
}

// Runs the configuration steps in number order. With the flag set it does one piece of work for
// each time-out and arms the next; otherwise it runs through to kConfigDone in one call. A step
// that leaves `complete` false is repeated: with four entities to add, step 8 takes four calls.
bool RackmountDevice::DoConfigureDevice()
{
    const bool oneStepPerTimeout = CoreMIDIProperties::HasNotifyDeadlockBug();
    while (fConfigStep < kConfigDone) {
        bool complete = true;
        if (!DoConfigStep(complete))
            return false;
        if (complete)
            ++fConfigStep;
        if (oneStepPerTimeout) {
            // After the last step nothing is armed, and MaybeAdvanceStage sees kConfigDone and
            // goes online.
            if (fConfigStep < kConfigDone)
                SetTimeout(kConfigStepSeconds);
            return true;
        }
    }
    return true;
}

// MakeEntityInfo puts the sync port last, so its index is the expected count less 1. Valid once
// step 8 has added the entities.
MIDIEntityRef RackmountDevice::SyncEntity() const
{
    return fEntityInfo.empty() ? 0 : MIDIDeviceGetEntity(fMIDIDevice, fEntityInfo.size() - 1);
}

// Does one numbered step. False means failure and ends in the device being given up; `complete`
// comes in true and is changed just by the two steps that handle entities one at a time. Steps 9,
// 10, 15 and 16 rely on the entity list that steps 7 and 8 have settled.
bool RackmountDevice::DoConfigStep(bool& complete)
{
    const auto entityOrReport = [this]() {
        const MIDIEntityRef entity = SyncEntity();
        if (entity == 0)
            ReportFailedCheck("entity");
        return entity;
    };
    switch (fConfigStep) {
    case 6:
        return InitMIDIDevice();
    // First takes away what does not fit, then step 8 appends what is lacking. The other way
    // round, new entities would end up behind wrong ones.
    case 7:
        complete = RemoveIncorrectDeviceEntities(fMIDIDevice);
        return true;
    case 8:
        if (!AddDeviceEntities(fMIDIDevice))
            return false;
        complete = fNumEntities == fEntityInfo.size();
        return true;
    case 9: {
        const MIDIEntityRef entity = entityOrReport();
        if (entity == 0)
            return false;
        MIDIObjectSetStringProperty(entity, kMIDIPropertyName, CFSTR("Sync Port"));
        const MIDIEndpointRef destination = MIDIEntityGetDestination(entity, 0);
        if (destination == 0) {
            ReportFailedCheck("dest");
            return false;
        }
        const OSStatus status = MIDIObjectSetStringProperty(destination, kMIDIPropertyName, CFSTR("All Cables"));
        if (status != noErr)
            ReportFailedCheck("MIDIObjectSetStringProperty (dest, kMIDIPropertyName, CFSTR (\"All Cables\")) == noErr",
                              status);
        return status == noErr;
    }
    // Embedded, because it has no outside connector to plug a device into, and broadcast, because
    // what is sent to it concerns the whole interface.
    case 10: {
        const MIDIEntityRef entity = entityOrReport();
        return entity != 0 &&
               SetInteger(entity, kMIDIPropertyIsEmbeddedEntity, 1,
                          "MIDIObjectSetIntegerProperty (entity, kMIDIPropertyIsEmbeddedEntity, 1) == noErr") &&
               SetInteger(entity, *g_kMIDIPropertyIsBroadcast, 1,
                          "MIDIObjectSetIntegerProperty (entity, *g_kMIDIPropertyIsBroadcast, 1) == noErr");
    }
    case 11:
        return SetInteger(fMIDIDevice, CFSTR(kBox0DeviceType), fDevDetector->DeviceTypeForUnit(kBox1_8),
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, CFSTR (\"com_zerv_Box0DeviceType\"), ...) == "
                          "noErr");
    case 12:
        return SetInteger(fMIDIDevice, CFSTR(kBox1DeviceType), fDevDetector->DeviceTypeForUnit(kBox9_16),
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, CFSTR (\"com_zerv_Box1DeviceType\"), ...) == "
                          "noErr");
    case 13:
        return SetInteger(fMIDIDevice, kMIDIPropertyAdvanceScheduleTimeMuSec, kAdvanceScheduleTimeMuSec,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, kMIDIPropertyAdvanceScheduleTimeMuSec, 7000) == "
                          "noErr");
    case 14:
        // Stored as a signed integer, so a word above 0x7FFFFFFF becomes negative;
        // MatchesMIDIDevice casts it back before comparing.
        return !fGSIDHelper ||
               SetInteger(fMIDIDevice, CFSTR(zerv::kPropertyGSDriverData),
                          static_cast<SInt32>(fGSIDHelper->GSDriverData()),
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, CFSTR (\"com_zerv_GSDriverData\"), ...) == noErr");
    case 15:
        // The property is a 0-based entity index, here that of the sync port. A single type 3 has
        // 8 MIDI ports, the network, ADAT and sync ports, 11 entities in all, so the value is 10.
        return SetInteger(fMIDIDevice, *g_kMIDIPropertySingleRealtimeEntity, static_cast<SInt32>(fNumEntities) - 1,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertySingleRealtimeEntity, ...) == "
                          "noErr");
    // Turned off for the device as a whole and then on for the sync port alone.
    case 16: {
        if (!SetInteger(fMIDIDevice, *g_kMIDIPropertySupportsMMC, 0,
                        "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertySupportsMMC, 0) == noErr"))
            return false;
        const MIDIEntityRef entity = entityOrReport();
        return entity != 0 &&
               SetInteger(entity, *g_kMIDIPropertySupportsMMC, 1,
                          "MIDIObjectSetIntegerProperty (entity, *g_kMIDIPropertySupportsMMC, 1) == noErr");
    }
    case 17:
        return SetInteger(fMIDIDevice, *g_kMIDIPropertyReceivesMTC, 1,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertyReceivesMTC, 1) == noErr");
    case 18:
        return SetInteger(fMIDIDevice, *g_kMIDIPropertyTransmitsMTC, 1,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertyTransmitsMTC, 1) == noErr");
    case 19:
        return SetInteger(fMIDIDevice, *g_kMIDIPropertyTransmitChannels, 0,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertyTransmitChannels, 0) == noErr") &&
               SetInteger(fMIDIDevice, kMIDIPropertyReceiveChannels, kAllReceiveChannels,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, kMIDIPropertyReceiveChannels, 0xFFFF) == noErr");
    case 20:
        return SetInteger(fMIDIDevice, *g_kMIDIPropertyReceivesNotes, 0,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertyReceivesNotes, 0) == noErr") &&
               SetInteger(fMIDIDevice, *g_kMIDIPropertyTransmitsNotes, 0,
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, *g_kMIDIPropertyTransmitsNotes, 0) == noErr");
    case 21:
        // Without an ID from the identity reply the property is left unset, and that is no
        // failure.
        return fDevDetector->DeviceID() == RackmountDevDetector::kNoDeviceID ||
               SetInteger(fMIDIDevice, kMIDIPropertyDeviceID, fDevDetector->DeviceID(),
                          "MIDIObjectSetIntegerProperty (fMIDIDevice, kMIDIPropertyDeviceID, ...) == noErr");
    case 22:
        // Cannot fail the configuration: a device without its editor is still usable for MIDI.
        SetEditorAppProperty(fMIDIDevice);
        return true;
    default:
        return true;
    }
}

// Remembers an entity's connections under its port number before the entity is removed, so that
// AddDeviceEntities can put them back. The flags must be true just for endpoints that exist. An
// entity without connections leaves no entry.
void RackmountDevice::SaveConnections(MIDIEntityRef entity, SInt32 port, bool source, bool destination)
{
    SavedConns saved{static_cast<Byte>(port), {}, {}};
    if (source)
        saved.fSrcConns = GetEndpointConns(MIDIEntityGetSource(entity, 0));
    if (destination)
        saved.fDestConns = GetEndpointConns(MIDIEntityGetDestination(entity, 0));
    if (!saved.fSrcConns.empty() || !saved.fDestConns.empty())
        fSavedConns.push_back(std::move(saved));
}

// Compares the entities with fEntityInfo position by position and removes at most one per call;
// true means that none is left to remove. If ports 1, 2, 3 are expected and 1, 3 exist, port 3
// sits in the place of port 2 and is removed, and step 8 then appends 2 and 3. Saving its
// connections first lets port 3 keep them through this.
bool RackmountDevice::RemoveIncorrectDeviceEntities(MIDIDeviceRef device)
{
    ItemCount count = MIDIDeviceGetNumberOfEntities(device);
    // Entities before this index were found right by an earlier call.
    size_t i = fNumEntities;
    while (i < count) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        SInt32 port = kNoPortNumber;
        const bool read = MIDIObjectGetIntegerProperty(entity, CFSTR(zerv::kPropertyPortNumber), &port) == noErr;
        const bool hasSource = MIDIEntityGetNumberOfSources(entity) != 0;
        const bool hasDestination = MIDIEntityGetNumberOfDestinations(entity) != 0;
        if (read && i < fEntityInfo.size() && port == fEntityInfo[i].fPortNum &&
            MIDIEntityGetNumberOfSources(entity) == (fEntityInfo[i].fHasSource ? 1u : 0u) &&
            MIDIEntityGetNumberOfDestinations(entity) == (fEntityInfo[i].fHasDest ? 1u : 0u)) {
            ++i;
            continue;
        }
        // Without a readable port number there is nothing to find the connections by later, so
        // they are not kept.
        if (read && port != kNoPortNumber) {
            // Past the expected entities nothing says which endpoints matter: both
            // are kept (they only come back on an expected endpoint of the same port).
            const bool expected = i < fEntityInfo.size();
            SaveConnections(entity, port, (expected ? fEntityInfo[i].fHasSource : true) && hasSource,
                            (expected ? fEntityInfo[i].fHasDest : true) && hasDestination);
        }
        MIDIDeviceRemoveEntity(device, entity);
        --count;
        // The next entity has moved into position i, so the following call must look at i again.
        fNumEntities = i;
        return i >= count;
    }
    fNumEntities = i;
    return true;
}

// Appends the one entity at position fNumEntities, or does nothing when the list is full. The port
// number is stored with it because RemoveIncorrectDeviceEntities recognises entities by that
// property on a later run.
bool RackmountDevice::AddDeviceEntities(MIDIDeviceRef device)
{
    if (fNumEntities >= fEntityInfo.size())
        return true;
    const RackmountEntityInfo& info = fEntityInfo[fNumEntities];
    MIDIEntityRef entity = 0;
    const OSStatus added = MIDIDeviceAddEntity(device, MakeString(zerv::RackEntityName(info.fPortNum)).get(), false,
                                               info.fHasSource ? 1 : 0, info.fHasDest ? 1 : 0, &entity);
    if (added != noErr) {
        ReportFailedCheck("MIDIDeviceAddEntity (device, name, false, nSrc, nDst, &entity) == noErr", added);
        return false;
    }
    if (!SetInteger(entity, CFSTR(zerv::kPropertyPortNumber), info.fPortNum,
                    "MIDIObjectSetIntegerProperty (entity, CFSTR (\"com_zerv_PortNumber\"), portNum) == noErr"))
        return false;
    auto saved = std::find_if(fSavedConns.begin(), fSavedConns.end(),
                              [&](const SavedConns& conns) { return conns.fPortNum == info.fPortNum; });
    if (saved != fSavedConns.end()) {
        // A connection returns only to an endpoint the new entity has; a saved source list is
        // dropped if the port now has a destination alone.
        if (info.fHasSource && !saved->fSrcConns.empty())
            SetEndpointConns(MIDIEntityGetSource(entity, 0), saved->fSrcConns);
        if (info.fHasDest && !saved->fDestConns.empty())
            SetEndpointConns(MIDIEntityGetDestination(entity, 0), saved->fDestConns);
    }
    // Raised last, so that the count covers only entities that were created and numbered.
    ++fNumEntities;
    return true;
}

// Ties each expected endpoint to its pipe under its port number. It finds entities by index, which
// works because configuration left them in the order of fEntityInfo. A missing entity or endpoint
// fails the whole device.
bool RackmountDevice::AttachAllEndpoints()
{
    for (size_t i = 0; i < fEntityInfo.size(); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(fMIDIDevice, i);
        if (entity == 0) {
            ReportFailedCheck("entity");
            return false;
        }
        const RackmountEntityInfo& info = fEntityInfo[i];
        if (info.fHasSource) {
            const MIDIEndpointRef source = MIDIEntityGetSource(entity, 0);
            if (source == 0) {
                ReportFailedCheck("src");
                return false;
            }
            fInputPipe->AttachEndpoint(fDriver, source, info.fPortNum);
        }
        if (info.fHasDest) {
            const MIDIEndpointRef destination = MIDIEntityGetDestination(entity, 0);
            if (destination == 0) {
                ReportFailedCheck("dst");
                return false;
            }
            fOutputPipe->AttachEndpoint(fDriver, destination, info.fPortNum);
        }
    }
    return true;
}

bool RackmountDevice::ShouldIgnoreUID()
{
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kDriverBundleIdentifier);
    if (bundle == nullptr) {
        ReportFailedCheck("bundle");
        return false;
    }
    // Borrowed from the bundle, so it is not released. Only a real Boolean counts: the text "true"
    // in the dictionary is taken as false.
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR(kIgnoreDeviceUIDKey));
    return value != nullptr && CFGetTypeID(value) == CFBooleanGetTypeID() &&
           CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

// Decides whether an existing MIDI device stands for this unit. Beyond the base class's test the
// identity word must agree, which keeps two units of the same type apart, unless the bundle says
// to ignore it. The word comes from fGSIDHelper, so once that is gone nothing matches by word.
bool RackmountDevice::MatchesMIDIDevice(MIDIDeviceRef device, int pass)
{
    if (!USBMIDIDevice::MatchesMIDIDevice(device, pass))
        return false;
    if (ShouldIgnoreUID())
        return true;
    SInt32 data = 0;
    return fGSIDHelper && MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyGSDriverData), &data) == noErr &&
           static_cast<UInt32>(data) == fGSIDHelper->GSDriverData();
}

// Returns 0 on failure, either for a type without a model name or when the MIDI services refuse.
MIDIDeviceRef RackmountDevice::CreateMIDIDevice(MIDIDriverRef driver)
{
    const char* model = ModelName(fDeviceType);
    if (model == nullptr)
        return 0;
    const CFHolder<CFStringRef> modelName = MakeString(model);
    const CFHolder<CFStringRef> name(CreateBoxNameCFString(modelName.get()));
    MIDIDeviceRef device = 0;
    const OSStatus status = MIDIDeviceCreate(driver, name.get(), CFSTR("ZERV"), modelName.get(), &device);
    if (status != noErr) {
        ReportFailedCheck("MIDIDeviceCreate (driver, name, CFSTR (\"ZERV\"), model, &device) == noErr", status);
        return 0;
    }
    return device;
}

void RackmountDevice::SetEditorAppProperty(MIDIDeviceRef device) const
{
    CFHolder<CFURLRef> pathURL;
    if (CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kDriverBundleIdentifier); bundle != nullptr) {
        CFTypeRef configured = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR(kEditorApplicationKey));
        if (configured != nullptr && CFGetTypeID(configured) == kCFStringTypeID) {
            CFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, static_cast<CFStringRef>(configured),
                                                                 kCFURLPOSIXPathStyle, true));
            FSRef exists{};
            // A file reference can be made only for something that exists, so a configured path
            // with nothing behind it leaves pathURL empty and the property is not set.
            if (url && CFURLGetFSRef(url.get(), &exists))
                pathURL = std::move(url);
        }
    }
    if (!pathURL) {
        ReportFailedCheck("pathURL.Get ()");
        return;
    }
    // A copied string belongs to the caller, hence the holder.
    CFHolder<CFStringRef> pathStr(CFURLCopyFileSystemPath(pathURL.get(), kCFURLPOSIXPathStyle));
    if (!pathStr) {
        ReportFailedCheck("pathStr.Get ()");
        return;
    }
    MIDIObjectSetStringProperty(device, *g_kMIDIPropertyDriverDeviceEditorApp, pathStr.get());
}
