/*
 * Draws the closed menu and runs its pop-up, for which DoClick first assumes a dismissal,
 * ItemSelected takes that back when a choice arrives, and the report that follows lets listeners
 * ask for the chosen value.
 */
#include "ComboMenu.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <algorithm>
#include <cmath>

namespace Velmo {

namespace {

// Both caps of the strip are 19 points wide; the text keeps 4 points off
// either edge.
constexpr float kCapsWidth = 38;
constexpr float kCapWidth = 19;
constexpr float kTextInset = 4;

} // namespace

ComboMenuView::ComboMenuView() { fMenu.AddMenuItemSelectedListener(this); }

ComboMenuView::~ComboMenuView() { fMenu.RemoveMenuItemSelectedListener(this); }

void ComboMenuView::Init(View* parent, const Point& origin, float width)
{
    SetDimensions(width, kHeight);
    PlaceInView(parent, origin);
    ShowHide(true);
}

void ComboMenuView::DoDraw(DrawingContext& dc)
{
    namespace Images = WidgetImages;
    static const PngImage* const sLeft = PngImage::GetPngImage(Images::kMenuLeft);
    static const PngImage* const sCentre = PngImage::GetPngImage(Images::kMenuCentre);
    static const PngImage* const sRight = PngImage::GetPngImage(Images::kMenuRight);
    const Rect local = GetLocalRect();
    // A width of 100 leaves 62 between the caps and puts the right one at 81; below 38 the middle
    // is empty instead of negative.
    const float middle = std::max(0.0f, std::ceil(local.width - kCapsWidth));
    Images::DrawStrip(dc, sLeft, sCentre, sRight, 0, Rect{kCapWidth, 0, middle, kHeight},
                      middle + sLeft->GetWidth());
    dc.SetupFont(Images::kWidgetFont, Images::kWidgetPointSize,
                 IsEnabled() ? Images::kDeviceGreen : Images::kDeviceGreenDisabled);
    dc.DrawString(fMenu.GetCurrentItemStr(),
                  Rect{kTextInset, 0, local.width - 2 * kTextInset, local.height}, kTextAlignStart);
}

// The choice, if any, arrives through ItemSelected while the menu is up.
void ComboMenuView::DoClick(const Point&, uint32_t, bool)
{
    const Point corner = ViewToScreen(Point{0, 0});
    // Must be set before the pop-up: set afterwards, it would wipe out the choice ItemSelected has
    // just recorded.
    fDismissed = true;
    fMenu.PopupSelect(static_cast<int32_t>(corner.x), static_cast<int32_t>(corner.y));
    Inval();
    // Comes after the pop-up because GetChosenValue needs fDismissed and the current item to be
    // settled.
    ReportToListeners(this, this, 0);
}

void ComboMenuView::ItemSelected(DynamicMenu*, unsigned short, uint32_t) { fDismissed = false; }

} // namespace Velmo
