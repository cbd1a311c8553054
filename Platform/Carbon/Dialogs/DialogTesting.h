#pragma once

// What tests use to answer the standard dialogs of the headless backend and
// to see what they showed. A responder runs while its dialog is up, inside the
// modal run: it may run the event loop itself (timers fire) or open another
// dialog. On the GTK backend the responders are not consulted.
//
// Thread: main.

#include "CarbonDialogs.h"

#include <functional>
#include <optional>
#include <string>

namespace plat {

// An alert as shown.
struct ShownAlert {
    AlertType type;
    std::string headline;
    std::string explanation;
    // The button labels, first then second; one entry for a single button.
    std::vector<std::string> buttons;
    DialogItemIndex defaultButton;
    // The window it belongs to; null when none.
    WindowRef parent = nullptr;
};

// An Open or Save dialog as shown. accepts applies the Open dialog's filter
// (folders always pass); it is set while the responder runs and empty in the
// record LastFileDialog keeps.
struct ShownFileDialog {
    bool save;
    std::string startFolder;
    std::string proposedName;
    bool confirmsOverwrite;
    std::function<bool(const std::string& path, bool isFolder)> accepts;
    // The window it belongs to; null when none.
    WindowRef parent = nullptr;
};

// Answers every following alert with the responder's button (1 or 2; any
// other answer counts as the Escape key). Null removes it.
void SetAlertResponder(std::function<DialogItemIndex(const ShownAlert&)> responder);
// Answers the next alert only with that button.
void AnswerNextAlert(DialogItemIndex button);
// Answers every following file dialog with the responder's path (Open: the
// file; Save: the file to write) or a cancel (nullopt). Null removes it.
void SetFileDialogResponder(std::function<std::optional<std::string>(const ShownFileDialog&)> responder);
// Answers the next file dialog only with that path, or a cancel.
void AnswerNextFileDialog(std::optional<std::string> path);

// Without any scripted answer, an alert is answered as Escape would (its cancel
// button, or its one button) and a file dialog is cancelled.

// The alerts shown so far, oldest first, and the last file dialog.
const std::vector<ShownAlert>& ShownAlerts();
std::optional<ShownFileDialog> LastFileDialog();

// GTK backend: sends Return (escape false) or Escape to the innermost alert
// that is up, as the keyboard would; false when no alert is up (always so
// headless).
bool PressKeyInShownAlert(bool escape);
// GTK backend: the innermost alert that is up, as shown; nullopt when none is
// (always so headless).
std::optional<ShownAlert> AlertUp();
// GTK backend: once the next Open or Save dialog is up, goes to the folder of
// path, chooses its file (Open) or types its name (Save) and presses the
// accept button, or with withReturnKey the Return key, as a user would.
// Headless dialogs do not consult it.
void AcceptNextGtkFileDialog(std::string path, bool withReturnKey = false);

// Forgets every responder, script and record.
void ResetDialogsForTesting();

} // namespace plat
