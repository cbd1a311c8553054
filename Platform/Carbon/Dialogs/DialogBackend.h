#pragma once

// The two ways of running the standard dialogs, shared by the units of this
// folder: GTK dialogs, or the scripted answers of DialogTesting.h (headless).
//
// Thread: main.

#include "DialogTesting.h"

#include <memory>
#include <optional>
#include <string>

namespace plat::dialogs {

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // Runs the alert modally; the button pressed (1 or 2). Escape, a close or
    // the application's quit press cancelButton.
    virtual DialogItemIndex RunAlert(const ShownAlert& alert, DialogItemIndex cancelButton) = 0;
    // Runs an Open or Save dialog modally; the chosen path, nullopt for a cancel.
    virtual std::optional<std::string> RunFileDialog(const ShownFileDialog& dialog, const std::string& title) = 0;
};

// The backend of the process (per CurrentUIBackend); null when the user
// interface cannot run (GTK found no display).
DialogBackend* Backend();
std::unique_ptr<DialogBackend> MakeHeadlessDialogBackend();
std::unique_ptr<DialogBackend> MakeGtkDialogBackend();
// Drops what AcceptNextGtkFileDialog left pending.
void ForgetGtkFileDialogAnswer();

} // namespace plat::dialogs
