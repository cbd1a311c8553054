/*
 * Shows one overlay cell, pops up its assignment menu and edits its user text in place. Reset
 * reads the assignment and text through the provider into fCode and fText, which drawing, clicks
 * and editing then work from. A menu choice goes out through SetAssignment. An edit runs from
 * StartEditing to ActiveStateChanged, which sends the text when the editor loses the focus;
 * fEditing marks that span and decides whether a focus notice counts. Init has to run first, as it
 * supplies the provider, the editor and the menu.
 */
#include "DisplayListItem.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <string>

namespace Velmo {

namespace {

constexpr char kWellImage[] = "videomsgwell";
constexpr unsigned long kCellPointSize = 10;
constexpr RGBAColor kTransparent{0, 0, 0, 0};
constexpr Point kEditorOrigin{1, 1};
// Entries 1 to 10 are the status displays 00 to 09, entry 11 user text line 0.
constexpr uint8_t kLastStatusCode = 0x09;
constexpr size_t kFirstUserTextEntry = 11;
constexpr uint8_t kUserTextLines = 12;
// What the box's line reads into: 23 characters and the NUL.
constexpr uint8_t kReadTextLength = 24;

// The menu's item of an entry: items count from 1, each carrying its entry.
unsigned short ItemOfEntry(size_t entry) { return static_cast<unsigned short>(entry + 1); }

// The typed text as the box takes it: ASCII, a blank for every character
// beyond, cut to what the conversion holds.
std::string BoxText(const UString& text)
{
    // Going by code points gives one blank per character: an accented letter that takes two bytes
    // in UTF-8 still becomes a single blank.
    std::string out;
    for (const char32_t c : text.utf32_str()) {
        if (out.size() == DisplayListItem::kMaxSentText)
            break;
        out.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
    }
    return out;
}

} // namespace

// Code 0x09 gives entry 10, 0x4B gives 11 + 11 = 22, and 0x0A gives none.
std::optional<size_t> CellAssignmentEntry(uint8_t code)
{
    if (code == kEmptyCell)
        return 0;
    if (code <= kLastStatusCode)
        return static_cast<size_t>(code) + 1;
    if (const auto line = UserTextLine(code))
        return kFirstUserTextEntry + *line;
    return std::nullopt;
}

std::optional<uint8_t> UserTextLine(uint8_t code)
{
    if ((code & kUserTextBit) == 0 || code == kEmptyCell)
        return std::nullopt;
    const auto line = static_cast<uint8_t>(code & ~kUserTextBit);
    if (line >= kUserTextLines)
        return std::nullopt;
    return line;
}

// The editor ends its editing as it goes; that is no user leaving it.
DisplayListItem::~DisplayListItem()
{
    // With the flag down first, a focus notice from the dying editor returns from
    // ActiveStateChanged before anything is sent or reported.
    fEditing = false;
    fEditor.reset();
}

void DisplayListItem::Init(View* parent, const Point& origin, VideoProvider* video, uint8_t cell)
{
    fCell = cell;
    fVideo.Hold(nullptr, video);

    // Loaded before the view is placed, so missing artwork throws while the cell is not yet in its
    // parent.
    const PngImage* well = WidgetImages::LoadRequired(kWellImage, __LINE__);
    PlaceInView(parent, origin);
    SetDimensions(well->GetWidth() - 2, kHeight);

    fEditing = false;
    fEditor = OSTextEdit::Create(this, true);
    fEditor->PlaceInView(this, kEditorOrigin);
    fEditor->SetDimensions(GetDimensions().width - kMenuWidth, kHeight);
    fEditor->SetFont(WidgetImages::kWidgetFont, kCellPointSize);
    fEditor->SetBackgroundColor(kTransparent);
    fEditor->SetDefaultForegroundColor(WidgetImages::kDeviceGreen);
    fEditor->ShowHide(false);

    fMenu.Clear();
    fMenu.AppendItem(LookupString("Empty"), 0);
    for (size_t entry = 1; entry < kCellAssignments.size(); ++entry)
        fMenu.AppendItem(LookupString(kCellAssignments[entry].name), static_cast<uint32_t>(entry));

    ShowHide(true);
    Inval();
}

void DisplayListItem::Reset()
{
    VideoProvider* video = fVideo.get();
    if (video == nullptr)
        return;
    fCode = video->GetVideoCellAssignment(fCell);
    const std::optional<size_t> entry = CellAssignmentEntry(fCode);
    if (const auto line = UserTextLine(fCode)) {
        std::array<char, kReadTextLength> buffer{};
        video->GetVideoUserText(*line, buffer.data(), kReadTextLength);
        // Forces a terminator, so that a reply filling all 24 bytes still ends inside the buffer.
        buffer.back() = 0;
        fText = UString(buffer.data(), UString::kASCII);
    } else if (entry && *entry != 0) {
        fText = LookupString(kCellAssignments[*entry].name);
    } else {
        // Reached for the empty cell and for codes without an entry.
        fText = UString();
    }
    Inval();
}

// Leaves fCode and fText as they are; they follow at the next Reset, which the report gives the
// listener occasion to call.
void DisplayListItem::SetAssignment(uint8_t code)
{
    if (VideoProvider* video = fVideo.get())
        video->SetVideoCellAssignment(fCell, code);
    ReportToListeners(this, this, 0);
}

void DisplayListItem::DoClick(const Point& p, uint32_t, bool)
{
    // In a cell 100 points wide, a click beyond x = 84 opens the menu.
    if (p.x > GetDimensions().width - kMenuWidth) {
        const std::optional<size_t> entry = CellAssignmentEntry(fCode);
        // Past the last item no item is marked.
        fMenu.SetCurrentItem(entry ? ItemOfEntry(*entry) : static_cast<unsigned short>(fMenu.GetNumItems() + 1));
        const Point corner = ViewToScreen(Point{0, 0});
        fMenu.PopupSelect(static_cast<int32_t>(corner.x), static_cast<int32_t>(corner.y));
        const unsigned short item = fMenu.GetCurrentItem();
        if (item == 0 || item > fMenu.GetNumItems())
            return;
        const uint32_t chosen = fMenu.GetItemValue(item);
        if (chosen < kCellAssignments.size())
            SetAssignment(kCellAssignments[chosen].code);
    }
    // Also reached after a menu choice. If the report in SetAssignment has led to a Reset, fCode
    // is already the new code, and choosing a user text line opens its editor at once.
    if (UserTextLine(fCode))
        StartEditing();
}

void DisplayListItem::StartEditing()
{
    // A further click during an edit must not put the stored text over what has been typed.
    if (fEditor == nullptr || fEditing)
        return;
    const auto line = UserTextLine(fCode);
    if (!line)
        return;
    fEditLine = *line;
    fEditor->SetText(fText);
    fEditor->ShowHide(true);
    fEditor->Activate();
    fEditor->SetAlignment(kTextAlignCenter);
    // Raised last, so that a loss of focus reported while the editor is being set up is ignored.
    fEditing = true;
    Inval();
}

bool DisplayListItem::FilterTextEditDoTextInput(OSTextEdit*, UString const&, uint32_t, unsigned char)
{
    return true;
}

void DisplayListItem::ActiveStateChanged(OSTextEdit* editor, bool active)
{
    if (active || !fEditing)
        return;
    // Cleared before the editor is hidden, so a second notice caused by hiding it stops at the
    // test above.
    fEditing = false;
    editor->ShowHide(false);
    Inval();
    // A page taken out of its window gives the focus up without the user
    // having finished: nothing goes to the box then.
    if (WidgetSilence::IsActive())
        return;
    // fText keeps the text as typed until the next Reset; only the copy for the box is reduced to
    // ASCII and cut.
    fText = editor->GetText();
    std::string text = BoxText(fText);
    if (VideoProvider* video = fVideo.get())
        video->SetVideoUserText(fEditLine, text.data());
    ReportToListeners(this, this, 0);
}

void DisplayListItem::DoDraw(DrawingContext& dc)
{
    // The editor's background is transparent, so the stored text would show through the text being
    // typed.
    if (fEditing)
        return;
    dc.SetupFont(WidgetImages::kWidgetFont, kCellPointSize, WidgetImages::kDeviceGreen);
    dc.DrawString(fText, GetLocalRect(), kTextAlignCenter);
}

} // namespace Velmo
