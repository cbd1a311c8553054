/*
 * Keeps the message rows in a vector, with an index and a flag as the selection, and paints them.
 * AddMsg, RemoveMsg and SetMsg change the rows and only ask for a repaint; a click is the one path
 * that reports to listeners, so filling the list from code does not come back as an edit. Init has
 * to run first, because DoDraw stops after the background without both icons.
 */
#include "P2MsgList.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <cmath>

namespace Velmo {

namespace {

constexpr char kWellImage[] = "pedal2well";
constexpr char kUpIconImage[] = "pedalupicon";
constexpr char kDownIconImage[] = "pedaldnicon";

constexpr float kIconX = 16;
constexpr float kIconDrop = 6;
constexpr float kTextGap = 18;
constexpr uint32_t kRowPointSize = 10;
constexpr RGBAColor kSelectionFill{0.13f, 1.0f, 0.13f, 0.2f};

} // namespace

void P2MsgList::Init(View* parent, const Point& origin)
{
    fUpIcon = WidgetImages::LoadRequired(kUpIconImage, __LINE__);
    fDownIcon = WidgetImages::LoadRequired(kDownIconImage, __LINE__);
    const PngImage* well = WidgetImages::LoadRequired(kWellImage, __LINE__);
    PlaceInView(parent, origin);
    SetDimensions(well->GetWidth(), well->GetHeight());
}

void P2MsgList::AddMsg(const P2MsgItem& item)
{
    fRows.push_back(std::make_unique<P2MsgItem>(item));
    fSelected = static_cast<uint32_t>(fRows.size() - 1);
    fHasSelection = true;
    Inval();
}

void P2MsgList::RemoveMsg()
{
    if (SelectionExists()) {
        fRows.erase(fRows.begin() + fSelected);
        // After the erase fSelected already names the row that followed. Only removing the last
        // row needs a step back: with 3 rows and index 2, two rows are left and the index becomes
        // 1.
        if (fRows.empty())
            fHasSelection = false;
        else if (fSelected >= fRows.size())
            fSelected = static_cast<uint32_t>(fRows.size() - 1);
    }
    Inval();
}

bool P2MsgList::GetMsg(P2MsgItem& out) const
{
    if (!SelectionExists())
        return false;
    out = *fRows[fSelected];
    return true;
}

void P2MsgList::SetMsg(const P2MsgItem& item)
{
    if (!SelectionExists())
        return;
    *fRows[fSelected] = item;
    Inval();
}

bool P2MsgList::GetMsgAtRow(long row, P2MsgItem& out) const
{
    // The sign test comes before the cast to size_t, so asking for GetNumRows() - 1 on an empty
    // list, which is -1, returns false.
    if (row < 0 || row >= GetNumRows())
        return false;
    out = *fRows[static_cast<size_t>(row)];
    return true;
}

void P2MsgList::DoClick(const Point& p, uint32_t, bool)
{
    // The band above the first row is the owner's.
    if (p.y < kRowHeight)
        return;
    // The band is taken off first: y = 45 gives 25 / 20, so row 1. The guard above keeps the value
    // from going negative, which the unsigned cast could not hold.
    const auto row = static_cast<uint32_t>(std::floor((p.y - kRowHeight) / kRowHeight));
    fSelected = row;
    fHasSelection = row < fRows.size();
    if (fHasSelection && fUpIcon != nullptr && p.x >= kIconX && p.x < kIconX + fUpIcon->GetWidth())
        fRows[row]->up = fRows[row]->up == 0 ? 1 : 0;
    // Reported after the flip, so a listener that reads the row gets the new direction.
    ReportToListeners(this, this, 0);
    Inval();
}

void P2MsgList::DoDraw(DrawingContext& dc)
{
    static const PngImage* const sWell = PngImage::GetPngImage(kWellImage);
    dc.DrawImage(sWell, Point{0, 0});
    if (fUpIcon == nullptr || fDownIcon == nullptr)
        return;
    dc.SetupFont(WidgetImages::kWidgetFont, kRowPointSize, WidgetImages::kDeviceGreen);
    const float width = GetDimensions().width;
    for (size_t i = 0; i < fRows.size(); ++i) {
        const float top = kRowHeight + kRowHeight * static_cast<float>(i);
        dc.DrawImage(fRows[i]->up != 0 ? fUpIcon : fDownIcon, Point{kIconX, top + kIconDrop});
        const float textX = fUpIcon->GetWidth() + kTextGap;
        dc.DrawString(UString(fRows[i]->message.GetString(false), UString::kASCII),
                      Rect{textX, top, width, kRowHeight}, kTextAlignStart);
        // Painted after the text; the fill is mostly transparent, so the row shows through.
        if (fHasSelection && fSelected == i)
            dc.FillRect(Rect{0, top, width, kRowHeight}, kSelectionFill);
    }
}

} // namespace Velmo
