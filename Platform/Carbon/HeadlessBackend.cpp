// The in-memory backend: windows are records with a bitmap of their content,
// drawn from the main loop when invalidated, the screen is one fixed monitor,
// and the clipboard belongs to this process alone. Input comes only through
// the entry points of WindowSurface.h.

#include "Bitmap.h"
#include "EventLoop.h"
#include "UIBackend.h"

#include <algorithm>

namespace {

// One monitor, with no panels.
constexpr MacRect kScreen{0, 0, 1024, 1280};
constexpr double kDoubleClickSeconds = 0.4;
constexpr int kDoubleClickDistancePixels = 5;
constexpr double kCaretBlinkSeconds = 0.53;

// The bitmap stays null until the first draw. An empty dirty rectangle means nothing waits to be
// drawn, and drawPosted is set from posting a draw until DrawDirty next runs.
struct HeadlessWindow final : plat::NativeWindow {
    std::unique_ptr<plat::Bitmap> content;
    plat::Rect dirty;
    bool drawPosted = false;
};

// The cast relies on CreateNative having stored a HeadlessWindow, so call this only between
// CreateNative and DestroyNative.
HeadlessWindow& NativeOf(WindowRef window)
{
    return static_cast<HeadlessWindow&>(*window->native);
}

plat::Rect Union(const plat::Rect& a, const plat::Rect& b)
{
    // Without this, an empty rectangle at the origin would stretch the result to (0, 0).
    if (a.IsEmpty()) {
        return b;
    }
    // The result is the bounding box: x 10, y 10, size 20 x 20 joined with x 50, y 40, size 10 x
    // 10 gives x 10, y 10, size 50 x 40.
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    return plat::Rect{left, top, right - left, bottom - top};
}

void DrawDirty(WindowRef window)
{
    HeadlessWindow& native = NativeOf(window);
    // Cleared even when there is nothing to draw, so that the next Invalidate can post again.
    native.drawPosted = false;
    if (native.dirty.IsEmpty()) {
        return;
    }
    const int width = window->content.right - window->content.left;
    const int height = window->content.bottom - window->content.top;
    // A new bitmap holds none of the old pixels, so on the first draw or after a size change the
    // whole content becomes dirty, however small the invalidated area was.
    if (native.content == nullptr || native.content->Width() != width || native.content->Height() != height) {
        native.content = std::make_unique<plat::Bitmap>(width, height);
        native.dirty = plat::Rect{0, 0, static_cast<float>(width), static_cast<float>(height)};
    }
    // The area is taken and reset before drawing, so an invalidation made during the drawing is
    // kept for the next draw instead of being wiped afterwards.
    const plat::Rect area = native.dirty;
    native.dirty = plat::Rect{};
    plat::DrawWindowContentInto(window, native.content->Context(), area);
}

class HeadlessBackend final : public plat::UIBackend {
public:
    plat::UIBackendKind Kind() const override { return plat::UIBackendKind::headless; }

    void CreateNative(WindowRef window) override { window->native = std::make_unique<HeadlessWindow>(); }
    void DestroyNative(WindowRef window) override { window->native.reset(); }
    // Invalidate posts no draw while a window is hidden, so showing it has to request one.
    void Show(WindowRef window) override { plat::InvalidateWindowContent(window); }
    void Hide(WindowRef) override {}
    void SetTitle(WindowRef, const std::string&) override {}
    void Present(WindowRef) override {}
    void ApplyBounds(WindowRef) override {}
    int StructureTopHeight(WindowRef) override { return 0; }
    MacRect MainScreenWorkArea() override { return kScreen; }
    MacRect MainScreenBounds() override { return kScreen; }
    void MakeFullScreen(WindowRef) override {}
    MacRect WorkAreaAt(int32_t, int32_t) override { return kScreen; }

    void Invalidate(WindowRef window, const plat::Rect& area) override
    {
        HeadlessWindow& native = NativeOf(window);
        native.dirty = Union(native.dirty, area);
        // Further invalidations before the posted draw only enlarge the dirty area. A hidden
        // window collects its area without posting.
        if (!native.drawPosted && window->visible) {
            native.drawPosted = true;
            // The record may be gone by the time the loop gets here.
            PostToMainEventLoop([window] {
                if (plat::IsLiveWindow(window)) {
                    DrawDirty(window);
                }
            });
        }
    }

    void Flush(WindowRef window) override
    {
        // Draws at once instead of waiting for the loop. A draw already posted stays queued and
        // returns early if nothing was invalidated since.
        if (window->visible) {
            DrawDirty(window);
        }
    }

    void SetCursorHidden(WindowRef, bool) override {}
    void SetMenuBarWidget(WindowRef, GtkWidget*) override {}
    GtkWidget* Toplevel(WindowRef) override { return nullptr; }
    bool ActsAsWindowManager() const override { return true; }

    double DoubleClickSeconds() override { return kDoubleClickSeconds; }
    int DoubleClickDistancePixels() override { return kDoubleClickDistancePixels; }
    double CaretBlinkSeconds() override { return kCaretBlinkSeconds; }

    // These three answers belong together: with no outside clipboard there is nowhere to publish,
    // ownership is never lost and no foreign text exists.
    void PublishClipboard() override {}
    bool OwnsClipboard() override { return true; }
    std::optional<std::string> ReadForeignText() override { return std::nullopt; }
};

} // namespace

namespace plat {

std::unique_ptr<UIBackend> MakeHeadlessBackend()
{
    return std::make_unique<HeadlessBackend>();
}

} // namespace plat
