// The Open and Save dialogs: their options, the event callback around the
// modal run, the Open dialog's filter and the reply.

#include "DialogBackend.h"
#include "MacWindows.h"

#include <filesystem>
#include <unordered_set>

// State of one dialog from creation to disposal. The options are copied in as UTF-8 text,
// NavDialogRun writes action and chosen, and NavDialogGetReply builds the reply from them.
struct OpaqueNavDialogRef {
    bool save = false;
    std::string title;
    std::string proposedName;
    std::string startFolder;
    WindowRef parent = nullptr;
    NavEventProcPtr eventProc = nullptr;
    NavObjectFilterProcPtr filterProc = nullptr;
    void* userData = nullptr;
    // Set once and never cleared: a dialog runs a single time, and a second run gets paramErr.
    bool ran = false;
    NavUserAction action = kNavUserActionNone;
    std::string chosen;
};

namespace {

// The handles that may be dereferenced. Membership is tested by address alone, so a stale or null
// handle is refused without its memory being read. The set is never freed, so it outlasts static
// destruction.
std::unordered_set<NavDialogRef>& LiveDialogs()
{
    static auto* dialogs = new std::unordered_set<NavDialogRef>;
    return *dialogs;
}

bool IsLive(NavDialogRef dialog)
{
    return dialog != nullptr && LiveDialogs().count(dialog) != 0;
}

std::string TextOf(CFStringRef text)
{
    return text != nullptr ? CFStringToUTF8(text) : std::string();
}

// The record sits on this stack frame, so the callback may use the pointer only until it returns.
void Notify(NavDialogRef dialog, NavEventCallbackMessage message)
{
    if (dialog->eventProc != nullptr) {
        NavCBRec record{dialog};
        dialog->eventProc(message, &record, dialog->userData);
    }
}

OSStatus Create(const NavDialogCreationOptions* options, bool save, NavEventProcPtr eventProc,
                NavObjectFilterProcPtr filterProc, void* userData, NavDialogRef* outDialog)
{
    if (options == nullptr || outDialog == nullptr) {
        return paramErr;
    }
    auto* dialog = new OpaqueNavDialogRef;
    dialog->save = save;
    dialog->title = TextOf(options->windowTitle);
    dialog->proposedName = save ? TextOf(options->saveFileName) : std::string();
    dialog->parent = options->parentWindow;
    dialog->eventProc = eventProc;
    dialog->filterProc = filterProc;
    dialog->userData = userData;
    LiveDialogs().insert(dialog);
    *outDialog = dialog;
    return noErr;
}

// The caller owns the result. Null means the bytes could not be converted, which NavDialogGetReply
// reports as an error.
CFStringRef UTF8String(const std::string& text)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

} // namespace

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions)
{
    if (outOptions == nullptr) {
        return paramErr;
    }
    *outOptions = NavDialogCreationOptions{};
    outOptions->version = kNavDialogCreationOptionsVersion;
    outOptions->modality = kWindowModalityAppModal;
    return noErr;
}

OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, void*, NavEventProcPtr eventProc, void*,
                                NavObjectFilterProcPtr filterProc, void* userData, NavDialogRef* outDialog)
{
    return Create(options, false, eventProc, filterProc, userData, outDialog);
}

// The two OSType arguments are ignored, and a Save dialog has no filter, so its accepts passes
// every path.
OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType, OSType, NavEventProcPtr eventProc,
                                void* userData, NavDialogRef* outDialog)
{
    return Create(options, true, eventProc, nullptr, userData, outDialog);
}

OSStatus NavCustomControl(NavDialogRef dialog, NavCustomControlMessage selector, void* parms)
{
    if (!IsLive(dialog) || selector != kNavCtlSetLocation || parms == nullptr) {
        return paramErr;
    }
    // parms is read as a null-terminated path and copied, so the caller's buffer may go
    // afterwards.
    dialog->startFolder = static_cast<const char*>(parms);
    return noErr;
}

// Returns noErr for a cancel as well; the outcome is in the dialog's action.
OSStatus NavDialogRun(NavDialogRef dialog)
{
    if (!IsLive(dialog) || dialog->ran) {
        return paramErr;
    }
    // Checked before ran is set, so a dialog refused for want of a backend can still be run later.
    plat::dialogs::DialogBackend* backend = plat::dialogs::Backend();
    if (backend == nullptr) {
        return userInterfaceUnavailableErr;
    }
    dialog->ran = true;
    // Sent before startFolder is copied below, so the callback can still choose the folder through
    // NavCustomControl.
    Notify(dialog, kNavCBStart);

    plat::ShownFileDialog shown;
    shown.save = dialog->save;
    shown.startFolder = dialog->startFolder;
    shown.proposedName = dialog->proposedName;
    shown.confirmsOverwrite = dialog->save;
    // The parent may have gone since the dialog was made.
    shown.parent = GetWindowEventTarget(dialog->parent) != nullptr ? dialog->parent : nullptr;
    // Copied out so that accepts never touches the dialog, which may be deleted while the backend
    // is still running it.
    const NavObjectFilterProcPtr filter = dialog->filterProc;
    void* const userData = dialog->userData;
    shown.accepts = [filter, userData](const std::string& path, bool isFolder) {
        if (isFolder || filter == nullptr) {
            return true;
        }
        const std::string name = std::filesystem::path(path).filename().string();
        // Folders have already passed, so the filter sees files only. For /docs/a.txt the item
        // points at that path and at the name a.txt, both valid only during the call.
        const NavFilterItem item{&path, &name, static_cast<Boolean>(isFolder)};
        return filter(&item, userData) != 0;
    };
    const std::optional<std::string> chosen = backend->RunFileDialog(shown, dialog->title);
    // The dialog may have been disposed of by something that ran meanwhile.
    if (!IsLive(dialog)) {
        // No action is recorded and no kNavCBUserAction is sent, since the callback and user data
        // went with the dialog.
        return noErr;
    }
    // An empty path counts as a cancel, just like no path.
    if (chosen && !chosen->empty()) {
        dialog->chosen = *chosen;
        dialog->action = dialog->save ? kNavUserActionSaveAs : kNavUserActionOpen;
    } else {
        dialog->action = kNavUserActionCancel;
    }
    // The action and path are stored first, so the callback can already ask for the user action
    // and the reply. Nothing touches the dialog afterwards, so the callback may also dispose of
    // it.
    Notify(dialog, kNavCBUserAction);
    return noErr;
}

NavUserAction NavDialogGetUserAction(NavDialogRef dialog)
{
    return IsLive(dialog) ? dialog->action : kNavUserActionNone;
}

OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* outReply)
{
    if (outReply == nullptr) {
        return paramErr;
    }
    *outReply = NavReplyRecord{};
    if (!IsLive(dialog)) {
        return paramErr;
    }
    // Covers a cancel and also a dialog that has not finished running, whose action is still
    // kNavUserActionNone.
    if (dialog->action != kNavUserActionOpen && dialog->action != kNavUserActionSaveAs) {
        return userCanceledErr;
    }
    // A name that is not UTF-8 could not be shown or kept faithfully as text:
    // the choice is refused rather than turned into another file's name.
    const std::filesystem::path path(dialog->chosen);
    const CFHolder<CFStringRef> name(UTF8String(path.filename().string()));
    const CFHolder<CFStringRef> whole(UTF8String(dialog->chosen));
    if (!name || !whole) {
        return kTextMalformedInputErr;
    }
    // Saving to /docs/a.txt gives the selection /docs and the name a.txt; opening it gives the
    // whole path and leaves saveFileName unset.
    if (dialog->save) {
        outReply->selection.push_back(path.parent_path().string());
        // The record needs a reference of its own, because the holder releases name on return.
        // NavDisposeReply gives it up.
        outReply->saveFileName = CFStringCreateCopy(kCFAllocatorDefault, name);
    } else {
        outReply->selection.push_back(dialog->chosen);
    }
    outReply->validRecord = true;
    return noErr;
}

OSStatus NavDisposeReply(NavReplyRecord* reply)
{
    if (reply == nullptr) {
        return paramErr;
    }
    CFRelease(reply->saveFileName);
    *reply = NavReplyRecord{};
    return noErr;
}

// Does no work on the file: it only checks that there is a reply.
OSStatus NavCompleteSave(NavReplyRecord* reply, uint32_t)
{
    return reply != nullptr ? noErr : paramErr;
}

void NavDialogDispose(NavDialogRef dialog)
{
    if (!IsLive(dialog)) {
        return;
    }
    // Sent while the dialog is still live, so the callback can query it one last time.
    Notify(dialog, kNavCBTerminate);
    LiveDialogs().erase(dialog);
    delete dialog;
}
