#pragma once

// Velmo::DisplayListItem: one of the 12 cells of the sync box's video overlay,
// as the video page draws them: what the cell shows (a status display of the
// box, a line of user text, or nothing). The right 16 points pop up the cell's
// assignment; a user-text cell is then edited in place, and its text goes to
// the box when the editor loses the focus. Every change is reported as
// (this, 0), so that the list reads all cells again (the box may have taken
// the assignment from another cell).
//
// A code the table below does not hold (one the box may send but no menu item
// offers) shows an empty cell, marks no menu item and opens no editor; a
// pop-up closed without a choice then writes nothing.
//
// Velmo::kCellAssignments: the assignments a cell can have, in menu order.
//
// Thread: main.

#include "DynamicMenu.h"
#include "OSTextEditMac.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace Velmo {

struct CellAssignment {
    uint8_t code;
    char name[24];
};

inline constexpr uint8_t kEmptyCell = 0xFF;
inline constexpr uint8_t kUserTextBit = 0x40;

// Entry 0 is the empty cell, 1-10 the status displays 00-09, 11-22 the user
// text lines 0-11 (codes 40-4B).
inline constexpr std::array<CellAssignment, 23> kCellAssignments{{
    {0xFF, ""},
    {0x00, "MMC status"},
    {0x01, "Timebase / Address"},
    {0x02, "Word clock status"},
    {0x03, "Frame rate"},
    {0x04, "Small SMPTE time"},
    {0x05, "Large SMPTE time"},
    {0x06, "Detected devices"},
    {0x07, "Current sample"},
    {0x08, "JTM status"},
    {0x09, "Debug status"},
    {0x40, "<User text 1>"},
    {0x41, "<User text 2>"},
    {0x42, "<User text 3>"},
    {0x43, "<User text 4>"},
    {0x44, "<User text 5>"},
    {0x45, "<User text 6>"},
    {0x46, "<User text 7>"},
    {0x47, "<User text 8>"},
    {0x48, "<User text 9>"},
    {0x49, "<User text 10>"},
    {0x4A, "<User text 11>"},
    {0x4B, "<User text 12>"},
}};

// The entry of a code; none for a code the table does not hold.
std::optional<size_t> CellAssignmentEntry(uint8_t code);

// The user text line of a code; none unless the code names one of the 12.
std::optional<uint8_t> UserTextLine(uint8_t code);

class DisplayListItem : public View, private OSTextEditViewClient, public SimpleMessageProvider {
public:
    static constexpr float kHeight = 15;
    // The part of a cell that pops up its assignment.
    static constexpr float kMenuWidth = 16;

    DisplayListItem() = default;
    // Ends an edit without sending it.
    ~DisplayListItem() override;

    // Places the cell in parent at origin, sized (width of "videomsgwell" - 2,
    // 15), with its editor and pop-up menu.
    // Throws: the image loader's errors for missing artwork.
    void Init(View* parent, const Point& origin, VideoProvider* video, uint8_t cell);
    // Reads the cell's assignment and text from the box.
    void Reset();
    // The longest user text sent to the box; a longer one is cut.
    static constexpr size_t kMaxSentText = 254;
    // Assigns code to the cell and reports.
    void SetAssignment(uint8_t code);

    uint8_t GetCode() const { return fCode; }
    const UString& GetText() const { return fText; }
    bool IsEditing() const { return fEditing; }
    OSTextEdit* GetEditor() const { return fEditor.get(); }
    const DynamicMenu& GetMenu() const { return fMenu; }

    void DoDraw(DrawingContext& dc) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;

private:
    bool FilterTextEditDoTextInput(OSTextEdit* editor, UString const& text, uint32_t modifiers,
                                   unsigned char charCode) override;
    void ActiveStateChanged(OSTextEdit* editor, bool active) override;
    void StartEditing();

    DynamicMenu fMenu;
    std::unique_ptr<OSTextEdit> fEditor;
    ProviderHold<VideoProvider> fVideo;
    UString fText;
    uint8_t fCell = 0;
    uint8_t fCode = kEmptyCell;
    bool fEditing = false;
    // The line being edited: the text goes there even when the box reassigns
    // the cell meanwhile.
    uint8_t fEditLine = 0;
};

} // namespace Velmo
