#pragma once

// Velmo::TabControl: the device window's tabbed container: a row of image-drawn
// headers centred at the top of the "tabwndbackground" image and below it the
// page area, where at most one page is shown. Pages are added in order, never
// removed one by one; a click on a header selects its tab.
//
// Ownership: the control owns its headers; the pages belong to the caller and
// must outlive the control (destroying a header takes its page out of the
// control).
//
// Thread: main.

#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstddef>
#include <vector>

namespace Velmo {

class TabControl : public View, private SimpleMessageListener {
public:
    // Where the pages lie inside the control, and their size.
    static constexpr Point kPageOrigin{5, 40};
    static constexpr Size kPageSize{467, 309};
    // The header row's top.
    static constexpr float kHeaderTop = 8;

    // One tab header: the title over a three-slice strip, drawn "on" while its
    // tab is selected. A click reports (this, 0) to the control.
    class Tab : public View, public SimpleMessageProvider {
    public:
        Tab() = default;
        // Takes its page out of the control's view; the page is not deleted.
        ~Tab() override;

        // Stores title and page; width = the title's width (font 3, 14 points)
        // rounded up + 16, height = that of "tabuponl". Shows it.
        // Throws: the image loader's int -50 when "tabuponl" is missing.
        void Init(const UString& title, View* page);
        // Nothing when all three equal the stored ones; else stores them, shows
        // the page when selected and hides it otherwise, and redraws the header.
        void SetState(bool selected, bool first, bool last);

        View* GetPage() const { return fPage; }
        const UString& GetTitle() const { return fTitle; }
        bool IsSelected() const { return fSelected; }

        void DoDraw(DrawingContext& dc) override;
        void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;

    private:
        View* fPage = nullptr;
        UString fTitle;
        bool fSelected = false;
        bool fFirst = false;
        bool fLast = false;
    };

    TabControl() = default;
    // Deletes every header.
    ~TabControl() override;

    // Sizes the control to the image "tabwndbackground" and shows it.
    // Throws: the image loader's int -50 when the image is missing.
    void Init();
    // Adds a header for page, places the page at kPageOrigin with kPageSize,
    // hidden, and lays the header row out again centred. The new tab is not
    // selected. A null page adds nothing.
    void AddView(View* page, const UString& title);
    // Selects the tab at index: its page is shown and every other hidden. An
    // index at or beyond the tab count leaves every tab unselected (all pages
    // hidden) and the active index unchanged.
    void Set(unsigned long index);

    unsigned long GetActive() const { return fActive; }
    size_t GetTabCount() const { return fTabs.size(); }
    // The header at index; null beyond the last.
    Tab* GetTab(size_t index) const { return index < fTabs.size() ? fTabs[index] : nullptr; }

    void DoDraw(DrawingContext& dc) override;

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void Select(const Tab* chosen);
    void LayOutHeaders();

    std::vector<Tab*> fTabs;
    unsigned long fActive = 0;
};

} // namespace Velmo
