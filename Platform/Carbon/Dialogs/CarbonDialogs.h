#pragma once

// Standard dialogs: the alert (a headline, an explanation and one or two
// buttons) and the Open and Save file dialogs. Each runs application-modal in
// a nested run of the main loop, so timers and posted work keep running while
// it is up. All texts are shown literally: no markup, no mnemonics.
//
// The GTK backend shows real dialogs; the headless backend answers them from
// the scripts of DialogTesting.h.
//
// Thread: main, for every call in this header.

#include "CFString.h"
#include "CarbonTypes.h"
#include "MacWindows.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- Alerts ----

struct OpaqueDialogRef;
using DialogRef = OpaqueDialogRef*;
using AlertType = int16_t;
using DialogItemIndex = uint16_t;

inline constexpr AlertType kAlertStopAlert = 0;
inline constexpr AlertType kAlertNoteAlert = 1;
inline constexpr AlertType kAlertCautionAlert = 2;
inline constexpr AlertType kAlertPlainAlert = 3;

inline constexpr DialogItemIndex kAlertStdAlertOKButton = 1;
inline constexpr DialogItemIndex kAlertStdAlertCancelButton = 2;

inline constexpr uint32_t kStdCFStringAlertVersionOne = 1;
inline constexpr uint16_t kWindowDefaultPosition = 0;

struct AlertStdCFStringAlertParamRec {
    uint32_t version;
    Boolean movable;
    Boolean helpButton;
    // The first button's label; null gives the platform's own "OK".
    CFStringRef defaultText;
    // The second button's label; null gives no second button.
    CFStringRef cancelText;
    // Not shown by this layer; kept for the record's shape.
    CFStringRef otherText;
    // 1 or 2: the button that Enter presses. Another value means 1.
    int16_t defaultButton;
    // 1 or 2: the button that Escape presses; with one button Escape presses it.
    int16_t cancelButton;
    uint16_t position;
    uint32_t flags;
    // The window the alert belongs to: it is shown transient for that window
    // and centred on it. Null (or a released window): centred on the screen.
    WindowRef parentWindow;
};

// Fills the record with the defaults: not movable, no help, no labels, default
// button 1, cancel button 2 (paramErr for a null record or another version).
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* param, uint32_t version);
// Creates a hidden alert of that type; the texts are copied. paramErr for a null
// out pointer or a null headline; a null explanation shows none; null param
// means the defaults.
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert);
// Shows the alert modally, returns when a button was pressed and disposes of
// the alert (also on failure). outItemHit is 1 or 2. filterProc must be null.
// paramErr for a null alert or out pointer; userInterfaceUnavailableErr
// (MacWindows.h) when the user interface cannot run (no display).
OSStatus RunStandardAlert(DialogRef alert, void* filterProc, DialogItemIndex* outItemHit);

// ---- Open and Save dialogs ----

struct OpaqueNavDialogRef;
using NavDialogRef = OpaqueNavDialogRef*;

using NavDialogOptionFlags = uint32_t;
inline constexpr NavDialogOptionFlags kNavNoTypePopup = 0x00000010;
inline constexpr NavDialogOptionFlags kNavPreserveSaveFileExtension = 0x00040000;

using WindowModality = uint32_t;
inline constexpr WindowModality kWindowModalityAppModal = 2;

inline constexpr uint16_t kNavDialogCreationOptionsVersion = 0;

struct NavDialogCreationOptions {
    uint16_t version;
    NavDialogOptionFlags optionFlags;
    // The dialog's title; null gives the platform's.
    CFStringRef windowTitle;
    // The name the Save dialog proposes; null proposes none.
    CFStringRef saveFileName;
    WindowModality modality;
    // The window the dialog belongs to: it is shown transient for that window
    // and centred on it. Null (or a released window): centred on the screen.
    WindowRef parentWindow;
};

// Fills the defaults: no flags, no title, no proposed name, application-modal
// (paramErr for null).
OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions);

using NavEventCallbackMessage = int32_t;
// Sent before the dialog shows: the moment for NavCustomControl.
inline constexpr NavEventCallbackMessage kNavCBStart = 1;
// Sent when the user confirmed or cancelled, before NavDialogRun returns;
// NavDialogGetUserAction tells which, NavDialogGetReply the choice.
inline constexpr NavEventCallbackMessage kNavCBUserAction = 2;
// Sent when the dialog is disposed of.
inline constexpr NavEventCallbackMessage kNavCBTerminate = 3;

struct NavCBRec {
    NavDialogRef context;
};
using NavCBRecPtr = NavCBRec*;
using NavEventProcPtr = void (*)(NavEventCallbackMessage message, NavCBRecPtr params, void* userData);

// An item the Open dialog would list: its path (filename bytes, not
// necessarily UTF-8), its last component, and whether it is a folder.
struct NavFilterItem {
    const std::string* path;
    const std::string* name;
    Boolean isFolder;
};
// Answers whether the item is listed. Folders are listed whatever it answers.
using NavObjectFilterProcPtr = Boolean (*)(const NavFilterItem* item, void* userData);

// Creates the dialogs, hidden until NavDialogRun. Open offers local files,
// single selection; Save proposes options->saveFileName and asks before
// replacing an existing file. eventProc and filterProc may be null; typeList
// and previewProc are not used, nor are the Save dialog's type and creator
// (the caller sets them on the file it writes). paramErr for a null options or
// out pointer.
OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, void* typeList, NavEventProcPtr eventProc,
                                void* previewProc, NavObjectFilterProcPtr filterProc, void* userData,
                                NavDialogRef* outDialog);
OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType fileType, OSType fileCreator,
                                NavEventProcPtr eventProc, void* userData, NavDialogRef* outDialog);

using NavCustomControlMessage = int32_t;
// parms: a const char* folder path where the dialog starts.
inline constexpr NavCustomControlMessage kNavCtlSetLocation = 17;
OSStatus NavCustomControl(NavDialogRef dialog, NavCustomControlMessage selector, void* parms);

// Runs the dialog modally until the user confirms or cancels; the event
// callback sees kNavCBStart and kNavCBUserAction meanwhile. paramErr for null
// or a dialog already run; userInterfaceUnavailableErr when the user interface
// cannot run.
OSStatus NavDialogRun(NavDialogRef dialog);

using NavUserAction = uint32_t;
inline constexpr NavUserAction kNavUserActionNone = 0;
inline constexpr NavUserAction kNavUserActionCancel = 1;
inline constexpr NavUserAction kNavUserActionOpen = 2;
inline constexpr NavUserAction kNavUserActionSaveAs = 3;
NavUserAction NavDialogGetUserAction(NavDialogRef dialog);

struct NavReplyRecord {
    Boolean validRecord = false;
    // Open: the chosen file. Save: the folder chosen to save in. Paths are the
    // file system's bytes.
    std::vector<std::string> selection;
    // Save: the name typed by the user (owned by the record); null for Open.
    CFStringRef saveFileName = nullptr;
};
inline constexpr OSStatus userCanceledErr = -128;
// A chosen name that is not valid UTF-8.
inline constexpr OSStatus kTextMalformedInputErr = -8739;
// Fills the reply after a confirming user action. userCanceledErr after a
// cancel or before any action; kTextMalformedInputErr when the chosen name is
// not UTF-8 (the choice is refused rather than mangled). paramErr for null.
OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* outReply);
// Frees what the reply owns; the record becomes invalid.
OSStatus NavDisposeReply(NavReplyRecord* reply);
// Nothing to finish on this platform; noErr.
OSStatus NavCompleteSave(NavReplyRecord* reply, uint32_t howToTranslate);
// Frees the dialog (kNavCBTerminate is sent first). Null is ignored.
void NavDialogDispose(NavDialogRef dialog);
