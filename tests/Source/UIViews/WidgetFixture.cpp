/*
 * Gives the widget tests their common ground: image files to load, a root view in a host, mouse
 * helpers and drawing turned into text. WriteTestImages creates plain coloured PNG files once and
 * points the resource folder at them, which must happen before a widget loads its images.
 * DrawSummary lets a view draw into a recorder and turns the recorded calls into lines that tests
 * compare. For images it finds the name by looking through the same table the files were written
 * from.
 */
#include "WidgetFixture.h"

#include "Bitmap.h"
#include "PngImageMacCarbon.h"
#include "TextLayout.h"
#include "ViewInput.h"
#include "WidgetSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace WidgetTesting {

namespace {

namespace fs = std::filesystem;
namespace Images = Velmo::WidgetImages;

// The name serves as the file name without ".png" and as the name the loader is asked for; the
// size is in pixels.
struct ImageSpec {
    const char* name;
    int width;
    int height;
};

// Caps and middles differ in width so that a misplaced piece shows.
constexpr ImageSpec kImages[] = {
    {Images::kButtonUpLeft, 5, 24},        {Images::kButtonUpCentre, 4, 24},      {Images::kButtonUpRight, 5, 24},
    {Images::kButtonDownLeft, 5, 24},      {Images::kButtonDownCentre, 4, 24},    {Images::kButtonDownRight, 5, 24},
    {Images::kStatusOn, 12, 12},           {Images::kStatusOff, 12, 12},          {Images::kSliderWellLeft, 5, 6},
    {Images::kSliderWellCentre, 4, 6},     {Images::kSliderWellRight, 5, 6},      {Images::kSliderKnob, 10, 14},
    {Images::kTabBackground, 477, 354},    {Images::kTabOnLeft, 8, 26},           {Images::kTabOffLeft, 8, 26},
    {Images::kTabOnLeftSeparator, 6, 26},  {Images::kTabOffLeftSeparator, 6, 26}, {Images::kTabOnCentre, 4, 26},
    {Images::kTabOffCentre, 4, 26},        {Images::kTabOnRight, 8, 26},          {Images::kTabOffRight, 8, 26},
    {Images::kTabOnRightSeparator, 6, 26}, {Images::kTabOffRightSeparator, 6, 26}, {kDownImage, 20, 18},
    {kUpImage, 20, 18},                    {kOnImage, 20, 18},                    {kSmallDown, 10, 10},
    {kSmallUp, 10, 10},                    {kSmallOn, 10, 10},                    {Images::kMenuLeft, 19, 19},
    {Images::kMenuCentre, 4, 19},          {Images::kMenuRight, 19, 19},          {Images::kTextWellLeft, 6, 20},
    {Images::kTextWellCentre, 4, 20},      {Images::kTextWellRight, 6, 20},       {Images::kCheckOn, 10, 11},
    {Images::kCheckOff, 10, 11},           {Images::kCounterNonDrop, 202, 22},    {Images::kCounterDrop, 202, 22},
    {"counterdig0", 22, 22},               {"counterdig1", 22, 22},               {"counterdig2", 22, 22},
    {"counterdig3", 22, 22},               {"counterdig4", 22, 22},               {"counterdig5", 22, 22},
    {"counterdig6", 22, 22},               {"counterdig7", 22, 22},               {"counterdig8", 22, 22},
    {"counterdig9", 22, 22},
};

std::string Num(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Compares image references, not pixels, so it relies on the loader handing out the same image
// again for the same name. An image from outside the table becomes "?".
std::string NameOf(CGImageRef image)
{
    for (const ImageSpec& spec : kImages) {
        if (Velmo::GetCGImage(Velmo::PngImage::GetPngImage(spec.name)) == image)
            return spec.name;
    }
    return "?";
}

} // namespace

UString U(const char* text) { return UString(text, UString::kUTF8); }

void WriteTestImages()
{
    // The initialiser of a static local runs once per process, so later calls skip the writing and
    // only set the variable again.
    static const fs::path folder = [] {
        const fs::path path = fs::path(std::getenv("HOME")) / "widget-resources";
        fs::create_directories(path);
        int index = 0;
        for (const ImageSpec& spec : kImages) {
            plat::Bitmap bitmap(spec.width, spec.height);
            // The three remainders repeat together only after 3 x 5 x 7 = 105 images, more than
            // the table holds, so no two images share a colour.
            ++index;
            bitmap.Context().SetRGBFillColor(static_cast<float>(index % 3) / 2, static_cast<float>(index % 5) / 4,
                                             static_cast<float>(index % 7) / 6, 1);
            bitmap.Context().FillRect(
                plat::Rect{0, 0, static_cast<float>(spec.width), static_cast<float>(spec.height)});
            EXPECT_TRUE(bitmap.WritePng((path / (std::string(spec.name) + ".png")).string()));
        }
        return path;
    }();
    setenv("TEMPOLARIS_RESOURCES", folder.c_str(), 1);
}

std::vector<std::string> DrawSummary(Velmo::View& view)
{
    // Drawing goes to the recorder and not to a screen; the calls are read back below.
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    Velmo::DrawingContext dc;
    dc.SetDrawEventContextInfo(&gc, 1);
    view.DoDraw(dc);
    dc.SetDrawEventContextInfo(nullptr, 1);

    // The text of a DrawString lies in a translated context; follow it.
    std::vector<plat::Point> saved;
    plat::Point offset;
    std::vector<std::string> lines;
    for (const plat::GcCall& call : recorder.Calls()) {
        switch (call.op) {
        case plat::GcOp::saveState:
            // Saved offsets form a stack, as nested save and restore calls do in a graphics
            // context.
            saved.push_back(offset);
            break;
        case plat::GcOp::restoreState:
            // A restore without a matching save is ignored; popping an empty vector would be
            // undefined.
            if (!saved.empty()) {
                offset = saved.back();
                saved.pop_back();
            }
            break;
        case plat::GcOp::translate:
            // Translations add up: 3 and then 4 put a later image at 7.
            offset.x += call.point.x;
            offset.y += call.point.y;
            break;
        case plat::GcOp::drawImageAtPoint:
            lines.push_back("image " + NameOf(call.image) + " at " + Num(call.point.x + offset.x) + "," +
                            Num(call.point.y + offset.y));
            break;
        case plat::GcOp::clipToRect:
            // Printed as recorded, without the offset that images and text get.
            lines.push_back("clip " + Num(call.rect.x) + "," + Num(call.rect.y) + "," + Num(call.rect.width) + "," +
                            Num(call.rect.height));
            break;
        case plat::GcOp::drawTextLine:
            // Only x is printed, so a summary does not show a change in the vertical position of
            // text.
            lines.push_back("text '" + UString(call.text.data(), call.text.size()).utf8_str() + "' at " +
                            Num(call.point.x + offset.x) + " colour " + Num(call.color.red) + "," +
                            Num(call.color.green) + "," + Num(call.color.blue) + "," + Num(call.color.alpha));
            break;
        // Other calls, such as fills, leave no line: an empty summary does not prove that nothing
        // was drawn.
        default:
            break;
        }
    }
    return lines;
}

// Done in the constructor because a base class is built before the members of a derived fixture,
// so widgets held there already find the fake text engine.
WidgetTest::WidgetTest() { plat::SelectTextBackend(plat::TextBackend::fake); }

void WidgetTest::SetUp()
{
    WriteTestImages();
    root_.PlaceInWindowRootView(&host_);
    root_.SetDimensions(600, 400);
    root_.ShowHide(true);
}

void WidgetTest::TearDown()
{
    // A test that ends with the mouse held would leave the tracking to the next one, so it is
    // released here.
    if (Velmo::ViewInput::IsTracking())
        Velmo::ViewInput::MouseUp(0);
}

void WidgetTest::Down(float x, float y, uint32_t modifiers, uint32_t clicks)
{
    Velmo::ViewInput::MouseDown(root_, Velmo::Point{x, y}, modifiers, clicks);
}

// Names no view: a drag belongs to the tracking that Down began.
void WidgetTest::Drag(float x, float y) { Velmo::ViewInput::MouseDragged(Velmo::Point{x, y}, 0); }

void WidgetTest::Up(uint32_t modifiers) { Velmo::ViewInput::MouseUp(modifiers); }

// Reads and clears the count, so a call returns what came in since the one before. Tests call it
// once just to discard the effects of their set-up.
int WidgetTest::TakeInvalidations()
{
    const int taken = host_.invalidations;
    host_.invalidations = 0;
    return taken;
}

} // namespace WidgetTesting
