/*
 * Keeps the view tree, its frames and flags, and carries a window's draw, mouse and text events
 * through it. Each View owns one ViewData; parent and child links there are plain pointers, and
 * the tree's root alone leads to the window's ViewHost. The ViewInput functions find a target by
 * walking the frames, then call its Do hooks. Focus, tracking and the hover chain are shared by
 * the whole application, so one window's events can end what began in another. Because a hook may
 * destroy views, the code that touches a view after calling one generally keeps its AliveToken and
 * tests it first.
 */
#include "ViewMacCarbon.h"

#include "CarbonKeyboard.h"
#include "CarbonTypes.h"
#include "FrameworkFailure.h"
#include "Gc.h"
#include "ViewInput.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>
#include <memory>

namespace Velmo {

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/UI/ViewMacCarbon";

// The left and top edges belong to the rectangle, the right and bottom edges do not: x = 10 with
// width 20 takes 10 up to but not including 30. Two views side by side therefore never both claim
// a point on their common edge. An empty rectangle holds no point.
bool Contains(const Rect& r, const Point& p)
{
    return r.width > 0 && r.height > 0 && p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// A flag shared with everyone who must learn that a view is gone: tracking,
// hover and the traversals keep a copy across the hooks they call.
using AliveToken = std::shared_ptr<bool>;

} // namespace

// The state behind one View, created in its constructor and deleted in its destructor. Children
// are linked, not owned: a parent that goes leaves them alive without a parent. Coordinates are
// stored relative to the parent and summed on demand, so moving a view moves its descendants
// without touching them.
class View::ViewData {
public:
    explicit ViewData(View& owner) : fOwner(owner), fAlive(std::make_shared<bool>(true)) {}

    static ViewData* Of(View& view) { return view.fData; }

    // The window's surface of the tree this view is in, or null.
    ViewHost* Host() const
    {
        // Only the topmost node's fHost counts, so a subtree that is moved or detached needs no
        // update below its own root.
        const ViewData* node = this;
        while (node->fParent != nullptr)
            node = node->fParent;
        return node->fHost;
    }

    // The view's origin in the coordinates of its tree's root's parent space
    // (the window content for a tree in a window).
    Point WindowOrigin() const
    {
        // Sums the frames up to the root, the root's own included: a root at (0, 0), a panel at
        // (10, 20) and a button at (5, 5) in it give (15, 25).
        Point origin;
        for (const ViewData* node = this; node != nullptr; node = node->fParent) {
            origin.x += node->fFrame.x;
            origin.y += node->fFrame.y;
        }
        return origin;
    }

    Rect WindowRect() const
    {
        const Point origin = WindowOrigin();
        return Rect{origin.x, origin.y, fFrame.width, fFrame.height};
    }

    // A node counts as its own ancestor here; PlaceInView relies on that to refuse placing a view
    // in itself as well as in one of its descendants.
    bool IsAncestorOf(const ViewData* node) const
    {
        for (; node != nullptr; node = node->fParent) {
            if (node == this)
                return true;
        }
        return false;
    }

    // Does nothing for a tree without a window. The shown flag is not looked at, which is what
    // lets ShowHide repaint the area of a view it has just hidden.
    void Invalidate() const
    {
        if (ViewHost* host = Host())
            host->InvalidateRect(WindowRect());
    }

    void Detach()
    {
        if (fParent == nullptr)
            return;
        // Must come before the parent link is cleared: both the host and the window rectangle are
        // found through that link.
        Invalidate();
        auto& siblings = fParent->fChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        fParent = nullptr;
    }

    // Frame in the parent's space, already ruled and rounded.
    void SetFrame(const Rect& frame)
    {
        // Two areas need repainting: the one being left, computed from the old frame, and the one
        // being taken, computed from the new frame. Hence one call on each side of the assignment.
        Invalidate();
        fFrame = frame;
        Invalidate();
    }

    void GiveUpFocus()
    {
        if (gCurFocus != this)
            return;
        LoseFocus();
    }

    // The holder's keyboard-text handler leaves the application target with
    // the focus.
    void LoseFocus()
    {
        // The handler and gCurFocus are cleared before the hook runs, so the hook already sees the
        // application without a focused view. The hook comes last because it may destroy this
        // view; add nothing after it that uses a member.
        RemoveEventHandler(fTextHandler);
        fTextHandler = nullptr;
        gCurFocus = nullptr;
        fOwner.DoKeyFocusStateChanged(false);
    }

    void TakeFocus()
    {
        static const EventTypeSpec kTextEvent{kEventClassTextInput, kEventTextInputUnicodeForKeyEvent};
        // Installed before gCurFocus is set: when it fails, the exception leaves this view without
        // focus and without the hook having been told otherwise.
        const OSStatus status =
            InstallEventHandler(GetApplicationEventTarget(), TextEventCallback, 1, &kTextEvent, this, &fTextHandler);
        if (status != noErr)
            ThrowOSStatus(status, kSourceUnit, __LINE__);
        gCurFocus = this;
        fOwner.DoKeyFocusStateChanged(true);
    }

    // The view is not taken from the user data; TextInput looks up the current holder itself. No
    // exception may pass into the Carbon event loop that calls this, so one thrown by a hook
    // becomes an unhandled event, which lets other handlers see it.
    static OSStatus TextEventCallback(EventRef event, void*)
    {
        try {
            UString text;
            uint32_t modifiers = 0;
            unsigned char charCode = 0;
            if (!ViewInput::ReadTextInputEvent(event, text, modifiers, charCode))
                return eventNotHandledErr;
            return ViewInput::TextInput(text, modifiers, charCode) ? noErr : eventNotHandledErr;
        } catch (...) {
            return eventNotHandledErr;
        }
    }

    void GiveUpFocusInSubtree()
    {
        GiveUpFocus();
        // A hook may change the tree; walk a snapshot of live children.
        for (const auto& child : LiveChildren()) {
            if (*child.second)
                child.first->GiveUpFocusInSubtree();
        }
    }

    // Pairs each child with its token, so that a caller can go on iterating while hooks add,
    // remove or destroy children. Test the token before touching the pointer; a child added after
    // the snapshot is not in it.
    std::vector<std::pair<ViewData*, AliveToken>> LiveChildren() const
    {
        std::vector<std::pair<ViewData*, AliveToken>> children;
        children.reserve(fChildren.size());
        for (ViewData* child : fChildren)
            children.emplace_back(child, child->fAlive);
        return children;
    }

    // Takes focus for this view or, when it does not qualify, for the nearest ancestor that is
    // enabled and supports key focus. The present holder loses focus before the search, so when
    // nobody qualifies the application is left without a holder. A holder that is an ancestor of
    // this view loses focus and may then get it back, with both hook calls.
    void RequestFocus()
    {
        if (gCurFocus == this)
            return;
        // The old holder's hook may destroy this view; the local copy of the token outlives it and
        // tells whether the members may still be used.
        const AliveToken alive = fAlive;
        if (ViewData* holder = gCurFocus) {
            holder->LoseFocus();
            if (!*alive)
                return;
        }
        for (ViewData* node = this; node != nullptr; node = node->fParent) {
            if (node->fOwner.IsEnabled() && node->fOwner.SupportsFeature(kFeatureKeyFocus)) {
                node->TakeFocus();
                return;
            }
        }
    }

    // Mouse-moved and wheel notifications go only to a shown view that asks
    // for them while the pointer is inside it.
    void UpdateMouseRegistration()
    {
        // Called on entry, on leaving and from ShowHide. The result is stored, so a later change
        // in what SupportsFeature answers counts only from the next of these calls.
        const bool wanted = fMouseInside && fOwner.IsVisible() && fOwner.SupportsFeature(kFeatureMouseTracking);
        fMouseMovedRegistered = wanted;
        fWheelRegistered = wanted;
    }

    View& fOwner;
    ViewData* fParent = nullptr;
    // z-order: the last is in front.
    std::vector<ViewData*> fChildren;
    // Set only on the root of a window's tree.
    ViewHost* fHost = nullptr;
    // In the parent's space. The setters of View round each value before storing it.
    Rect fFrame;
    bool fShown = false;
    bool fEnabled = true;
    bool fIgnoresClicks = false;
    // A click into an inactive window reaches the view without activating it.
    bool fClickThrough = false;
    UString fToolTip;
    DrawingContext fContext;
    bool fCursorHidden = false;
    // Set by MouseMoved when the pointer enters the view and cleared when it leaves.
    bool fMouseInside = false;
    bool fWheelRegistered = false;
    bool fMouseMovedRegistered = false;
    // Installed on the application target while this view holds focus.
    EventHandlerRef fTextHandler = nullptr;
    // Made true in the constructor and set false in ~View. Holders of a copy share the flag, which
    // outlives this object as long as one copy remains.
    AliveToken fAlive;

    static ViewData* gCurFocus;
};

View::ViewData* View::ViewData::gCurFocus = nullptr;

namespace {

using ViewData = View::ViewData;

// The view a click is tracked for, from DoClick to DoMouseUp.
struct Tracking {
    // The tree the press came through, which lets WindowClosing end only a tracking of its own
    // window.
    ViewData* root = nullptr;
    ViewData* view = nullptr;
    // Null while active is false, so test active before reading through it.
    AliveToken alive;
    Point last;
    bool active = false;
};

Tracking& CurrentTracking()
{
    static Tracking tracking;
    return tracking;
}

// The views the pointer is inside, root first.
std::vector<std::pair<ViewData*, AliveToken>>& HoverChain()
{
    static std::vector<std::pair<ViewData*, AliveToken>> chain;
    return chain;
}

Point ToView(const ViewData& view, const Point& windowPoint)
{
    const Point origin = view.WindowOrigin();
    return Point{windowPoint.x - origin.x, windowPoint.y - origin.y};
}

} // namespace

// ---- View ----

namespace {

// Every live view, for the application's activation changes.
std::vector<ViewData*>& AllViews()
{
    static std::vector<ViewData*> views;
    return views;
}

OSStatus ActivationCallback(EventRef, void*)
{
    // A hook may create or destroy views, which would invalidate iterators into the register. The
    // pass runs over a copy, and views created during it are not called.
    std::vector<std::pair<ViewData*, AliveToken>> views;
    views.reserve(AllViews().size());
    for (ViewData* view : AllViews())
        views.emplace_back(view, view->fAlive);
    for (const auto& view : views) {
        if (!*view.second)
            continue;
        try {
            view.first->fOwner.DoActiveStateChanged();
        } catch (...) {
            // One view's failure does not keep the change from the others.
        }
    }
    // Passed on, so that the application's own handling of the change runs.
    return eventNotHandledErr;
}

// One handler for all views, installed with the first and kept for the run.
// The first view also makes the registers that every view's destruction
// touches, so that they outlive views of static storage too.
void PrepareForFirstView()
{
    // A static whose initialiser throws stays uninitialised, so after a failed installation the
    // next View constructed tries again.
    static const bool installed = [] {
        AllViews();
        CurrentTracking();
        HoverChain();
        static const EventTypeSpec kActivation[] = {{kEventClassApplication, kEventAppActivated},
                                                     {kEventClassApplication, kEventAppDeactivated}};
        const OSStatus status = InstallEventHandler(GetApplicationEventTarget(), ActivationCallback,
                                                    std::size(kActivation), kActivation, nullptr, nullptr);
        if (status != noErr)
            ThrowOSStatus(status, kSourceUnit, __LINE__);
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace

View::View() : fData(new ViewData(*this))
{
    try {
        PrepareForFirstView();
        AllViews().push_back(fData);
    } catch (...) {
        // ~View does not run for a constructor that throws, so the data must be freed here.
        delete fData;
        throw;
    }
}

// The order matters: whatever needs the host or the parents runs before Detach, and the token
// turns false before the links are cut. Hover entries are not removed; their tokens mark them as
// dead.
View::~View()
{
    ViewData* data = fData;
    if (data->fCursorHidden) {
        if (ViewHost* host = data->Host())
            host->SetCursorHidden(false);
    }
    // Focus held anywhere below goes with the view, as on removal.
    data->GiveUpFocusInSubtree();
    *data->fAlive = false;
    data->Detach();
    for (ViewData* child : data->fChildren)
        child->fParent = nullptr;
    data->fChildren.clear();
    Tracking& tracking = CurrentTracking();
    if (tracking.view == data || tracking.root == data)
        tracking = Tracking{};
    auto& views = AllViews();
    // The entry is sure to be there, because a constructor that finished has added it.
    views.erase(std::find(views.begin(), views.end(), data));
    delete data;
}

void View::PlaceInView(View* parent, float x, float y)
{
    // Checked before anything changes, so a refused placement leaves the view where it was. A
    // cycle would make the walks up the parents endless.
    if (parent == nullptr || fData->IsAncestorOf(parent->fData))
        ThrowOSStatus(paramErr, kSourceUnit, __LINE__);
    // The answer is cached here for hit-testing; a view whose answer changes later must be placed
    // again for it to count.
    fData->fIgnoresClicks = !SupportsFeature(kFeatureClicks);
    fData->Detach();
    // A view that once was a window's root would otherwise keep that host and report to it again
    // after being removed from this parent.
    fData->fHost = nullptr;
    fData->fParent = parent->fData;
    parent->fData->fChildren.push_back(fData);
    fData->Invalidate();
    MoveTo(x, y);
}

void View::PlaceInView(View* parent, const Point& p) { PlaceInView(parent, p.x, p.y); }

void View::RemoveFromSuperview()
{
    // Done while the view is still linked, so the focus hooks run with its parents and window in
    // reach.
    fData->GiveUpFocusInSubtree();
    fData->Detach();
}

void View::SetToolTip(const UString& text) { fData->fToolTip = text; }

void View::ShowHide(bool show)
{
    if (fData->fShown == show)
        return;
    fData->fShown = show;
    fData->Invalidate();
    fData->UpdateMouseRegistration();
    DoVisibleStateChanged();
}

void View::EnableKeyFocus(bool enable)
{
    if (enable)
        fData->RequestFocus();
    else
        fData->GiveUpFocus();
}

void View::Enable(bool enable)
{
    // A disabled view keeps focus if it has it. TextInput tests IsEnabled for each event, so
    // typing resumes once the view is enabled again.
    fData->fEnabled = enable;
    Inval();
}

void View::SetRect(const Rect& r)
{
    const Rect ruled = ApplyRectangleRule(r);
    // Rounded after the rule, so the stored frame has whole coordinates whatever the rule returns;
    // std::round takes halves away from zero, 10.5 to 11 and -2.5 to -3.
    fData->SetFrame(Rect{std::round(ruled.x), std::round(ruled.y), std::round(ruled.width), std::round(ruled.height)});
}

Rect View::GetRect() const { return fData->fFrame; }

bool View::IsVisible() const
{
    // One hidden ancestor hides the view. Only the flags are asked, not the window, so a tree
    // outside a window can count as visible too.
    for (const ViewData* node = fData; node != nullptr; node = node->fParent) {
        if (!node->fShown)
            return false;
    }
    return true;
}

bool View::IsViewActive() const
{
    const ViewHost* host = fData->Host();
    return host != nullptr && host->IsActiveWindow();
}

bool View::IsEnabled() const
{
    for (const ViewData* node = fData; node != nullptr; node = node->fParent) {
        if (!node->fEnabled)
            return false;
    }
    return true;
}

void View::ShowMouse(bool show)
{
    // The host hears only of changes: hiding twice calls it once. The flag also switches
    // MouseDragged from positions to movements.
    if (fData->fCursorHidden == !show)
        return;
    fData->fCursorHidden = !show;
    if (ViewHost* host = fData->Host())
        host->SetCursorHidden(!show);
}

Point View::ViewToScreen(const Point& p) const
{
    const ViewHost* host = fData->Host();
    if (host == nullptr)
        ThrowOSStatus(paramErr, kSourceUnit, __LINE__);
    const Point origin = fData->WindowOrigin();
    const Point content = host->ContentOrigin();
    // With the content at (100, 200), the view at (10, 20) in it and p at (1, 2), the result is
    // (111, 222).
    return Point{content.x + origin.x + p.x, content.y + origin.y + p.y};
}

Point View::ViewToWindow(const Point& p) const { return p; }

void View::Inval() { fData->Invalidate(); }

void View::DrawNow()
{
    if (ViewHost* host = fData->Host()) {
        host->InvalidateRect(fData->WindowRect());
        host->DisplayNow();
    }
}

void View::EnableClickThrough(bool enable) { fData->fClickThrough = enable; }

void View::MoveTo(float x, float y)
{
    // A reference to the very field SetFrame overwrites; this works because the new Rect is
    // complete before the call.
    const Rect& frame = fData->fFrame;
    fData->SetFrame(Rect{std::round(x), std::round(y), frame.width, frame.height});
}

void View::MoveTo(const Point& p) { MoveTo(p.x, p.y); }

void View::SetDimensions(float w, float h)
{
    const Rect& frame = fData->fFrame;
    fData->SetFrame(Rect{frame.x, frame.y, std::round(w), std::round(h)});
}

void View::SetDimensions(const Size& s) { SetDimensions(s.width, s.height); }

Size View::GetDimensions() const
{
    const Rect r = GetRect();
    return Size{r.width, r.height};
}

Rect View::GetLocalRect() const
{
    const Size s = GetDimensions();
    return Rect{0, 0, s.width, s.height};
}

Point View::GetOrigin() const
{
    const Rect r = GetRect();
    return Point{r.x, r.y};
}

void View::SetupFont(FontID font, unsigned long size, const RGBAColor& colour)
{
    fData->fContext.SetupFont(font, size, colour);
}

float View::StringWidth(const UString& text) const { return fData->fContext.StringWidth(text); }

bool View::SupportsFeature(ViewFeature feature)
{
    // Key focus and mouse tracking are off by default: a view that wants them must override this
    // and still answer for the features it keeps.
    return feature == kFeatureClicks || feature == kFeatureTransparent;
}

void View::DoDraw(DrawingContext&) {}

bool View::DoTextInput(const UString&, uint32_t, unsigned char) { return false; }

void View::DoMousePosition(MousePosInfo, const Point&, uint32_t) {}

void View::DoMouseWheel(const Point&, uint32_t, int32_t, int32_t) {}

void View::DoClick(const Point&, uint32_t, bool) {}

void View::DoTrack(const Point&, uint32_t) {}

void View::DoMouseUp(uint32_t) {}

void View::DoVisibleStateChanged() {}

void View::DoKeyFocusStateChanged(bool) {}

void View::DoActiveStateChanged() {}

bool View::DoDragDestination(const Pasteboard&, std::vector<UString>&, MousePosInfo, const Point&, uint32_t)
{
    return false;
}

bool View::PerformDragOperation(const Pasteboard&, const Point&) { return false; }

void View::PlaceInWindowRootView(ViewHost* root)
{
    // Detached first, because Host reads fHost only on a node without a parent. The host is not
    // owned here.
    fData->Detach();
    fData->fHost = root;
    fData->Invalidate();
}

UString GetDateTimeString()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // Month first and on a 12-hour clock: in an English locale 14:05:07 is written as 02:05:07 PM,
    // followed by the time zone. strftime returns 0 when the text does not fit, which gives an
    // empty string.
    const size_t length = std::strftime(text, sizeof text, "%m/%d/%Y %I:%M:%S %p %Z", &local);
    return UString(text, static_cast<UString::size_type>(length), UString::kUTF8);
}

// ---- The entry points of a window's surface ----

namespace ViewInput {

namespace {

bool Intersects(const Rect& a, const Rect& b)
{
    // Strict comparisons: rectangles that merely share an edge do not meet, so a view starting at
    // x = 10 is not drawn for an area ending there.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// parentOrigin: the parent's origin in the area's space. Views wholly outside
// the area are not asked to draw, nor are their descendants (they are clipped
// to it).
void DrawNode(ViewData& node, plat::Gc& gc, const Point& parentOrigin, const Rect& area)
{
    const Rect& frame = node.fFrame;
    if (!node.fShown || !(frame.width > 0 && frame.height > 0))
        return;
    const Point origin{parentOrigin.x + frame.x, parentOrigin.y + frame.y};
    if (!Intersects(Rect{origin.x, origin.y, frame.width, frame.height}, area))
        return;
    // DoDraw may destroy the view, and its drawing context with it; nothing of node may be read
    // afterwards until this copy has been tested.
    const AliveToken alive = node.fAlive;
    gc.SaveGState();
    // Relative to the parent, whose translation is still in force, whereas origin is the running
    // sum for the area test. A child at 5 in a parent at 10 translates by 5 and is tested at 15.
    gc.TranslateCTM(frame.x, frame.y);
    gc.ClipToRect(plat::Rect{0, 0, frame.width, frame.height});
    DrawingContext& dc = node.fContext;
    dc.SetDrawEventContextInfo(&gc, 1.0f);
    try {
        node.fOwner.DoDraw(dc);
    } catch (...) {
        // One failing view must not keep its siblings and children from the screen.
    }
    if (*alive) {
        dc.SetDrawEventContextInfo(nullptr, 1.0f);
        for (const auto& child : node.LiveChildren()) {
            if (*child.second)
                DrawNode(*child.first, gc, origin, area);
        }
    }
    // Outside the test of the token, since the saved state belongs to gc and must be restored even
    // when the view has gone.
    gc.RestoreGState();
}

// The deepest shown view under p (in node's parent space), front to back.
// clicks: skip views that ignore clicks (their children are still searched).
// toolTips: only views with a tooltip count.
ViewData* Find(ViewData& node, const Point& p, bool clicks, bool toolTips)
{
    if (!node.fShown || !Contains(node.fFrame, p))
        return nullptr;
    const Point local{p.x - node.fFrame.x, p.y - node.fFrame.y};
    // From the last child, the one in front, to the first. Each child is searched with its whole
    // subtree before the sibling behind it. Children reaching beyond this frame are not found
    // there, just as drawing clips them.
    for (auto child = node.fChildren.rbegin(); child != node.fChildren.rend(); ++child) {
        if (ViewData* hit = Find(**child, local, clicks, toolTips))
            return hit;
    }
    // Null rather than an end to the search: the caller goes on with the sibling behind and
    // finally with the parent itself.
    if (clicks && node.fIgnoresClicks)
        return nullptr;
    if (toolTips && node.fToolTip.empty())
        return nullptr;
    return &node;
}

void EndTracking() { CurrentTracking() = Tracking{}; }

} // namespace

void Draw(View& root, plat::Gc& gc, const Rect& area) { DrawNode(*ViewData::Of(root), gc, Point{}, area); }

View* HitTest(View& root, const Point& p)
{
    ViewData* hit = Find(*ViewData::Of(root), p, true, false);
    return hit == nullptr ? nullptr : &hit->fOwner;
}

bool ClickThroughAt(View& root, const Point& p)
{
    const ViewData* hit = Find(*ViewData::Of(root), p, true, false);
    return hit != nullptr && hit->fClickThrough;
}

ToolTip ToolTipAt(View& root, const Point& p)
{
    ViewData* hit = Find(*ViewData::Of(root), p, false, true);
    if (hit == nullptr)
        return ToolTip{};
    return ToolTip{hit->fToolTip, hit->WindowRect()};
}

bool MouseDown(View& root, const Point& p, uint32_t modifiers, uint32_t clickCount)
{
    if (IsTracking())
        MouseUp(modifiers);
    ViewData* hit = Find(*ViewData::Of(root), p, true, false);
    if (hit == nullptr)
        return false;
    const AliveToken alive = hit->fAlive;
    // Comes before DoClick, so the view is clicked with focus already settled. The focus hooks may
    // destroy it; the press then still counts as handled.
    hit->RequestFocus();
    if (!*alive || !hit->fOwner.IsEnabled())
        return true;
    // The second press and later ones of a multiple click all arrive as double: counts 1, 2 and 3
    // give false, true and true.
    hit->fOwner.DoClick(ToView(*hit, p), modifiers, clickCount >= 2);
    if (*alive) {
        Tracking& tracking = CurrentTracking();
        tracking.root = ViewData::Of(root);
        tracking.view = hit;
        tracking.alive = alive;
        tracking.last = p;
        tracking.active = true;
    }
    return true;
}

void MouseDragged(const Point& p, uint32_t modifiers)
{
    Tracking& tracking = CurrentTracking();
    if (!tracking.active)
        return;
    if (!*tracking.alive) {
        EndTracking();
        return;
    }
    ViewData* view = tracking.view;
    const Point last = tracking.last;
    // Stored before the hook, which may end the tracking or destroy the view. With the cursor
    // hidden the view gets the movement instead of a position: from (50, 50) to (53, 48) it
    // receives (3, -2).
    tracking.last = p;
    if (view->fCursorHidden)
        view->fOwner.DoTrack(Point{p.x - last.x, p.y - last.y}, modifiers);
    else
        view->fOwner.DoTrack(ToView(*view, p), modifiers);
}

void MouseUp(uint32_t modifiers)
{
    // A copy, with the shared state cleared before the hook: DoMouseUp already sees IsTracking
    // false, and a press it leads to can start a new tracking without being wiped out here.
    const Tracking tracking = CurrentTracking();
    EndTracking();
    if (tracking.active && *tracking.alive)
        tracking.view->fOwner.DoMouseUp(modifiers);
}

bool IsTracking() { return CurrentTracking().active; }

void WindowClosing(View& root)
{
    if (CurrentTracking().active && CurrentTracking().root == ViewData::Of(root))
        MouseUp(0);
    auto& chain = HoverChain();
    // The first entry is the root of the tree the pointer is in, so it identifies the window. The
    // chain is dropped without calling the views' hooks.
    if (!chain.empty() && chain.front().first == ViewData::Of(root))
        chain.clear();
}

void MouseMoved(View& root, const Point& p, uint32_t modifiers, bool inside)
{
    // Leaving one window says nothing about the views of another.
    if (!inside && (HoverChain().empty() || HoverChain().front().first != ViewData::Of(root)))
        return;
    std::vector<std::pair<ViewData*, AliveToken>> chain;
    if (inside) {
        // Every shown view whose frame holds the point, root first: the views
        // whose tracking areas the pointer is in.
        ViewData* node = ViewData::Of(root);
        Point local = p;
        while (node != nullptr && node->fShown && Contains(node->fFrame, local)) {
            chain.emplace_back(node, node->fAlive);
            local = Point{local.x - node->fFrame.x, local.y - node->fFrame.y};
            // Only the frontmost child under the point continues the chain; siblings it covers are
            // not entered, even when it does not ask for mouse tracking itself.
            ViewData* next = nullptr;
            for (auto child = node->fChildren.rbegin(); child != node->fChildren.rend() && next == nullptr; ++child) {
                if ((*child)->fShown && Contains((*child)->fFrame, local))
                    next = *child;
            }
            node = next;
        }
    }
    const auto inChain = [](const auto& list, const ViewData* view) {
        return std::any_of(list.begin(), list.end(), [view](const auto& entry) { return entry.first == view; });
    };
    // The new chain is in place before the first hook, so a nested call compares against the
    // current state. Going from root and A to root and B, A is told the pointer left, B that it is
    // inside, and root gets a move if registered. Entering another window leaves the whole
    // previous chain.
    const auto previous = HoverChain();
    HoverChain() = chain;
    for (const auto& entry : previous) {
        if (!*entry.second || inChain(chain, entry.first))
            continue;
        ViewData* view = entry.first;
        view->fMouseInside = false;
        if (view->fOwner.SupportsFeature(View::kFeatureMouseTracking) && view->fOwner.IsVisible())
            view->fOwner.DoMousePosition(View::kMouseLeft, Point{0, 0}, modifiers);
        // Tested again, because the hook just called may have destroyed the view.
        if (*entry.second)
            view->UpdateMouseRegistration();
    }
    for (const auto& entry : chain) {
        if (!*entry.second)
            continue;
        ViewData* view = entry.first;
        if (!inChain(previous, view)) {
            view->fMouseInside = true;
            if (view->fOwner.SupportsFeature(View::kFeatureMouseTracking) && view->fOwner.IsVisible())
                view->fOwner.DoMousePosition(View::kMouseInside, ToView(*view, p), modifiers);
            if (*entry.second)
                view->UpdateMouseRegistration();
        } else if (view->fMouseMovedRegistered) {
            view->fOwner.DoMousePosition(View::kMouseInside, ToView(*view, p), modifiers);
        }
    }
}

bool MouseWheel(View&, const Point& p, uint32_t modifiers, bool vertical, int32_t delta)
{
    ViewData* target = nullptr;
    const Tracking& tracking = CurrentTracking();
    // A tracked view gets the wheel wherever the pointer is, without regard to its registration.
    if (tracking.active && *tracking.alive) {
        target = tracking.view;
    } else {
        // From the innermost view outwards; one that is disabled or not registered is passed over
        // in favour of the view around it.
        for (auto entry = HoverChain().rbegin(); entry != HoverChain().rend() && target == nullptr; ++entry) {
            if (*entry->second && entry->first->fWheelRegistered && entry->first->fOwner.IsEnabled())
                target = entry->first;
        }
    }
    if (target == nullptr)
        return false;
    const Point local = ToView(*target, p);
    if (vertical)
        target->fOwner.DoMouseWheel(local, modifiers, 0, delta);
    else
        target->fOwner.DoMouseWheel(local, modifiers, delta, 0);
    return true;
}

bool TextInput(const UString& text, uint32_t modifiers, unsigned char charCode)
{
    ViewData* holder = ViewData::gCurFocus;
    if (holder == nullptr || !holder->fOwner.IsEnabled())
        return false;
    UString delivered = text;
    // The Enter key arrives as 3; the framework's views all take it as Return.
    if (charCode == 3)
        charCode = 13;
    // A space that arrives without text gets one, so that views reading only the text see it as
    // well.
    if (charCode == 32 && delivered.empty())
        delivered = UString(" ", UString::kASCII);
    return holder->fOwner.DoTextInput(delivered, modifiers, charCode);
}

bool ReadTextInputEvent(EventRef event, UString& text, uint32_t& modifiers, unsigned char& charCode)
{
    constexpr uint32_t kMaxUnits = 4096;
    std::vector<uint16_t> units(kMaxUnits);
    uint32_t size = 0;
    // The limit is in bytes, two for each UTF-16 unit, and size receives the length in bytes:
    // three units give 6. An odd size cannot be whole units.
    if (GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, kMaxUnits * 2, &size,
                          units.data()) != noErr ||
        size % 2 != 0)
        return false;
    EventRef keyEvent = nullptr;
    EventRecord record;
    if (GetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef, nullptr, sizeof keyEvent,
                          nullptr, &keyEvent) != noErr ||
        !ConvertEventRefToEventRecord(keyEvent, &record))
        return false;
    // The outputs are written only from here on, after both parameters have been read and the key
    // event converted; that keeps them unchanged on failure.
    text = UString(units.data(), size / 2);
    modifiers = record.modifiers;
    // The low byte of message is the character; the key code lies above it and is masked off.
    charCode = static_cast<unsigned char>(record.message & charCodeMask);
    return true;
}

View* FocusedView()
{
    ViewData* holder = ViewData::gCurFocus;
    return holder == nullptr ? nullptr : &holder->fOwner;
}

} // namespace ViewInput

} // namespace Velmo
