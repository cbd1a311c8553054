#pragma once

// Velmo::ComboMenu<T>: a pop-up menu drawn from an image strip with the
// current item's text in green; a click pops up the platform's menu. Each item
// carries a value of type T that the page chose, so pages map between items
// and device values without index arithmetic. Velmo::ComboMenuView is the
// part that does not depend on T: the menu, the drawing and the click.
//
// The menu reports (this, 0) after every pop-up, whether an item was chosen
// or not. What the user chose is GetChosenValue: none after a pop-up that was
// dismissed without a choice and whenever no item is current, so that a page
// never writes a value nobody picked.
//
// Ownership: the menu owns its items and values, nothing they point to.
//
// Thread: main.

#include "DynamicMenu.h"
#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"
#include "XMLSerializableUtils.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace Velmo {

class ComboMenuView : public View, public SimpleMessageProvider, private MenuItemSelectedListener {
public:
    // The height of the image strip, and so of every menu.
    static constexpr float kHeight = 19;

    // Sizes the view to (width, 19), places it in parent at origin and shows it.
    void Init(View* parent, const Point& origin, float width);

    // The 1-based number of the current item; 0 when there is none.
    unsigned short GetCurrentItem() const { return fMenu.GetCurrentItem(); }
    unsigned short GetNumItems() const { return fMenu.GetNumItems(); }
    // The current item's text; empty when there is none.
    UString GetCurrentItemText() const { return fMenu.GetCurrentItemStr(); }
    // The last pop-up closed without a choice (false before the first one).
    bool WasDismissed() const { return fDismissed; }

    void DoDraw(DrawingContext& dc) override;
    // Pops the menu up at the view's top-left corner, then reports.
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;

protected:
    ComboMenuView();
    ~ComboMenuView() override;

    DynamicMenu fMenu;

private:
    void ItemSelected(DynamicMenu* menu, unsigned short item, uint32_t value) override;

    bool fDismissed = false;
};

// One item of a menu table: the key of its text, and its value.
template <class T>
struct MenuItem {
    const char* text;
    T value;
};

template <class T>
class ComboMenu : public ComboMenuView {
public:
    ComboMenu() = default;

    // Appends an item with its value; the current item stays, nothing reports.
    void AddString(const UString& text, const T& value)
    {
        fMenu.AppendItem(text, static_cast<uint32_t>(fValues.size()));
        fValues.push_back(value);
    }

    // Appends the first count items of the table (all of them by default),
    // each with the text looked up for its key.
    template <size_t N>
    void AddItems(const MenuItem<T> (&items)[N], size_t count = N)
    {
        for (size_t i = 0; i < count && i < N; ++i)
            AddString(LookupString(items[i].text), items[i].value);
    }

    // Makes the 1-based item current (it alone carries the check mark); 0
    // leaves the current item. Redraws; never reports.
    virtual void SetCurrentMenuItem(short item)
    {
        if (item > 0)
            fMenu.SetCurrentItem(static_cast<unsigned short>(item));
        Inval();
    }

    // Empties the values and the menu; no item is current afterwards.
    void ClearAll()
    {
        fMenu.Clear();
        fValues.clear();
        Inval();
    }

    // The first item carrying value becomes current unless it already is;
    // false, and nothing changes, when no item carries it.
    bool SelectValue(const T& value)
    {
        for (size_t i = 0; i < fValues.size(); ++i) {
            if (fValues[i] == value) {
                const auto item = static_cast<short>(i + 1);
                if (GetCurrentItem() != item)
                    SetCurrentMenuItem(item);
                return true;
            }
        }
        return false;
    }

    // The current item's value; none when no item is current.
    std::optional<T> GetCurrentValue() const
    {
        const unsigned short item = GetCurrentItem();
        if (item == 0 || item > fValues.size())
            return std::nullopt;
        return fValues[item - 1];
    }

    // What the user picked in the pop-up just closed: the current value, or
    // none when the pop-up was dismissed or no item is current.
    std::optional<T> GetChosenValue() const
    {
        if (WasDismissed())
            return std::nullopt;
        return GetCurrentValue();
    }

    const std::vector<T>& GetValues() const { return fValues; }

private:
    std::vector<T> fValues;
};

} // namespace Velmo
