/*
 * Finds out what hardware is behind a rack link by exchanging system-exclusive messages, then
 * reads or assigns the word that tells one unit from another of its type. Both helpers are state
 * machines. The constructor takes the first step, and HandleMessage then turns replies and
 * time-outs into further steps, which arm the device's time-out again when they wait for an
 * answer. The owner checks GetState after handing a message over and reads the results once it no
 * longer says kBusy. In the detector, replies fill fUnitTypes, NextStep picks the next question
 * and CheckDeviceType reduces the two units to one device type.
 */
#include "RackmountDevHelper.h"

#include "RackmountDevice.h"
#include "RackmountPipes.h"

#include "CoreMIDIProperties.h"
#include "DriverHostTime.h"

#include "ZervIdentifiers.h"

#include <algorithm>
#include <array>

namespace {

constexpr Byte kID1 = zerv::kZervSysExID[0];
constexpr Byte kID2 = zerv::kZervSysExID[1];
constexpr Byte kID3 = zerv::kZervSysExID[2];

// Requests, each with the time a reply may take.
constexpr Byte kIdentityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
constexpr double kIdentityTimeout = 1.0;
// Not a reply time: nothing has been sent when this runs, it just delays the first request.
constexpr double kFirstWait = 0.5;
constexpr double kDumpTimeout = 0.25;
constexpr double kMemoryTimeout = 0.2;
constexpr double kGSIDTimeout = 0.25;
constexpr double kDriverDataTimeout = 0.33;
// The box byte of the dump and memory requests: 0 asks the unit behind ports 1-8, this value the
// one behind ports 9-16.
constexpr Byte kSecondBox = 0x08;

// What the identity reply says (the values of message type 2).
constexpr UInt32 kRackFamily = 0x0001;
constexpr UInt32 kSyncBoxFamily = 0x0100;
constexpr UInt32 kSyncBoxMember = 0x0100;
constexpr UInt32 kSyncBoxProduct = 0x02;
constexpr UInt32 kMemberType3 = 0x10;
constexpr UInt32 kMemberType5 = 0x11;
constexpr UInt32 kMemberType6 = 0x12;
constexpr UInt32 kProduct61 = 0x61;
constexpr UInt32 kProduct62 = 0x62;
constexpr Byte kDumpFourPorts = 2;

constexpr ZervDeviceType kNone = ZervDeviceType(0);
constexpr ZervDeviceType kType1 = ZervDeviceType(1);
constexpr ZervDeviceType kType2 = ZervDeviceType(2);
constexpr ZervDeviceType kType4 = ZervDeviceType(4);
constexpr ZervDeviceType kType7 = ZervDeviceType(7);

// The order carries meaning: HandleMessage takes identity replies while the step is at or below
// kWaitAfterSyncBox, so a new step that waits for them must come before the dump steps.
enum Step : int {
    kWait = 0,
    kAskIdentity = 1,
    kWaitForBox1To8 = 2,  // a type 3 answered for ports 9-16
    kWaitForBox9To16 = 3, // a type 3 answered for ports 1-8
    kWaitAfterSyncBox = 4,
    kDumpBox0 = 5,
    kDumpBox8 = 6,
    kMemoryBox0 = 7,
    kMemoryBox8 = 8,
    // Final step: NextStep returns it unchanged, and GetState stops reporting kBusy.
    kDecide = 9,
};

bool IsRackType(ZervDeviceType type)
{
    return type == zerv::kDeviceTypeRack3 || type == zerv::kDeviceTypeRack5 || type == zerv::kDeviceTypeRack6;
}

// Serves the dump and memory replies, where any box byte but 0 means ports 9-16. Identity replies
// number the second box 1 and are decoded in HandleIdentityReply.
ZervDeviceUnit UnitOfBox(UInt32 box)
{
    return box != 0 ? kBox9_16 : kBox1_8;
}

} // namespace

// --- RackmountDevHelper -------------------------------------------------------------

RackmountDevHelper::RackmountDevHelper(RackmountDevice& device, RackmountInputPipe& input,
                                       RackmountOutputPipe& output)
    : fDevice(device), fInputPipe(input), fOutputPipe(output)
{
    fInputPipe.StartRecognizingSysex();
}

RackmountDevHelper::~RackmountDevHelper()
{
    fInputPipe.StopRecognizingSysex();
}

void RackmountDevHelper::SetTimeout(double seconds)
{
    fDevice.SetTimeout(seconds);
}

void RackmountDevHelper::SendSysex(const Byte* bytes, size_t length, double timeoutSeconds)
{
    // Holds the list and packet headers as well as the message; the longest message sent here is
    // the 16-byte write in SetGSDriverData. Aligned because the bytes are used as a
    // MIDIPacketList.
    alignas(8) std::array<Byte, 128> storage{};
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacketListAdd(list, storage.size(), MIDIPacketListInit(list), MIDIGetCurrentHostTime(), length, bytes);
    // Cleared before the send so that a time-out armed for the previous step is not taken for this
    // request's; the new one is armed after the send.
    fDevice.ClearTimeout();
    fOutputPipe.Send(list, 0);
    if (timeoutSeconds > 0)
        fDevice.SetTimeout(timeoutSeconds);
}

// --- RackmountDevDetector -----------------------------------------------------------

RackmountDevDetector::RackmountDevDetector(RackmountDevice& device, RackmountInputPipe& input,
                                           RackmountOutputPipe& output)
    : RackmountDevHelper(device, input, output)
{
    DoDiscovery();
}

// When the flag is set, types 4 and 6 get as many sources as destinations. Otherwise type 4 has 2
// sources for 4 destinations, and MakeEntityInfo gives its last two ports a destination alone.
int RackmountDevDetector::NumberOfInputs(ZervDeviceType unitType)
{
    const bool moreSources = CoreMIDIProperties::HasNoSourceOneDestBug();
    switch (static_cast<int>(unitType)) {
    case 1:
    case 2:
    case 3:
    case 5:
        return 8;
    case 4:
        return moreSources ? 4 : 2;
    case 6:
        return moreSources ? 6 : 4;
    default:
        return 0;
    }
}

int RackmountDevDetector::NumberOfOutputs(ZervDeviceType unitType)
{
    switch (static_cast<int>(unitType)) {
    case 1:
    case 2:
    case 3:
    case 5:
        return 8;
    case 4:
        return 4;
    case 6:
        return 6;
    default:
        return 0;
    }
}

// Performs the action of the current step. Called once on entering a step, so a request is sent
// once and not repeated on a time-out; the time-out moves on to another step instead.
void RackmountDevDetector::DoDiscovery()
{
    const Byte dump0[] = {0xF0, kID1, kID2, kID3, 0x02, 0x30, 0x00, 0xF7};
    const Byte dump8[] = {0xF0, kID1, kID2, kID3, 0x02, 0x30, kSecondBox, 0xF7};
    const Byte memory0[] = {0xF0, kID1, kID2, kID3, 0x07, 0x26, 0x00, 0x00, 0xF7};
    const Byte memory8[] = {0xF0, kID1, kID2, kID3, 0x07, 0x26, kSecondBox, 0x00, 0xF7};
    switch (fStep) {
    case kWait:
        SetTimeout(kFirstWait);
        break;
    case kAskIdentity:
        SendSysex(kIdentityRequest, sizeof kIdentityRequest, kIdentityTimeout);
        break;
    case kDumpBox0:
        SendSysex(dump0, sizeof dump0, kDumpTimeout);
        break;
    case kDumpBox8:
        SendSysex(dump8, sizeof dump8, kDumpTimeout);
        break;
    case kMemoryBox0:
        SendSysex(memory0, sizeof memory0, kMemoryTimeout);
        break;
    case kMemoryBox8:
        SendSysex(memory8, sizeof memory8, kMemoryTimeout);
        break;
    case kDecide:
        CheckDeviceType();
        break;
    default:
        // The identity request's time-out keeps running.
        break;
    }
}

// Decides without changing anything, from the current step and what was just reported. For
// example, a type 3 on ports 1-8 leads to kWaitForBox9To16. If nothing else answers, the time-out
// leads to kDumpBox8, a type 1 reply there to kMemoryBox8, and a type 2 reply or a time-out to
// kDecide.
int RackmountDevDetector::NextStep(ZervDeviceType reported, ZervDeviceUnit unit) const
{
    const bool timeOut = reported == kNone;
    const int type = static_cast<int>(reported);
    switch (fStep) {
    case kWait:
        return kAskIdentity;
    case kAskIdentity:
        // No identity reply at all ends the search with both unit types still 0, which GetState
        // reports as kFailed.
        if (timeOut)
            return kDecide;
        if (type == 3)
            return unit == kBox1_8 ? kWaitForBox9To16 : kWaitForBox1To8;
        if (type == 5 || type == 6)
            return kDecide;
        return type == 7 ? kWaitAfterSyncBox : fStep;
    case kWaitForBox1To8:
    case kWaitForBox9To16:
        if (timeOut)
            return fStep == kWaitForBox1To8 ? kDumpBox0 : kDumpBox8;
        // A second type 3 reaching this point is the other box, because HandleFoundDevice refuses
        // a repeat for the same one.
        return type == 3 || type == 7 ? kDecide : fStep;
    case kWaitAfterSyncBox:
        return timeOut || type == 3 ? kDecide : fStep;
    case kDumpBox0:
    case kDumpBox8:
        // A type 4 needs no further question. Only a type 1 is asked for memory, since that reply
        // is what turns it into a type 2.
        if (timeOut || type == 4)
            return kDecide;
        if (type == 1)
            return fStep == kDumpBox0 ? kMemoryBox0 : kMemoryBox8;
        return fStep;
    case kMemoryBox0:
    case kMemoryBox8:
        // On a time-out the unit stays the type 1 that the dump reply recorded.
        return timeOut || type == 2 ? kDecide : fStep;
    default:
        return fStep;
    }
}

void RackmountDevDetector::AdvanceStage(ZervDeviceType reported, ZervDeviceUnit unit)
{
    const int next = NextStep(reported, unit);
    // Staying on a step must not run DoDiscovery again, or the request would be resent and its
    // time-out restarted.
    if (next == fStep)
        return;
    fStep = next;
    DoDiscovery();
}

// Records a unit and moves the search on. An empty position takes any type; a type 1 may become a
// type 2, and a type 7 may give way to a type 1 or 3 behind the same ports. Anything else, such as
// a repeated reply, is refused and leaves the step alone.
bool RackmountDevDetector::HandleFoundDevice(ZervDeviceType type, ZervDeviceUnit unit)
{
    const ZervDeviceType present = fUnitTypes[unit];
    const bool accepted = present == kNone || (present == kType1 && type == kType2) ||
                          (present == kType7 && (type == kType1 || type == zerv::kDeviceTypeRack3));
    if (!accepted)
        return false;
    fUnitTypes[unit] = type;
    AdvanceStage(type, unit);
    return true;
}

bool RackmountDevDetector::HandleIdentityReply(UInt32 family, UInt32 member, UInt32 product, UInt32 idAndBox)
{
    if (family == kRackFamily && (product == kProduct61 || product == kProduct62)) {
        // The first rack reply sets the ID and later ones leave it. With idAndBox 0x0501 the ID is
        // 5 and the low byte, 1, places a type 3 on ports 9-16.
        if (fDeviceID == kNoDeviceID)
            fDeviceID = static_cast<Byte>(idAndBox >> 8);
        switch (member) {
        case kMemberType3:
            return HandleFoundDevice(zerv::kDeviceTypeRack3, (idAndBox & 0xFF) == 1 ? kBox9_16 : kBox1_8);
        case kMemberType5:
            return HandleFoundDevice(zerv::kDeviceTypeRack5, kBox1_8);
        case kMemberType6:
            return HandleFoundDevice(zerv::kDeviceTypeRack6, kBox1_8);
        default:
            return false;
        }
    }
    if (family == kSyncBoxFamily && member == kSyncBoxMember && product == kSyncBoxProduct)
        return HandleFoundDevice(kType7, kBox1_8);
    return false;
}

bool RackmountDevDetector::HandleMessage(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4)
{
    switch (type) {
    case RackmountDevice::kTimeOut:
        // Refused once decided, so that a late time-out is left to the device.
        if (fStep == kDecide)
            return false;
        AdvanceStage(kNone, kBox1_8);
        return true;
    case RackmountDevice::kIdentityReply:
        return fStep <= kWaitAfterSyncBox && HandleIdentityReply(value1, value2, value3, value4);
    case RackmountDevice::kDumpReply:
        // A dump reply outside the dump steps answers no open question, so it is not taken.
        if (fStep != kDumpBox0 && fStep != kDumpBox8)
            return false;
        return HandleFoundDevice(value2 == kDumpFourPorts ? kType4 : kType1, UnitOfBox(value1));
    case RackmountDevice::kMemoryReply:
        if (fStep != kMemoryBox0 && fStep != kMemoryBox8)
            return false;
        return HandleFoundDevice(kType2, UnitOfBox(value1));
    default:
        return false;
    }
}

// The unit on ports 1-8 decides if it is a rack type. Otherwise a type 3 on ports 9-16 does, which
// covers an older unit or a sync box in the first position.
void RackmountDevDetector::CheckDeviceType()
{
    if (IsRackType(fUnitTypes[kBox1_8]))
        fDeviceType = fUnitTypes[kBox1_8];
    else if (fUnitTypes[kBox9_16] == zerv::kDeviceTypeRack3)
        fDeviceType = zerv::kDeviceTypeRack3;
    else
        fDeviceType = kNone;
}

RackmountDevHelper::State RackmountDevDetector::GetState() const
{
    if (fStep != kDecide)
        return kBusy;
    return fDeviceType != kNone ? kSucceeded : kFailed;
}

void RackmountDevDetector::MakeEntityInfo(std::vector<RackmountEntityInfo>& entities) const
{
    const Byte firstPorts[2] = {1, 9};
    // Ports are numbered by position, not by what was found: the second unit starts at 9 even if
    // the first has fewer than eight ports or none. A type 7 adds no ports here.
    for (int unit = kBox1_8; unit <= kBox9_16; ++unit) {
        const int inputs = NumberOfInputs(fUnitTypes[unit]);
        const int outputs = NumberOfOutputs(fUnitTypes[unit]);
        for (int k = 0; k < std::max(inputs, outputs); ++k)
            entities.push_back({static_cast<Byte>(firstPorts[unit] + k), k < inputs, k < outputs});
    }
    if (fDeviceType == zerv::kDeviceTypeRack3) {
        entities.push_back({static_cast<Byte>(zerv::kNetworkPortNumber), true, true});
        entities.push_back({static_cast<Byte>(zerv::kAdatPortNumber), true, true});
    }
    // Must stay last: RackmountDevice takes the last entity as the sync port.
    entities.push_back({static_cast<Byte>(zerv::kControlPortNumber), true, true});
}

// --- RackmountGSIDHelper ------------------------------------------------------------

RackmountGSIDHelper::RackmountGSIDHelper(RackmountDevice& device, RackmountInputPipe& input,
                                         RackmountOutputPipe& output, ZervDeviceType deviceType)
    : RackmountDevHelper(device, input, output), fDeviceType(deviceType)
{
    DoRequest();
}

// Sends the question of the current step, for the first try and for repeats alike. The second
// question carries the ID learned from the first.
void RackmountGSIDHelper::DoRequest()
{
    if (fStep == kAskingGSID) {
        const Byte request[] = {0xF0, kID1, kID2, kID3, 0x20, 0x7F, 0x02, 0x20, 0x50, 0xF7};
        SendSysex(request, sizeof request, kGSIDTimeout);
    } else if (fStep == kAskingDriverData) {
        const Byte request[] = {0xF0, kID1, kID2, kID3, 0x20, fGSID, 0x02, 0x20, 0x55, 0xF7};
        SendSysex(request, sizeof request, kDriverDataTimeout);
    }
}

bool RackmountGSIDHelper::HandleMessage(UInt32 type, UInt32 value1, UInt32 value2, UInt32, UInt32)
{
    switch (type) {
    case RackmountDevice::kGSIDReply:
        if (fStep != kAskingGSID)
            return false;
        if (value1 > 0x7F)
            return true; // not an id; the time-out keeps running
        fGSID = static_cast<Byte>(value1);
        // The second question gets its own full set of tries.
        fTries = 0;
        fStep = kAskingDriverData;
        DoRequest();
        return true;
    case RackmountDevice::kDriverDataReply:
        if (fStep != kAskingDriverData)
            return false;
        if (value1 != fGSID)
            return true; // another unit's
        SetGSDriverData(value2);
        fStep = kFinished;
        return true;
    case RackmountDevice::kTimeOut:
        if (fStep == kFinished)
            return false;
        // Time-outs one and two resend and the third gives up, so a question is sent at most 3
        // times. fDriverData is then still 0, which GetState reports as kFailed.
        if (++fTries >= kMaxRequestTries)
            fStep = kFinished;
        else
            DoRequest();
        return true;
    default:
        return false;
    }
}

RackmountDevHelper::State RackmountGSIDHelper::GetState() const
{
    if (fStep != kFinished)
        return kBusy;
    return fDriverData != 0 ? kSucceeded : kFailed;
}

// A device whose type or word cannot be read is passed over and does not count as a clash.
bool RackmountGSIDHelper::CheckDriverData(UInt32 value) const
{
    if (value == 0)
        return false;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        SInt32 type = 0;
        SInt32 data = 0;
        if (MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), &type) == noErr &&
            type == fDeviceType &&
            MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyGSDriverData), &data) == noErr &&
            static_cast<UInt32>(data) == value)
            return false;
    }
    return true;
}

void RackmountGSIDHelper::SetGSDriverData(UInt32 value)
{
    fDriverData = value;
    if (value != 0)
        return;
    // Takes the low 32 bits of the host clock, and tries again with a later reading if they are 0
    // or already in use by a device of this type.
    do {
        fDriverData = static_cast<UInt32>(MIDIGetCurrentHostTime());
    } while (!CheckDriverData(fDriverData));
    // System-exclusive data bytes must stay below 0x80, so the word travels in five 7-bit groups,
    // lowest first. 0x12345678 goes out as 78 2C 51 11 01; the fifth group holds just the top 4
    // bits.
    Byte write[] = {0xF0, kID1, kID2, kID3, 0x20, fGSID, 0x02, 0x01, 0x55, 0x01, 0, 0, 0, 0, 0, 0xF7};
    for (size_t group = 0; group < 5; ++group)
        write[10 + group] = static_cast<Byte>((fDriverData >> (7 * group)) & 0x7F);
    // A time-out of 0 means that no reply is awaited, and it also stops the one armed for the
    // question.
    SendSysex(write, sizeof write, 0);
}
