/*
 * Drives pages with the events a user would cause. Click turns a view's point into a screen point
 * and sends a press and a release to the window; the other input helpers go through it, adding a
 * scripted pop-up choice or typed characters. SetUp must have run before any of them, as they need
 * the window and the application.
 */
#include "PageInput.h"

#include "DialogTesting.h"
#include "MenuTesting.h"
#include "TextLayout.h"
#include "ViewInput.h"

namespace page_fakes {

namespace {

namespace ViewInput = Velmo::ViewInput;

constexpr unsigned char kReturn = 13;

} // namespace

void PageInputTest::SetUp()
{
    plat::SelectTextBackend(plat::TextBackend::fake);
    plat::ResetMenusForTesting();
    plat::ResetDialogsForTesting();
    app_ = std::make_unique<Velmo::Application>(Velmo::Application::PlatformParameters{},
                                                UString("Tempolaris", UString::kASCII));
    window_ = std::make_unique<Velmo::View>();
    window_->PlaceInWindowRootView(&host_);
    window_->SetDimensions(480, 360);
    window_->ShowHide(true);
}

void PageInputTest::TearDown()
{
    // Focus and mouse tracking live in ViewInput, outside this fixture, so they are ended while
    // the window still exists and do not reach the next test.
    if (Velmo::View* focused = ViewInput::FocusedView())
        focused->EnableKeyFocus(false);
    if (ViewInput::IsTracking())
        ViewInput::MouseUp(0);
    // Explicit, because member destruction would run the other way round: app_ is declared last
    // and would go first.
    window_.reset();
    app_.reset();
    plat::ResetMenusForTesting();
    plat::ResetDialogsForTesting();
}

void PageInputTest::Place(Velmo::View& page, const Velmo::Size& size)
{
    page.PlaceInView(window_.get(), 0, 0);
    page.SetDimensions(size);
    page.ShowHide(true);
}

void PageInputTest::Click(const Velmo::View& view, const Velmo::Point& p, uint32_t modifiers, uint32_t clicks)
{
    const Velmo::Point at = view.ViewToScreen(p);
    ViewInput::MouseDown(*window_, at, modifiers, clicks);
    ViewInput::MouseUp(modifiers);
}

void PageInputTest::ClickCentre(const Velmo::View& view, uint32_t modifiers)
{
    const Velmo::Size size = view.GetDimensions();
    Click(view, Velmo::Point{size.width / 2, size.height / 2}, modifiers);
}

void PageInputTest::Choose(Velmo::ComboMenuView& menu, unsigned short item)
{
    // Scripted before the click, since the pop-up asks for its choice while the click is being
    // handled.
    if (item == 0)
        plat::CancelNextPopup();
    else
        plat::ChooseInNextPopup(item);
    ClickCentre(menu);
}

void PageInputTest::Enter(Velmo::TextEditBox& field, const std::string& text)
{
    ClickCentre(field);
    field.GetField()->SelectAll();
    // One event per byte, so text must be ASCII. The first character replaces the selection.
    for (char c : text)
        ViewInput::TextInput(UString(std::string(1, c), UString::kASCII), 0, static_cast<unsigned char>(c));
    ViewInput::TextInput(UString(), 0, kReturn);
}

} // namespace page_fakes
