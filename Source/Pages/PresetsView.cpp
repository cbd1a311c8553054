/*
 * Shows a device's presets as rows of user presets and, except on rack type 3, factory presets,
 * with one trigger source and channel for all rows and a patch number for each. Edits arrive in
 * ListenToMessage and go to the base setup provider; the provider's notices bring the device's
 * state back into the controls. fTriggers holds the trigger bytes, user rows first and factory
 * rows after them, so that UpdateTriggers can replace its own bits and return the others as they
 * were. The trigger controls stay hidden until PresetTriggersChanged first runs.
 */
#include "PresetsView.h"

#include "Log.h"
#include "MessageBox.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <iterator>

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<long>;

// Trigger sources: 0 none, 1-8 MIDI input 1-8, 9 any MIDI input, 10 the
// computer, 11 the pedal.
enum Port : long { kNone = 0, kAnyMidiIn = 9, kComputer = 10, kPedal = 11 };

// The inputs come last and in order, because Init passes just the first part of this table: a
// device with 2 sources gets 2 + 4 = 6 entries, ending at "MIDI In 2".
constexpr MenuItem kTriggerCableMenuItems[] = {
    {"None", kNone},      {"Computer", kComputer}, {"Pedal", kPedal},       {"Any MIDI In", kAnyMidiIn},
    {"MIDI In 1", 1},     {"MIDI In 2", 2},        {"MIDI In 3", 3},        {"MIDI In 4", 4},
    {"MIDI In 5", 5},     {"MIDI In 6", 6},        {"MIDI In 7", 7},        {"MIDI In 8", 8},
};
// The entries before the MIDI inputs.
constexpr size_t kSourcesBeforeInputs = 4;

constexpr long kAnyChannel = 16;
constexpr MenuItem kTriggerChannelMenuItems[] = {
    {"Any Channel", kAnyChannel}, {"Channel 1", 0},   {"Channel 2", 1},   {"Channel 3", 2},   {"Channel 4", 3},
    {"Channel 5", 4},             {"Channel 6", 5},   {"Channel 7", 6},   {"Channel 8", 7},   {"Channel 9", 8},
    {"Channel 10", 9},            {"Channel 11", 10}, {"Channel 12", 11}, {"Channel 13", 12}, {"Channel 14", 13},
    {"Channel 15", 14},           {"Channel 16", 15},
};

constexpr const char* kFactoryNames[] = {"Sequencer 30 fps", "Sequencer 25 fps", "Live keyboards", "Merge all",
                                         "Merge some",       "Dual split",       "MIDI machine",   "Direct"};

// Trigger bytes: the page writes bits 0-6 of the source and 0-4 of the
// channel, and keeps the others as read.
constexpr uint8_t kSourceKeptBits = 0x80;
constexpr uint8_t kSourceCableBits = 0x0F;
// Bit 4 alone is enough to read a source as the computer, but UpdateTriggers writes bits 4 and 5
// together, so a byte of 0x10 goes back as 0x30.
constexpr uint8_t kSourceComputerBit = 0x10;
constexpr uint8_t kSourceComputerBits = 0x30;
constexpr uint8_t kSourcePedalBit = 0x40;
constexpr uint8_t kSourceWrittenBits = 0x7F;
constexpr uint8_t kChannelKeptBits = 0xE0;
constexpr uint8_t kChannelBits = 0x1F;
// Program numbers 0-127 are patch numbers 1-128 on the page.
constexpr long kLowestPatch = 1;
constexpr long kHighestPatch = 128;
constexpr long kHighestProgram = 127;

constexpr size_t kNameLength = 12;
constexpr uint32_t kNameBufferLength = 13;

constexpr float kRowStep = 28;
constexpr Rect kTriggerLabel{20, 16, 75, 18};
constexpr Point kSourceMenuPlace{80, 15};
constexpr float kSourceMenuWidth = 100;
constexpr Rect kOnLabel{185, 16, 15, 18};
constexpr Point kChannelMenuPlace{205, 15};
constexpr float kChannelMenuWidth = 125;
constexpr Rect kUserLabel{20, 40, 130, 26};
constexpr Rect kUserPatchLabel{210, 40, 40, 26};
constexpr Rect kFactoryLabel{275, 40, 125, 26};
constexpr Rect kFactoryPatchLabel{405, 40, 40, 26};
constexpr uint32_t kHeadingPointSize = 14;
constexpr Point kUserBox{20, 68};
constexpr Point kUserName{34, 66};
constexpr float kUserNameWidth = 116;
constexpr Point kUserSave{155, 64};
constexpr float kSaveWidth = 50;
constexpr Point kUserPatch{210, 66};
constexpr Point kFactoryBox{275, 68};
constexpr Point kFactoryName{289, 66};
constexpr float kFactoryNameWidth = 111;
constexpr Point kFactoryPatch{405, 66};
constexpr float kPatchWidth = 40;
constexpr RGBAColor kFactoryNameColour{1, 1, 1, 1};

Point InRow(const Point& origin, size_t row) { return Point{origin.x, origin.y + kRowStep * static_cast<float>(row)}; }

// Four bits can hold 0 to 15. Values 10 to 15 are logged and become kNone, so they cannot be
// mistaken for the page's own kComputer and kPedal.
long CableToPort(long cable)
{
    if (cable <= kAnyMidiIn)
        return cable;
    Log("Unknown channel value.\n");
    return kNone;
}

// Five bits can hold 0 to 31; 17 to 31 are logged and shown as any channel.
long ValueToChannel(long value)
{
    if (value <= kAnyChannel)
        return value;
    Log("Unknown channel value.\n");
    return kAnyChannel;
}

// The computer and the pedal have flag bits of their own in the source byte, so for ports 10 and
// 11 the cable number stays 0.
uint8_t PortToCable(long port) { return port < kComputer ? static_cast<uint8_t>(port) : 0; }

uint8_t ProgramOf(const NumericEditBox& patch)
{
    // Patch 1 becomes program 0 and patch 128 program 127. The clamp comes before the cast, so
    // that a field value of 0 gives program 0 and does not wrap to 255.
    return static_cast<uint8_t>(std::clamp(patch.Get() - 1, 0L, kHighestProgram));
}

void InitCheckBox(CheckBox& box, View* parent, const Point& origin)
{
    box.Init(parent, origin, WidgetImages::kCheckOn, WidgetImages::kCheckOff, WidgetImages::kCheckOn, UString());
}

void InitPatchField(NumericEditBox& patch, View* parent, const Point& origin)
{
    patch.Init(parent, origin, kPatchWidth, kLowestPatch, kHighestPatch, false, false);
    patch.SetToolTip(LookupString("Patch change to trigger preset"));
    patch.Enable(false);
}

// Up to the name length, without trailing blanks and what follows a NUL.
std::string Trimmed(std::string name)
{
    // Without a NUL, find gives npos, and the minimum is then the 12 characters.
    name = name.substr(0, std::min(name.find('\0'), kNameLength));
    // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace

PresetsView::~PresetsView() { fProvider.Release(); }

bool PresetsView::SupportsFeature(ViewFeature feature) { return feature == kFeatureTransparent; }

void PresetsView::Init(MidiInterfaceProvider* provider)
{
    if (provider == nullptr)
        return;
    const MidiPortDeviceInfo* info = provider->GetDeviceInfo();
    // Without device information the page counts as not type 3 and gets the factory column.
    fIsType3 = info != nullptr && info->type == zerv::kDeviceTypeRack3;
    fProvider.Hold(this, provider->GetBaseSetups());

    fTriggerLabel.Init(this, LookupString("Trigger via"), kTriggerLabel, kTextAlignStart);
    fSourceMenu.Init(this, kSourceMenuPlace, kSourceMenuWidth);
    fOnLabel.Init(this, LookupString("on"), kOnLabel, kTextAlignStart);
    fChannelMenu.Init(this, kChannelMenuPlace, kChannelMenuWidth);
    const size_t sources = info != nullptr ? info->numSources : 0;
    fSourceMenu.AddItems(kTriggerCableMenuItems, sources + kSourcesBeforeInputs);
    fChannelMenu.AddItems(kTriggerChannelMenuItems);
    fSourceMenu.SelectValue(kNone);
    fChannelMenu.SelectValue(kAnyChannel);
    fChannelMenu.Enable(false);

    fUserLabel.Init(this, LookupString("User Presets"), kUserLabel, kTextAlignStart);
    fUserLabel.fFontSize = kHeadingPointSize;
    fUserPatchLabel.Init(this, LookupString("Patch"), kUserPatchLabel, kTextAlignStart);
    fUserPatchLabel.fFontSize = kHeadingPointSize;
    for (size_t k = 0; k < kRows; ++k) {
        UserRow& row = fUser[k];
        InitCheckBox(row.box, this, InRow(kUserBox, k));
        row.name.Init(this, InRow(kUserName, k), kUserNameWidth, false);
        row.save.Init(this, InRow(kUserSave, k), kSaveWidth, LookupString("Save"), false);
        InitPatchField(row.patch, this, InRow(kUserPatch, k));
    }
    // On type 3 the factory controls are neither set up here nor listened to below, which is why
    // UpdateTriggers and PresetTriggersChanged skip the factory rows.
    if (!fIsType3) {
        fFactoryLabel.Init(this, LookupString("Factory Presets"), kFactoryLabel, kTextAlignCenter);
        fFactoryLabel.fFontSize = kHeadingPointSize;
        fFactoryPatchLabel.Init(this, LookupString("Patch"), kFactoryPatchLabel, kTextAlignCenter);
        fFactoryPatchLabel.fFontSize = kHeadingPointSize;
        for (size_t k = 0; k < kRows; ++k) {
            FactoryRow& row = fFactory[k];
            InitCheckBox(row.box, this, InRow(kFactoryBox, k));
            row.name.Init(this, InRow(kFactoryName, k), kFactoryNameWidth, false);
            row.name.SetText(LookupString(kFactoryNames[k]));
            row.name.Enable(false);
            row.name.GetField()->SetDefaultForegroundColor(kFactoryNameColour);
            InitPatchField(row.patch, this, InRow(kFactoryPatch, k));
        }
    }
    ShowHidePresetTriggerUI(false);

    // Listening starts after the menus have their first values, so that setting these cannot reach
    // ListenToMessage and write triggers before any were read.
    DependUpon(&fSourceMenu);
    DependUpon(&fChannelMenu);
    for (size_t k = 0; k < kRows; ++k) {
        DependUpon(&fUser[k].box);
        DependUpon(&fUser[k].name);
        DependUpon(&fUser[k].save);
        DependUpon(&fUser[k].patch);
        if (!fIsType3) {
            DependUpon(&fFactory[k].box);
            DependUpon(&fFactory[k].patch);
        }
    }
    if (!fProvider)
        return;
    BaseSetupChanged(fProvider->GetActiveBaseSetup());
    for (uint8_t setup = 1; setup <= kRows; ++setup)
        BaseSetupNameChanged(setup);
    fProvider->RequestPresetTriggers();
}

void PresetsView::ShowHidePresetTriggerUI(bool show)
{
    fTriggerLabel.ShowHide(show);
    fSourceMenu.ShowHide(show);
    fOnLabel.ShowHide(show);
    fChannelMenu.ShowHide(show);
    fUserPatchLabel.ShowHide(show);
    for (UserRow& row : fUser)
        row.patch.ShowHide(show);
    const bool factory = show && !fIsType3;
    fFactoryPatchLabel.ShowHide(factory);
    for (FactoryRow& row : fFactory)
        row.patch.ShowHide(factory);
}

void PresetsView::ListenToMessage(const void* sender, unsigned long)
{
    if (!fProvider)
        return;
    if (sender == &fSourceMenu || sender == &fChannelMenu) {
        // A pop-up closed without a choice changes no trigger.
        if ((sender == &fSourceMenu ? fSourceMenu.GetChosenValue() : fChannelMenu.GetChosenValue()))
            UpdateTriggers();
        return;
    }
    // Preset numbers start at 1: row k is user preset k + 1, or factory preset k +
    // kFirstFactoryPreset. A sender that matches no row does nothing.
    for (size_t k = 0; k < kRows; ++k) {
        const auto setup = static_cast<uint8_t>(k + 1);
        if (sender == &fUser[k].patch || sender == &fFactory[k].patch) {
            UpdateTriggers();
        } else if (sender == &fUser[k].box) {
            fProvider->SetActiveBaseSetup(setup);
        } else if (sender == &fUser[k].name) {
            Rename(k);
        } else if (sender == &fUser[k].save) {
            fProvider->SaveBaseSetup(setup);
            fProvider->SetActiveBaseSetup(setup);
        } else if (sender == &fFactory[k].box) {
            const auto preset = static_cast<uint8_t>(k + kFirstFactoryPreset);
            if (preset == kDirectPreset)
                MessageBox(LookupString("preseterrmsg"), LookupString("Warning"), kMessageBoxOK | kMessageBoxCaution);
            else
                fProvider->SetActiveBaseSetup(preset);
        } else {
            continue;
        }
        return;
    }
}

std::string PresetsView::StoredName(uint8_t setup)
{
    char buffer[kNameBufferLength] = {};
    fProvider->GetBaseSetupName(setup, buffer, kNameBufferLength);
    return Trimmed(std::string(buffer, kNameBufferLength));
}

// The provider renames and then activates the preset; the rack sync interface
// is told to activate it once more.
void PresetsView::Rename(size_t row)
{
    const auto setup = static_cast<uint8_t>(row + 1);
    std::string name = fUser[row].name.GetText().string(UString::kASCII, ' ');
    // Both sides are trimmed, so blanks added at the end or characters past the twelfth count as
    // no change and write nothing. A real change sends the text untrimmed.
    if (Trimmed(name) == StoredName(setup))
        return;
    // The page may be destroyed before SetBaseSetupName returns. The weak pointer tells whether it
    // was, and the local provider pointer avoids reading fProvider afterwards. The test of alive
    // must come first, because fIsType3 is a member too.
    const std::weak_ptr<bool> alive = fAlive;
    BaseSetupProvider* provider = fProvider.get();
    provider->SetBaseSetupName(setup, name.data(), static_cast<uint32_t>(name.size()));
    if (!alive.expired() && fIsType3)
        provider->SetActiveBaseSetup(setup);
}

void PresetsView::UpdateTriggers()
{
    const auto port = fSourceMenu.GetCurrentValue();
    const auto channel = fChannelMenu.GetCurrentValue();
    if (!port || !channel)
        return;
    const uint8_t cable = PortToCable(*port);
    // MIDI In 3 gives 0x03, the computer 0x30 and the pedal 0x40. With an old source byte of 0x83,
    // choosing the pedal stores 0x80 | 0x40 = 0xC0.
    const uint8_t sourceBits = static_cast<uint8_t>(cable | (*port == kComputer ? kSourceComputerBits : 0) |
                                                    (*port == kPedal ? kSourcePedalBit : 0));
    // Any channel, 16, gives 0x10; an old channel byte of 0xE5 then becomes 0xE0 | 0x10 = 0xF0.
    const auto channelBits = static_cast<uint8_t>(*channel & kChannelBits);
    for (size_t k = 0; k < kRows; ++k) {
        PresetTriggerValue& user = fTriggers[k];
        user.source = static_cast<uint8_t>((user.source & kSourceKeptBits) | sourceBits);
        user.channel = static_cast<uint8_t>((user.channel & kChannelKeptBits) | channelBits);
        user.patch = ProgramOf(fUser[k].patch);
        fProvider->SetBaseSetupPresetTrigger(static_cast<uint8_t>(k + 1), user);
        if (fIsType3)
            continue;
        PresetTriggerValue& factory = fTriggers[kRows + k];
        // The factory row takes the source and channel just worked out for the user row, but keeps
        // its own top bits, which may differ.
        factory.source = static_cast<uint8_t>((factory.source & kSourceKeptBits) | (user.source & kSourceWrittenBits));
        factory.channel = static_cast<uint8_t>((factory.channel & kChannelKeptBits) | (user.channel & kChannelBits));
        factory.patch = ProgramOf(fFactory[k].patch);
        fProvider->SetBaseSetupPresetTrigger(static_cast<uint8_t>(k + kFirstFactoryPreset), factory);
    }
    // Saved once, after the rows have been handed over, and not row by row.
    fProvider->SavePresetTriggers();
}

void PresetsView::PresetTriggersChanged()
{
    if (!fProvider)
        return;
    ShowHidePresetTriggerUI(true);
    for (size_t k = 0; k < kRows; ++k) {
        fTriggers[k] = fProvider->GetBaseSetupPresetTrigger(static_cast<uint8_t>(k + 1));
        fUser[k].patch.Set(fTriggers[k].patch + 1L);
        if (fIsType3)
            continue;
        fTriggers[kRows + k] = fProvider->GetBaseSetupPresetTrigger(static_cast<uint8_t>(k + kFirstFactoryPreset));
        fFactory[k].patch.Set(fTriggers[kRows + k].patch + 1L);
    }
    // The menus show the source and channel of user preset 1 for all rows. Different values in
    // other rows are not shown, and the next trigger edit replaces them.
    const uint8_t source = fTriggers[0].source;
    long port = kNone;
    // The flags are tested before the cable number: 0x30 is the computer, 0x40 the pedal, 0x09 any
    // MIDI input and 0x02 input 2.
    if ((source & kSourceComputerBit) != 0)
        port = kComputer;
    else if ((source & kSourcePedalBit) != 0)
        port = kPedal;
    else
        port = CableToPort(source & kSourceCableBits);
    fSourceMenu.SelectValue(port);
    fChannelMenu.SelectValue(ValueToChannel(fTriggers[0].channel & kChannelBits));

    // The enabled state is set here and not in UpdateTriggers, so a new choice of source affects
    // it once this method runs again.
    const bool enabled = fSourceMenu.GetCurrentValue() != kNone;
    fChannelMenu.Enable(enabled);
    for (size_t k = 0; k < kRows; ++k) {
        fUser[k].patch.Enable(enabled);
        if (!fIsType3)
            fFactory[k].patch.Enable(enabled);
    }
}

void PresetsView::BaseSetupNameChanged(uint8_t setup)
{
    if (setup < 1 || setup > kRows || !fProvider)
        return;
    char buffer[kNameBufferLength] = {};
    fProvider->GetBaseSetupName(setup, buffer, kNameBufferLength);
    // Going back from the end, blanks become NUL and NULs are passed over until another character
    // stops the loop, so mixed padding goes too, while the blank inside "Dual split" stays.
    for (size_t i = kNameBufferLength; i-- > 0;) {
        if (buffer[i] == ' ')
            buffer[i] = '\0';
        else if (buffer[i] != '\0')
            break;
    }
    // Ends the text even when all 13 bytes were filled, as UString is given no length.
    buffer[kNameBufferLength - 1] = '\0';
    fUser[setup - 1].name.SetText(UString(buffer, UString::kASCII));
}

void PresetsView::BaseSetupChanged(uint8_t setup)
{
    if (setup < 1 || setup > 2 * kRows)
        return;
    // The old box is cleared before the new one is set; in the other order, a notice for the
    // preset already active would leave it unticked.
    fCurrent->SetOnOff(false);
    fCurrent = setup <= kRows ? &fUser[setup - 1].box : &fFactory[setup - kFirstFactoryPreset].box;
    fCurrent->SetOnOff(true);
}

} // namespace Velmo
