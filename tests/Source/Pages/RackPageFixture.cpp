/*
 * Brings up emulated rack units behind the MIDI services and drives pages on them with simulated
 * mouse and keyboard input. SetUp registers the driver, waits for the units, opens the manager on
 * the main loop and then makes the application and window. OpenDevice picks one unit's root and
 * must come before Refresh and WithUnit, which work on root_ and unit_. TearDown undoes this in an
 * order that lets go of the root before the manager, and of the driver last.
 */
#include "RackPageFixture.h"

#include "DialogTesting.h"
#include "MediatorRunLoop.h"
#include "MenuTesting.h"
#include "TextLayout.h"
#include "ViewInput.h"

#include <chrono>
#include <thread>

namespace rack_pages {

namespace {

namespace ViewInput = Velmo::ViewInput;

constexpr char kDriverName[] = "rack-page-units";
constexpr unsigned char kReturn = 13;

} // namespace

// Position in the default set: 3 is 0, 5 is 1, and any other type falls to 2, the place of type 6.
size_t UnitOfType(uint32_t type) { return type == 3 ? 0 : type == 5 ? 1 : 2; }

void RackPageTest::SetUp()
{
    plat::SelectTextBackend(plat::TextBackend::fake);
    plat::ResetMenusForTesting();
    plat::ResetDialogsForTesting();
    hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
    description.paced = false;
    attachment_ = new hardware::RackAttachment(description);
    ASSERT_EQ(MIDIServerRegisterDriver(kDriverName, attachment_->Reference()), noErr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Registration returns before the units are necessarily there, so the last one's device is
    // polled every 5 ms, for 20 s at most.
    while (attachment_->device(attachment_->unitCount() - 1) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(attachment_->device(attachment_->unitCount() - 1), 0u);

    manager_ = std::make_unique<QuietMgr>();
    bool opened = false;
    // The action captures opened by reference, so it has to run before this function goes on; the
    // wait below sees to that.
    RunLaterOnMainLoop([&] {
        manager_->Open();
        opened = true;
    });
    ASSERT_TRUE(RunUntil([&] { return opened; }));
    app_ = std::make_unique<Velmo::Application>(Velmo::Application::PlatformParameters{},
                                                UString("Tempolaris", UString::kASCII));
    window_ = std::make_unique<Velmo::View>();
    window_->PlaceInWindowRootView(&host_);
    window_->SetDimensions(480, 360);
    window_->ShowHide(true);
}

void RackPageTest::TearDown()
{
    // Focus and a mouse press still held belong to views in the window, so both are ended while it
    // exists.
    if (Velmo::View* focused = ViewInput::FocusedView())
        focused->EnableKeyFocus(false);
    if (ViewInput::IsTracking())
        ViewInput::MouseUp(0);
    if (root_ != nullptr) {
        // Pairs with OpenDevice: the listener lets go first, then the reference taken there is
        // given back.
        listener_.CancelDepandancy(root_);
        root_->RemoveReference();
        root_ = nullptr;
    }
    manager_.reset();
    main_loop_pump::RunFor(0);
    window_.reset();
    app_.reset();
    if (attachment_ != nullptr) {
        MIDIServerUnregisterDriver(kDriverName);
        attachment_->Release();
    }
    plat::ResetMenusForTesting();
    plat::ResetDialogsForTesting();
}

MidiInterfaceProvider* RackPageTest::OpenDevice(uint32_t type)
{
    unit_ = UnitOfType(type);
    // The loop has no bound of its own; the null after the last interface ends it when no root has
    // the type.
    for (uint32_t i = 0;; ++i) {
        MidiInterfaceProvider* root = manager_->GetInterfaceList()->GetNthMidiInterface(i);
        if (root == nullptr)
            return nullptr;
        if (root->GetDeviceInfo()->type != type)
            continue;
        root_ = root;
        root_->AddReference();
        listener_.DependUpon(root_);
        root_->GetMidiPort()->Open(manager_->GetMidiPortOpenParams());
        return root_;
    }
}

bool RackPageTest::Refresh()
{
    // The listener only ever sets this flag, so one left from an earlier read would end the wait
    // at once.
    listener_.current = false;
    root_->Init();
    return RunUntil([&] { return listener_.current; });
}

void RackPageTest::WithUnit(const std::function<void(hardware::RackUnit&)>& action)
{
    attachment_->withUnit(unit_, action);
}

void RackPageTest::Click(const Velmo::View& view, const Velmo::Point& p, uint32_t modifiers, uint32_t clicks)
{
    const Velmo::Point at = view.ViewToScreen(p);
    ViewInput::MouseDown(*window_, at, modifiers, clicks);
    ViewInput::MouseUp(modifiers);
}

void RackPageTest::ClickCentre(const Velmo::View& view, uint32_t modifiers)
{
    const Velmo::Size size = view.GetDimensions();
    Click(view, Velmo::Point{size.width / 2, size.height / 2}, modifiers);
}

void RackPageTest::Choose(Velmo::ComboMenuView& menu, unsigned short item)
{
    // The pop-up's answer is set up before the click that opens it.
    if (item == 0)
        plat::CancelNextPopup();
    else
        plat::ChooseInNextPopup(item);
    ClickCentre(menu);
}

void RackPageTest::Enter(Velmo::TextEditBox& field, const std::string& text)
{
    ClickCentre(field);
    // With everything selected, the first character typed replaces the old text. Return then
    // finishes the edit, which is when the pages act on it.
    field.GetField()->SelectAll();
    for (char c : text)
        ViewInput::TextInput(UString(std::string(1, c), UString::kASCII), 0, static_cast<unsigned char>(c));
    ViewInput::TextInput(UString(), 0, kReturn);
}

} // namespace rack_pages
