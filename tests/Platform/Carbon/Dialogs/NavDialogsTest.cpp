/*
 * Runs the open and save dialogs from creation to disposal, with the user's choice scripted
 * instead of made in a window. A test builds a dialog with MakeOpen or MakeSave, scripts an answer
 * and calls NavDialogRun. During that call OnNavEvent reads the action and the reply into a
 * CallbackLog, which the test checks afterwards. The log's address is the dialog's callback data,
 * so the log must outlive the dialog, including the terminate message that comes with
 * NavDialogDispose.
 */
#include "CarbonDialogs.h"
#include "DialogTesting.h"
#include "MainLoopFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

class NavDialogsTest : public MainLoopFixture {
protected:
    void SetUp() override { plat::ResetDialogsForTesting(); }
    void TearDown() override
    {
        // A responder can hold references to a test's locals, as the one in the open test does, so
        // it must not stay installed for the next test.
        plat::ResetDialogsForTesting();
        MainLoopFixture::TearDown();
    }
};

// What the event callback saw, with the user action and reply read at the
// moment of the user-action message.
struct CallbackLog {
    std::vector<NavEventCallbackMessage> messages;
    NavUserAction action = kNavUserActionNone;
    // Starts at a value other than noErr, so a log that never got the user-action message cannot
    // pass for a successful reply.
    OSStatus replyStatus = 1;
    std::vector<std::string> selection;
    std::string saveName;
    // Borrowed, not owned. Null leaves the dialog's location alone.
    const char* startFolder = nullptr;
};

void OnNavEvent(NavEventCallbackMessage message, NavCBRecPtr params, void* data)
{
    auto* log = static_cast<CallbackLog*>(data);
    log->messages.push_back(message);
    // The location is set from inside the start message, early enough for the responder to find it
    // in shown.startFolder.
    if (message == kNavCBStart && log->startFolder != nullptr) {
        NavCustomControl(params->context, kNavCtlSetLocation, const_cast<char*>(log->startFolder));
    }
    if (message != kNavCBUserAction) {
        return;
    }
    log->action = NavDialogGetUserAction(params->context);
    NavReplyRecord reply;
    log->replyStatus = NavDialogGetReply(params->context, &reply);
    // After a cancel or a malformed name there is no reply to read or dispose of, so selection and
    // saveName keep their empty initial values, and the tests rely on that.
    if (log->replyStatus == noErr) {
        // The selection and name are copied into the log because the reply is disposed of before
        // this callback returns.
        log->selection = reply.selection;
        if (reply.saveFileName != nullptr) {
            log->saveName = CFStringToUTF8(reply.saveFileName);
        }
        EXPECT_EQ(noErr, NavCompleteSave(&reply, 0));
        NavDisposeReply(&reply);
    }
}

// Lists names ending in "tdx", ignoring case, as the console's filter does.
Boolean ListTdx(const NavFilterItem* item, void*)
{
    const std::string& name = *item->name;
    // Guards the substr below: for a shorter name, size() - 3 would wrap round to a huge position
    // and substr would throw.
    if (name.size() < 3) {
        return false;
    }
    // Just the last three characters count and no dot is required: "setup.TDX" yields "tdx" and is
    // listed, "notatdx" is listed too, while "setup.txt" yields "txt" and is not.
    std::string tail = name.substr(name.size() - 3);
    for (char& character : tail) {
        // The inner cast matters because tolower is undefined for negative values, which bytes of
        // non-ASCII names have where char is signed.
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return tail == "tdx";
}

// The caller disposes of the returned dialog and keeps the log alive until then.
NavDialogRef MakeOpen(CallbackLog* log)
{
    NavDialogCreationOptions options;
    EXPECT_EQ(noErr, NavGetDefaultDialogCreationOptions(&options));
    EXPECT_EQ(kWindowModalityAppModal, options.modality);
    NavDialogRef dialog = nullptr;
    EXPECT_EQ(noErr, NavCreateGetFileDialog(&options, nullptr, OnNavEvent, nullptr, ListTdx, log, &dialog));
    return dialog;
}

// A null proposed name creates the dialog without a suggestion, as the cancel test does.
NavDialogRef MakeSave(CallbackLog* log, const char* proposed)
{
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    // Assigned rather than or-ed in, so the default flags are dropped. The save test still expects
    // confirmsOverwrite to be set.
    options.optionFlags = kNavPreserveSaveFileExtension;
    options.saveFileName = proposed != nullptr ? CFSTR(proposed) : nullptr;
    NavDialogRef dialog = nullptr;
    EXPECT_EQ(noErr, NavCreatePutFileDialog(&options, 0, 0x48436678, OnNavEvent, log, &dialog));
    return dialog;
}

TEST_F(NavDialogsTest, OpenShowsTheFilterAndRepliesWithTheChosenFile)
{
    CallbackLog log;
    log.startFolder = "/home/user/setups";
    NavDialogRef dialog = MakeOpen(&log);
    std::vector<std::string> listed;
    // Plays the user while NavDialogRun is under way: it tries the sample items on the dialog's
    // filter, then returns the path to choose.
    plat::SetFileDialogResponder([&listed](const plat::ShownFileDialog& shown) -> std::optional<std::string> {
        EXPECT_FALSE(shown.save);
        EXPECT_EQ("/home/user/setups", shown.startFolder) << "the location set at the start";
        const struct {
            const char* path;
            bool folder;
        } items[] = {{"/s/setup.TDX", false}, {"/s/setup.txt", false}, {"/s/folder", true}, {"/s/notatdx", false},
                     {"/s/x", false}};
        for (const auto& item : items) {
            if (shown.accepts(item.path, item.folder)) {
                listed.emplace_back(item.path);
            }
        }
        return std::string("/s/setup.TDX");
    });
    ASSERT_EQ(noErr, NavDialogRun(dialog));
    EXPECT_EQ((std::vector<std::string>{"/s/setup.TDX", "/s/folder", "/s/notatdx"}), listed)
        << "folders always; files by the callback";
    // The terminate message is not in the list yet. It arrives with the disposal below.
    EXPECT_EQ((std::vector<NavEventCallbackMessage>{kNavCBStart, kNavCBUserAction}), log.messages);
    EXPECT_EQ(kNavUserActionOpen, log.action);
    EXPECT_EQ(noErr, log.replyStatus);
    EXPECT_EQ(std::vector<std::string>{"/s/setup.TDX"}, log.selection);
    EXPECT_EQ("", log.saveName);
    EXPECT_EQ(paramErr, NavDialogRun(dialog)) << "a dialog runs once";
    NavDialogDispose(dialog);
    EXPECT_EQ(kNavCBTerminate, log.messages.back());
    EXPECT_EQ(kNavUserActionNone, NavDialogGetUserAction(dialog)) << "gone after disposal";
}

TEST_F(NavDialogsTest, SaveProposesTheNameAsksBeforeReplacingAndRepliesFolderAndName)
{
    CallbackLog log;
    NavDialogRef dialog = MakeSave(&log, "Studio.tdx");
    plat::AnswerNextFileDialog(std::string("/home/user/Studio 2.tdx"));
    ASSERT_EQ(noErr, NavDialogRun(dialog));
    const std::optional<plat::ShownFileDialog> shown = plat::LastFileDialog();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->save);
    EXPECT_EQ("Studio.tdx", shown->proposedName);
    EXPECT_TRUE(shown->confirmsOverwrite);
    EXPECT_EQ(kNavUserActionSaveAs, log.action);
    EXPECT_EQ(noErr, log.replyStatus);
    // The chosen path is split at its last slash, the folder going to the selection and the rest
    // to the save name. The answer differs from the proposed "Studio.tdx", so a reply that merely
    // echoed the proposal would fail.
    EXPECT_EQ(std::vector<std::string>{"/home/user"}, log.selection);
    EXPECT_EQ("Studio 2.tdx", log.saveName);
    NavDialogDispose(dialog);
}

struct CancelCase {
    const char* name;
    bool save;
    bool scripted;
};

TEST_F(NavDialogsTest, ACancelRepliesNothing)
{
    const CancelCase cases[] = {
        {"open cancelled", false, true},
        {"save cancelled", true, true},
        {"nothing scripted cancels", false, false},
    };
    for (const CancelCase& test : cases) {
        SCOPED_TRACE(test.name);
        CallbackLog log;
        NavDialogRef dialog = test.save ? MakeSave(&log, nullptr) : MakeOpen(&log);
        // The third case queues no answer at all, and the run must then end as a cancel instead of
        // waiting.
        if (test.scripted) {
            plat::AnswerNextFileDialog(std::nullopt);
        }
        // The run itself succeeds on a cancel, which shows up in the action and in the reply's
        // status.
        ASSERT_EQ(noErr, NavDialogRun(dialog));
        EXPECT_EQ(kNavUserActionCancel, log.action);
        EXPECT_EQ(userCanceledErr, log.replyStatus);
        EXPECT_TRUE(log.selection.empty());
        NavDialogDispose(dialog);
    }
}

TEST_F(NavDialogsTest, AChosenNameThatIsNotUTF8IsRefusedNotMangled)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        CallbackLog log;
        NavDialogRef dialog = save ? MakeSave(&log, "x.tdx") : MakeOpen(&log);
        // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so this path has no faithful
        // string form. The run still returns noErr, and the error surfaces when the reply is read.
        plat::AnswerNextFileDialog(std::string("/tmp/bad\xff\xfe.tdx"));
        ASSERT_EQ(noErr, NavDialogRun(dialog));
        EXPECT_EQ(kTextMalformedInputErr, log.replyStatus);
        EXPECT_TRUE(log.selection.empty());
        NavDialogDispose(dialog);
    }
}

TEST_F(NavDialogsTest, BadArgumentsAreRefused)
{
    NavDialogRef dialog = nullptr;
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    EXPECT_EQ(paramErr, NavGetDefaultDialogCreationOptions(nullptr));
    EXPECT_EQ(paramErr, NavCreateGetFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog));
    EXPECT_EQ(paramErr, NavCreatePutFileDialog(&options, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(paramErr, NavDialogRun(nullptr));
    NavReplyRecord reply;
    EXPECT_EQ(paramErr, NavDialogGetReply(nullptr, &reply));
    ASSERT_EQ(noErr, NavCreateGetFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog));
    EXPECT_EQ(userCanceledErr, NavDialogGetReply(dialog, &reply)) << "nothing chosen before the run";
    EXPECT_EQ(paramErr, NavCustomControl(dialog, 99, nullptr));
    NavDialogDispose(dialog);
    // Disposing twice and disposing of null must both do nothing. There is no status to compare,
    // so the test just has to get past these calls.
    NavDialogDispose(dialog);
    NavDialogDispose(nullptr);
}

} // namespace
