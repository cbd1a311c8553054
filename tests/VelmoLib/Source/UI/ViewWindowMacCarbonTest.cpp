/*
 * Drives windows and their views without a real display server's input: events go in through the
 * plat::Deliver functions, and the tests compare what the client and a probe view wrote down.
 * Client and view keep separate string logs whose order matters, and taking a log empties it, so a
 * comparison covers just what happened since the last take. Open builds the usual window with one
 * probe in it and drops the messages that this causes. Views are destroyed before their window
 * unless a test has the window destroyed from inside a callback. Drawing is checked by rendering
 * the content into a bitmap or by counting draw calls.
 */
#include "ViewWindowMacCarbon.h"

#include "Bitmap.h"
#include "CarbonKeyboard.h"
#include "MacWindows.h"
#include "TextLayout.h"
#include "EventLoop.h"
#include "ViewInput.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Velmo::Point;
using Velmo::Rect;
using Velmo::View;
using Velmo::Window;

UString U(const char* text) { return UString(text, UString::kUTF8); }

// Records every callback; optionally destroys its window inside one.
class Client : public Window::WindowEventClient {
public:
    virtual ~Client() = default;

    // The entry is logged before the window is destroyed, so the test sees the callback even when
    // it ends the window. Clearing the pointer keeps TearDown from destroying the same window a
    // second time.
    void WindowClosedNotification(Window* closing) override
    {
        log.push_back("close");
        if (destroyOnClose) {
            Window::DestroyWindow(closing);
            window = nullptr;
        }
    }
    // Logs text, modifiers and character code, so a plain a reads "text 'a' 0 97". With
    // destroyOnText set the window dies while its own key delivery is still on the stack.
    void DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override
    {
        log.push_back("text '" + text.utf8_str() + "' " + std::to_string(modifiers) + " " + std::to_string(charCode));
        if (destroyOnText) {
            Window::DestroyWindow(window);
            window = nullptr;
        }
    }
    void WindowActivationChanged(Window*, bool active) override { log.push_back(active ? "active" : "inactive"); }
    void WindowVisiblilityChanged(Window*, bool visible) override { log.push_back(visible ? "shown" : "hidden"); }
    void WindowSizeChanged(Window*, Rect frame) override
    {
        // The sizes are floats; the cast keeps std::to_string from writing six decimals, so 400 is
        // logged as "400".
        log.push_back("size " + std::to_string(static_cast<int>(frame.width)) + "x" +
                      std::to_string(static_cast<int>(frame.height)));
    }

    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        // Swapping with an empty vector hands over the entries and leaves the log empty in one
        // step.
        taken.swap(log);
        return taken;
    }

    std::vector<std::string> log;
    Window* window = nullptr;
    bool destroyOnClose = false;
    bool destroyOnText = false;
};

// A view whose answers a test can switch: whether it accepts key focus, whether it consumes text
// and whether a click runs a nested event loop. It paints itself opaque blue for the pixel checks.
class Probe : public View {
public:
    explicit Probe(std::vector<std::string>& log) : fLog(log) {}
    bool SupportsFeature(ViewFeature feature) override
    {
        // Just the key focus question is answered from the flag; other features keep the base
        // class's answer.
        return feature == kFeatureKeyFocus ? focusable : View::SupportsFeature(feature);
    }
    void DoDraw(Velmo::DrawingContext& dc) override
    {
        ++draws;
        dc.FillRect(GetLocalRect(), Velmo::RGBAColor{0, 0, 1, 1});
    }
    bool DoTextInput(const UString& text, uint32_t, unsigned char) override
    {
        fLog.push_back("view text '" + text.utf8_str() + "'");
        // True ends the key's way here; false lets it go on to the window's client.
        return consume;
    }
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override
    {
        // Modifiers appear as a number and a double click adds a suffix, so "view click 5,5 512"
        // is a single click with shift held.
        fLog.push_back("view click " + std::to_string(static_cast<int>(p.x)) + "," +
                       std::to_string(static_cast<int>(p.y)) + " " + std::to_string(modifiers) +
                       (doubleClick ? " double" : ""));
        // As a pop-up menu does: a modal run inside the click.
        if (modalInClick)
            RunCurrentEventLoop(0.01);
    }
    void DoTrack(const Point& p, uint32_t) override
    {
        fLog.push_back("view track " + std::to_string(static_cast<int>(p.x)) + "," +
                       std::to_string(static_cast<int>(p.y)));
    }
    void DoMouseUp(uint32_t) override { fLog.push_back("view up"); }
    void DoKeyFocusStateChanged(bool hasFocus) override { fLog.push_back(hasFocus ? "view focus" : "view unfocus"); }

    bool focusable = false;
    bool consume = true;
    bool modalInClick = false;
    int draws = 0;

private:
    // Refers to the fixture's vector, so entries stay readable after the view is gone.
    std::vector<std::string>& fLog;
};

// Holds up to two windows, each reached through its client. viewLog_ is declared before view_
// because the probe keeps a reference to it.
class WindowTest : public ::testing::Test {
protected:
    // Chosen before a test creates its first window, so the tests do not depend on the fonts of
    // the machine.
    void SetUp() override { plat::SelectTextBackend(plat::TextBackend::fake); }

    void TearDown() override
    {
        // The view goes first, while its window still exists. Either window pointer may be null,
        // since many tests open no second window and some destroy the first one themselves;
        // DestroyWindow accepts null.
        view_.reset();
        Window::DestroyWindow(client_.window);
        Window::DestroyWindow(other_.window);
    }

    // A shown 400 x 300 window of client_ with a 100 x 50 probe view at (20, 10).
    WindowRef Open(uint32_t flags = 4)
    {
        client_.window = Window::Create(client_, U("Device"), 400, 300, flags);
        client_.window->ShowHide(true);
        view_ = std::make_unique<Probe>(viewLog_);
        view_->SetDimensions(100, 50);
        view_->PlaceInView(client_.window->GetRootView(), 20, 10);
        view_->ShowHide(true);
        // Drops what creating and showing the window reported, so tests start from an empty client
        // log.
        client_.Take();
        // The window has just been shown, so it is the front one. Callers keep this platform
        // handle for the Deliver calls, which take it in place of the Window.
        return FrontWindow();
    }

    std::vector<std::string> TakeViewLog()
    {
        std::vector<std::string> taken;
        taken.swap(viewLog_);
        return taken;
    }

    Client client_;
    Client other_;
    std::vector<std::string> viewLog_;
    std::unique_ptr<Probe> view_;
};

TEST_F(WindowTest, FlagsChooseTheWindowClassAndTheRootCoversTheContent)
{
    struct Case {
        uint32_t flags;
        WindowClass windowClass;
    };
    // Bit 8 makes the window float. The last value has every bit set but 0x20, so it contains 8
    // and floats as well, whatever the other bits ask for.
    const Case cases[] = {{0, kDocumentWindowClass}, {4, kDocumentWindowClass}, {3, kDocumentWindowClass},
                          {8, kFloatingWindowClass}, {0xFFFFFFDFu, kFloatingWindowClass}};
    for (const Case& c : cases) {
        Client client;
        // Created hidden, whatever the flags. The client is declared first and so outlives the
        // window in each pass.
        std::unique_ptr<Window> window(Window::Create(client, U("t"), 320, 200, c.flags));
        EXPECT_FALSE(window->IsVisible()) << c.flags;
        window->ShowHide(true);
        EXPECT_TRUE(window->IsVisible()) << c.flags;
        EXPECT_EQ(GetWindowClassOf(FrontWindow()), c.windowClass) << c.flags;
        const Rect root = window->GetRootView()->GetRect();
        EXPECT_EQ(root.x, 0) << c.flags;
        EXPECT_EQ(root.y, 0) << c.flags;
        EXPECT_EQ(root.width, 320) << c.flags;
        EXPECT_EQ(root.height, 200) << c.flags;
        EXPECT_TRUE(window->GetRootView()->IsVisible()) << c.flags;
    }
    // Destroying null is allowed and does nothing; TearDown relies on it.
    Window::DestroyWindow(nullptr);
}

TEST_F(WindowTest, ContentBoundsFollowMovesAndResizes)
{
    Open();
    client_.window->MoveTo(Point{100.7f, 80.2f}, false);
    Rect r = client_.window->GetRect();
    // The fraction is cut off, not rounded: 100.7 becomes 100, where rounding would give 101.
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 80);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 300);
    // Window origin, view origin and the point inside the view add up: 100 + 20 + 5 = 125 and 80 +
    // 10 + 6 = 96.
    EXPECT_EQ(view_->ViewToScreen(Point{5, 6}).x, 100 + 20 + 5);
    EXPECT_EQ(view_->ViewToScreen(Point{5, 6}).y, 80 + 10 + 6);
    // A plain move is reported through the size callback too, with the size unchanged.
    EXPECT_EQ(client_.Take(), (std::vector<std::string>{"size 400x300"}));

    client_.window->Resize(250, 120);
    r = client_.window->GetRect();
    EXPECT_EQ(r.width, 250);
    EXPECT_EQ(r.height, 120);
    EXPECT_EQ(client_.Take(), (std::vector<std::string>{"size 250x120"}));
    // The root view follows the content size without being resized by the caller.
    EXPECT_EQ(client_.window->GetRootView()->GetRect().width, 250);
    EXPECT_EQ(client_.window->GetRootView()->GetRect().height, 120);

    // Constrained, a window far off screen comes back onto it.
    client_.window->MoveTo(Point{-5000, -5000}, true);
    r = client_.window->GetRect();
    const MacRect screen = GetMainScreenWorkArea();
    // Compared with the work area's near edges by "at least", so the test does not fix where
    // exactly the window lands.
    EXPECT_GE(r.x, screen.left);
    EXPECT_GE(r.y, screen.top);
}

TEST_F(WindowTest, ACloseHandledByDestroyingTheWindowIsAnsweredHandled)
{
    struct Case {
        bool destroy;
        OSStatus answer;
    };
    // The answer tells the sender whether the window is gone: a client that merely notes the close
    // leaves the event unhandled, one that destroys the window makes it handled.
    for (const Case& c : {Case{false, eventNotHandledErr}, Case{true, noErr}}) {
        const WindowRef platformWindow = Open();
        client_.destroyOnClose = c.destroy;
        EventRef raw = nullptr;
        ASSERT_EQ(CreateEvent(kEventClassWindow, kEventWindowClose, &raw), noErr);
        EventHolder event(raw);
        SetEventParameter(raw, kEventParamDirectObject, typeWindowRef, sizeof platformWindow, &platformWindow);
        // Sent synchronously, so in the second case the window is destroyed before this call
        // returns its status.
        EXPECT_EQ(SendEventToEventTarget(raw, GetWindowEventTarget(platformWindow)), c.answer) << c.destroy;
        EXPECT_EQ(client_.Take(), (std::vector<std::string>{"close"})) << c.destroy;
        EXPECT_EQ(client_.window == nullptr, c.destroy);
        // Runs in both cases. In the second the window is already gone and the probe has outlived
        // it, so a view must bear being destroyed after its window.
        view_.reset();
        Window::DestroyWindow(client_.window);
        // Without this a later step that stops the test would leave TearDown a pointer to a
        // destroyed window.
        client_.window = nullptr;
    }
    // The user's close request takes the same way.
    const WindowRef platformWindow = Open();
    client_.destroyOnClose = true;
    plat::DeliverCloseRequest(platformWindow);
    EXPECT_EQ(client_.Take(), (std::vector<std::string>{"close"}));
    EXPECT_EQ(client_.window, nullptr);
}

TEST_F(WindowTest, KeysGoToTheFocusedViewFirstThenToTheFrontVisibleWindowsClient)
{
    const WindowRef platformWindow = Open();
    struct Case {
        const char* name;
        std::u16string text;
        uint8_t code;
        const char* logged;
    };
    // For the Enter key just the character code changes, from 3 to 13, while the text stays \x03.
    // For a space with empty text the blank is supplied and the code stays 32.
    const Case cases[] = {
        {"a letter", u"a", 'a', "text 'a' 0 97"},
        {"the Enter key arrives as Return", u"\x03", kEnterCharCode, "text '\x03' 0 13"},
        {"a space without text arrives as one blank", u"", kSpaceCharCode, "text ' ' 0 32"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(plat::DeliverKey(platformWindow, plat::KeyInput{c.text, c.code, 0})) << c.name;
        EXPECT_EQ(client_.Take(), (std::vector<std::string>{c.logged})) << c.name;
    }

    view_->focusable = true;
    view_->EnableKeyFocus(true);
    // Taking the focus writes an entry of its own, which is dropped here.
    TakeViewLog();
    EXPECT_TRUE(plat::DeliverKey(platformWindow, plat::KeyInput{u"x", 'x', 0}));
    EXPECT_EQ(TakeViewLog(), (std::vector<std::string>{"view text 'x'"}));
    // A consumed key stops at the view, so the client's log stays empty.
    EXPECT_TRUE(client_.Take().empty());
    view_->consume = false;
    // The view refuses the key this time, yet it is logged there before it reaches the client, and
    // the delivery still counts as handled.
    EXPECT_TRUE(plat::DeliverKey(platformWindow, plat::KeyInput{u"y", 'y', 0}));
    EXPECT_EQ(TakeViewLog(), (std::vector<std::string>{"view text 'y'"}));
    EXPECT_EQ(client_.Take(), (std::vector<std::string>{"text 'y' 0 121"}));
    view_->EnableKeyFocus(false);

    // Not the front window: the client hears nothing.
    other_.window = Window::Create(other_, U("Other"), 100, 100, 4);
    other_.window->ShowHide(true);
    plat::DeliverKey(platformWindow, plat::KeyInput{u"z", 'z', 0});
    // The single entry comes from the other window taking over as active one; the key itself adds
    // no "text" entry.
    EXPECT_EQ(client_.Take(), (std::vector<std::string>{"inactive"}));
}

TEST_F(WindowTest, AClientMayDestroyTheWindowFromItsKeyCallback)
{
    const WindowRef platformWindow = Open();
    client_.destroyOnText = true;
    // The probe is removed up front because the callback destroys the window that holds it.
    view_.reset();
    // The window no longer exists when the callback returns, so the delivery must finish and
    // report success without using it again.
    EXPECT_TRUE(plat::DeliverKey(platformWindow, plat::KeyInput{u"q", 'q', 0}));
    EXPECT_EQ(client_.window, nullptr);
}

TEST_F(WindowTest, DeactivationTakesFocusFromTheViewsAndTellsTheClient)
{
    const WindowRef platformWindow = Open();
    view_->focusable = true;
    view_->EnableKeyFocus(true);
    TakeViewLog();
    plat::DeliverFocusChange(platformWindow, false);
    // The view loses the focus as part of the window's deactivation, without a call on the view
    // itself.
    EXPECT_EQ(TakeViewLog(), (std::vector<std::string>{"view unfocus"}));
    EXPECT_EQ(Velmo::ViewInput::FocusedView(), nullptr);
    EXPECT_FALSE(view_->IsViewActive());
    plat::DeliverFocusChange(platformWindow, true);
    EXPECT_TRUE(view_->IsViewActive());
    client_.window->ShowHide(false);
    // Hiding also takes the focus away.
    EXPECT_EQ(client_.Take(), (std::vector<std::string>{"inactive", "active", "inactive", "hidden"}));
}

TEST_F(WindowTest, MouseInputReachesTheViewUnderThePointerInItsCoordinates)
{
    const WindowRef platformWindow = Open();
    plat::DeliverMousePress(platformWindow, plat::Point{25, 15}, shiftKey, 10.0);
    plat::DeliverMouseMotion(platformWindow, plat::Point{200, 100}, shiftKey);
    plat::DeliverMouseRelease(platformWindow, plat::Point{200, 100}, 0);
    plat::DeliverMousePress(platformWindow, plat::Point{26, 15}, 0, 10.1);
    plat::DeliverMouseRelease(platformWindow, plat::Point{26, 15}, 0);
    // Window points minus the view's origin (20, 10): 25,15 becomes 5,5. The motion to 200,100
    // becomes 180,90, far outside the 100 x 50 view, and still reaches it because the press
    // started tracking there. The number 512 is shiftKey. The second press comes 0.1 after the
    // first and one pixel away, which makes it a double click.
    EXPECT_EQ(TakeViewLog(), (std::vector<std::string>{"view click 5,5 512", "view track 180,90", "view up",
                                                       "view click 6,5 0 double", "view up"}));
    // Outside the view: the root takes the click and nothing reaches the probe.
    plat::DeliverMousePress(platformWindow, plat::Point{300, 200}, 0, 20.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{300, 200}, 0);
    EXPECT_TRUE(TakeViewLog().empty());
}

TEST_F(WindowTest, AFirstClickIntoAnInactiveWindowActivatesItUnlessTheViewTakesClicksThrough)
{
    const WindowRef platformWindow = Open();
    other_.window = Window::Create(other_, U("Other"), 200, 100, 4);
    other_.window->ShowHide(true);
    other_.window->Activate();
    // The rest has meaning only if the first window really is inactive now.
    ASSERT_NE(ActiveWindow(), platformWindow);

    plat::DeliverMousePress(platformWindow, plat::Point{25, 15}, 0, 10.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{25, 15}, 0);
    // Neither the press nor its release gets to the view; the activating click is used up as a
    // whole.
    EXPECT_TRUE(TakeViewLog().empty()) << "the click only activates the window";
    EXPECT_EQ(ActiveWindow(), platformWindow);

    view_->EnableClickThrough(true);
    other_.window->Activate();
    // The press times in this test lie 10 apart, so none of the presses is taken for a double
    // click.
    plat::DeliverMousePress(platformWindow, plat::Point{25, 15}, 0, 20.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{25, 15}, 0);
    EXPECT_EQ(TakeViewLog(), (std::vector<std::string>{"view click 5,5 0", "view up"}));
    EXPECT_NE(ActiveWindow(), platformWindow) << "and the window stays inactive";

    // Elsewhere in the window a click still only activates it.
    plat::DeliverMousePress(platformWindow, plat::Point{300, 200}, 0, 30.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{300, 200}, 0);
    // Click-through belongs to the view, not to the window: at (300, 200) the probe is not under
    // the pointer, so the ordinary rule applies.
    EXPECT_EQ(ActiveWindow(), platformWindow);
    view_->EnableClickThrough(false);
    other_.window->Activate();
    plat::DeliverMousePress(platformWindow, plat::Point{25, 15}, 0, 40.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{25, 15}, 0);
    // With the setting switched off again the first click is swallowed as before.
    EXPECT_TRUE(TakeViewLog().empty());
}

TEST_F(WindowTest, AModalRunInsideAClickEndsTheTrackingAtOnce)
{
    const WindowRef platformWindow = Open();
    view_->modalInClick = true;
    plat::DeliverMousePress(platformWindow, plat::Point{25, 15}, 0, 10.0);
    // The "view up" is there although no release has been delivered: the nested loop inside the
    // click has ended the tracking.
    EXPECT_EQ(TakeViewLog(), (std::vector<std::string>{"view click 5,5 0", "view up"}));
    EXPECT_FALSE(Velmo::ViewInput::IsTracking());
    plat::DeliverMouseMotion(platformWindow, plat::Point{30, 15}, 0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{30, 15}, 0);
    // The real motion and release arrive after tracking has ended, so the view must not get a
    // second "view up".
    EXPECT_TRUE(TakeViewLog().empty());
}

TEST_F(WindowTest, AHiddenWindowsClientGetsNoKeys)
{
    const WindowRef platformWindow = Open();
    client_.window->ShowHide(false);
    // Hiding has its own entries; they are dropped so that an empty log below means that no key
    // arrived.
    client_.Take();
    plat::DeliverKey(platformWindow, plat::KeyInput{u"a", 'a', 0});
    EXPECT_TRUE(client_.Take().empty());
}

TEST_F(WindowTest, TheWindowDrawsItsViewsAndRedrawsWhatChanged)
{
    const WindowRef platformWindow = Open();
    auto picture = plat::RenderWindowContent(platformWindow);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->PixelAt(20, 10), (plat::Pixel{0, 0, 255, 255}));
    // The probe covers x 20 to 119 and y 10 to 59, so this is its last pixel and (120, 60) lies
    // just outside.
    EXPECT_EQ(picture->PixelAt(119, 59), (plat::Pixel{0, 0, 255, 255}));
    EXPECT_NE(picture->PixelAt(120, 60), (plat::Pixel{0, 0, 255, 255}));
    view_->MoveTo(200, 200);
    picture = plat::RenderWindowContent(platformWindow);
    // After the move the old place must be repainted without the view, while (250, 220) falls
    // inside its new area, x 200 to 299 and y 200 to 249.
    EXPECT_NE(picture->PixelAt(20, 10), (plat::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(picture->PixelAt(250, 220), (plat::Pixel{0, 0, 255, 255}));
    // A destroyed view is gone from the picture.
    view_.reset();
    picture = plat::RenderWindowContent(platformWindow);
    EXPECT_NE(picture->PixelAt(250, 220), (plat::Pixel{0, 0, 255, 255}));
}

TEST_F(WindowTest, AnInvalidatedViewIsDrawnLaterFromTheEventLoop)
{
    const WindowRef platformWindow = Open();
    // Carries out the drawing still pending from opening the window, so the counts below start
    // from a settled state.
    plat::FlushWindowUpdates(platformWindow);
    const int before = view_->draws;
    view_->Inval();
    // Inval just marks the view; the draw comes with the next flush, and once. DrawNow below draws
    // at once, without a flush.
    EXPECT_EQ(view_->draws, before);
    plat::FlushWindowUpdates(platformWindow);
    EXPECT_EQ(view_->draws, before + 1);
    view_->DrawNow();
    EXPECT_EQ(view_->draws, before + 2);
}

TEST_F(WindowTest, AFullScreenWindowIgnoresWindowOperations)
{
    // The requested 10 x 10 is ignored in favour of the main screen's work area, and the window is
    // visible without a ShowHide call. The test does not use Open, so there is no probe view here.
    client_.window = Window::Create(client_, U("ignored"), 10, 10, Window::kFullScreen | Window::kResizable);
    const Rect before = client_.window->GetRect();
    const MacRect screen = GetMainScreenWorkArea();
    EXPECT_EQ(before.width, static_cast<float>(screen.right - screen.left));
    EXPECT_EQ(before.height, static_cast<float>(screen.bottom - screen.top));
    EXPECT_EQ(client_.window->GetRootView()->GetRect().width, before.width);
    EXPECT_TRUE(client_.window->IsVisible());
    client_.window->MoveTo(Point{10, 10}, true);
    client_.window->Resize(50, 50);
    client_.window->ShowHide(false);
    client_.window->SetWindowTitle(U("title"));
    client_.window->Activate();
    // Moving, resizing and hiding have all been asked for by now; the frame and visibility must
    // match those read at the start.
    const Rect after = client_.window->GetRect();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.width, before.width);
    EXPECT_TRUE(client_.window->IsVisible());
}

} // namespace
