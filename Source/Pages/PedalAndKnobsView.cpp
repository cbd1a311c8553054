/*
 * Puts the pedal and knob pages side by side and draws the divider over their common edge.
 */
#include "PedalAndKnobsView.h"

#include "Path.h"

namespace Velmo {

namespace {

constexpr float kLineInset = 8;
constexpr float kLineWidth = 1.5f;
constexpr RGBAColor kLineColour{0.45f, 0.45f, 0.45f, 1.0f};

} // namespace

void PedalAndKnobsView::Init(MidiInterfaceProvider* device)
{
    fKnobs.PlaceInView(this, kHalfSize.width, 0);
    fPedals.PlaceInView(this, 0, 0);
    // Sizes come before Init, because PedalView::Init gives its own size to its sub-pages.
    fKnobs.SetDimensions(kHalfSize);
    fPedals.SetDimensions(kHalfSize);
    fKnobs.Init(device);
    fPedals.Init(device);
    fKnobs.ShowHide(true);
    fPedals.ShowHide(true);
}

bool PedalAndKnobsView::SupportsFeature(ViewFeature feature) { return feature == kFeatureTransparent; }

void PedalAndKnobsView::DoDraw(DrawingContext& dc)
{
    // At a page width of 467 the line falls at 233.5, where the knob half begins.
    const Size size = GetDimensions();
    Path line;
    line.CreateSubpath(size.width / 2, kLineInset);
    line.AddLine(size.width / 2, size.height - kLineInset);
    dc.StrokePath(line, kLineWidth, kLineColour, DrawingContext::kAntiAliasDefault);
}

} // namespace Velmo
