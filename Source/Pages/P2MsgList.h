#pragma once

// Velmo::P2MsgList: the list of the type-2 pedal page: one 20-point row per
// MIDI message the pedal sends, each marked as sent when the pedal goes down
// or when it comes up, drawn as a small green display. A click selects a row
// (below the last row it clears the selection); a click on a row's icon flips
// it between down and up. Every click below the header band reports (this, 0).
// The band above the first row belongs to the owner.
//
// Thread: main.

#include "MIDIMsgString.h"
#include "SimpleMessageListener.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmo {

class PngImage;

// One row: the message and its direction.
struct P2MsgItem {
    MIDIMsgString message;
    int up = 0; // 0 sent when the pedal goes down, 1 when it comes up
};

class P2MsgList : public View, public SimpleMessageProvider {
public:
    static constexpr float kRowHeight = 20;

    // Loads the icons, places the list in parent at origin and sizes it to
    // "pedal2well". Throws: the image loader's errors for missing artwork.
    void Init(View* parent, const Point& origin);

    // Appends a copy and selects it.
    void AddMsg(const P2MsgItem& item);
    // Deletes the selected row; the selection stays on its index, or moves to
    // the new last row, or goes when no row is left.
    void RemoveMsg();
    // False, out untouched, without a selected row.
    bool GetMsg(P2MsgItem& out) const;
    // The selected row becomes a copy of item; nothing without a selection.
    void SetMsg(const P2MsgItem& item);
    bool GetMsgAtRow(long row, P2MsgItem& out) const;
    long GetNumRows() const { return static_cast<long>(fRows.size()); }

    bool HasSelection() const { return fHasSelection; }
    uint32_t GetSelected() const { return fSelected; }

    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoDraw(DrawingContext& dc) override;

private:
    bool SelectionExists() const { return fHasSelection && fSelected < fRows.size(); }

    const PngImage* fUpIcon = nullptr;
    const PngImage* fDownIcon = nullptr;
    std::vector<std::unique_ptr<P2MsgItem>> fRows;
    uint32_t fSelected = 0;
    bool fHasSelection = false;
};

} // namespace Velmo
