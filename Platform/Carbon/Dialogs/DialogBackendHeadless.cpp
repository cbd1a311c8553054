// The headless standard dialogs: every dialog is recorded and answered from
// the scripts of DialogTesting.h, inside the modal run.

#include "DialogBackend.h"

#include <deque>

namespace {

// Answers dialogs without showing them, from one process-wide set of scripts that the functions at
// the end fill and read. A run first records what it was asked to show, then takes the oldest
// queued answer, else asks the responder, else cancels. Answers therefore have to be set before
// the dialog runs.
struct Scripts {
    std::deque<DialogItemIndex> alertAnswers;
    std::function<DialogItemIndex(const plat::ShownAlert&)> alertResponder;
    std::deque<std::optional<std::string>> fileAnswers;
    std::function<std::optional<std::string>(const plat::ShownFileDialog&)> fileResponder;
    std::vector<plat::ShownAlert> shownAlerts;
    std::optional<plat::ShownFileDialog> lastFileDialog;
};

Scripts& TheScripts()
{
    static auto* scripts = new Scripts;
    return *scripts;
}

class HeadlessDialogBackend final : public plat::dialogs::DialogBackend {
public:
    DialogItemIndex RunAlert(const plat::ShownAlert& alert, DialogItemIndex cancelButton) override
    {
        Scripts& scripts = TheScripts();
        // Recorded before answering, so a responder already finds this alert last in ShownAlerts.
        scripts.shownAlerts.push_back(alert);
        if (!scripts.alertAnswers.empty()) {
            const DialogItemIndex answer = scripts.alertAnswers.front();
            scripts.alertAnswers.pop_front();
            // Passed on unchecked; RunStandardAlert replaces a number that matches no button.
            return answer;
        }
        if (scripts.alertResponder) {
            // A copy: the responder may replace itself while it runs.
            const auto responder = scripts.alertResponder;
            return responder(alert);
        }
        return cancelButton;
    }

    std::optional<std::string> RunFileDialog(const plat::ShownFileDialog& dialog, const std::string&) override
    {
        Scripts& scripts = TheScripts();
        plat::ShownFileDialog record = dialog;
        // The record outlives the run, so it drops the filter and whatever that captured. The
        // responder below still gets the original dialog with its filter.
        record.accepts = nullptr;
        scripts.lastFileDialog = record;
        if (!scripts.fileAnswers.empty()) {
            // A queued nullopt is an answer, a cancel; only an empty queue falls through to the
            // responder.
            std::optional<std::string> answer = scripts.fileAnswers.front();
            scripts.fileAnswers.pop_front();
            return answer;
        }
        if (scripts.fileResponder) {
            const auto responder = scripts.fileResponder;
            return responder(dialog);
        }
        return std::nullopt;
    }
};

} // namespace

namespace plat::dialogs {

std::unique_ptr<DialogBackend> MakeHeadlessDialogBackend()
{
    return std::make_unique<HeadlessDialogBackend>();
}

} // namespace plat::dialogs

namespace plat {

void SetAlertResponder(std::function<DialogItemIndex(const ShownAlert&)> responder)
{
    TheScripts().alertResponder = std::move(responder);
}

void AnswerNextAlert(DialogItemIndex button)
{
    TheScripts().alertAnswers.push_back(button);
}

void SetFileDialogResponder(std::function<std::optional<std::string>(const ShownFileDialog&)> responder)
{
    TheScripts().fileResponder = std::move(responder);
}

void AnswerNextFileDialog(std::optional<std::string> path)
{
    TheScripts().fileAnswers.push_back(std::move(path));
}

// The reference follows the live list: later alerts appear in it, and may move its elements, while
// a reset empties it.
const std::vector<ShownAlert>& ShownAlerts()
{
    return TheScripts().shownAlerts;
}

std::optional<ShownFileDialog> LastFileDialog()
{
    return TheScripts().lastFileDialog;
}

void ResetDialogsForTesting()
{
    TheScripts() = Scripts{};
    // The pending GTK answer is kept outside Scripts, so replacing the scripts does not clear it.
    dialogs::ForgetGtkFileDialogAnswer();
}

} // namespace plat
