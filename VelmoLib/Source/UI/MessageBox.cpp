/*
 * Shows one modal standard alert at a time and reduces its outcome to 1 or 2. MessageBox fills the
 * platform's parameter record from the bit fields of type, then creates the alert and runs it
 * until it is dismissed. A call made in the meantime finds gShowingMBox set and returns at once.
 * Failures, exceptions included, give the second button's answer, so a question that could not be
 * asked counts as declined.
 */
#include "MessageBox.h"

#include "CarbonDialogs.h"
#include "Log.h"
#include "ViewWindowMacCarbon.h"
#include "XMLSerializableUtils.h"

namespace Velmo {

namespace {

bool gShowingMBox = false;

// Holds the re-entry flag from the check to the return, whatever happens.
class ShowingFlag {
public:
    ShowingFlag() { gShowingMBox = true; }
    ~ShowingFlag() { gShowingMBox = false; }
    ShowingFlag(const ShowingFlag&) = delete;
    ShowingFlag& operator=(const ShowingFlag&) = delete;
};

constexpr uint32_t kSecondButton = 2;

} // namespace

uint32_t MessageBox(UString const& message, UString const& caption, uint32_t type, Window* owner)
{
    if (gShowingMBox) {
        return kSecondButton;
    }
    // Must follow the check: the destructor clears the flag unconditionally, so an instance in a
    // nested call would clear it while the first alert is still up.
    const ShowingFlag showing;
    try {
        AlertStdCFStringAlertParamRec params{};
        if (GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne) != noErr) {
            return kSecondButton;
        }
        params.movable = false;
        params.helpButton = false;
        params.defaultButton = kAlertStdAlertOKButton;
        params.cancelButton = kAlertStdAlertCancelButton;
        params.position = kWindowDefaultPosition;
        params.parentWindow = DialogParentFor(owner);

        // The holders keep the labels alive until the alert has run, as params receives only the
        // raw references.
        const CFHolder<CFStringRef> okText = UStringToCF(LookupString("MBOK"));
        const CFHolder<CFStringRef> cancelText = UStringToCF(LookupString("MBCancel"));
        const CFHolder<CFStringRef> yesText = UStringToCF(LookupString("MBYes"));
        const CFHolder<CFStringRef> noText = UStringToCF(LookupString("MBNo"));

        // The masks split type into independent fields: 0x131 gives 1 for OK and Cancel, 0x30 for
        // caution and 0x100 for the second button as default.
        switch (type & kMessageBoxButtonsMask) {
        case kMessageBoxOK:
            break;
        case kMessageBoxOKCancel:
            params.defaultText = okText.get();
            params.cancelText = cancelText.get();
            break;
        case kMessageBoxYesNo:
            params.defaultText = yesText.get();
            params.cancelText = noText.get();
            break;
        default:
            Log("Unknown message box type");
            break;
        }
        // Changes only which button is the default; the answer still depends on the button hit, so
        // Yes remains 1.
        if ((type & kMessageBoxDefaultMask) == kMessageBoxSecondIsDefault) {
            params.defaultButton = kAlertStdAlertCancelButton;
        }

        const AlertType kind =
            (type & kMessageBoxKindMask) == kMessageBoxCaution ? kAlertCautionAlert : kAlertNoteAlert;
        const CFHolder<CFStringRef> headline = UStringToCF(caption);
        const CFHolder<CFStringRef> explanation = UStringToCF(message);
        DialogRef alert = nullptr;
        if (CreateStandardAlert(kind, headline.get(), explanation.get(), &params, &alert) != noErr) {
            return kSecondButton;
        }
        DialogItemIndex hit = 0;
        if (RunStandardAlert(alert, nullptr, &hit) != noErr) {
            return kSecondButton;
        }
        return hit == kAlertStdAlertOKButton ? 1 : kSecondButton;
    } catch (...) {
        // A label lookup that failed (a malformed strings resource) is a
        // failure to create the alert.
        return kSecondButton;
    }
}

} // namespace Velmo
