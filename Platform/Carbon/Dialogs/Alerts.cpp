// Standard alerts: a headline, an explanation and one or two buttons, run
// modally by the backend.

#include "DialogBackend.h"
#include "MacWindows.h"
#include "UserInterface.h"

#include <unordered_set>

// Turns a request for an alert into a heap record that is known by its raw pointer. Creation
// copies the texts, settles which button is default and which is cancel, and enters the pointer in
// a live set. Running takes the pointer out of that set, so a handle runs at most once, and passes
// the record to the backend chosen on first use. The record is freed when that run returns.
struct OpaqueDialogRef {
    plat::ShownAlert alert;
    DialogItemIndex cancelButton = kAlertStdAlertCancelButton;
};

namespace {

std::unordered_set<DialogRef>& LiveAlerts()
{
    static auto* alerts = new std::unordered_set<DialogRef>;
    return *alerts;
}

std::string TextOf(CFStringRef text)
{
    return text != nullptr ? CFStringToUTF8(text) : std::string();
}

// A released window is no parent: the alert then belongs to none.
WindowRef LiveOrNone(WindowRef window)
{
    return GetWindowEventTarget(window) != nullptr ? window : nullptr;
}

} // namespace

namespace plat::dialogs {

DialogBackend* Backend()
{
    // Evaluated once per process: if the user interface cannot start on the first call, the null
    // is kept and later calls do not try again.
    static const std::unique_ptr<DialogBackend> backend = !InitUserInterface() ? nullptr
        : CurrentUIBackend() == UIBackendKind::gtk                             ? MakeGtkDialogBackend()
                                                                               : MakeHeadlessDialogBackend();
    return backend.get();
}

} // namespace plat::dialogs

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* param, uint32_t version)
{
    if (param == nullptr || version != kStdCFStringAlertVersionOne) {
        return paramErr;
    }
    *param = AlertStdCFStringAlertParamRec{};
    param->version = version;
    param->defaultButton = kAlertStdAlertOKButton;
    param->cancelButton = kAlertStdAlertCancelButton;
    param->position = kWindowDefaultPosition;
    return noErr;
}

OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert)
{
    if (outAlert == nullptr || error == nullptr) {
        return paramErr;
    }
    AlertStdCFStringAlertParamRec defaults;
    GetStandardAlertDefaultParams(&defaults, kStdCFStringAlertVersionOne);
    const AlertStdCFStringAlertParamRec& params = param != nullptr ? *param : defaults;

    auto* alert = new OpaqueDialogRef;
    alert->alert.type = alertType;
    alert->alert.headline = TextOf(error);
    alert->alert.explanation = TextOf(explanation);
    alert->alert.parent = LiveOrNone(params.parentWindow);
    // Position in the vector gives the item number: index 0 is button 1, index 1 is button 2.
    alert->alert.buttons.push_back(params.defaultText != nullptr ? TextOf(params.defaultText) : "OK");
    if (params.cancelText != nullptr) {
        alert->alert.buttons.push_back(TextOf(params.cancelText));
    }
    const bool twoButtons = alert->alert.buttons.size() == 2;
    // The result must name an existing button, since the GTK backend indexes the labels with
    // defaultButton - 1. A request for 2 holds only with two buttons; with one button, or for a
    // value such as 7, it becomes 1.
    alert->alert.defaultButton =
        (twoButtons && params.defaultButton == kAlertStdAlertCancelButton) ? kAlertStdAlertCancelButton
                                                                           : kAlertStdAlertOKButton;
    alert->cancelButton =
        (twoButtons && params.cancelButton != kAlertStdAlertOKButton) ? kAlertStdAlertCancelButton
                                                                      : kAlertStdAlertOKButton;
    LiveAlerts().insert(alert);
    *outAlert = alert;
    return noErr;
}

OSStatus RunStandardAlert(DialogRef alert, void* filterProc, DialogItemIndex* outItemHit)
{
    // The lookup compares pointer values and does not read the record, so a handle that was
    // already run gives paramErr.
    if (alert == nullptr || LiveAlerts().count(alert) == 0) {
        return paramErr;
    }
    // The alert is taken out before it runs: a nested run cannot reach it again.
    LiveAlerts().erase(alert);
    // Owned before the remaining checks, so the early returns below free the alert too.
    const std::unique_ptr<OpaqueDialogRef> owned(alert);
    if (outItemHit == nullptr || filterProc != nullptr) {
        return paramErr;
    }
    plat::dialogs::DialogBackend* backend = plat::dialogs::Backend();
    if (backend == nullptr) {
        return userInterfaceUnavailableErr;
    }
    DialogItemIndex hit = backend->RunAlert(owned->alert, owned->cancelButton);
    // A scripted answer can be any number. With one button, an answer of 2 exceeds the size of 1
    // and becomes cancelButton, which is then 1.
    if (hit < 1 || hit > owned->alert.buttons.size()) {
        hit = owned->cancelButton;
    }
    *outItemHit = hit;
    return noErr;
}
