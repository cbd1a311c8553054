/*
 * Links the controls of one expression pedal to two records, the channel message and the common
 * values. ShowPedal loads both into the controls and remembers the curve flag; ListenToMessage
 * goes the other way, building both from the controls and that flag, storing them and writing the
 * pedal. Since nothing is merged with the stored records, a setting added to one side needs its
 * counterpart on the other.
 */
#include "PExpression.h"

#include "NumberedItems.h"
#include "PedalSubPages.h"
#include "XMLSerializableUtils.h"

namespace Velmo {

namespace {

constexpr Rect kCableLabel{10, 0, 110, 10};
constexpr Point kCableMenu{10, 10};
constexpr float kCableMenuWidth = 80;
constexpr Rect kChannelLabel{125, 0, 110, 10};
constexpr Point kChannelMenu{125, 10};
constexpr Rect kControllerLabel{10, 40, 110, 10};
constexpr Point kControllerField{10, 50};
constexpr Rect kMinimumLabel{10, 80, 110, 10};
constexpr Rect kMaximumLabel{125, 80, 110, 10};
constexpr Point kMinimumField{10, 90};
constexpr Point kMaximumField{125, 90};

// A status without its channel: channel value 3 makes it 0xB3. The channel is masked to four bits
// before it is combined, so it cannot reach the upper half.
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kCurveFlagOn = 1;

} // namespace

void PExpression::Init()
{
    fCableLabel.Init(this, LookupString("Merge with cable"), kCableLabel, kTextAlignStart);
    fCable.Init(this, kCableMenu, kCableMenuWidth);
    AddNumberedItems(fCable, "In ", PedalSubPages::kCables);
    fChannelLabel.Init(this, LookupString("Channel"), kChannelLabel, kTextAlignStart);
    fChannel.Init(this, kChannelMenu, PedalSubPages::kSmallWidth);
    AddNumberedItems(fChannel, "", PedalSubPages::kChannels);
    fControllerLabel.Init(this, LookupString("Controller"), kControllerLabel, kTextAlignStart);
    PedalSubPages::InitDataField(this, fController, kControllerField);
    fMinimumLabel.Init(this, LookupString("Minimum value"), kMinimumLabel, kTextAlignStart);
    fMaximumLabel.Init(this, LookupString("Maximum value"), kMaximumLabel, kTextAlignStart);
    PedalSubPages::InitDataField(this, fMinimum, kMinimumField);
    PedalSubPages::InitDataField(this, fMaximum, kMaximumField);
    for (Provider* widget : std::initializer_list<Provider*>{&fCable, &fChannel, &fController, &fMinimum, &fMaximum})
        DependUpon(widget);
}

void PExpression::ShowPedal(PedalQBRRZProvider* pedal)
{
    fPedal = pedal;
    if (pedal == nullptr) {
        ShowHide(false);
        return;
    }
    // A pedal holding a system-exclusive message turns to its default channel
    // message here (and announces it).
    const KNOB_PEDAL_CHANNEL_MIDI_MSG message = pedal->GetChannelMidiMsg();
    const PEDAL_NON_CLICK_COMMON common = pedal->GetPedalNonClickCommon();
    // Only the channel half of the status is shown; the kind is not, as ListenToMessage puts a
    // control change in its place.
    fChannel.SelectValue(message.status & 0x0Fu);
    fController.Set(message.data1);
    fCable.SelectValue(message.cable);
    fMinimum.Set(common.value1);
    fMaximum.Set(common.value0);
    // An option other than 1 counts as off, and ListenToMessage then writes 0.
    fCurveOn = common.option == kCurveFlagOn;
    // Shown last, when the controls already hold this pedal's values.
    ShowHide(true);
}

void PExpression::ListenToMessage(const void* sender, unsigned long)
{
    // The three calls at the end go to this pedal even if an announcement changes fPedal.
    PedalQBRRZProvider* pedal = fPedal;
    if (pedal == nullptr || PedalSubPages::Dismissed(sender, {&fCable, &fChannel}))
        return;
    // Both records from every control, read before the first write: each
    // setter announces, and the pedal page shows this sub-page again.
    KNOB_PEDAL_CHANNEL_MIDI_MSG message = {
        static_cast<uint8_t>(fCable.GetCurrentValue().value_or(0)),
        static_cast<uint8_t>(kControlChange | (fChannel.GetCurrentValue().value_or(0) & 0x0F)),
        static_cast<uint8_t>(fController.Get())};
    // The maximum goes before the minimum, in line with value0 and value1 in ShowPedal; swapping
    // them would reverse the pedal's range.
    PEDAL_NON_CLICK_COMMON common = {static_cast<uint8_t>(fMaximum.Get()), static_cast<uint8_t>(fMinimum.Get()),
                                     static_cast<uint8_t>(fCurveOn ? kCurveFlagOn : 0), 0, 0};
    pedal->SetChannelMidiMsg(message);
    pedal->SetPedalNonClickCommon(common);
    pedal->WritePedalToBox();
}

} // namespace Velmo
