/*
 * Runs the Open and Save dialogs and turns the user's choice into a stream. Each entry point keeps
 * a DialogContext on its stack, hands its address to the platform and waits in NavDialogRun;
 * meanwhile the event callback sets the start folder and records the choice in that context. For
 * Save the stream is opened inside the callback, for Open only after the run has returned. The
 * Open filters travel separately, through fFileFilterList. Both callbacks catch what their work
 * throws, since it must not unwind through the platform.
 */
#include "LoadSaveDlgsMac.h"

#include "CarbonDialogs.h"
#include "FileManager.h"
#include "FrameworkFailure.h"
#include "MessageBox.h"
#include "UTraits.h"
#include "ViewWindowMacCarbon.h"
#include "XMLSerializableUtils.h"

#include <filesystem>
#include <string>

namespace Velmo {

// OpenFilterCallback ignores its user-data argument and reads this list instead, so it has to be
// filled before the dialog is created.
std::vector<LoadSaveDialog::FileFilter> fFileFilterList;

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/UI/LoadSaveDlgsMac";

// Carries the request to DialogEventCallback and the result back. Declare it before the
// DialogDisposer: destruction runs in reverse order, so the dialog that was given its address goes
// first.
struct DialogContext {
    FileSpecification const* defaultSpec = nullptr;
    FileSpecification chosen;
    // Set only by StoreSaveChoice; it stays null for an Open dialog.
    std::unique_ptr<CFileStream> stream;
    NavDialogRef dialog = nullptr;
    uint32_t creator = 0;
    uint32_t fileType = 0;
    Window* owner = nullptr;
};

class DialogDisposer {
public:
    explicit DialogDisposer(NavDialogRef dialog) : fDialog(dialog) {}
    ~DialogDisposer() { NavDialogDispose(fDialog); }
    DialogDisposer(const DialogDisposer&) = delete;
    DialogDisposer& operator=(const DialogDisposer&) = delete;

private:
    NavDialogRef fDialog;
};

// Releases what NavDialogGetReply put into the record. It keeps a reference, so the record must
// outlive it.
class ReplyDisposer {
public:
    explicit ReplyDisposer(NavReplyRecord& reply) : fReply(reply) {}
    ~ReplyDisposer() { NavDisposeReply(&fReply); }
    ReplyDisposer(const ReplyDisposer&) = delete;
    ReplyDisposer& operator=(const ReplyDisposer&) = delete;

private:
    NavReplyRecord& fReply;
};

// An FSRef names an existing item, so a path to a missing one ends in a thrown status.
FileSpecification SpecificationForPath(const std::string& path)
{
    FSRef ref{};
    RequireNoErr(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), kSourceUnit,
                 __LINE__);
    return FileSpecification(ref);
}

// Where a dialog for spec starts: the folder it names, or the folder holding
// the file it names.
std::string StartFolder(FileSpecification const& spec)
{
    const std::filesystem::path path = spec.GetPOSIXPath();
    // With the error_code overload a path that cannot be examined counts as no folder instead of
    // throwing. For a missing /a/b/setup.xml the dialog therefore starts in /a/b.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return path.string();
    }
    return path.parent_path().string();
}

// Compares the tail of the name: for "Desk.XML" and "xml" the offset is 8 - 3 = 5, and the three
// characters from there match once lower-cased. An empty extension matches every name.
bool EndsWithIgnoringCase(UString const& name, UString const& extension)
{
    // The lengths are unsigned: without this check a name shorter than the extension would wrap
    // the offset to a huge value.
    if (extension.length() > name.length()) {
        return false;
    }
    const UString::size_type offset = name.length() - extension.length();
    for (UString::size_type index = 0; index < extension.length(); ++index) {
        if (ToLower(name.data()[offset + index]) != ToLower(extension.data()[index])) {
            return false;
        }
    }
    return true;
}

void ShowFileOperationWarning(Window* owner)
{
    MessageBox(UString("An error occurred while performing the file operation", UString::kASCII),
               UString("Warning:", UString::kASCII), 0, owner);
}

// Turns a confirmed save into an open stream: the first selection entry is the folder,
// saveFileName the name inside it. The chosen file is recorded before the stream is opened, so a
// valid context.chosen alone does not prove success; DoSaveAsDialog looks at the stream as well.
void StoreSaveChoice(DialogContext& context, NavReplyRecord& reply)
{
    if (reply.selection.empty() || reply.saveFileName == nullptr) {
        FailNIL(kSourceUnit, __LINE__);
    }
    const FileSpecification folder = SpecificationForPath(reply.selection.front());
    context.chosen = FileSpecification(folder, CFToUString(reply.saveFileName));
    context.stream = std::make_unique<CFileStream>(context.chosen, CFileStream::kReplaceOnClose);
    context.stream->SetTypeAndCreator(context.fileType, context.creator);
    context.stream->Open(kTCLStreamWrite);
    // A failed Open shows in the mode, so it is turned into a thrown status here, which
    // DialogEventCallback answers with the warning.
    if (context.stream->GetMode() == kTCLStreamClosed) {
        ThrowOSStatus(context.stream->GetError(), kSourceUnit, __LINE__);
    }
    RequireNoErr(NavCompleteSave(&reply, 0), kSourceUnit, __LINE__);
}

void HandleUserAction(DialogContext& context)
{
    NavReplyRecord reply{};
    const OSStatus status = NavDialogGetReply(context.dialog, &reply);
    if (status == kTextMalformedInputErr) {
        // The user confirmed a name this system cannot carry: say so rather
        // than act as if nothing had been chosen.
        ThrowOSStatus(status, kSourceUnit, __LINE__);
    }
    // Any other failure leaves the context as it was and shows no warning.
    if (status != noErr) {
        return;
    }
    // Created only once a reply was obtained; it releases the reply even when a case below throws.
    const ReplyDisposer disposeReply(reply);
    switch (NavDialogGetUserAction(context.dialog)) {
    case kNavUserActionSaveAs:
        StoreSaveChoice(context, reply);
        break;
    case kNavUserActionOpen:
        // An empty or multiple selection leaves chosen untouched.
        if (reply.selection.size() == 1) {
            context.chosen = SpecificationForPath(reply.selection.front());
        }
        break;
    default:
        break;
    }
}

void DialogEventCallback(NavEventCallbackMessage message, NavCBRecPtr params, void* userData)
{
    // Declared outside the try block so that the handler can use it. It is still null if the
    // failure comes before the context is known, and the warning then has no owner.
    Window* owner = nullptr;
    try {
        if (userData == nullptr || params == nullptr) {
            FailNIL(kSourceUnit, __LINE__);
        }
        DialogContext& context = *static_cast<DialogContext*>(userData);
        owner = context.owner;
        // Taken from the event because the creating function keeps the new reference in a local
        // variable of its own, while HandleUserAction reads it from here.
        context.dialog = params->context;
        if (message == kNavCBStart) {
            if (context.defaultSpec != nullptr && context.defaultSpec->IsValid()) {
                std::string folder = StartFolder(*context.defaultSpec);
                NavCustomControl(context.dialog, kNavCtlSetLocation, folder.data());
            }
        } else if (message == kNavCBUserAction) {
            HandleUserAction(context);
        }
    } catch (...) {
        ShowFileOperationWarning(owner);
    }
}

Boolean OpenFilterCallback(const NavFilterItem* item, void*)
{
    try {
        if (item == nullptr || item->path == nullptr) {
            return false;
        }
        // Folders pass before any filter is consulted; otherwise the user could not navigate into
        // them.
        if (item->isFolder) {
            return true;
        }
        FSRef ref{};
        if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(item->path->c_str()), &ref, nullptr) != noErr) {
            return false;
        }
        const FileSpecification file(ref);
        const UString name = file.GetName();
        const uint32_t type = file.GetType();
        // One matching filter is enough, by extension or by type. With an empty list only folders
        // are shown.
        for (const LoadSaveDialog::FileFilter& filter : fFileFilterList) {
            if (EndsWithIgnoringCase(name, filter.extension) || type == filter.fileType) {
                return true;
            }
        }
    } catch (...) {
        // An item whose facts cannot be read is not listed.
    }
    return false;
}

NavDialogCreationOptions DefaultOptions(Window* owner)
{
    NavDialogCreationOptions options{};
    RequireNoErr(NavGetDefaultDialogCreationOptions(&options), kSourceUnit, __LINE__);
    // The callers depend on a modal run: their context, strings and disposer are locals that must
    // stay alive until the dialog has closed.
    options.modality = kWindowModalityAppModal;
    options.parentWindow = DialogParentFor(owner);
    return options;
}

} // namespace

std::unique_ptr<CFileStream> LoadSaveDialog::DoOpenDialog(uint32_t, FileSpecification const& location,
                                                          std::vector<FileFilter> const& filters,
                                                          FileSpecification& out, Window* owner)
{
    NavDialogCreationOptions options = DefaultOptions(owner);
    options.optionFlags |= kNavNoTypePopup | kNavPreserveSaveFileExtension;
    const UString locationName = location.GetName();
    // The options receive only the raw reference, so this holder has to stay in scope until the
    // dialog has run.
    const CFHolder<CFStringRef> proposed = UStringToCF(locationName.empty() ? LookupString("Untitled") : locationName);
    options.saveFileName = proposed.get();

    fFileFilterList = filters;

    DialogContext context;
    context.defaultSpec = &location;
    context.owner = owner;
    NavDialogRef dialog = nullptr;
    RequireNoErr(NavCreateGetFileDialog(&options, nullptr, &DialogEventCallback, nullptr, &OpenFilterCallback,
                                        &context, &dialog),
                 kSourceUnit, __LINE__);
    // From here on the dialog is disposed on each way out, including a NavDialogRun that fails and
    // throws.
    const DialogDisposer dispose(dialog);
    RequireNoErr(NavDialogRun(dialog), kSourceUnit, __LINE__);

    // A folder is no file to read.
    if (!context.chosen.IsValid() || !context.chosen.IsFile()) {
        return nullptr;
    }
    // Written only past the check above, so the caller's value survives a cancelled dialog.
    out = context.chosen;
    auto stream = std::make_unique<CFileStream>(context.chosen, 0);
    stream->Open(kTCLStreamRead);
    return stream;
}

std::unique_ptr<CFileStream> LoadSaveDialog::DoSaveAsDialog(uint32_t creator, FileSpecification const& defaultFile,
                                                            FileFilter const& filter, FileSpecification& out,
                                                            Window* owner)
{
    NavDialogCreationOptions options = DefaultOptions(owner);
    options.optionFlags |= kNavPreserveSaveFileExtension;
    UString name = defaultFile.GetName();
    // With an extension of "xml" the proposal becomes "Untitled.xml" (in the localised form). An
    // existing name is proposed as it stands, whatever its extension.
    if (name.empty()) {
        name = LookupString("Untitled");
        name.append(UString(".", UString::kASCII));
        name.append(filter.extension);
    }
    const CFHolder<CFStringRef> proposed = UStringToCF(name);
    options.saveFileName = proposed.get();

    DialogContext context;
    context.defaultSpec = &defaultFile;
    // The stream is created inside the callback, so the creator and the type have to travel in the
    // context.
    context.creator = creator;
    context.fileType = filter.fileType;
    context.owner = owner;
    NavDialogRef dialog = nullptr;
    RequireNoErr(NavCreatePutFileDialog(&options, 0, creator, &DialogEventCallback, &context, &dialog), kSourceUnit,
                 __LINE__);
    const DialogDisposer dispose(dialog);
    RequireNoErr(NavDialogRun(dialog), kSourceUnit, __LINE__);

    // A cancel leaves chosen invalid, a failure before the stream was made leaves the stream null,
    // and a failed open leaves it closed.
    if (!context.chosen.IsValid() || context.stream == nullptr
        || context.stream->GetMode() == kTCLStreamClosed) {
        // Destroying an unclosed replacing stream leaves the file as it was.
        return nullptr;
    }
    out = context.chosen;
    // A member is not moved implicitly on return and a unique_ptr cannot be copied, hence the
    // explicit move.
    return std::move(context.stream);
}

} // namespace Velmo
