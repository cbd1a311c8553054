#include "PedalView.h"

#include "PedalSubPages.h"
#include "XMLSerializableUtils.h"

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<unsigned long>;

// The fourth item is the one pedal A and pedal B differ in.
constexpr MenuItem kPedalATypes[] = {{"Off", kPedalOff},
                                     {"Roland", kPedalRoland},
                                     {"Korg", kPedalKorg},
                                     {"Click to MIDI", kPedalClickToMidi},
                                     {"Footswitch", kPedalFootswitch}};
constexpr MenuItem kPedalBTypes[] = {{"Off", kPedalOff},
                                     {"Roland", kPedalRoland},
                                     {"Korg", kPedalKorg},
                                     {"JTM", kPedalJTM},
                                     {"Footswitch", kPedalFootswitch}};

constexpr Rect kPedalLabel{10, 14, 45, 10};
constexpr Point kPedalMenu{55, 10};
constexpr Rect kTypeLabel{10, 50, 110, 10};
constexpr Point kTypeMenu{10, 60};
constexpr float kMenuWidth = 110;

bool IsPedalB(PedalProvider& pedal) { return (pedal.GetID() & PedalView::kPedalBBit) != 0; }

} // namespace

PedalView::~PedalView() { fPedals.Release(); }

void PedalView::Init(MidiInterfaceProvider* device)
{
    if (device == nullptr)
        return;
    fPedals.Hold(this, device->GetPedals());
    fPedalLabel.Init(this, LookupString("Pedal"), kPedalLabel, kTextAlignStart);
    fPedalMenu.Init(this, kPedalMenu, kMenuWidth);
    fTypeLabel.Init(this, LookupString("Pedal Type"), kTypeLabel, kTextAlignStart);
    fTypeMenu.Init(this, kTypeMenu, kMenuWidth);
    const Size size = GetDimensions();
    for (View* subPage : std::initializer_list<View*>{&fExpression, &fClickToMidi, &fSwitch}) {
        subPage->PlaceInView(this, 0, kSubPageTop);
        subPage->SetDimensions(size);
        subPage->ShowHide(false);
    }
    fExpression.Init();
    fClickToMidi.Init();
    fSwitch.Init();
    DependUpon(&fPedalMenu);
    DependUpon(&fTypeMenu);
}

void PedalView::FillTypeMenu(PedalQBRRZProvider& pedal)
{
    fTypeMenu.ClearAll();
    if (IsPedalB(pedal))
        fTypeMenu.AddItems(kPedalBTypes);
    else
        fTypeMenu.AddItems(kPedalATypes);
    fTypeMenu.SelectValue(pedal.GetType());
}

void PedalView::Selection(const void* sender)
{
    if (!fPedals || fPedals->GetNumPedals() == 0)
        return;
    // Without a current item there is no pedal to show (a pedal can exist
    // unannounced when its curve came before its record).
    PedalQBRRZProvider* pedal = fPedalMenu.GetCurrentValue().value_or(nullptr);
    if (pedal == nullptr)
        return;
    if (sender == &fPedalMenu)
        FillTypeMenu(*pedal);
    else if (sender != &fTypeMenu)
        return;
    const auto type = fTypeMenu.GetCurrentValue();
    if (!type)
        return;
    // Setting a type loads its defaults and announces the change, which runs
    // this selection again from inside.
    if (*type != pedal->GetType())
        pedal->SetType(static_cast<PEDAL_TYPE>(*type));
    fExpression.ShowPedal(*type == kPedalRoland || *type == kPedalKorg ? pedal : nullptr);
    fClickToMidi.ShowPedal(*type == kPedalClickToMidi ? pedal : nullptr);
    fSwitch.ShowPedal(*type == kPedalFootswitch ? pedal : nullptr);
    pedal->WritePedalToBox();
}

void PedalView::ListenToMessage(const void* sender, unsigned long)
{
    if (PedalSubPages::Dismissed(sender, {&fPedalMenu, &fTypeMenu}))
        return;
    Selection(sender);
}

void PedalView::PedalFound(PedalProvider* found)
{
    auto* pedal = dynamic_cast<PedalQBRRZProvider*>(found);
    if (pedal == nullptr)
        return;
    // The first pedal found is shown; so is a later one while none is (the
    // list may hold a pedal it never announced).
    const bool noneShown = fPedalMenu.GetCurrentItem() == 0;
    fPedalMenu.AddString(LookupString(IsPedalB(*pedal) ? "Pedal B" : "Pedal A"), pedal);
    if (!noneShown)
        return;
    fPedalMenu.SelectValue(pedal);
    Selection(&fPedalMenu);
}

void PedalView::PedalChanged(PedalProvider*) { Selection(&fPedalMenu); }

void PedalView::PedalCurveChanged(PedalProvider*) {}

} // namespace Velmo
