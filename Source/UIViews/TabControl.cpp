/*
 * Shows one of several pages at a time under a centred row of clickable headers. AddView wraps
 * each page in a Tab, which the control owns and listens to. A click travels from the Tab's report
 * to ListenToMessage and on to Select, where Set arrives too; Select then gives every Tab its
 * state, and the Tab shows or hides its page to match. A page added by AddView starts hidden, so
 * the owner calls Set to bring up the first one.
 */
#include "TabControl.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Velmo {

namespace {

constexpr uint32_t kTitlePointSize = 14;
constexpr RGBAColor kTitleColour{0.12f, 0.12f, 0.12f, 1};
// A header is its title plus 8 points on each side for the caps.
constexpr float kTitlePadding = 16;

// The five pieces of a header in one look (on or off).
struct HeaderImages {
    const PngImage* left;
    const PngImage* leftSeparator;
    const PngImage* centre;
    const PngImage* right;
    const PngImage* rightSeparator;
};

HeaderImages LoadHeader(const char* left, const char* leftSeparator, const char* centre, const char* right,
                        const char* rightSeparator)
{
    return HeaderImages{PngImage::GetPngImage(left), PngImage::GetPngImage(leftSeparator),
                        PngImage::GetPngImage(centre), PngImage::GetPngImage(right),
                        PngImage::GetPngImage(rightSeparator)};
}

// Fetched at the first drawing and kept.
const HeaderImages& HeaderLook(bool on)
{
    namespace Images = WidgetImages;
    static const HeaderImages sOn = LoadHeader(Images::kTabOnLeft, Images::kTabOnLeftSeparator,
                                               Images::kTabOnCentre, Images::kTabOnRight,
                                               Images::kTabOnRightSeparator);
    static const HeaderImages sOff = LoadHeader(Images::kTabOffLeft, Images::kTabOffLeftSeparator,
                                                Images::kTabOffCentre, Images::kTabOffRight,
                                                Images::kTabOffRightSeparator);
    return on ? sOn : sOff;
}

} // namespace

// The page is only taken out of the view, not deleted. It must still exist at this point, so a
// page has to outlive its tab.
TabControl::Tab::~Tab()
{
    if (fPage != nullptr)
        fPage->RemoveFromSuperview();
}

void TabControl::Tab::Init(const UString& title, View* page)
{
    fTitle = title;
    fPage = page;
    SetupFont(WidgetImages::kWidgetFont, kTitlePointSize, kRGBBlack);
    SetDimensions(std::ceil(StringWidth(fTitle)) + kTitlePadding,
                  PngImage::GetPngImage(WidgetImages::kTabOnLeft)->GetHeight());
    ShowHide(true);
    Inval();
}

// The page's visibility follows the selection, but only when one of the three flags changes; a
// repeated call with the same state touches neither page nor drawing.
void TabControl::Tab::SetState(bool selected, bool first, bool last)
{
    if (selected == fSelected && first == fFirst && last == fLast)
        return;
    fSelected = selected;
    fFirst = first;
    fLast = last;
    if (fPage != nullptr)
        fPage->ShowHide(selected);
    Inval();
}

void TabControl::Tab::DoDraw(DrawingContext& dc)
{
    const HeaderImages& images = HeaderLook(fSelected);
    const PngImage* left = fFirst ? images.left : images.leftSeparator;
    const PngImage* right = fLast ? images.right : images.rightSeparator;
    const Rect r = GetLocalRect();
    // A header narrower than its two caps gets an empty middle instead of a negative width.
    const float middle = std::max(0.0f, r.width - (left->GetWidth() + right->GetWidth()));
    WidgetImages::DrawStrip(dc, left, images.centre, right, 0, Rect{left->GetWidth(), 0, middle, r.height},
                            left->GetWidth() + middle);
    dc.SetupFont(WidgetImages::kWidgetFont, kTitlePointSize, kTitleColour);
    dc.DrawString(fTitle, r, kTextAlignCenter);
}

void TabControl::Tab::DoClick(const Point&, uint32_t, bool) { ReportToListeners(this, this, 0); }

TabControl::~TabControl()
{
    for (Tab* tab : fTabs)
        delete tab;
}

// LayOutHeaders centres the headers within the size set here, so Init belongs before the first
// AddView. Placing the control in a parent is left to the caller.
void TabControl::Init()
{
    const PngImage* background = PngImage::GetPngImage(WidgetImages::kTabBackground);
    SetDimensions(background->GetWidth(), background->GetHeight());
    ShowHide(true);
}

void TabControl::AddView(View* page, const UString& title)
{
    if (page == nullptr)
        return;
    // The smart pointer owns the tab during setup, so it is freed if an image fails to load;
    // release then hands it to fTabs, whose entries the destructor deletes.
    auto tab = std::make_unique<Tab>();
    tab->Init(title, page);
    tab->PlaceInView(this, 0, 0);
    DependUpon(tab.get());
    page->PlaceInView(this, kPageOrigin);
    page->SetDimensions(kPageSize);
    page->ShowHide(false);
    fTabs.push_back(tab.release());
    LayOutHeaders();
}

// Runs again for each added tab, as a new header shifts the others. In a control 400 wide, headers
// of 100 and 120 total 220, so they start at 90 and 190. Headers wider than the control start at 0
// and run past its right edge.
void TabControl::LayOutHeaders()
{
    float total = 0;
    for (const Tab* tab : fTabs)
        total += std::ceil(tab->GetDimensions().width);
    float x = std::max(0.0f, std::ceil((GetLocalRect().width - total) / 2));
    for (Tab* tab : fTabs) {
        tab->MoveTo(x, kHeaderTop);
        x += tab->GetDimensions().width;
    }
}

void TabControl::Set(unsigned long index)
{
    Select(index < fTabs.size() ? fTabs[index] : nullptr);
}

void TabControl::ListenToMessage(const void* sender, unsigned long)
{
    for (const Tab* tab : fTabs) {
        // DoClick sends the Tab's own address, so comparing pointers identifies the header; an
        // unknown sender changes nothing.
        if (tab == sender) {
            Select(tab);
            return;
        }
    }
}

// With no chosen tab (an index beyond the last) every tab goes unselected and
// the active index stays.
void TabControl::Select(const Tab* chosen)
{
    const size_t count = fTabs.size();
    for (size_t i = 0; i < count; ++i) {
        const bool isChosen = fTabs[i] == chosen;
        // Every tab is updated, not just the old and new choice, because adding a tab also changes
        // which one is last. A single tab is both first and last.
        fTabs[i]->SetState(isChosen, i == 0, i == count - 1);
        if (isChosen)
            fActive = i;
    }
}

void TabControl::DoDraw(DrawingContext& dc)
{
    static const PngImage* const sBackground = PngImage::GetPngImage(WidgetImages::kTabBackground);
    dc.DrawImage(sBackground, Point{0, 0});
}

} // namespace Velmo
