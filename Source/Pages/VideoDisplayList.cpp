/*
 * Builds the column of overlay cells and listens to each one, so that a message from one cell
 * leads to Reset and thus to a fresh read of them all.
 */
#include "VideoDisplayList.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

namespace Velmo {

namespace {

constexpr char kWellImage[] = "videomsgwell";
constexpr float kFirstCellTop = 2;

} // namespace

void VideoDisplayList::Init(VideoProvider* video)
{
    fVideo.Hold(nullptr, video);
    float top = kFirstCellTop;
    for (uint8_t index = 0; index < kCells; ++index) {
        DisplayListItem& cell = fCells[index];
        cell.Init(this, Point{0, top}, video, index);
        // A cell's height is read only after its Init and moves the next one down: a first cell 14
        // high would put the second at y = 16.
        top += cell.GetDimensions().height;
        DependUpon(&cell);
    }
    const PngImage* well = WidgetImages::LoadRequired(kWellImage, __LINE__);
    SetDimensions(well->GetWidth(), well->GetHeight());
    ShowHide(true);
}

void VideoDisplayList::Reset()
{
    for (DisplayListItem& cell : fCells)
        cell.Reset();
}

void VideoDisplayList::ListenToMessage(const void*, unsigned long) { Reset(); }

void VideoDisplayList::DoDraw(DrawingContext& dc)
{
    static const PngImage* const sWell = PngImage::GetPngImage(kWellImage);
    dc.DrawImage(sWell, Point{0, 0});
}

} // namespace Velmo
