/*
 * Drives trees of views through the ViewInput functions and compares the hooks that ran, with
 * their order and arguments, against expected lists. ProbeView appends one line per hook to a log
 * that the fixture owns, so a surplus call fails a test just as a missing one does. Children are
 * placed under a 200 by 200 root at the origin, then a test acts and takes the log, which also
 * empties it for the next step. Focus and mouse tracking are held behind ViewInput and not in the
 * fixture, so a press left open has to be released before the next test. Drawing is judged by the
 * log together with recorded context calls or bitmap pixels.
 */
#include "ViewMacCarbon.h"

#include "Bitmap.h"
#include "Gc.h"
#include "TextLayout.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velmo::Point;
using Velmo::Rect;
using Velmo::View;
namespace ViewInput = Velmo::ViewInput;

UString U(const char* text) { return UString(text, UString::kUTF8); }

// Spans -1000 to 2000 on both axes, well past the 200 by 200 root, so a draw with this area leaves
// out no view for lying outside the redrawn part.
constexpr Rect kEverywhere{-1000, -1000, 3000, 3000};

// The casts cut fractions off toward zero, so 5.7 would log as 5. Points that reach the log in
// these tests are whole numbers.
std::string Str(const Point& p) { return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)); }

// A view that writes every hook call into a shared log, with settable
// features and an optional action run inside a chosen hook.
class ProbeView : public View {
public:
    // Only a reference to the log is kept, so the vector must outlive the view.
    ProbeView(std::string name, std::vector<std::string>& log) : fName(std::move(name)), fLog(log) {}

    bool SupportsFeature(ViewFeature feature) override
    {
        // The flags are read afresh at each query, so a test can change a feature after the view
        // has been placed.
        switch (feature) {
        case kFeatureClicks:
            return fClicks;
        case kFeatureKeyFocus:
            return fFocusable;
        case kFeatureMouseTracking:
            return fHover;
        default:
            return View::SupportsFeature(feature);
        }
    }
    void DoDraw(Velmo::DrawingContext& dc) override
    {
        // Logged before the action and the throw, so a draw that fails still leaves its line.
        fLog.push_back(fName + " draw");
        // The fill runs from -20 to 980 in the view's own coordinates, beyond every frame used
        // here. Where the colour stops is therefore decided by the clipping and not by this
        // rectangle.
        if (fFill)
            dc.FillRect(Rect{-20, -20, 1000, 1000}, *fFill);
        // An action for "draw" may destroy other views but must leave this one alive, because
        // fThrowInDraw is read after it returns.
        Run("draw");
        if (fThrowInDraw)
            throw 1;
    }
    bool DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override
    {
        // Modifiers and the character code are logged in decimal: 0x200 appears as 512, and 'A' as
        // 65 because to_string promotes the unsigned char to int.
        fLog.push_back(fName + " text '" + text.utf8_str() + "' " + std::to_string(modifiers) + " " +
                       std::to_string(charCode));
        // The result travels back to the caller of ViewInput::TextInput, which is how the tests
        // see whether the key was consumed.
        return fConsumeKeys;
    }
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override
    {
        fLog.push_back(fName + " click " + Str(p) + " " + std::to_string(modifiers) + (doubleClick ? " double" : ""));
        Run("click");
    }
    void DoTrack(const Point& p, uint32_t modifiers) override
    {
        fLog.push_back(fName + " track " + Str(p) + " " + std::to_string(modifiers));
        // Counted before Run, so the first drag is "track1". The count covers the whole life of
        // the view and does not restart with a new press.
        ++fTracks;
        // Must stay the last statement, since the action may destroy this view. The same holds for
        // Run in DoClick.
        Run("track" + std::to_string(fTracks));
    }
    void DoMouseUp(uint32_t modifiers) override { fLog.push_back(fName + " up " + std::to_string(modifiers)); }
    void DoKeyFocusStateChanged(bool hasFocus) override
    {
        fLog.push_back(fName + (hasFocus ? " focus" : " unfocus"));
    }
    void DoMousePosition(MousePosInfo info, const Point& p, uint32_t) override
    {
        fLog.push_back(fName + (info == kMouseInside ? " inside " : " left ") + Str(p));
    }
    void DoMouseWheel(const Point& p, uint32_t, int32_t dx, int32_t dy) override
    {
        fLog.push_back(fName + " wheel " + Str(p) + " " + std::to_string(dx) + " " + std::to_string(dy));
    }
    void DoVisibleStateChanged() override { fLog.push_back(fName + " visibility"); }
    void DoActiveStateChanged() override { fLog.push_back(fName + " activation"); }

    // action runs once, inside the hook named when ("click", "track2", "draw").
    void RunIn(std::string when, std::function<void()> action)
    {
        // There is one slot: a second call before the first action has run replaces it. A name
        // that no hook passes to Run leaves the action waiting.
        fWhen = std::move(when);
        fAction = std::move(action);
    }

    bool fClicks = true;
    bool fFocusable = false;
    bool fHover = false;
    bool fConsumeKeys = true;
    bool fThrowInDraw = false;
    // Null means that drawing only logs and paints nothing.
    std::unique_ptr<Velmo::RGBAColor> fFill;

private:
    void Run(const std::string& when)
    {
        if (when == fWhen && fAction) {
            // The action is moved into a local because it may destroy this view and fAction with
            // it; called through the member, the closure would be destroyed while still running.
            // Nothing after the call touches a member.
            auto action = std::move(fAction);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly to
            // keep the action from running twice.
            fAction = nullptr;
            action();
        }
    }

    std::string fName;
    std::vector<std::string>& fLog;
    int fTracks = 0;
    std::string fWhen;
    std::function<void()> fAction;
};

// Owns the log and the root that the tests share. Views made by a test are locals of its body, so
// they are gone before TearDown runs and before root_ is destroyed.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SelectTextBackend(plat::TextBackend::fake);
        root_ = Make("root", nullptr, Rect{0, 0, 200, 200});
    }

    void TearDown() override
    {
        // Ends a press that a test left open, as the first part of the focus test could after a
        // failed step. Otherwise the next test's first press would begin by ending this one.
        if (ViewInput::IsTracking())
            ViewInput::MouseUp(0);
    }

    // A shown view placed in parent (or a free root for null) with frame r.
    std::unique_ptr<ProbeView> Make(const char* name, View* parent, const Rect& r, bool clicks = true)
    {
        auto view = std::make_unique<ProbeView>(name, log_);
        view->fClicks = clicks;
        // The size is set apart from the position because PlaceInView and MoveTo take only an
        // origin and keep the size.
        view->SetDimensions(r.width, r.height);
        if (parent != nullptr)
            view->PlaceInView(parent, r.x, r.y);
        else
            view->MoveTo(r.x, r.y);
        view->ShowHide(true);
        // Drops the lines caused by the setup itself. It also drops anything a test has not yet
        // taken, so views should be made before the step whose log is checked.
        log_.clear();
        // The caller owns the view; the parent was only given a plain pointer. Resetting the
        // result is how tests destroy a view while it is still placed.
        return view;
    }

    std::string HitName(float x, float y)
    {
        View* hit = ViewInput::HitTest(*root_, Point{x, y});
        if (hit == nullptr)
            return "none";
        // The stored pointers are compared and never dereferenced, so an entry may remain after
        // its view is destroyed. A hit on a view that is neither listed nor the root gives "?".
        for (const auto& [name, view] : named_) {
            if (view == hit)
                return name;
        }
        return hit == root_.get() ? "root" : "?";
    }

    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> taken;
        // Swapping leaves log_ itself in place and empty, so the references held by the views stay
        // valid.
        taken.swap(log_);
        return taken;
    }

    void Click(float x, float y, uint32_t modifiers = 0, uint32_t count = 1)
    {
        ViewInput::MouseDown(*root_, Point{x, y}, modifiers, count);
    }

    // Declared before root_, so it is destroyed after it, and a hook that logs late still has a
    // vector to write to.
    std::vector<std::string> log_;
    std::unique_ptr<ProbeView> root_;
    std::vector<std::pair<std::string, View*>> named_;
};

TEST_F(ViewTest, FramesAreRoundedToWholePointsAfterTheRectangleRule)
{
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        Rect expected;
    };
    // Values are rounded one by one, not edge by edge: x 1.5 with width 3.5 ends at 5, but becomes
    // x 2 with width 4 and ends at 6. A negative width shifts the origin and keeps its sign, so x
    // 10 with width -5 is stored as x 5, width still -5.
    const Case cases[] = {
        {"MoveTo rounds halves away from zero", [](View& v) { v.MoveTo(2.5f, 3.49f); }, {3, 3, 10, 10}},
        {"MoveTo keeps the size", [](View& v) { v.MoveTo(Point{-2.5f, 7.6f}); }, {-3, 8, 10, 10}},
        {"SetDimensions keeps the origin", [](View& v) { v.SetDimensions(Velmo::Size{4.5f, 0.4f}); }, {0, 0, 5, 0}},
        {"SetRect: negative width moves the left edge", [](View& v) { v.SetRect(Rect{10, 10, -5, 4}); },
         {5, 10, -5, 4}},
        {"SetRect rounds each value", [](View& v) { v.SetRect(Rect{1.5f, 2.4f, 3.5f, 4.6f}); }, {2, 2, 4, 5}},
        {"PlaceInView at 233.5", [this](View& v) { v.PlaceInView(root_.get(), 233.5f, 0); }, {234, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        // A fresh view for each case, so the two size and origin cases can rely on an untouched
        // origin of 0,0 and a size of 10 by 10.
        ProbeView view("v", log_);
        view.SetDimensions(10, 10);
        c.change(view);
        const Rect r = view.GetRect();
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
        EXPECT_EQ(r.width, c.expected.width) << c.name;
        EXPECT_EQ(r.height, c.expected.height) << c.name;
        EXPECT_EQ(view.GetOrigin().x, c.expected.x) << c.name;
        EXPECT_EQ(view.GetDimensions().width, c.expected.width) << c.name;
        EXPECT_EQ(view.GetLocalRect().x, 0) << c.name;
        EXPECT_EQ(view.GetLocalRect().height, c.expected.height) << c.name;
    }
    // Fractions survive conversion: frames are rounded, points are not. The root lies at 0,0, so
    // the result equals the input.
    const Point p{7.25f, -3.5f};
    EXPECT_EQ(root_->ViewToWindow(p).x, p.x);
    EXPECT_EQ(root_->ViewToWindow(p).y, p.y);
}

TEST_F(ViewTest, HitTestingFindsTheFrontmostShownViewThatTakesClicks)
{
    auto page = Make("page", root_.get(), Rect{10, 10, 150, 150}, false);
    auto button = Make("button", page.get(), Rect{5, 5, 20, 20});
    auto lower = Make("lower", root_.get(), Rect{50, 50, 40, 40});
    auto upper = Make("upper", root_.get(), Rect{70, 70, 40, 40});
    auto hidden = Make("hidden", page.get(), Rect{0, 100, 50, 40});
    hidden->ShowHide(false);
    // Covers 150 to 180 in root coordinates while the page ends at 160. The point 155 is therefore
    // a hit and 165 is not, although both lie in the child's own frame.
    auto overhang = Make("overhang", page.get(), Rect{140, 140, 30, 30});
    auto label = Make("label", button.get(), Rect{0, 0, 10, 10}, false);
    auto negative = Make("negative", root_.get(), Rect{0, 0, 1, 1});
    // Stored as x 180 with width -10. The case at 182 lies between 180 and 190, the span the
    // rectangle describes, and still must miss.
    negative->SetRect(Rect{190, 0, -10, 10});
    auto inHidden = Make("in hidden", hidden.get(), Rect{0, 0, 10, 10});
    named_ = {{"page", page.get()},       {"button", button.get()},     {"lower", lower.get()},
              {"upper", upper.get()},     {"hidden", hidden.get()},     {"overhang", overhang.get()},
              {"label", label.get()},     {"negative", negative.get()}, {"in hidden", inHidden.get()}};

    struct Case {
        const char* name;
        Point p;
        const char* expected;
    };
    // Points are in root coordinates. At 80,80 both siblings qualify, as "lower" covers 50 to 90
    // and "upper" 70 to 110 on each axis; at 55,55 only "lower" does. The page lies under both
    // points too but takes no clicks.
    const Case cases[] = {
        {"a child of a page that ignores clicks", {20, 20}, "button"},
        {"a label that ignores clicks passes them to its parent", {17, 17}, "button"},
        {"the page itself passes clicks to the root", {100, 30}, "root"},
        {"the later sibling lies in front", {80, 80}, "upper"},
        {"the earlier sibling where uncovered", {55, 55}, "lower"},
        {"a hidden view and its children are not hit", {15, 115}, "root"},
        {"a child inside its parent's bounds", {155, 155}, "overhang"},
        {"a child outside its parent's bounds", {165, 165}, "root"},
        {"a frame of negative width is never hit", {182, 5}, "root"},
        {"outside the root", {250, 5}, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitName(c.p.x, c.p.y), c.expected) << c.name;

    // Placing a view again brings it to the front.
    lower->PlaceInView(root_.get(), 50, 50);
    EXPECT_EQ(HitName(80, 80), "lower");
    // The inner view was shown all along and only its parent hid it. The point 15,115 is 5,105 in
    // the page and 5,5 in both "hidden" and its child, and the deeper view wins.
    hidden->ShowHide(true);
    EXPECT_EQ(HitName(15, 115), "in hidden");
}

TEST_F(ViewTest, DrawingGoesParentsFirstInZOrderTranslatedAndClippedPerView)
{
    auto back = Make("back", root_.get(), Rect{10, 20, 50, 50});
    auto child = Make("child", back.get(), Rect{5, 5, 10, 10});
    auto front = Make("front", root_.get(), Rect{30, 30, 50, 50});
    auto hidden = Make("hidden", root_.get(), Rect{0, 0, 5, 5});
    hidden->ShowHide(false);
    // Shown, but with zero width, so it must be missing from the log just like the hidden view.
    auto empty = Make("empty", root_.get(), Rect{0, 0, 0, 5});
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    ViewInput::Draw(*root_, gc, kEverywhere);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"root draw", "back draw", "child draw", "front draw"}));

    // Each view is drawn in its own coordinates, clipped to its own bounds.
    std::vector<std::pair<plat::Point, plat::Rect>> spaces;
    // Holds the latest translation, so each clip is paired with the move made just before it. This
    // relies on a view's translation being recorded ahead of its clip.
    plat::Point pending;
    for (const plat::GcCall& call : recorder.Calls()) {
        if (call.op == plat::GcOp::translate)
            pending = call.point;
        if (call.op == plat::GcOp::clipToRect)
            spaces.emplace_back(pending, call.rect);
    }
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    // Entry 0 belongs to the root.
    ASSERT_EQ(spaces.size(), 4u);
    EXPECT_EQ(spaces[1].first, (plat::Point{10, 20}));
    EXPECT_EQ(spaces[1].second, (plat::Rect{0, 0, 50, 50}));
    // Relative to the parent, not to the root, where the child would be at 15,25. The child is
    // drawn while its parent's translation is still in force.
    EXPECT_EQ(spaces[2].first, (plat::Point{5, 5}));
    EXPECT_EQ(spaces[2].second, (plat::Rect{0, 0, 10, 10}));
    EXPECT_EQ(spaces[3].first, (plat::Point{30, 30}));
}

TEST_F(ViewTest, OnlyViewsMeetingTheRedrawnAreaAreAskedToDraw)
{
    auto left = Make("left", root_.get(), Rect{0, 0, 50, 50});
    auto inLeft = Make("in left", left.get(), Rect{40, 40, 10, 10});
    auto right = Make("right", root_.get(), Rect{100, 0, 50, 50});
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    struct Case {
        const char* name;
        Rect area;
        std::vector<std::string> drawn;
    };
    // Areas are x, y, width, height in root coordinates. The edge case spans x 50 to 100: the left
    // view ends at 50 and the right one starts at 100, so the overlap with each has no width.
    const Case cases[] = {
        {"the right view only", {120, 10, 5, 5}, {"root draw", "right draw"}},
        {"the child's corner", {45, 45, 2, 2}, {"root draw", "left draw", "in left draw"}},
        {"the left view beside its child", {1, 1, 5, 5}, {"root draw", "left draw"}},
        {"touching an edge is not meeting it", {50, 0, 50, 10}, {"root draw"}},
        {"outside the root", {300, 300, 10, 10}, {}},
    };
    for (const Case& c : cases) {
        ViewInput::Draw(*root_, gc, c.area);
        EXPECT_EQ(TakeLog(), c.drawn) << c.name;
    }
}

TEST_F(ViewTest, AChildIsClippedToItsParentAndAThrowingDrawSparesTheOthers)
{
    root_->fFill = std::make_unique<Velmo::RGBAColor>(Velmo::kRGBWhite);
    auto parent = Make("parent", root_.get(), Rect{10, 10, 20, 20});
    // In root coordinates the child covers 20 to 50 on both axes, and the parent 10 to 30, which
    // leaves 20 to 30 to be painted.
    auto child = Make("child", parent.get(), Rect{10, 10, 30, 30});
    child->fFill = std::make_unique<Velmo::RGBAColor>(Velmo::RGBAColor{0, 0, 1, 1});
    // The parent throws from its own hook, yet the blue child inside it and the red sibling after
    // it are both expected in the bitmap.
    parent->fThrowInDraw = true;
    auto sibling = Make("sibling", root_.get(), Rect{50, 0, 10, 10});
    sibling->fFill = std::make_unique<Velmo::RGBAColor>(Velmo::RGBAColor{1, 0, 0, 1});
    plat::Bitmap bitmap(100, 100);
    ViewInput::Draw(*root_, bitmap.Context(), kEverywhere);

    const plat::Pixel blue{0, 0, 255, 255};
    const plat::Pixel white{255, 255, 255, 255};
    EXPECT_EQ(bitmap.PixelAt(25, 25), blue);
    EXPECT_EQ(bitmap.PixelAt(29, 29), blue);
    // The child reaches to 50 but its parent ends at 30.
    EXPECT_EQ(bitmap.PixelAt(30, 30), white);
    EXPECT_EQ(bitmap.PixelAt(45, 45), white);
    EXPECT_EQ(bitmap.PixelAt(55, 5), (plat::Pixel{255, 0, 0, 255}));
    // This point is outside the 100 by 100 bitmap, and reading it is expected to give a pixel with
    // alpha 0.
    EXPECT_EQ(bitmap.PixelAt(150, 150).alpha, 0);
    // The context is unbound after the draw, also after a throw.
    long status = 0;
    try {
        // With no draw in progress this attempt must end in a thrown long. Were a context still
        // bound, nothing would be thrown and status would stay 0.
        Velmo::DrawingContext probe;
        probe.FillRect(Rect{0, 0, 1, 1}, Velmo::kRGBBlack);
    } catch (long thrown) {
        status = thrown;
    }
    EXPECT_EQ(status, -603);
}

TEST_F(ViewTest, AViewDestroyedByAnotherDuringTheDrawIsSkipped)
{
    auto first = Make("first", root_.get(), Rect{0, 0, 10, 10});
    auto second = Make("second", root_.get(), Rect{20, 0, 10, 10});
    auto inSecond = Make("in second", second.get(), Rect{0, 0, 5, 5});
    // The first view is drawn before the second because it was placed earlier, so the second
    // vanishes while the root's children are still being drawn. Its child stays alive but has lost
    // its parent, so it is not drawn either.
    first->RunIn("draw", [&second] { second.reset(); });
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    ViewInput::Draw(*root_, gc, kEverywhere);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"root draw", "first draw"}));
    // Every state saved for a view is restored.
    size_t saves = 0;
    size_t restores = 0;
    for (const plat::GcCall& call : recorder.Calls()) {
        saves += call.op == plat::GcOp::saveState;
        restores += call.op == plat::GcOp::restoreState;
    }
    EXPECT_EQ(saves, restores);
}

TEST_F(ViewTest, AClickGivesFocusToTheFirstEnabledFocusableViewUpTheChain)
{
    auto field = Make("field", root_.get(), Rect{0, 0, 50, 50});
    field->fFocusable = true;
    // Takes clicks but not focus. Pressing it shows the two searches apart: focus climbs to the
    // field, while the click stays with the part. The focus change is logged first.
    auto part = Make("part", field.get(), Rect{0, 0, 10, 10});
    auto button = Make("button", root_.get(), Rect{100, 0, 20, 20});
    auto other = Make("other", root_.get(), Rect{0, 100, 50, 50});
    other->fFocusable = true;

    Click(5, 5);
    EXPECT_EQ(ViewInput::FocusedView(), field.get());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"field focus", "part click 5,5 0", }));
    ViewInput::MouseUp(0);
    TakeLog();

    // A request by the holder itself changes nothing.
    field->EnableKeyFocus(true);
    EXPECT_TRUE(TakeLog().empty());

    // Moving focus: the old holder hears first.
    Click(10, 110);
    ViewInput::MouseUp(0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"field unfocus", "other focus", "other click 10,10 0", "other up 0"}));

    // A chain without a focusable view leaves no view with focus.
    Click(105, 5);
    ViewInput::MouseUp(0);
    EXPECT_EQ(ViewInput::FocusedView(), nullptr);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"other unfocus", "button click 5,5 0", "button up 0"}));

    // A disabled view still runs the focus request, then swallows the click.
    field->Enable(false);
    // Gives focus to another view so that the next press has something to take away. The press
    // lands on the part, whose ancestor is disabled: no view up the chain accepts focus, so it is
    // cleared, and no click or tracking follows.
    other->EnableKeyFocus(true);
    TakeLog();
    Click(5, 5);
    EXPECT_FALSE(ViewInput::IsTracking());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"other unfocus"}));
    EXPECT_EQ(ViewInput::FocusedView(), nullptr);
}

TEST_F(ViewTest, FocusLeavesWithRemovalOrDestructionOfTheHolderOrAnAncestor)
{
    struct Case {
        const char* name;
        // The owning pointers are passed by reference so that a case can reset one and destroy the
        // view in place.
        std::function<void(std::unique_ptr<ProbeView>&, std::unique_ptr<ProbeView>&)> act;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"EnableKeyFocus(false)", [](auto&, auto& field) { field->EnableKeyFocus(false); }, {"field unfocus"}},
        {"removing an ancestor", [](auto& box, auto&) { box->RemoveFromSuperview(); }, {"field unfocus"}},
        {"destroying an ancestor", [](auto& box, auto&) { box.reset(); }, {"field unfocus"}},
        // The destroyed object's own hook is past reach during its destruction.
        {"destroying the holder", [](auto&, auto& field) { field.reset(); }, {}},
    };
    for (const Case& c : cases) {
        auto box = Make("box", root_.get(), Rect{0, 0, 50, 50});
        auto field = Make("field", box.get(), Rect{0, 0, 10, 10});
        field->fFocusable = true;
        field->EnableKeyFocus(true);
        TakeLog();
        // Destroying the box leaves the field alive, since parents do not own their children. That
        // is why the field can still log its loss of focus in that case, but not when it is
        // destroyed itself.
        c.act(box, field);
        EXPECT_EQ(ViewInput::FocusedView(), nullptr) << c.name;
        EXPECT_EQ(TakeLog(), c.log) << c.name;
        // Typing afterwards shows that no key is still sent to the former holder, which in the
        // last case no longer exists.
        EXPECT_FALSE(ViewInput::TextInput(U("a"), 0, 'a')) << c.name;
    }
}

TEST_F(ViewTest, TextReachesOnlyTheEnabledFocusedViewWithEnterAndSpaceMapped)
{
    auto field = Make("field", root_.get(), Rect{0, 0, 50, 50});
    field->fFocusable = true;
    EXPECT_FALSE(ViewInput::TextInput(U("a"), 0, 'a'));
    field->EnableKeyFocus(true);
    TakeLog();
    struct Case {
        const char* name;
        const char* text;
        unsigned char code;
        const char* logged;
    };
    // For Enter only the code changes, from 3 to 13, and the text stays as it came. For the space
    // it is the reverse: code 32 stays and the empty text is filled in.
    const Case cases[] = {
        {"a letter with shift", "A", 'A', "field text 'A' 512 65"},
        {"the Enter key becomes Return", "\x03", 3, "field text '\x03' 512 13"},
        {"a space without text becomes one blank", "", 32, "field text ' ' 512 32"},
        {"Return is passed on as is", "\r", 13, "field text '\r' 512 13"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ViewInput::TextInput(U(c.text), 0x200, c.code)) << c.name;
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{c.logged})) << c.name;
    }
    field->fConsumeKeys = false;
    EXPECT_FALSE(ViewInput::TextInput(U("b"), 0, 'b'));
    field->fConsumeKeys = true;
    field->Enable(false);
    // Clears whatever disabling the field may have logged, so the empty log below speaks for the
    // refused text alone.
    TakeLog();
    EXPECT_FALSE(ViewInput::TextInput(U("c"), 0, 'c'));
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ViewTest, ClickDragAndReleaseMakeOneTrackingSequence)
{
    auto slider = Make("slider", root_.get(), Rect{20, 30, 100, 20});
    Click(25, 35, 0x200, 1);
    ViewInput::MouseDragged(Point{40, 38}, 0x200);
    // Far outside the slider, which ends at 120,50, yet still delivered to it: 150 - 20 is 130 and
    // 100 - 30 is 70. Tracking follows the pressed view and not the view under the pointer.
    ViewInput::MouseDragged(Point{150, 100}, 0);
    ViewInput::MouseUp(0x800);
    // The release has ended the sequence, so this drag and the second release must add nothing to
    // the log.
    ViewInput::MouseDragged(Point{41, 38}, 0);
    ViewInput::MouseUp(0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"slider click 5,5 512", "slider track 20,8 512",
                                                   "slider track 130,70 0", "slider up 2048"}));

    // The second press of a double click says so; a press during tracking
    // first ends the earlier one.
    Click(25, 35, 0, 2);
    // A count of 3 is reported as a double click as well, so the flag is not limited to a count of
    // exactly 2.
    Click(26, 35, 0, 3);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"slider click 5,5 0 double", "slider up 0", "slider click 6,5 0 double"}));
    ViewInput::MouseUp(0);

    // With the cursor hidden, drags report the movement since the last event.
    slider->ShowMouse(false);
    TakeLog();
    Click(25, 35);
    ViewInput::MouseDragged(Point{28, 34}, 0);
    // The step is measured from the previous drag: 36 - 34 gives 2. Measured from the press at
    // 25,35 it would be 3,1.
    ViewInput::MouseDragged(Point{28, 36}, 0);
    ViewInput::MouseUp(0);
    slider->ShowMouse(true);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"slider click 5,5 0", "slider track 3,-1 0", "slider track 0,2 0",
                                                   "slider up 0"}));
}

TEST_F(ViewTest, AViewDestroyedDuringItsOwnTrackingGetsNoFurtherCalls)
{
    struct Case {
        const char* when;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"click", {"doomed click 0,0 0"}},
        {"track2", {"doomed click 0,0 0", "doomed track 1,0 0", "doomed track 2,0 0"}},
    };
    for (const Case& c : cases) {
        auto doomed = Make("doomed", root_.get(), Rect{0, 0, 50, 50});
        // The view destroys itself from inside its own hook. The action captures the owning
        // pointer by reference, so the pointer also reads null afterwards.
        doomed->RunIn(c.when, [&doomed] { doomed.reset(); });
        // Every case sends the full sequence of press, three drags and release. The events after
        // the fatal hook must leave no line, and tracking must be over.
        Click(0, 0);
        ViewInput::MouseDragged(Point{1, 0}, 0);
        ViewInput::MouseDragged(Point{2, 0}, 0);
        ViewInput::MouseDragged(Point{3, 0}, 0);
        ViewInput::MouseUp(0);
        EXPECT_EQ(doomed, nullptr) << c.when;
        EXPECT_EQ(TakeLog(), c.log) << c.when;
        EXPECT_FALSE(ViewInput::IsTracking()) << c.when;
    }
}

TEST_F(ViewTest, ADestroyedViewLeavesItsParentAndDetachesItsChildren)
{
    auto parent = Make("parent", root_.get(), Rect{0, 0, 50, 50});
    auto child = Make("child", parent.get(), Rect{10, 10, 10, 10});
    auto sibling = Make("sibling", root_.get(), Rect{100, 0, 10, 10});
    named_ = {{"child", child.get()}, {"sibling", sibling.get()}};
    sibling.reset();
    // The pointer in named_ is stale by now. Getting "root" instead of "?" shows that the hit test
    // no longer returns the destroyed view.
    EXPECT_EQ(HitName(105, 5), "root");
    parent.reset();
    EXPECT_EQ(HitName(15, 15), "root");
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    ViewInput::Draw(*root_, gc, kEverywhere);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"root draw"}));
    // The orphan keeps its frame and can be placed again.
    EXPECT_EQ(child->GetRect().x, 10);
    // The frame was relative to the lost parent, so a new origin is given here. The size of 10 by
    // 10 is kept, which puts 65,65 inside.
    child->PlaceInView(root_.get(), 60, 60);
    EXPECT_EQ(HitName(65, 65), "child");
}

TEST_F(ViewTest, PlacementRefusesCyclesAndANullParent)
{
    auto parent = Make("parent", root_.get(), Rect{0, 0, 50, 50});
    auto child = Make("child", parent.get(), Rect{0, 0, 10, 10});
    // The three refused targets are no view, the view itself, and its own child, which would make
    // the tree circular.
    for (View* target : {static_cast<View*>(nullptr), static_cast<View*>(parent.get()),
                         static_cast<View*>(child.get())}) {
        // Reset for each target, so a refusal of the previous one cannot count for a placement
        // that went through.
        long status = 0;
        try {
            parent->PlaceInView(target, 0, 0);
        } catch (long thrown) {
            status = thrown;
        }
        EXPECT_EQ(status, -50);
    }
    EXPECT_FALSE(parent->IsViewActive());
}

TEST_F(ViewTest, VisibilityAndEnablingFollowTheAncestors)
{
    auto parent = Make("parent", root_.get(), Rect{0, 0, 50, 50});
    auto child = Make("child", parent.get(), Rect{0, 0, 10, 10});
    TakeLog();
    parent->ShowHide(false);
    // Hiding twice logs once, since the second call changes nothing. The child's own hook stays
    // silent too, although its visibility changes through the parent.
    parent->ShowHide(false);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"parent visibility"}));
    EXPECT_FALSE(child->IsVisible());
    parent->ShowHide(true);
    EXPECT_TRUE(child->IsVisible());
    parent->Enable(false);
    EXPECT_FALSE(child->IsEnabled());
    parent->Enable(true);
    EXPECT_TRUE(child->IsEnabled());
}

TEST_F(ViewTest, HoverAndWheelReachOnlyViewsThatAskForThem)
{
    auto plain = Make("plain", root_.get(), Rect{0, 0, 50, 50});
    auto knob = Make("knob", root_.get(), Rect{100, 100, 50, 50});
    knob->fHover = true;
    // The last argument says whether the pointer is inside this root. The view found here does not
    // ask for tracking, so nothing is logged and the wheel is not taken.
    ViewInput::MouseMoved(*root_, Point{10, 10}, 0, true);
    EXPECT_FALSE(ViewInput::MouseWheel(*root_, Point{10, 10}, 0, true, 1));
    ViewInput::MouseMoved(*root_, Point{110, 120}, 0, true);
    ViewInput::MouseMoved(*root_, Point{111, 121}, 0, true);
    EXPECT_TRUE(ViewInput::MouseWheel(*root_, Point{111, 121}, 0, true, -2));
    // The flag before the amount selects the axis: true puts the amount in dy, logged as "0 -2",
    // and false in dx, logged as "3 0".
    EXPECT_TRUE(ViewInput::MouseWheel(*root_, Point{111, 121}, 0, false, 3));
    // Leaving is reported with the point 0,0 and not with the new pointer position.
    ViewInput::MouseMoved(*root_, Point{10, 10}, 0, true);
    EXPECT_FALSE(ViewInput::MouseWheel(*root_, Point{10, 10}, 0, true, 1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"knob inside 10,20", "knob inside 11,21", "knob wheel 11,21 0 -2",
                                                   "knob wheel 11,21 3 0", "knob left 0,0"}));
    // A disabled view gets no wheel.
    ViewInput::MouseMoved(*root_, Point{110, 110}, 0, true);
    knob->Enable(false);
    EXPECT_FALSE(ViewInput::MouseWheel(*root_, Point{110, 110}, 0, true, 1));
    knob->Enable(true);
    TakeLog();
    // Leaving another window changes nothing here; leaving this one does.
    ProbeView otherRoot("other root", log_);
    // The knob is still the hovered view from the move to 110,110, and disabling and enabling it
    // did not end that. A pointer leaving a different root must not end it either.
    ViewInput::MouseMoved(otherRoot, Point{0, 0}, 0, false);
    EXPECT_TRUE(TakeLog().empty());
    ViewInput::MouseMoved(*root_, Point{0, 0}, 0, false);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"knob left 0,0"}));
}

TEST_F(ViewTest, ToolTipsAreFoundAlsoOnViewsThatIgnoreClicks)
{
    auto item = Make("item", root_.get(), Rect{10, 10, 40, 20}, false);
    // This child covers 10 to 20 in root coordinates and has no tip, so a search at 15,15 must go
    // on to its parent. The area returned is then the parent's, with x 10 and width 40.
    auto plain = Make("plain", item.get(), Rect{0, 0, 10, 10});
    item->SetToolTip(U("Port 1 <b>%s</b>"));
    const ViewInput::ToolTip over = ViewInput::ToolTipAt(*root_, Point{15, 15});
    // Markup and format characters come back unchanged, as plain text.
    EXPECT_EQ(over.text.utf8_str(), "Port 1 <b>%s</b>");
    EXPECT_EQ(over.area.x, 10);
    EXPECT_EQ(over.area.width, 40);
    EXPECT_EQ(ViewInput::HitTest(*root_, Point{30, 25}), root_.get());
    EXPECT_TRUE(ViewInput::ToolTipAt(*root_, Point{100, 100}).text.empty());
    // An empty string removes the tip.
    item->SetToolTip(UString());
    EXPECT_TRUE(ViewInput::ToolTipAt(*root_, Point{15, 15}).text.empty());
}

TEST_F(ViewTest, EveryViewHearsTheApplicationsActivationAndPassesItOn)
{
    auto shown = Make("shown", root_.get(), Rect{0, 0, 10, 10});
    // Has no parent and is not shown, so it can hear the event neither through the root nor by
    // being visible.
    auto hidden = Make("hidden", nullptr, Rect{0, 0, 10, 10});
    hidden->ShowHide(false);
    // Destroyed before the events are sent, so a line from it, or a call into it, would mean that
    // it is still registered.
    shown.reset();
    TakeLog();
    for (UInt32 kind : {kEventAppActivated, kEventAppDeactivated}) {
        EventRef raw = nullptr;
        ASSERT_EQ(CreateEvent(kEventClassApplication, kind, &raw), noErr);
        EventHolder event(raw);
        // Not taken: the application's own handling follows.
        EXPECT_EQ(SendEventToEventTarget(raw, GetApplicationEventTarget()), eventNotHandledErr);
    }
    // Two events reach two views each, which gives four lines. The hook logs the same word for
    // activation and deactivation.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"root activation", "hidden activation", "root activation",
                                                   "hidden activation"}));
}

TEST_F(ViewTest, ViewsOutsideAWindowHaveNoScreenPosition)
{
    long status = 0;
    // The root was made without a window, so the conversion has no screen origin to use and must
    // throw. If it returned instead, status would stay 0 and the check would fail.
    try {
        root_->ViewToScreen(Point{0, 0});
    } catch (long thrown) {
        status = thrown;
    }
    EXPECT_EQ(status, -50);
    EXPECT_FALSE(Velmo::GetDateTimeString().empty());
}

} // namespace
