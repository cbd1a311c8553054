/*
 * Translates between the values of the sync-engine interface and the raw data bytes of the
 * mediator's properties, using lookup tables, bit masks and a scale factor. Getters look in the
 * current property list; setters hand changed bytes to the mediator and broadcast nothing
 * themselves. Listeners are told from UpdateGSProperty, which sorts a stored property by its path,
 * and from UpdateMTCTime. The offset goes another way: it is held in offset_ and written to the
 * box as an MMC command. Stripe state, start time, word clock output, cable attributes and ADAT
 * chain offset have fixed answers and empty setters.
 */
#include "SMPTEEngineKBR.h"

#include <iterator>

namespace {

// SMPTE_Format to the box's frame-format code, and back.
constexpr uint8_t kRZtoKBRFrameFormatTable[] = {5, 4, 3, 1, 2, 0};
// Not a strict inverse of the table above: codes 0, 1 and 6 all read as format 3, so format 5,
// which is sent as code 0, reads back as 3.
constexpr uint8_t kKBRtoRZFrameFormatTable[] = {3, 3, 4, 2, 1, 0, 3};

// The output level is kept as level * 18; (b * 57) >> 8 >> 2 is its integer
// inverse for the levels 0 to 14.
constexpr uint8_t kLevelStep = 18;
constexpr uint8_t kHighestLevel = 7;

constexpr uint8_t kFreewheelInfiniteBit = 0x01;
// Index of the data byte that holds the length; byte 0 holds the infinite bit.
constexpr size_t kFreewheelLength = 1;

constexpr uint8_t kPrefsFrameLockBit = 0x01;        // sync attribute 1
constexpr uint8_t kPrefsNoFrameRateDetection = 0x04; // global flag 0x10
constexpr uint8_t kAdatPortAutoDetection = 0x01;    // global flag 0x01
constexpr uint8_t kAdatPortAlwaysSend = 0x02;       // global flag 0x81

constexpr uint8_t kAttribute1 = 0x01;
constexpr uint8_t kAttribute2 = 0x02;
constexpr uint8_t kAttribute4 = 0x04;

constexpr size_t kStatusFlags = 1;
constexpr size_t kStatusTimebaseLow = 5;
constexpr size_t kStatusTimebaseHigh = 6;
constexpr size_t kLevelByte = 1;

// MMC WRITE of the requested offset: 40 06 03 hh mm ss ff 00.
constexpr uint8_t kWriteRequestedOffset[] = {0x40, 0x06, 0x03};
// Five bits of hours, which leaves the bits above them free for the frame-rate code ORed into the
// same byte.
constexpr uint8_t kHoursMask = 0x1F;
constexpr uint8_t kMinutesSecondsMask = 0x3F;
// Keeps the five frame bits and the sign bit 0x40, and drops bit 0x20 between them.
constexpr uint8_t kFramesAndSignMask = 0x5F;

constexpr uint8_t kHighestShownMMCDeviceID = 128;

uint8_t FormatFromBoxCode(uint8_t code)
{
    return code < std::size(kKBRtoRZFrameFormatTable) ? kKBRtoRZFrameFormatTable[code] : uint8_t{kSmpte30};
}

} // namespace

SMPTEEngineKBR::SMPTEEngineKBR(MIDIMediatorKBR* mediator) : mediator_(this, mediator) {}

SMPTEEngineKBR::~SMPTEEngineKBR() = default;

uint8_t SMPTEEngineKBR::Read(const GSPath& path, size_t index) const
{
    return GetPropertyDataAt(path, mediator_->propertyList, index);
}

// Read-modify-write, so the other flags in the byte survive: clearing mask 0x04 in a stored 0x05
// sends 0x01.
void SMPTEEngineKBR::SetBits(const GSPath& path, uint8_t mask, bool on)
{
    const uint8_t stored = Read(path, 0);
    mediator_->SetPropertyDataAt(path, mediator_->propertyList, 0,
                                 on ? static_cast<uint8_t>(stored | mask) : static_cast<uint8_t>(stored & ~mask));
}

void SMPTEEngineKBR::RequestGlobalParms() {}

void SMPTEEngineKBR::CheckStripeMode() {}

SMPTE_State SMPTEEngineKBR::GetSmpteStripeState() { return kSmpteStopped; }

void SMPTEEngineKBR::SetSmpteStripeState(SMPTE_State) {}

uint8_t SMPTEEngineKBR::GetSmpteFrameFormat() { return FormatFromBoxCode(Read(kGSPathSyncTimeCodeOutputFormat, 0)); }

void SMPTEEngineKBR::SetSmpteFrameFormat(uint8_t format)
{
    // The format indexes the table directly, so the range has to be checked first. Format 2 goes
    // out as code 3.
    if (format >= std::size(kRZtoKBRFrameFormatTable))
        return;
    mediator_->SetPropertyDataAt(kGSPathSyncTimeCodeOutputFormat, mediator_->propertyList, 0,
                                 kRZtoKBRFrameFormatTable[format]);
}

uint8_t SMPTEEngineKBR::GetSmpteFreewheel()
{
    // The infinite bit wins over the length byte, which may still hold an earlier finite value.
    if ((Read(kGSPathSyncTimeCodeInputFreewheel, 0) & kFreewheelInfiniteBit) != 0)
        return kFreewheelInfinite;
    return Read(kGSPathSyncTimeCodeInputFreewheel, kFreewheelLength);
}

void SMPTEEngineKBR::SetSmpteFreewheel(uint8_t freewheel)
{
    const auto found = GetPropertyByPath(kGSPathSyncTimeCodeInputFreewheel, mediator_->propertyList);
    // Both data bytes are written below, so a property with fewer than two is left alone.
    if (found == mediator_->propertyList.end() || found->data.size() <= kFreewheelLength)
        return;
    // Working on a copy lets the infinite bit and the length reach the mediator together in one
    // replacement, instead of as two separate changes.
    std::vector<uint8_t> data = found->data;
    if (freewheel == kFreewheelInfinite) {
        // The length byte stays as it was. Byte 0 is written whole in both branches, so no other
        // bit in it is kept.
        data[0] = kFreewheelInfiniteBit;
    } else {
        data[0] = 0;
        data[kFreewheelLength] = freewheel;
    }
    mediator_->ReplacePropertyData(kGSPathSyncTimeCodeInputFreewheel, data);
}

uint8_t SMPTEEngineKBR::GetSmpteOutputVUSetting()
{
    // A stored 126 gives 126 * 57 = 7182, >> 8 = 28, >> 2 = 7. The product is formed as int, so it
    // does not overflow the byte.
    return static_cast<uint8_t>(((Read(kGSPathSyncLTCOutputLevel, kLevelByte) * 57) >> 8) >> 2);
}

void SMPTEEngineKBR::SetSmpteOutputVUSetting(uint8_t level)
{
    // Level 7 is stored as 126, still below 0x80; level 8 would be 144. A request for 9 therefore
    // also stores 126.
    const uint8_t clamped = level > kHighestLevel ? kHighestLevel : level;
    mediator_->SetPropertyDataAt(kGSPathSyncLTCOutputLevel, mediator_->propertyList, kLevelByte,
                                 static_cast<uint8_t>(clamped * kLevelStep));
}

SYNCCOUNT SMPTEEngineKBR::GetSmpteStartTime() { return 0; }

void SMPTEEngineKBR::SetSmpteStartTime(SYNCCOUNT) {}

// Not looked up in the property list: this is the last offset set here or passed to
// StoreSmpteOffset from the box's MMC report.
SYNCCOUNT SMPTEEngineKBR::GetSmpteOffset() { return offset_; }

void SMPTEEngineKBR::SetSmpteOffset(SYNCCOUNT offset)
{
    offset_ = offset;
    // The rate bits come from the output format in the property list at this moment. A later
    // format change does not send the offset again.
    const uint8_t rate = MMCRateCode(GetSmpteFrameFormat());
    const uint8_t body[] = {kWriteRequestedOffset[0],
                            kWriteRequestedOffset[1],
                            kWriteRequestedOffset[2],
                            static_cast<uint8_t>((SyncCountHours(offset) & kHoursMask) | rate),
                            static_cast<uint8_t>(SyncCountMinutes(offset) & kMinutesSecondsMask),
                            static_cast<uint8_t>(SyncCountSeconds(offset) & kMinutesSecondsMask),
                            static_cast<uint8_t>(SyncCountFrames(offset) & kFramesAndSignMask),
                            0x00};
    mediator_->SendMMC(body, sizeof body);
}

// The top of the range is 128, shown for a box id of 0x7F; SetMMCDeviceID accepts that same value
// back.
uint8_t SMPTEEngineKBR::GetMMCDeviceID() { return static_cast<uint8_t>(mediator_->mmcDeviceID + 1); }

void SMPTEEngineKBR::SetMMCDeviceID(uint8_t id)
{
    // The box's id is one lower, and must be a data byte: 0 would make it 0xFF.
    if (id == 0 || id > kHighestShownMMCDeviceID)
        return;
    mediator_->SetMMCDevID(static_cast<uint8_t>(id - 1));
}

uint32_t SMPTEEngineKBR::GetSyncStatusMeasuredTimebase()
{
    // Low byte first, with full 8-bit bytes: 0x10 followed by 0x27 gives 0x2710, or 10000.
    return Read(kGSPathSyncStatus, kStatusTimebaseLow) | static_cast<uint32_t>(Read(kGSPathSyncStatus, kStatusTimebaseHigh)) << 8;
}

uint8_t SMPTEEngineKBR::GetSyncStatusTimebaseFlags1() { return Read(kGSPathSyncStatus, kStatusFlags); }

uint8_t SMPTEEngineKBR::GetSyncTimebaseAddress() { return Read(kGSPathSyncMode, 0); }

void SMPTEEngineKBR::SetSyncTimebaseAddress(uint8_t source)
{
    mediator_->SetPropertyDataAt(kGSPathSyncMode, mediator_->propertyList, 0, source);
}

uint8_t SMPTEEngineKBR::GetSyncWordClockMode() { return Read(kGSPathSyncWordClockOutputFreq, 0); }

void SMPTEEngineKBR::SetSyncWordClockMode(uint8_t mode)
{
    mediator_->SetPropertyDataAt(kGSPathSyncWordClockOutputFreq, mediator_->propertyList, 0, mode);
}

uint8_t SMPTEEngineKBR::GetSyncWordClockOutput() { return 0; }

void SMPTEEngineKBR::SetSyncWordClockOutput(uint8_t) {}

uint8_t SMPTEEngineKBR::GetSyncInputCableAttribute(uint8_t) { return 0; }

void SMPTEEngineKBR::SetSyncInputCableAttribute(uint8_t, uint8_t) {}

uint8_t SMPTEEngineKBR::GetSyncOutputCableAttribute(uint8_t) { return 0; }

void SMPTEEngineKBR::SetSyncOutputCableAttribute(uint8_t, uint8_t) {}

uint8_t SMPTEEngineKBR::GetSyncStillFrameSensitivity() { return Read(kGSPathSyncTimeCodeInputStillFrame, 0); }

// Any nonzero value also makes sync attribute 4 read as on, because IsEnabledSyncAttribute tests
// this same byte.
void SMPTEEngineKBR::SetSyncStillFrameSensitivity(uint8_t value)
{
    mediator_->SetPropertyDataAt(kGSPathSyncTimeCodeInputStillFrame, mediator_->propertyList, 0, value);
}

uint8_t SMPTEEngineKBR::GetEntireAdatChainOffset() { return 0; }

void SMPTEEngineKBR::SetEntireAdatChainOffset(uint8_t) {}

bool SMPTEEngineKBR::IsEnabledGlobalFlag(uint8_t flag)
{
    switch (flag) {
    case kGlobalFlagNoFrameRateDetection:
        return (Read(kGSPathSyncTimeCodeInputPrefs, 0) & kPrefsNoFrameRateDetection) != 0;
    case kGlobalFlagAutoAdatDetection:
        return (Read(kGSPathMMCAdatPort, 0) & kAdatPortAutoDetection) != 0;
    case kGlobalFlagAlwaysSendAdat:
        return (Read(kGSPathMMCAdatPort, 0) & kAdatPortAlwaysSend) != 0;
    default:
        return false;
    }
}

void SMPTEEngineKBR::EnableGlobalFlag(uint8_t flag, bool on)
{
    switch (flag) {
    case kGlobalFlagNoFrameRateDetection:
        SetBits(kGSPathSyncTimeCodeInputPrefs, kPrefsNoFrameRateDetection, on);
        return;
    case kGlobalFlagAutoAdatDetection:
        SetBits(kGSPathMMCAdatPort, kAdatPortAutoDetection, on);
        return;
    case kGlobalFlagAlwaysSendAdat:
        // Without this check the off message and the refresh below would go out even when there is
        // no ADAT port property to change.
        if (GetPropertyByPath(kGSPathMMCAdatPort, mediator_->propertyList) == mediator_->propertyList.end())
            return;
        SetBits(kGSPathMMCAdatPort, kAdatPortAlwaysSend, on);
        // Switching off takes a separate message besides the cleared bit. UpdateGSProperty sends
        // the same message when the property is stored with the bit clear.
        if (!on)
            mediator_->SendGlobalFlag81OffSetting();
        mediator_->RefreshData();
        return;
    default:
        return;
    }
}

bool SMPTEEngineKBR::IsEnabledSyncAttribute(uint8_t mask)
{
    // The lowest attribute present in the mask decides the answer: a mask of 0x03 reports
    // attribute 1 and does not look at attribute 2. EnableSyncAttribute, by contrast, acts on each
    // of the three bits it finds.
    if ((mask & kAttribute1) != 0)
        return (Read(kGSPathSyncTimeCodeInputPrefs, 0) & kPrefsFrameLockBit) != 0;
    if ((mask & kAttribute2) != 0)
        return Read(kGSPathSyncLTCOutputLevel, 0) != 0;
    if ((mask & kAttribute4) != 0)
        return Read(kGSPathSyncTimeCodeInputStillFrame, 0) != 0;
    return false;
}

void SMPTEEngineKBR::EnableSyncAttribute(uint8_t mask, bool on)
{
    if ((mask & kAttribute1) != 0)
        SetBits(kGSPathSyncTimeCodeInputPrefs, kPrefsFrameLockBit, on);
    // Byte 0 is the on/off switch of the LTC output; the level in byte 1 keeps its value.
    if ((mask & kAttribute2) != 0)
        mediator_->SetPropertyDataAt(kGSPathSyncLTCOutputLevel, mediator_->propertyList, 0, on ? 1 : 0);
    // The same byte as the still-frame sensitivity, which this overwrites.
    if ((mask & kAttribute4) != 0)
        mediator_->SetPropertyDataAt(kGSPathSyncTimeCodeInputStillFrame, mediator_->propertyList, 0, on ? 1 : 0);
}

void SMPTEEngineKBR::UpdateGSProperty(GSProperty* stored)
{
    const GSPath& path = stored->path;
    // These properties share one general message without a value, so listeners have to read back
    // whichever setting they show.
    if (path == kGSPathSyncWordClockOutputFreq || path == kGSPathSyncStatus ||
        path == kGSPathSyncTimeCodeInputStillFrame || path == kGSPathSyncLTCOutputLevel ||
        path == kGSPathSyncDMHourAdjust || path == kGSPathSyncTimeCodeInputPrefs ||
        path == kGSPathSyncTimeCodeInputFreewheel) {
        BroadcastMessage(this, &SMPTEEngineProvider::Listener::SyncStatusChanged);
    } else if (path == kGSPathMMCAdatPort) {
        // Empty data counts as all flags clear, and so also leads to the off message.
        const uint8_t flags = stored->data.empty() ? 0 : stored->data[0];
        if ((flags & kAdatPortAlwaysSend) == 0)
            mediator_->SendGlobalFlag81OffSetting();
        BroadcastMessage(this, &SMPTEEngineProvider::Listener::SyncStatusChanged);
    } else if (path == kGSPathSyncMode) {
        const uint8_t mode = stored->data.empty() ? 0 : stored->data[0];
        BroadcastMessage(this, &SMPTEEngineProvider::Listener::SyncTimebaseAddressChanged, mode);
    } else if (path == kGSPathSyncTimeCodeOutputFormat) {
        // Listeners get the translated format, the same value GetSmpteFrameFormat returns, not the
        // box's code. Empty data is taken as code 0 and announced as format 3.
        const uint8_t format = FormatFromBoxCode(stored->data.empty() ? 0 : stored->data[0]);
        BroadcastMessage(this, &SMPTEEngineProvider::Listener::SmpteFrameFormatChanged, format);
    }
}

void SMPTEEngineKBR::UpdateMTCTime(SYNCCOUNT time)
{
    // The time is passed on as received; offset_ is not applied to it.
    BroadcastMessage(this, &SMPTEEngineProvider::Listener::UpdateMTCTime, time);
}
