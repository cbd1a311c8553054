#include "Label.h"

#include "WidgetSupport.h"

#include <cmath>

namespace Velmo {

// A rectangle of negative extent still gives a label of that extent's size, so
// the text shows instead of an empty, never-drawn view.
void Label::Init(View* parent, const UString& text, const Rect& rect, TextAlignment alignment)
{
    fText = text;
    fAlignment = alignment;
    const Rect ruled = ApplyRectangleRule(rect);
    PlaceInView(parent, ruled.x, ruled.y);
    SetDimensions(std::fabs(rect.width), std::fabs(rect.height));
    ShowHide(true);
    Inval();
}

bool Label::SupportsFeature(ViewFeature feature) { return feature == kFeatureTransparent; }

void Label::DoDraw(DrawingContext& dc)
{
    dc.SetupFont(WidgetImages::kWidgetFont, fFontSize, fTextColor);
    dc.DrawString(fText, GetLocalRect(), fAlignment);
}

} // namespace Velmo
