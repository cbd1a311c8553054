/*
 * Converts between a packed offset and five controls, a sign button and four number fields. One
 * table gives each field its place, range, caption and bit position, so Init, Show and Draw loop
 * over the same entries. The owner calls Init, then LinkTo to receive the reports; it passes each
 * sender to Handle and, on true, reads the new offset with Get.
 */
#include "OffsetFields.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

namespace Velmo {

namespace {

constexpr char kWellImage[] = "timebaseoffsetwell";
constexpr char kPlusImage[] = "tbpluson";
constexpr char kMinusImage[] = "tbminuson";

// Within the well.
constexpr Point kSignPlace{6, 6};
constexpr float kFieldTop = 6;
constexpr float kFieldWidth = 34;
// The captions under the fields stand 16 points lower.
constexpr float kCaptionDrop = 16;

struct FieldSpec {
    float x;
    long max;
    const char* caption;
    unsigned shift;
    uint8_t mask;
};

// Frames up to 30: the byte holds five bits of them.
constexpr std::array<FieldSpec, OffsetFields::kFields> kFieldSpecs{{
    {16, 23, "hrs", 24, 0xFF},
    {56, 59, "min", 16, 0xFF},
    {96, 59, "sec", 8, 0xFF},
    {136, 30, "frm", 0, 0x1F},
}};

} // namespace

void OffsetFields::Init(View* parent, const Point& well)
{
    fWell = well;
    fSign.Init(parent, Point{well.x + kSignPlace.x, well.y + kSignPlace.y}, kPlusImage, kMinusImage, kPlusImage,
               UString());
    for (size_t i = 0; i < kFields; ++i)
        fFields[i].Init(parent, Point{well.x + kFieldSpecs[i].x, well.y + kFieldTop}, kFieldWidth, 0,
                        kFieldSpecs[i].max, false, true);
}

void OffsetFields::LinkTo(Dependent& owner)
{
    owner.DependUpon(&fSign);
    for (NumericEditBox& field : fFields)
        owner.DependUpon(&field);
}

// Covers the controls alone: Draw paints the well and captions regardless, so an owner hiding the
// group must also skip Draw.
void OffsetFields::ShowHide(bool show)
{
    fSign.ShowHide(show);
    for (NumericEditBox& field : fFields)
        field.ShowHide(show);
}

void OffsetFields::Show(SYNCCOUNT offset)
{
    // The shift binds tighter than the mask. For 0x01020344 the fields become 1, 2, 3 and 4: the
    // last byte, 0x44, loses its sign bit to the 0x1F mask, and that bit turns the button off.
    for (size_t i = 0; i < kFields; ++i)
        fFields[i].Set(offset >> kFieldSpecs[i].shift & kFieldSpecs[i].mask);
    fSign.SetOnOff((SyncCountFrames(offset) & kSyncCountNegativeOffset) == 0);
}

SYNCCOUNT OffsetFields::Get() const
{
    uint8_t parts[kFields] = {};
    for (size_t i = 0; i < kFields; ++i)
        parts[i] = static_cast<uint8_t>(fFields[i].Get());
    // Bit 6 is cleared first so that the button alone decides the sign. Frames 4 with the button
    // off give 0x44; an offset of zero with the button off still carries the sign, as 0x40.
    uint8_t frames = static_cast<uint8_t>(parts[3] & ~kSyncCountNegativeOffset);
    if (!fSign.IsOn())
        frames = static_cast<uint8_t>(frames | kSyncCountNegativeOffset);
    return MakeSyncCount(parts[0], parts[1], parts[2], frames);
}

// Fields need no action, as Get reads them directly. False leaves the sender for the owner to
// match against its own controls.
bool OffsetFields::Handle(const void* sender)
{
    if (sender == &fSign) {
        fSign.SetOnOff(!fSign.IsOn());
        return true;
    }
    for (const NumericEditBox& field : fFields) {
        if (sender == &field)
            return true;
    }
    return false;
}

void OffsetFields::Draw(DrawingContext& dc) const
{
    static const PngImage* const sWell = PngImage::GetPngImage(kWellImage);
    dc.DrawImage(sWell, fWell);
    dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, WidgetImages::kDeviceGreen);
    for (size_t i = 0; i < kFields; ++i) {
        // Captions are placed from the fields' own rectangles, so they follow if a field's
        // position in the table changes.
        Rect r = fFields[i].GetRect();
        r.y += kCaptionDrop;
        dc.DrawString(LookupString(kFieldSpecs[i].caption), r, kTextAlignCenter);
    }
}

} // namespace Velmo
