/*
 * Turns a packed time code into four editable number fields and back. Set spreads the bytes over
 * the fields and Get packs them again, both once Init has made the fields. Keys go to the focused
 * BigNum, which edits its own value and calls its listener; the counter answers by moving the
 * focus or by reporting to its own listeners. A field's entry stage doubles as its focus flag, and
 * that flag is what makes Set hold off during typing.
 */
#include "SMPTEView.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <string>

namespace Velmo {

namespace {

// The wash over a focused field.
constexpr RGBAColor kFocusWash{0.2f, 1.0f, 1.0f, 0.35f};

// Five bits hold 0 to 31 and six hold 0 to 63, enough for the fields' largest values of 23, 29 and
// 59.
constexpr uint8_t kHoursMask = 0x1F;
constexpr uint8_t kMinutesMask = 0x3F;
constexpr uint8_t kSecondsMask = 0x3F;
constexpr uint8_t kFramesMask = 0x1F;

struct FieldSpec {
    uint8_t max;
    Point place;
};

// Hours, minutes, seconds, frames: frames stop at 29 whatever the format.
constexpr std::array<FieldSpec, 4> kFieldSpecs{{
    {23, Point{1, 0}},
    {59, Point{51, 0}},
    {59, Point{103, 0}},
    {29, Point{156, 0}},
}};

// The image cache is keyed by the name's text, so a name built here finds the
// image loaded for it before.
const PngImage* DigitImage(unsigned digit)
{
    const std::string name = WidgetImages::kCounterDigitPrefix + std::to_string(digit);
    return PngImage::GetPngImage(name.c_str());
}

} // namespace

void BigNum::Init(BigNumListener* listener, uint8_t max, uint8_t min)
{
    fListener = listener;
    fMax = max;
    fMin = min;
    UpdatePngs();
}

BigNum& BigNum::operator=(const uint8_t& value)
{
    if (value != fValue) {
        fValue = value;
        UpdatePngs();
    }
    return *this;
}

// The digit is applied first and undone, stage included, if the result is out of range, so another
// digit can be tried. With a maximum of 23, typing 2, 5, 3 gives 2, then 25, which falls back to
// 2, then 23.
void BigNum::SetActiveDigit(uint8_t digit)
{
    const uint8_t oldValue = fValue;
    const Stage oldStage = fStage;
    if (fStage == kFocused) {
        fValue = digit;
        fStage = kOneDigit;
    } else if (fStage == kOneDigit) {
        fValue = static_cast<uint8_t>(fValue * 10 + digit);
        fStage = kTwoDigits;
    }
    if (fValue < fMin || fValue > fMax) {
        fValue = oldValue;
        fStage = oldStage;
    }
}

void BigNum::UpdatePngs()
{
    // The second modulo keeps the tens to one digit for any uint8_t: 47 gives 4 and 7, 123 gives 2
    // and 3.
    fTens = DigitImage(fValue / 10 % 10);
    fUnits = DigitImage(fValue % 10);
    Inval();
}

bool BigNum::SupportsFeature(ViewFeature feature)
{
    return feature == kFeatureClicks || feature == kFeatureKeyFocus || feature == kFeatureTransparent;
}

void BigNum::DoDraw(DrawingContext& dc)
{
    if (fTens == nullptr || fUnits == nullptr)
        return;
    const Rect local = GetLocalRect();
    dc.DrawImage(fTens, Point{0, 0});
    dc.DrawImage(fUnits, Point{local.width / 2, 0});
    if (HasFocus())
        dc.FillRect(local, kFocusWash);
}

// The key handling changes fValue directly, without fetching images, so it relies on this call to
// bring the display up to date before the listener hears of it.
void BigNum::Changed()
{
    UpdatePngs();
    if (fListener != nullptr)
        fListener->BigNumChanged();
}

bool BigNum::DoTextInput(const UString& text, uint32_t, unsigned char charCode)
{
    switch (charCode) {
    case WidgetKeys::kTab:
    case WidgetKeys::kRightArrow:
        if (fListener != nullptr)
            fListener->BigNumTab(this, true);
        return true;
    case WidgetKeys::kLeftArrow:
        if (fListener != nullptr)
            fListener->BigNumTab(this, false);
        return true;
    case WidgetKeys::kReturn:
        EnableKeyFocus(false);
        Changed();
        return true;
    case WidgetKeys::kEscape:
        // fSavedValue dates from the moment the focus came, so Escape undoes everything typed or
        // stepped since.
        fValue = fSavedValue;
        EnableKeyFocus(false);
        Changed();
        return true;
    case WidgetKeys::kUpArrow:
        // Stepping wraps at the ends, 59 up to 0 in a minutes field, and the stage goes back so
        // that the next digit starts a new number.
        fValue = fValue == fMax ? fMin : static_cast<uint8_t>(fValue + 1);
        fStage = kFocused;
        Changed();
        return true;
    case WidgetKeys::kDownArrow:
        fValue = fValue == fMin ? fMax : static_cast<uint8_t>(fValue - 1);
        fStage = kFocused;
        Changed();
        return true;
    default:
        if (!text.empty() && text[0] >= '0' && text[0] <= '9')
            SetActiveDigit(static_cast<uint8_t>(text[0] - '0'));
        // Runs even for a key that is no digit and for a refused digit, so a report does not prove
        // a new value.
        Changed();
        return true;
    }
}

void BigNum::DoClick(const Point&, uint32_t, bool) { EnableKeyFocus(true); }

void BigNum::DoKeyFocusStateChanged(bool hasFocus)
{
    if (hasFocus) {
        fSavedValue = fValue;
        fStage = kFocused;
    } else {
        fStage = kUnfocused;
    }
    Inval();
}

std::unique_ptr<BigNum> CreateBigNum(SMPTEView* owner, uint8_t max, uint8_t min, const Point& place)
{
    auto field = std::make_unique<BigNum>();
    field->Init(owner, max, min);
    field->PlaceInView(owner, place);
    // The size of digit 0 stands for that of all ten images.
    const PngImage* digit = DigitImage(0);
    field->SetDimensions(digit->GetWidth() * 2, digit->GetHeight());
    field->ShowHide(true);
    field->Inval();
    return field;
}

SMPTEView::~SMPTEView() = default;

void SMPTEView::Init(View* parent, const Point& origin)
{
    PlaceInView(parent, origin);
    const PngImage* background = PngImage::GetPngImage(WidgetImages::kCounterNonDrop);
    SetDimensions(background->GetWidth(), background->GetHeight());
    for (size_t i = 0; i < fFields.size(); ++i)
        fFields[i] = CreateBigNum(this, kFieldSpecs[i].max, 0, kFieldSpecs[i].place);
    ShowHide(true);
    Inval();
}

SYNCCOUNT SMPTEView::Get() const
{
    if (fFields[0] == nullptr)
        return 0;
    return MakeSyncCount(*fFields[0] & kHoursMask, *fFields[1] & kMinutesMask, *fFields[2] & kSecondsMask,
                         *fFields[3] & kFramesMask);
}

void SMPTEView::Set(const SYNCCOUNT& time)
{
    if (fFields[0] == nullptr || IsEditing())
        return;
    *fFields[0] = static_cast<uint8_t>(SyncCountHours(time) & kHoursMask);
    *fFields[1] = static_cast<uint8_t>(SyncCountMinutes(time) & kMinutesMask);
    *fFields[2] = static_cast<uint8_t>(SyncCountSeconds(time) & kSecondsMask);
    *fFields[3] = static_cast<uint8_t>(SyncCountFrames(time) & kFramesMask);
}

bool SMPTEView::IsEditing() const
{
    for (const auto& field : fFields) {
        if (field != nullptr && field->HasFocus())
            return true;
    }
    return false;
}

void SMPTEView::BigNumTab(BigNum* field, bool forward)
{
    for (size_t i = 0; i < fFields.size(); ++i) {
        if (fFields[i].get() == field) {
            // Adding the size before subtracting keeps the unsigned index from passing below zero:
            // backward from hours, (0 + 4 - 1) % 4 is 3, the frames.
            const size_t next = forward ? (i + 1) % fFields.size() : (i + fFields.size() - 1) % fFields.size();
            fFields[next]->EnableKeyFocus(true);
            return;
        }
    }
}

// The first argument converts to the provider base; the second keeps the counter's own address,
// which is what an owner compares.
void SMPTEView::BigNumChanged() { ReportToListeners(this, this, 0); }

void SMPTEView::DoDraw(DrawingContext& dc)
{
    static const PngImage* const sNonDrop = PngImage::GetPngImage(WidgetImages::kCounterNonDrop);
    static const PngImage* const sDrop = PngImage::GetPngImage(WidgetImages::kCounterDrop);
    dc.DrawImage(fDropFrame ? sDrop : sNonDrop, Point{0, 0});
}

} // namespace Velmo
