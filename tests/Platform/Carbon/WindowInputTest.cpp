/*
 * Exercises the path from delivered mouse, key and drawing input to a window's client and event
 * handlers. The fixture shows one window whose surface client logs its calls as text, and the
 * tests deliver input directly and compare the log. A hook that runs inside the mouse-down call
 * lets a test interrupt a press halfway: by running the loop, hiding or disposing of the window,
 * or throwing. Presses carry their own times, so click counting does not depend on the clock.
 */
#include "Bitmap.h"
#include "CarbonKeyboard.h"
#include "EventLoop.h"
#include "MainLoopFixture.h"
#include "MenuBarHost.h"
#include "WindowSurface.h"
#include "WindowTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace WindowTesting;

namespace {

// A shown, active window with a recording surface.
class WindowInputTest : public MainLoopFixture {
protected:
    void SetUp() override
    {
        // The rendering test expects a picture of exactly this size.
        window = MakeWindow(200, 100);
        ShowWindow(window.get());
        plat::SetWindowSurfaceClient(window.get(), &surface);
    }
    void TearDown() override
    {
        // The window is disposed of while the base fixture is still up. If a test has already
        // emptied the holder, this does nothing.
        window.reset();
        MainLoopFixture::TearDown();
    }

public:
    void Press(float x, float y, double time, UInt32 modifiers = 0)
    {
        plat::DeliverMousePress(window.get(), plat::Point{x, y}, modifiers, time);
    }
    void Release(float x, float y) { plat::DeliverMouseRelease(window.get(), plat::Point{x, y}, 0); }

    // The surface is declared before the window and so destroyed after it, since the window is
    // given a pointer to it. Both are public because the interrupt functions in a test's table
    // reach them through a reference to this base class.
    RecordingSurface surface;
    WindowHolder window;
};

TEST_F(WindowInputTest, ClickCountsGrowWithinTheDoubleClickTimeAndDistanceOnly)
{
    // The times and distances in the table are chosen around these two limits, so the test stops
    // here if they differ.
    ASSERT_DOUBLE_EQ(0.4, plat::DoubleClickSeconds());
    ASSERT_EQ(5, plat::DoubleClickDistancePixels());
    struct Click {
        double time;
        float x, y;
        uint32_t expectedCount;
    };
    struct Case {
        const char* name;
        std::vector<Click> presses;
    };
    // Time and distance are measured from the previous press: the third click at 10.6 is 0.6 s
    // after the first but 0.3 s after the second, and counts 3. Both limits are inclusive and
    // distance goes by axis: a move of 5 and 5 pixels still counts, although the diagonal is about
    // 7. Cases start about 10 s apart, so none continues the one before.
    const Case cases[] = {
        {"double then triple", {{10.0, 50, 50, 1}, {10.3, 50, 50, 2}, {10.6, 52, 48, 3}}},
        {"too slow", {{20.0, 50, 50, 1}, {20.41, 50, 50, 1}}},
        {"too far", {{30.0, 50, 50, 1}, {30.1, 56, 50, 1}, {30.2, 56, 44, 1}}},
        {"exactly at the limits", {{40.0, 50, 50, 1}, {40.4, 55, 45, 2}}},
        {"clock going back starts again", {{50.0, 50, 50, 1}, {49.9, 50, 50, 1}}},
    };
    for (const Case& c : cases) {
        for (const auto& press : c.presses) {
            // Clearing for each press leaves exactly its own down and up in the log.
            surface.calls.clear();
            Press(press.x, press.y, press.time);
            Release(press.x, press.y);
            ASSERT_EQ(2U, surface.calls.size()) << c.name;
            EXPECT_EQ("down " + std::to_string(static_cast<int>(press.x)) + ","
                          + std::to_string(static_cast<int>(press.y)) + " " + std::to_string(press.expectedCount),
                      surface.calls[0])
                << c.name << " at " << press.time;
        }
    }
}

TEST_F(WindowInputTest, APressIsTrackedUntilItsReleaseWithExactlyOneMouseUp)
{
    // No button is down yet, so this motion must not be logged.
    plat::DeliverMouseMotion(window.get(), plat::Point{5, 5}, 0);
    Press(10, 20, 1.0, shiftKey);
    EXPECT_TRUE(plat::IsMouseTracking());
    // The pointer has not moved from the press point, so no drag is expected for this one.
    plat::DeliverMouseMotion(window.get(), plat::Point{10, 20}, shiftKey);
    plat::DeliverMouseMotion(window.get(), plat::Point{30, 40}, shiftKey);
    // The point lies outside the 200 by 100 window; while a press is tracked, the window still
    // gets it, with coordinates unclamped.
    plat::DeliverMouseMotion(window.get(), plat::Point{-15, 250}, 0);
    Release(-20, 260);
    // Tracking ended with the first release, so this one and the motion after it must leave no
    // trace in the log.
    Release(-20, 260);
    plat::DeliverMouseMotion(window.get(), plat::Point{1, 1}, 0);
    EXPECT_FALSE(plat::IsMouseTracking());

    const std::vector<std::string> expected{"down 10,20 1", "drag 30,40", "drag -15,250", "up -20,260"};
    EXPECT_EQ(expected, surface.calls);
    // One entry for each logged call: the drag outside and the release carry the modifiers
    // delivered with them, not the shift key held at the press.
    EXPECT_EQ((std::vector<UInt32>{shiftKey, shiftKey, 0, 0}), surface.modifiers);
}

TEST_F(WindowInputTest, EndingTrackingEarlyStillGivesOneMouseUpAtTheLastPoint)
{
    struct Case {
        const char* name;
        // Sets a hook that runs inside the mouse-down call, so tracking has already ended when
        // Press returns.
        std::function<void(WindowInputTest&)> interrupt;
    };
    const Case cases[] = {
        {"a modal run inside the press", [](WindowInputTest& t) {
             t.surface.onMouseDown = [] { RunCurrentEventLoop(kEventDurationNoWait); };
         }},
        {"the window loses the focus", [](WindowInputTest& t) {
             t.surface.onMouseDown = [&t] { plat::DeliverFocusChange(t.window.get(), false); };
         }},
        {"the window is hidden", [](WindowInputTest& t) {
             t.surface.onMouseDown = [&t] { HideWindow(t.window.get()); };
         }},
    };
    double time = 100;
    for (const Case& c : cases) {
        // The previous case may have left the window hidden or without focus, and a press into an
        // inactive window would just activate it.
        ShowWindow(window.get());
        SelectWindow(window.get());
        surface.calls.clear();
        c.interrupt(*this);
        // Steps of 10 s are far beyond the double-click time, so the count stays 1 although the
        // point is the same.
        Press(12, 34, time += 10);
        surface.onMouseDown = nullptr;
        // This release comes after the early end. The mouse-up must already have been given at
        // 12,34, and 50,50 must not appear.
        Release(50, 50);
        EXPECT_EQ((std::vector<std::string>{"down 12,34 1", "up 12,34"}), surface.calls) << c.name;
        EXPECT_FALSE(plat::IsMouseTracking()) << c.name;
    }
}

TEST_F(WindowInputTest, DisposingOfTheWindowDuringAPressEndsItWithoutFurtherCalls)
{
    // The window disappears in the middle of its own mouse-down call, so neither a mouse-up nor
    // anything else may follow in the log.
    surface.onMouseDown = [this] { window.reset(); };
    Press(10, 10, 1.0);
    EXPECT_FALSE(plat::IsMouseTracking());
    EXPECT_EQ((std::vector<std::string>{"down 10,10 1"}), surface.calls);
}

TEST_F(WindowInputTest, AFirstClickIntoAnInactiveWindowOnlyActivatesIt)
{
    // Showing a second window makes it the active one, which leaves the fixture's window inactive.
    const WindowHolder other = MakeWindow();
    ShowWindow(other.get());
    ASSERT_EQ(other.get(), ActiveWindow());
    Press(10, 10, 1.0);
    Release(10, 10);
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_EQ(window.get(), ActiveWindow());
    // This press is 0.1 s after the first and at the same point, yet it counts as 1: the
    // activating click is not part of a double click.
    Press(10, 10, 1.1);
    EXPECT_EQ((std::vector<std::string>{"down 10,10 1"}), surface.calls);
}

TEST_F(WindowInputTest, AnExceptionFromTheClientStopsAtTheSurface)
{
    // The surface logs the call before it runs the hook, so the down line is there despite the
    // exception. The press stays tracked, and the later release gives its mouse-up.
    surface.onMouseDown = [] { throw std::runtime_error("view failed"); };
    EXPECT_NO_THROW(Press(1, 1, 1.0));
    surface.onMouseDown = nullptr;
    Release(2, 2);
    EXPECT_EQ((std::vector<std::string>{"down 1,1 1", "up 2,2"}), surface.calls);
}

// Reads a text-input event the way the window layer above does.
struct TypedKey {
    std::u16string text;
    EventRecord record;
};

OSStatus RecordTextInput(EventRef event, void* data)
{
    auto& keys = *static_cast<std::vector<TypedKey>*>(data);
    TypedKey key;
    uint32_t size = 0;
    // The first call passes no buffer and asks just for the size. The second one fills the units
    // and sets the size again, in bytes, hence the division below.
    GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, 0, &size, nullptr);
    char16_t units[8] = {};
    EXPECT_EQ(noErr, GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr,
                                       sizeof(units), &size, units));
    key.text.assign(units, size / sizeof(char16_t));
    EventRef keyboard = nullptr;
    EXPECT_EQ(noErr, GetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef, nullptr,
                                       sizeof(keyboard), nullptr, &keyboard));
    EXPECT_TRUE(ConvertEventRefToEventRecord(keyboard, &key.record));
    keys.push_back(key);
    // Refusing "x" lets the test see that a handler's answer becomes the result of DeliverKey,
    // even though the key was recorded.
    return key.text == u"x" ? eventNotHandledErr : noErr;
}

// Records each key it is offered and claims just "o", so the test can follow both a claimed and a
// declined command key.
class CommandKeys final : public plat::KeyEquivalentHandler {
public:
    bool HandleKeyEquivalent(WindowRef, const plat::KeyInput& key) override
    {
        seen.push_back(key.text);
        return key.text == u"o";
    }
    std::vector<std::u16string> seen;
};

TEST_F(WindowInputTest, KeysReachTheWindowAsTextInputAfterTheCommandKeysHadTheirTurn)
{
    std::vector<TypedKey> keys;
    static constexpr EventTypeSpec kText{kEventClassTextInput, kEventTextInputUnicodeForKeyEvent};
    ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(window.get()), RecordTextInput, 1, &kText, &keys,
                                         nullptr));
    CommandKeys commands;
    plat::SetKeyEquivalentHandler(&commands);

    // Without the command modifier, Return goes straight to text input. "o" is offered to the
    // command handler and claimed, so it never becomes text; "s" is offered, declined and then
    // delivered as text.
    EXPECT_TRUE(plat::DeliverKey(window.get(), plat::KeyInput{u"\r", kReturnCharCode, shiftKey}));
    EXPECT_TRUE(plat::DeliverKey(window.get(), plat::KeyInput{u"o", 'o', cmdKey}));
    EXPECT_TRUE(plat::DeliverKey(window.get(), plat::KeyInput{u"s", 's', cmdKey}));
    EXPECT_FALSE(plat::DeliverKey(window.get(), plat::KeyInput{u"x", 'x', 0}));
    // A hidden window takes no keys: "h" must reach neither the command handler nor the text
    // handler.
    HideWindow(window.get());
    EXPECT_FALSE(plat::DeliverKey(window.get(), plat::KeyInput{u"h", 'h', 0}));
    // The handler is a local object, so it is unregistered before the ASSERT below can leave the
    // function early.
    plat::SetKeyEquivalentHandler(nullptr);

    EXPECT_EQ((std::vector<std::u16string>{u"o", u"s"}), commands.seen);
    ASSERT_EQ(3U, keys.size());
    EXPECT_EQ(u"\r", keys[0].text);
    EXPECT_EQ(keyDown, keys[0].record.what);
    // The message field holds more than the character, so the mask picks out the character code.
    EXPECT_EQ(kReturnCharCode, keys[0].record.message & charCodeMask);
    EXPECT_EQ(shiftKey, keys[0].record.modifiers);
    EXPECT_EQ(u"s", keys[1].text);
    EXPECT_EQ(cmdKey, keys[1].record.modifiers);
    EXPECT_EQ(u"x", keys[2].text);

    // Deliberately not initialised: a refused conversion must itself set the record to a null
    // event.
    EventRecord record;
    EventRef other = nullptr;
    CreateEvent(kEventClassWindow, kEventWindowClose, &other);
    EXPECT_FALSE(ConvertEventRefToEventRecord(other, &record));
    EXPECT_EQ(nullEvent, record.what);
    ReleaseEvent(other);
}

TEST_F(WindowInputTest, InvalidatedAreasAreDrawnFromTheLoopAndRenderingShowsTheViewsPixels)
{
    surface.draw = [](plat::Gc& gc) {
        gc.SetRGBFillColor(1, 0, 0, 1);
        gc.FillRect(plat::Rect{10, 10, 20, 20});
    };
    // Lets the drawing caused by showing the window happen first, so that the cleared list holds
    // just the areas invalidated below.
    RunCurrentEventLoop(0.02);
    surface.drawnAreas.clear();
    plat::InvalidateWindowArea(window.get(), plat::Rect{0, 0, 5, 5});
    plat::InvalidateWindowArea(window.get(), plat::Rect{50, 40, 10, 10});
    plat::InvalidateWindowArea(window.get(), plat::Rect{0, 0, -3, 5});
    RunCurrentEventLoop(0.02);
    // The two valid areas are joined into one draw: x runs from 0 to 50 + 10 and y from 0 to 40 +
    // 10. The area with negative width adds nothing.
    EXPECT_EQ((std::vector<plat::Rect>{{0, 0, 60, 50}}), surface.drawnAreas);

    const std::unique_ptr<plat::Bitmap> picture = plat::RenderWindowContent(window.get());
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(200, picture->Width());
    EXPECT_EQ(100, picture->Height());
    // The red square starts at 10 and is 20 wide, so its last pixel is 29 and the one at 30
    // already shows the background.
    EXPECT_EQ((plat::Pixel{255, 0, 0, 255}), picture->PixelAt(10, 10));
    EXPECT_EQ((plat::Pixel{255, 0, 0, 255}), picture->PixelAt(29, 29));
    // The exact shade is left open; the background just has to be opaque, light, and equal in red
    // and blue.
    const plat::Pixel background = picture->PixelAt(30, 30);
    EXPECT_EQ(255, background.alpha);
    EXPECT_EQ(background.red, background.blue);
    EXPECT_GT(background.red, 200);

    const std::string path = std::string(getenv("HOME")) + "/window.png";
    EXPECT_TRUE(plat::RenderWindowToPng(window.get(), path));
    EXPECT_GT(std::filesystem::file_size(path), 0U);
    EXPECT_FALSE(plat::RenderWindowToPng(window.get(), "/nonexistent-folder/window.png"));
    // Released from the holder so that TearDown does not dispose of the window a second time, and
    // so that the stale reference can be tried below.
    WindowRef released = window.release();
    DisposeWindow(released);
    EXPECT_EQ(nullptr, plat::RenderWindowContent(released));
}

} // namespace
