/*
 * Puts the click message of one pedal on screen and stores edits of it. ShowPedal picks the pedal
 * and RefreshView copies its record into the controls; an edit comes back through ListenToMessage,
 * which reads the record again, replaces one part, stores it, writes the pedal and refreshes. The
 * pedal's record is what counts, and the controls are a view of it. Init has to run first, since
 * it sets up the controls the others use.
 */
#include "PClickToMidi.h"

#include "MIDIMsgString.h"
#include "NumberedItems.h"
#include "PedalSubPages.h"
#include "XMLSerializableUtils.h"

#include <algorithm>

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<unsigned long>;

constexpr unsigned long kNoteOn = 0;
constexpr unsigned long kController = 1;
constexpr MenuItem kKindItems[] = {{"Note on", kNoteOn}, {"Controller", kController}};

// The unit keeps a note as 8n, the way its default click message has it.
constexpr uint8_t kNoteStatus = 0x80;
constexpr uint8_t kControllerStatus = 0xB0;

constexpr Point kThresholdSlider{10, 0};
constexpr Point kDecaySlider{125, 0};
constexpr float kSliderWidth = 100;
constexpr int32_t kHighestThreshold = 127;
constexpr int32_t kHighestDecay = 31;
constexpr Rect kKindLabel{10, 40, 110, 10};
constexpr Point kKindMenu{10, 50};
constexpr float kKindMenuWidth = 110;
constexpr Rect kCableLabel{10, 80, 110, 10};
constexpr Rect kChannelLabel{125, 80, 110, 10};
constexpr Point kCableMenu{10, 90};
constexpr Point kChannelMenu{125, 90};
constexpr Rect kData1Label{10, 120, 110, 10};
constexpr Rect kData2Label{125, 120, 110, 10};
constexpr Point kData1Field{10, 130};
constexpr Point kData2Field{125, 130};

// The low four bits are the channel, so 0xB0 to 0xBF all count as controller messages.
bool IsController(uint8_t status) { return (status & 0xF0) == kControllerStatus; }

void SetLabel(Label& label, const UString& text)
{
    label.fText = text;
    label.Inval();
}

} // namespace

void PClickToMidi::Init()
{
    fThreshold.Init(this, kThresholdSlider, kSliderWidth, LookupString("Threshold"), 0, kHighestThreshold);
    fDecay.Init(this, kDecaySlider, kSliderWidth, LookupString("Decay"), 0, kHighestDecay);
    fKindLabel.Init(this, LookupString("Convert click to:"), kKindLabel, kTextAlignStart);
    fKind.Init(this, kKindMenu, kKindMenuWidth);
    fKind.AddItems(kKindItems);
    fCableLabel.Init(this, LookupString("Merge with cable"), kCableLabel, kTextAlignStart);
    fChannelLabel.Init(this, LookupString("Channel"), kChannelLabel, kTextAlignStart);
    fCable.Init(this, kCableMenu, PedalSubPages::kSmallWidth);
    AddNumberedItems(fCable, "In ", PedalSubPages::kCables);
    fChannel.Init(this, kChannelMenu, PedalSubPages::kSmallWidth);
    AddNumberedItems(fChannel, "", PedalSubPages::kChannels);
    fData1Label.Init(this, UString(), kData1Label, kTextAlignStart);
    fData2Label.Init(this, UString(), kData2Label, kTextAlignStart);
    PedalSubPages::InitDataField(this, fData1, kData1Field);
    PedalSubPages::InitDataField(this, fData2, kData2Field);
    // Linked once the menus are filled, so listening starts with complete controls.
    for (Provider* widget : std::initializer_list<Provider*>{&fThreshold, &fDecay, &fKind, &fCable, &fChannel,
                                                              &fData1, &fData2})
        DependUpon(widget);
}

void PClickToMidi::ShowPedal(PedalQBRRZProvider* pedal)
{
    fPedal = pedal;
    if (pedal != nullptr)
        RefreshView();
    ShowHide(pedal != nullptr);
}

void PClickToMidi::RefreshView()
{
    if (fPedal == nullptr)
        return;
    const PEDAL_CLICK_MSG click = fPedal->GetClickMsg();
    fThreshold.Set(click.threshold);
    fDecay.Set(click.decay);
    fCable.SelectValue(click.mergeCable);
    fChannel.SelectValue(click.status & 0x0Fu);
    fData1.Set(click.data1);
    fData2.Set(click.data2);
    // A status outside 0xB0 to 0xBF is shown as Note on: 0x83 and 0x93 both give Note on with
    // channel value 3.
    if (IsController(click.status)) {
        fKind.SelectValue(kController);
        SetLabel(fData1Label, LookupString("Controller"));
        SetLabel(fData2Label, LookupString("Value"));
    } else {
        fKind.SelectValue(kNoteOn);
        UString pitch = LookupString("Pitch");
        pitch.append(UString(" ", UString::kASCII));
        // Reads data1 back from the field set above. The clamp comes before the cast, which would
        // otherwise wrap a value such as 256 to 0.
        pitch.append(NumToNoteStr(static_cast<uint8_t>(std::clamp(fData1.Get(), 0L, 255L))));
        SetLabel(fData1Label, pitch);
        SetLabel(fData2Label, LookupString("Velocity"));
    }
}

void PClickToMidi::ListenToMessage(const void* sender, unsigned long)
{
    // A local copy keeps the store and the write on the same pedal, even if ShowPedal changes
    // fPedal in between.
    PedalQBRRZProvider* pedal = fPedal;
    if (pedal == nullptr || PedalSubPages::Dismissed(sender, {&fKind, &fCable, &fChannel}))
        return;
    PEDAL_CLICK_MSG click = pedal->GetClickMsg();
    if (sender == &fThreshold) {
        click.threshold = static_cast<uint8_t>(fThreshold.fValue);
    } else if (sender == &fDecay) {
        click.decay = static_cast<uint8_t>(fDecay.fValue);
    } else if (sender == &fKind) {
        const bool controller = fKind.GetCurrentValue() == kController;
        // Only the upper half changes, so the channel survives: 0x83 switched to controller
        // becomes 0xB3.
        click.status = static_cast<uint8_t>((click.status & 0x0F) | (controller ? kControllerStatus : kNoteStatus));
    } else if (sender == &fCable) {
        // Without a current value the stored cable stays.
        click.mergeCable = static_cast<uint8_t>(fCable.GetCurrentValue().value_or(click.mergeCable));
    } else if (sender == &fChannel) {
        // The mirror of the kind change: 0xB3 with channel value 5 becomes 0xB5.
        click.status = static_cast<uint8_t>((click.status & 0xF0) | fChannel.GetCurrentValue().value_or(click.status & 0x0Fu));
    } else if (sender == &fData1) {
        click.data1 = static_cast<uint8_t>(fData1.Get());
    } else if (sender == &fData2) {
        click.data2 = static_cast<uint8_t>(fData2.Get());
    }
    pedal->SetClickMsg(click);
    pedal->WritePedalToBox();
    // The labels depend on the stored message: a new kind renames both, and a new data1 changes
    // the note name.
    RefreshView();
}

} // namespace Velmo
