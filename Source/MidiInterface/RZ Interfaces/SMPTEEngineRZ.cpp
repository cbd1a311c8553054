/*
 * Turns calls from the settings pages into edits of messages held by the mediator, and turns
 * messages from the unit into listener broadcasts. Time-code and sync settings live in the active
 * setup, reached afresh through mediator_->current on each call because another setup can become
 * current; the MMC device ID and the flag bytes live in the global parameters, which all setups
 * share. Edits that go through StoreAndSend are stored first, then sent, and announced last, so a
 * getter called from a callback sees the new value. Only the offset and the last seen time-code
 * detection are kept in this object.
 */
#include "SMPTEEngineRZ.h"

#include "DumpParsing.h"
#include "RackCables.h"

#include <array>

namespace {

using Listener = SMPTEEngineProvider::Listener;

constexpr uint8_t kStripeRunning = 3;
constexpr uint8_t kStripeStopped = 1;

// The format takes bits 0-2 and the freewheel bits 3-5 of one byte, so a setter of either must
// carry the other over: 0x1A is format 2 with freewheel 3.
constexpr uint8_t kFrameFormatMask = 0x07;
constexpr uint8_t kFreewheelMask = 0x38;
constexpr unsigned kFreewheelShift = 3;
// The word-clock byte is shared in the same way: mode in bits 0-2, output from bit 3 up.
constexpr uint8_t kWordClockModeMask = 0x07;
constexpr uint8_t kWordClockOutputKeptBit = 0x08;
constexpr unsigned kWordClockOutputShift = 3;

constexpr uint8_t kStartHoursMask = 0x1F;
constexpr uint8_t kStartMinutesMask = 0x3F;
constexpr uint8_t kStartSecondsMask = 0x3F;
constexpr uint8_t kStartFramesMask = 0x1F;
// The offset's frames byte: the count in bits 0-4, the sign in bit 6.
constexpr uint8_t kOffsetFramesMask = 0x5F;

// The low seven bits of a flag argument select bits within an option byte; which of the two bytes
// is meant is encoded separately, see GlobalFlagByte.
constexpr uint8_t kGlobalFlagBitsMask = 0x7F;
constexpr size_t kFirstOptionByte = 0;
constexpr size_t kSecondOptionByte = 1;

// Bit 1 of the timebase flags: the unit detects external time code.
constexpr uint8_t kExternalTimeCodeDetect = 0x02;

// Output level as the pages count it (0-7) to the unit's code.
constexpr std::array<uint8_t, 8> kOutputVUTable = {4, 3, 2, 1, 0, 10, 9, 8};

// MMC WRITE of the requested-offset register 03: 40 06 03 h m s f 00.
constexpr uint8_t kMmcWrite = 0x40;
// Counts the six bytes that follow it: the register number, hours, minutes, seconds, frames and
// the closing zero.
constexpr uint8_t kMmcOffsetFieldLength = 0x06;
constexpr uint8_t kMmcRequestedOffset = 0x03;

// Searches the output table backwards, from code to level: code 10 is found at index 5, so it
// reads as level 5. A code that is not in the table, such as 5, reads as level 0, just as code 4
// does.
uint8_t LevelOfCode(uint8_t code)
{
    for (size_t level = 0; level < kOutputVUTable.size(); ++level) {
        if (kOutputVUTable[level] == code)
            return static_cast<uint8_t>(level);
    }
    return 0;
}

// Takes the four fields without the masks that GetSmpteStartTime applies, so it passes on each
// byte just as it is stored.
SYNCCOUNT StartTimeAsStored(const SMPTEMsg& smpte)
{
    return MakeSyncCount(smpte.startHours.Get(), smpte.startMinutes.Get(), smpte.startSeconds.Get(),
                         smpte.startFrames.Get());
}

// What a received frame-format byte announces as freewheel: everything above
// the format bits.
uint8_t FreewheelByte(const SMPTEMsg& smpte)
{
    return static_cast<uint8_t>(smpte.formatAndFreewheel.Get() >> kFreewheelShift);
}

} // namespace

SMPTEEngineRZ::SMPTEEngineRZ(MIDIMediatorRZ* mediator) : mediator_(this, mediator) {}

// The field is passed by value, so this relies on a FieldValue copy writing through to the message
// it was taken from. An equal value sends nothing and returns false, which also keeps callers from
// broadcasting; a listener that sets the same value again from its callback therefore starts no
// loop.
template <class Message>
bool SMPTEEngineRZ::StoreAndSend(Message& message, FieldValue<1> field, uint8_t value)
{
    if (!StoreIfDifferent(field, value))
        return false;
    mediator_->SendMsg(message);
    return true;
}

// The mark is set when the reading of a setup ends. The refresh sequence advances on reply codes,
// so an extra global-parameters or SMPTE request made while it runs could bring a reply that moves
// it on early.
bool SMPTEEngineRZ::IsActiveSetupCurrent()
{
    return mediator_->current->dataCurrent;
}

void SMPTEEngineRZ::RequestGlobalParms()
{
    if (IsActiveSetupCurrent())
        mediator_->SendMsg(RequestGlobalParameters());
}

void SMPTEEngineRZ::CheckStripeMode()
{
    if (IsActiveSetupCurrent())
        mediator_->SendMsg(RequestSMPTEMsg());
}

SMPTE_State SMPTEEngineRZ::GetSmpteStripeState()
{
    // Any stored state other than 3 reads as stopped.
    return mediator_->current->smpte.stripeState.Get() == kStripeRunning ? kSmpteStriping : kSmpteStopped;
}

void SMPTEEngineRZ::SetSmpteStripeState(SMPTE_State state)
{
    SMPTEMsg& smpte = mediator_->current->smpte;
    // Every state except kSmpteStopped starts the generator. The message goes out even when the
    // value is unchanged, so a repeated start or stop still reaches the unit.
    smpte.stripeState = state != kSmpteStopped ? kStripeRunning : kStripeStopped;
    mediator_->SendMsg(smpte);
}

uint8_t SMPTEEngineRZ::GetSmpteFrameFormat()
{
    return mediator_->current->smpte.formatAndFreewheel.Get() & kFrameFormatMask;
}

void SMPTEEngineRZ::SetSmpteFrameFormat(uint8_t format)
{
    SMPTEMsg& smpte = mediator_->current->smpte;
    // Keeps the freewheel bits and replaces the format: 0x1A with format 4 gives 0x18 | 0x04 =
    // 0x1C. The format is not masked here, so callers must pass 0-7.
    const uint8_t value = static_cast<uint8_t>((smpte.formatAndFreewheel.Get() & kFreewheelMask) | format);
    if (StoreAndSend(smpte, smpte.formatAndFreewheel, value))
        BroadcastMessage(this, &Listener::SmpteFrameFormatChanged, format);
}

uint8_t SMPTEEngineRZ::GetSmpteFreewheel()
{
    return static_cast<uint8_t>((mediator_->current->smpte.formatAndFreewheel.Get() & kFreewheelMask) >>
                                kFreewheelShift);
}

void SMPTEEngineRZ::SetSmpteFreewheel(uint8_t freewheel)
{
    SMPTEMsg& smpte = mediator_->current->smpte;
    // The mirror of the format setter: 0x1C with freewheel 5 gives 0x28 | 0x04 = 0x2C. Callers
    // must pass 0-7 to stay within bits 3-5.
    const uint8_t value =
        static_cast<uint8_t>(freewheel << kFreewheelShift | (smpte.formatAndFreewheel.Get() & kFrameFormatMask));
    if (StoreAndSend(smpte, smpte.formatAndFreewheel, value))
        BroadcastMessage(this, &Listener::SmpteFreewheelChanged, freewheel);
}

uint8_t SMPTEEngineRZ::GetSmpteOutputVUSetting()
{
    return LevelOfCode(mediator_->current->smpte.outputLevel.Get());
}

// Level 8 has no code of its own: storing 0 for it would read back as level 4.
void SMPTEEngineRZ::SetSmpteOutputVUSetting(uint8_t level)
{
    // Must come before the lookup, since the table has eight entries. Level 5, for example, is
    // stored as code 10.
    if (level >= kOutputVUTable.size())
        return;
    SMPTEMsg& smpte = mediator_->current->smpte;
    if (StoreAndSend(smpte, smpte.outputLevel, kOutputVUTable[level]))
        BroadcastMessage(this, &Listener::SmpteOutputVUSettingChanged, level);
}

SYNCCOUNT SMPTEEngineRZ::GetSmpteStartTime()
{
    const SMPTEMsg& smpte = mediator_->current->smpte;
    return MakeSyncCount(smpte.startHours.Get() & kStartHoursMask, smpte.startMinutes.Get() & kStartMinutesMask,
                         smpte.startSeconds.Get() & kStartSecondsMask, smpte.startFrames.Get() & kStartFramesMask);
}

// All four fields are stored before the single send, so the unit never gets a time that is half
// old and half new. There is no comparison with the old time: setting the same one again is sent
// and announced too.
void SMPTEEngineRZ::SetSmpteStartTime(SYNCCOUNT start)
{
    SMPTEMsg& smpte = mediator_->current->smpte;
    smpte.startHours = SyncCountHours(start);
    smpte.startMinutes = SyncCountMinutes(start);
    smpte.startSeconds = SyncCountSeconds(start);
    smpte.startFrames = SyncCountFrames(start);
    mediator_->SendMsg(smpte);
    BroadcastMessage(this, &Listener::SmpteStartTimeChanged, start);
}

// Answers the last offset set through this object, 0 before the first; it is not read from the
// unit and does not follow a change of setup.
SYNCCOUNT SMPTEEngineRZ::GetSmpteOffset()
{
    return offset_;
}

void SMPTEEngineRZ::SetSmpteOffset(SYNCCOUNT offset)
{
    offset_ = offset;
    // The hours mask leaves the bits above bit 4 free for the rate code, which comes from the
    // frame format at this moment. A later format change does not send the offset again.
    const uint8_t body[] = {
        kMmcWrite,
        kMmcOffsetFieldLength,
        kMmcRequestedOffset,
        static_cast<uint8_t>((SyncCountHours(offset) & kStartHoursMask) | MMCRateCode(GetSmpteFrameFormat())),
        static_cast<uint8_t>(SyncCountMinutes(offset) & kStartMinutesMask),
        static_cast<uint8_t>(SyncCountSeconds(offset) & kStartSecondsMask),
        static_cast<uint8_t>(SyncCountFrames(offset) & kOffsetFramesMask),
        0x00,
    };
    mediator_->SendMMC(body, sizeof body);
}

uint8_t SMPTEEngineRZ::GetMMCDeviceID()
{
    return mediator_->globalParameters.mmcDeviceID.Get();
}

void SMPTEEngineRZ::SetMMCDeviceID(uint8_t id)
{
    GlobalParameters& global = mediator_->globalParameters;
    if (StoreAndSend(global, global.mmcDeviceID, id))
        BroadcastMessage(this, &Listener::MMCDeviceIDChanged, id);
}

uint32_t SMPTEEngineRZ::GetSyncStatusMeasuredTimebase()
{
    return mediator_->syncStatus.GetMeasuredTimebase();
}

uint8_t SMPTEEngineRZ::GetSyncStatusTimebaseFlags1()
{
    return mediator_->syncStatus.timebaseFlags1.Get();
}

uint8_t SMPTEEngineRZ::GetSyncTimebaseAddress()
{
    return mediator_->current->sync.timebaseAddress.Get();
}

void SMPTEEngineRZ::SetSyncTimebaseAddress(uint8_t source)
{
    SyncMsg& sync = mediator_->current->sync;
    if (StoreAndSend(sync, sync.timebaseAddress, source))
        BroadcastMessage(this, &Listener::SyncTimebaseAddressChanged, source);
}

uint8_t SMPTEEngineRZ::GetSyncWordClockMode()
{
    return mediator_->current->sync.wordClock.Get() & kWordClockModeMask;
}

void SMPTEEngineRZ::SetSyncWordClockMode(uint8_t mode)
{
    SyncMsg& sync = mediator_->current->sync;
    // Replaces the mode and keeps bit 3: 0x0A with mode 5 gives 0x08 | 0x05 = 0x0D. The mode must
    // be 0-7. No listener call follows, unlike for the output.
    StoreAndSend(sync, sync.wordClock, static_cast<uint8_t>((sync.wordClock.Get() & kWordClockOutputKeptBit) | mode));
}

uint8_t SMPTEEngineRZ::GetSyncWordClockOutput()
{
    return static_cast<uint8_t>(mediator_->current->sync.wordClock.Get() >> kWordClockOutputShift);
}

void SMPTEEngineRZ::SetSyncWordClockOutput(uint8_t output)
{
    SyncMsg& sync = mediator_->current->sync;
    // The shift binds tighter than the OR, so output 1 on a byte of 0x05 gives 0x05 | 0x08 = 0x0D.
    // The listeners are then given the value read back from the byte, not the argument.
    const uint8_t value =
        static_cast<uint8_t>((sync.wordClock.Get() & kWordClockModeMask) | output << kWordClockOutputShift);
    if (StoreAndSend(sync, sync.wordClock, value))
        BroadcastMessage(this, &Listener::SyncWordClockOutputChanged, GetSyncWordClockOutput());
}

uint8_t SMPTEEngineRZ::GetSyncInputCableAttribute(uint8_t cable)
{
    return mediator_->current->sync.inputCableAttributes[cable].Get();
}

void SMPTEEngineRZ::SetSyncInputCableAttribute(uint8_t cable, uint8_t value)
{
    SyncMsg& sync = mediator_->current->sync;
    // The range test comes first, so an entry outside the array is neither indexed nor sent nor
    // announced.
    if (cable < sync.inputCableAttributes.size() && StoreAndSend(sync, sync.inputCableAttributes[cable], value))
        BroadcastMessage(this, &Listener::SyncInputCableAttributeChanged, cable, value);
}

uint8_t SMPTEEngineRZ::GetSyncOutputCableAttribute(uint8_t cable)
{
    return mediator_->current->sync.outputCableAttributes[cable].Get();
}

void SMPTEEngineRZ::SetSyncOutputCableAttribute(uint8_t cable, uint8_t value)
{
    SyncMsg& sync = mediator_->current->sync;
    if (cable < sync.outputCableAttributes.size() && StoreAndSend(sync, sync.outputCableAttributes[cable], value))
        BroadcastMessage(this, &Listener::SyncOutputCableAttributeChanged, cable, value);
}

uint8_t SMPTEEngineRZ::GetSyncStillFrameSensitivity()
{
    return mediator_->current->sync.stillFrameSensitivity.Get();
}

void SMPTEEngineRZ::SetSyncStillFrameSensitivity(uint8_t value)
{
    SyncMsg& sync = mediator_->current->sync;
    if (StoreAndSend(sync, sync.stillFrameSensitivity, value))
        BroadcastMessage(this, &Listener::SyncStillFrameSensitivityChanged, value);
}

uint8_t SMPTEEngineRZ::GetEntireAdatChainOffset()
{
    return mediator_->current->sync.adatChainOffset.Get();
}

void SMPTEEngineRZ::SetEntireAdatChainOffset(uint8_t hours)
{
    mediator_->current->sync.adatChainOffset = hours;
}

// Chooses the option byte from the flag's kGlobalFlagSecondByte bit. EnableGlobalFlag stores
// through the returned value, so it must keep referring to the global parameters.
FieldValue<1> SMPTEEngineRZ::GlobalFlagByte(uint8_t flag)
{
    const size_t index = (flag & kGlobalFlagSecondByte) != 0 ? kSecondOptionByte : kFirstOptionByte;
    return mediator_->globalParameters.globalFlags[index];
}

bool SMPTEEngineRZ::IsEnabledGlobalFlag(uint8_t flag)
{
    // The selector bit is masked off so that it cannot count as a setting. One matching bit is
    // enough: flag 0x08 against a byte of 0x0C answers true.
    return (GlobalFlagByte(flag).Get() & flag & kGlobalFlagBitsMask) != 0;
}

void SMPTEEngineRZ::EnableGlobalFlag(uint8_t flag, bool on)
{
    const FieldValue<1> option = GlobalFlagByte(flag);
    const uint8_t mask = flag & kGlobalFlagBitsMask;
    const uint8_t old = option.Get();
    // With an old byte of 0x0C and a mask of 0x08, switching off stores 0x04 and sends, while
    // switching on changes nothing and sends nothing.
    StoreAndSend(mediator_->globalParameters, option, static_cast<uint8_t>(on ? (old | mask) : (old & ~mask)));
}

bool SMPTEEngineRZ::IsEnabledSyncAttribute(uint8_t mask)
{
    return (mediator_->current->sync.syncAttributes.Get() & mask) != 0;
}

void SMPTEEngineRZ::EnableSyncAttribute(uint8_t mask, bool on)
{
    SyncMsg& sync = mediator_->current->sync;
    const uint8_t old = sync.syncAttributes.Get();
    // The broadcast carries no value; listeners ask IsEnabledSyncAttribute for the bits they show.
    if (StoreAndSend(sync, sync.syncAttributes, static_cast<uint8_t>(on ? (old | mask) : (old & ~mask))))
        BroadcastMessage(this, &Listener::SyncAttributeChanged);
}

void SMPTEEngineRZ::UpdateSyncStatus()
{
    BroadcastMessage(this, &Listener::SyncStatusChanged);
    const bool detected = (mediator_->syncStatus.timebaseFlags1.Get() & kExternalTimeCodeDetect) != 0;
    // Only a change of the detect bit asks for the SMPTE message; without the remembered state
    // every status report would cause a request. The memory starts as false, so a first report
    // with the bit set asks as well.
    if (detected != externalTimeCodeSeen_) {
        externalTimeCodeSeen_ = detected;
        mediator_->SendMsg(RequestSMPTEMsg());
    }
}

void SMPTEEngineRZ::UpdateSmpte()
{
    const SMPTEMsg& smpte = mediator_->current->smpte;
    // Format and freewheel share this byte and its changed mark, so a change of either announces
    // both.
    if (smpte.formatAndFreewheel.changed) {
        BroadcastMessage(this, &Listener::SmpteFrameFormatChanged, GetSmpteFrameFormat());
        BroadcastMessage(this, &Listener::SmpteFreewheelChanged, FreewheelByte(smpte));
    }
    BroadcastMessage(this, &Listener::SmpteOutputVUSettingChanged, GetSmpteOutputVUSetting());
    // One changed field is enough to announce the whole time. It goes out as UpdateMTCTime,
    // whereas a set start time and a bulk dump use SmpteStartTimeChanged.
    if (smpte.startHours.changed || smpte.startMinutes.changed || smpte.startSeconds.changed ||
        smpte.startFrames.changed)
        UpdateMTCTime(StartTimeAsStored(smpte));
}

void SMPTEEngineRZ::UpdateMTCTime(SYNCCOUNT time)
{
    BroadcastMessage(this, &Listener::UpdateMTCTime, time);
}

// Announces the values without looking at the changed marks, so listeners must accept a repeat of
// what they already show.
void SMPTEEngineRZ::UpdateSyncMsg()
{
    const SyncMsg& sync = mediator_->current->sync;
    BroadcastMessage(this, &Listener::SyncTimebaseAddressChanged, sync.timebaseAddress.Get());
    BroadcastMessage(this, &Listener::SyncWordClockOutputChanged, GetSyncWordClockOutput());
    for (uint8_t i = 0; i < sync.inputCableAttributes.size(); ++i)
        BroadcastMessage(this, &Listener::SyncInputCableAttributeChanged, i, sync.inputCableAttributes[i].Get());
    for (uint8_t i = 0; i < sync.outputCableAttributes.size(); ++i)
        BroadcastMessage(this, &Listener::SyncOutputCableAttributeChanged, i, sync.outputCableAttributes[i].Get());
    BroadcastMessage(this, &Listener::SyncAttributeChanged);
    BroadcastMessage(this, &Listener::SyncStillFrameSensitivityChanged, sync.stillFrameSensitivity.Get());
}

void SMPTEEngineRZ::UpdateGlobalParameters()
{
    // Holds this flag on: when the unit reports it clear, it is set and the global parameters are
    // sent back. Once the unit reports it set nothing is sent, so the exchange ends.
    if (!IsEnabledGlobalFlag(kGlobalFlagKeptOn))
        EnableGlobalFlag(kGlobalFlagKeptOn, true);
}

// The listeners hear the dump's values after the whole of them is stored, so
// a getter called from a callback answers the new setting.
void SMPTEEngineRZ::Update(BulkDump* dump)
{
    // The null test must precede the dereference. When SpreadDumpSmpte answers false, nothing is
    // announced.
    if (dump == nullptr || !SpreadDumpSmpte(*dump, mediator_->current->smpte))
        return;
    BroadcastMessage(this, &Listener::SmpteFrameFormatChanged, GetSmpteFrameFormat());
    BroadcastMessage(this, &Listener::SmpteFreewheelChanged, FreewheelByte(mediator_->current->smpte));
    BroadcastMessage(this, &Listener::SmpteOutputVUSettingChanged, GetSmpteOutputVUSetting());
    BroadcastMessage(this, &Listener::SmpteStartTimeChanged, StartTimeAsStored(mediator_->current->smpte));
}
