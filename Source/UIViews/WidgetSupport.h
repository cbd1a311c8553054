#pragma once

// What the widgets of this folder share: the names of their images (each name
// lives here once), the kit's font and colours, the checked image load, the
// three-slice strip, the press cycle of the buttons, and the silence of the
// fields while a page is taken down.
//
// Thread: main.

#include "DrawingContextMacCarbon.h"
#include "Geometry.h"
#include "SimpleMessageListener.h"
#include "TextLayoutMac.h"
#include "ViewMacCarbon.h"

#include <cstdint>

namespace Velmo {

class PngImage;

namespace WidgetImages {

inline constexpr char kButtonUpLeft[] = "btnupl";
inline constexpr char kButtonUpCentre[] = "btnupc";
inline constexpr char kButtonUpRight[] = "btnupr";
inline constexpr char kButtonDownLeft[] = "btndnl";
inline constexpr char kButtonDownCentre[] = "btndnc";
inline constexpr char kButtonDownRight[] = "btndnr";
inline constexpr char kStatusOn[] = "StatusOn";
inline constexpr char kStatusOff[] = "StatusOff";
inline constexpr char kSliderWellLeft[] = "sliderwelll";
inline constexpr char kSliderWellCentre[] = "sliderwellc";
inline constexpr char kSliderWellRight[] = "sliderwellr";
inline constexpr char kSliderKnob[] = "sliderknob";
inline constexpr char kTabBackground[] = "tabwndbackground";
inline constexpr char kTabOnLeft[] = "tabuponl";
inline constexpr char kTabOffLeft[] = "tabupoffl";
inline constexpr char kTabOnLeftSeparator[] = "tabuponlsep";
inline constexpr char kTabOffLeftSeparator[] = "tabupofflsep";
inline constexpr char kTabOnCentre[] = "tabuponc";
inline constexpr char kTabOffCentre[] = "tabupoffc";
inline constexpr char kTabOnRight[] = "tabuponr";
inline constexpr char kTabOffRight[] = "tabupoffr";
inline constexpr char kTabOnRightSeparator[] = "tabuponrsep";
inline constexpr char kTabOffRightSeparator[] = "tabupoffrsep";
inline constexpr char kMenuLeft[] = "menuleft";
inline constexpr char kMenuCentre[] = "menucenter";
inline constexpr char kMenuRight[] = "menuright";
inline constexpr char kTextWellLeft[] = "textwelll";
inline constexpr char kTextWellCentre[] = "textwellc";
inline constexpr char kTextWellRight[] = "textwellr";
inline constexpr char kCheckOn[] = "checkon";
inline constexpr char kCheckOff[] = "checkoff";
inline constexpr char kCounterNonDrop[] = "counternondrop";
inline constexpr char kCounterDrop[] = "counterdrop";
// A counter digit's image is this prefix followed by the digit.
inline constexpr char kCounterDigitPrefix[] = "counterdig";

// The kit draws every text in this font.
inline constexpr FontID kWidgetFont = kFontRegularLocalizable;
inline constexpr uint32_t kWidgetPointSize = 12;
// Values and captions that come from the device, and the same while disabled.
inline constexpr RGBAColor kDeviceGreen{0.13f, 1.0f, 0.13f, 1.0f};
inline constexpr RGBAColor kDeviceGreenDisabled{0.13f, 1.0f, 0.13f, 0.4f};

// The image of a bundle resource; the loader's int -50 passes through. A null
// answer throws TempolarisError 13 ("Missing resource file.") carrying the
// unit's source name and the given line, so a report names the widget that
// lacked its artwork.
const PngImage* LoadRequired(const char* name, int line);

// Left cap at (0, y), the middle tiled over middle, the right cap at
// (rightX, y).
void DrawStrip(DrawingContext& dc, const PngImage* left, const PngImage* centre, const PngImage* right, float y,
               const Rect& middle, float rightX);

// The width of a button's tiled middle: max(0, ceil(width - 10)).
float MiddleWidth(float viewWidth);

} // namespace WidgetImages

// Character codes of the keys the widgets answer.
namespace WidgetKeys {
inline constexpr unsigned char kTab = 9;
inline constexpr unsigned char kReturn = 13;
inline constexpr unsigned char kEscape = 27;
inline constexpr unsigned char kLeftArrow = 28;
inline constexpr unsigned char kRightArrow = 29;
inline constexpr unsigned char kUpArrow = 30;
inline constexpr unsigned char kDownArrow = 31;
} // namespace WidgetKeys

// While one of these lives, the text and number fields neither report nor
// show their range box when they lose the keyboard focus: a page that is being
// taken out of its window, or destroyed, gives its focus up without the user
// having left a field, and must neither write to the device nor put a modal
// box over a window that is going away.
class WidgetSilence {
public:
    WidgetSilence() { ++sDepth; }
    ~WidgetSilence() { --sDepth; }
    WidgetSilence(const WidgetSilence&) = delete;
    WidgetSilence& operator=(const WidgetSilence&) = delete;

    static bool IsActive() { return sDepth > 0; }

private:
    static inline uint32_t sDepth = 0;
};

// The kit's hit test of a button: inside when the view's local rectangle has a
// positive width and height and p lies within it, edges included.
bool IsInsideButton(const View& button, const Point& p);

// The press cycle of the kit's buttons: pressed from mouse-down to mouse-up,
// inside while the pointer is within the button (edges included), and the
// modifier keys of the mouse-down, which a report at mouse-up carries. The
// button reports itself, (&button, modifiers), through ReportToListeners.
class ButtonPress {
public:
    // Mouse-down: pressed and inside, redrawn; reports at once when asked to.
    template <class Button>
    void Click(Button& button, uint32_t modifiers, bool reportNow)
    {
        fPressed = true;
        fInside = true;
        fModifiers = modifiers;
        button.Inval();
        if (reportNow)
            ReportToListeners(&button, &button, modifiers);
    }

    // A pointer move while held: the look follows the pointer in and out.
    void Track(View& button, const Point& p);

    // Mouse-up: the press ends and the button is redrawn before it reports
    // (when asked to and the pointer was inside), so that a listener that runs
    // the event loop (a message box, a long operation) sees it drawn up.
    template <class Button>
    void Release(Button& button, bool reportIfInside)
    {
        const bool wasInside = fInside;
        fPressed = false;
        fInside = true;
        button.Inval();
        if (reportIfInside && wasInside)
            ReportToListeners(&button, &button, fModifiers);
    }

    bool ShowsDown() const { return fPressed && fInside; }

private:
    bool fInside = true;
    bool fPressed = false;
    uint32_t fModifiers = 0;
};

} // namespace Velmo
