#include "DeviceDlg.h"

#include "ApplicationMac.h"
#include "ConsoleCommands.h"
#include "CFileStream.h"
#include "ErrorDisplay.h"
#include "LoadSaveDlgsMac.h"
#include "Log.h"
#include "MessageBox.h"
#include "PngImageMacCarbon.h"
#include "TempolarisError.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace Velmo {

namespace {

constexpr int kErrorDeviceNotOpened = 6;

constexpr uint32_t kYesNoCaution = kMessageBoxYesNo | kMessageBoxCaution;
constexpr uint32_t kAnswerYes = 1;
constexpr uint32_t kResetSettleMs = 10;
constexpr uint32_t kResetWaitMs = 3000;

constexpr uint32_t kDeviceNameLength = 128;
// A document window with a title bar that the user cannot resize.
constexpr uint32_t kWindowFlags = 0;

const char* const kPanelImage = "panel";
const char* const kTabBackgroundImage = "tabwndbackground";

LoadSaveDialog::FileFilter ConfigurationFilter()
{
    return {zerv::kConfigurationFileType, UString(zerv::kConfigurationFileExtension, UString::kUTF8)};
}

float ImageHeight(const char* name) { return std::max(PngImage::GetPngImage(name)->GetHeight(), 0.0F); }

bool IsRackType(uint32_t type)
{
    return type == zerv::kDeviceTypeRack3 || type == zerv::kDeviceTypeRack5 || type == zerv::kDeviceTypeRack6;
}

using Page = DeviceDlg::Page;

// The tabs of each device type, left to right; a type not listed has none.
// The stored "ActiveTab" counts in this order.
constexpr Page kRackSyncTabs[] = {Page::routings, Page::presets, Page::mutings,
                                  Page::mappings, Page::sync,    Page::pedalsKnobs};
constexpr Page kRackMidiTabs[] = {Page::routings, Page::presets, Page::mutings, Page::mappings, Page::sync, Page::pedal};
constexpr Page kSyncBoxTabs[] = {Page::video, Page::sync};

struct TabsOfType {
    uint32_t type;
    std::span<const Page> tabs;
};

constexpr TabsOfType kTabsByType[] = {
    {zerv::kDeviceTypeRack3, kRackSyncTabs},
    {zerv::kDeviceTypeRack5, kRackMidiTabs},
    {zerv::kDeviceTypeRack6, kRackMidiTabs},
    {zerv::kDeviceTypeSyncBox, kSyncBoxTabs},
};

} // namespace

uint32_t DeviceDlg::sOperationsUnderWay = 0;

// One operation of the window that may run the event loop: while it lives the
// window is busy and the device is held, and, when given a text, the overlay
// shows it. The overlay goes on every way out.
class DeviceDlg::Operation {
public:
    explicit Operation(DeviceDlg& window, const char* overlayText = nullptr)
        : fWindow(window), fProvider(window.fProvider), fOverlay(overlayText != nullptr)
    {
        ++fWindow.fBusyDepth;
        ++sOperationsUnderWay;
        if (fProvider != nullptr)
            fProvider->AddReference();
        if (fOverlay)
            fWindow.fOverlay.Enable(LookupString(overlayText));
    }
    ~Operation()
    {
        if (fOverlay)
            fWindow.fOverlay.Disable();
        if (fProvider != nullptr)
            fProvider->RemoveReference();
        --sOperationsUnderWay;
        --fWindow.fBusyDepth;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    DeviceDlg& fWindow;
    MidiInterfaceProvider* fProvider;
    bool fOverlay;
};

DeviceDlg::DeviceDlg() = default;

DeviceDlg::~DeviceDlg()
{
    Log("DeviceDlg::~DeviceDlg \n");
    CloseWindow();
    if (fBaseSetups != nullptr)
        CancelDepandancy(fBaseSetups);
    if (fProvider != nullptr) {
        // The device may outlive this window: it must not keep a save that
        // would later write to the stream deleted here.
        AbandonPendingSave(false);
        CancelDepandancy(fProvider);
        fProvider->RemoveReference();
        fProvider = nullptr;
    }
}

void DeviceDlg::InitData(MidiInterfaceProvider* provider, const OS_OpenParms& ports)
{
    try {
        fProvider = provider;
        fProvider->AddReference();
        DependUpon(fProvider);
        SetUp(ports);
    } catch (const TempolarisError& error) {
        HandleError(error, fPort);
    } catch (...) {
        ReportOtherException(ErrorReporter::kDeviceWindowSetUp, fPort);
    }
}

void DeviceDlg::SetUp(const OS_OpenParms& ports)
{
    const MidiPortDeviceInfo* info = fProvider->GetDeviceInfo();
    if (info == nullptr)
        throw TempolarisError(kErrorUnsuccessful);
    fPrefs.SetDeviceUniqueID(info->uniqueID);
    ReadName();

    fPort = fProvider->GetMidiPort();
    if (fPort == nullptr)
        throw TempolarisError(kErrorUnsuccessful);
    fPort->Open(ports);

    fTransport.Init(fProvider, &fPrefs);
    fTabs.Init();
    AddTabs(info->type);
    if (IsRackType(info->type)) {
        fBaseSetups = fProvider->GetBaseSetups();
        if (fBaseSetups != nullptr)
            DependUpon(fBaseSetups);
    }
    fMachineControl.Init(fProvider);
    DependUpon(&fMachineControl);

    // A stored tab that this device type does not have selects the first one.
    uint32_t tab = 0;
    if (!fPrefs.GetActiveTab(tab) || tab >= fTabs.GetTabCount())
        tab = 0;
    fTabs.Set(tab);

    fSetUp = true;
    ShowWindow(true);
}

void DeviceDlg::AddTabs(uint32_t type)
{
    for (const TabsOfType& entry : kTabsByType) {
        if (entry.type != type)
            continue;
        for (const Page page : entry.tabs) {
            const char* title = nullptr;
            View& view = InitPage(page, title);
            fTabs.AddView(&view, LookupString(title));
        }
        return;
    }
}

View& DeviceDlg::InitPage(Page page, const char*& title)
{
    switch (page) {
    case Page::routings:
        title = "Routings";
        fRoutings.Init(fProvider);
        return fRoutings;
    case Page::presets:
        title = "Presets";
        fPresets.Init(fProvider);
        return fPresets;
    case Page::mutings:
        title = "Mutings";
        fMutings.Init(fProvider);
        return fMutings;
    case Page::mappings:
        title = "Mappings";
        fMappings.Init(fProvider);
        return fMappings;
    case Page::sync:
        title = "Sync";
        fSync.Init(fProvider);
        return fSync;
    case Page::pedalsKnobs:
        title = "Pedals/Knobs";
        fPedalsAndKnobs.Init(fProvider);
        return fPedalsAndKnobs;
    case Page::pedal:
        title = "Pedal";
        fPedal2.Init(fProvider);
        return fPedal2;
    case Page::video:
        title = "Video";
        fVideo.Init(fProvider);
        return fVideo;
    }
    throw TempolarisError(kErrorUnsuccessful);
}

void DeviceDlg::ReadName()
{
    std::array<char, kDeviceNameLength> buffer{};
    fProvider->GetDeviceString(buffer.data(), kDeviceNameLength);
    buffer.back() = 0;
    fName = UString(buffer.data(), UString::kUTF8);
}

void DeviceDlg::ShowWindow(bool show)
{
    if (show)
        OpenWindow();
    else
        CloseByUser();
}

void DeviceDlg::OpenWindow()
{
    if (fWindow != nullptr) {
        fWindow->Activate();
        return;
    }
    // Without a device set up there is nothing the window could show.
    if (!fSetUp)
        throw TempolarisError(kErrorDeviceNotOpened);

    // The machine-control panel goes between the transport panel and the tabs
    // and adds its height to the window's and the tabs' top.
    const float width = std::max(PngImage::GetPngImage(kPanelImage)->GetWidth(), 0.0F);
    const float height =
        std::max(fMachineControlHeight + ImageHeight(kPanelImage) + ImageHeight(kTabBackgroundImage), 0.0F);
    const float panelTop = fTransport.GetDimensions().height;
    const float tabsTop = panelTop + fMachineControlHeight;
    fWindow = Window::Create(*this, UString(), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                             kWindowFlags);
    if (fWindow == nullptr)
        throw TempolarisError(kErrorUnsuccessful);

    try {
        ReadName();
        fWindow->SetWindowTitle(fName);
        View* root = fWindow->GetRootView();
        fTransport.PlaceInView(root, 0, 0);
        fTabs.PlaceInView(root, 0, tabsTop);
        fMachineControl.PlaceInView(root, 0, panelTop);
        fOverlay.PlaceInView(root, 0, 0);
        fOverlay.SetDimensions(width, height);

        // Without a place of its own (a first start) the window goes where it
        // does not hide the windows opened before it.
        Point stored;
        if (fPrefs.GetWindowPos(stored))
            fWindow->MoveTo(stored, true);
        else
            fWindow->Cascade();
    } catch (...) {
        fTransport.RemoveFromSuperview();
        fTabs.RemoveFromSuperview();
        fMachineControl.RemoveFromSuperview();
        fOverlay.RemoveFromSuperview();
        Window::DestroyWindow(fWindow);
        fWindow = nullptr;
        throw;
    }

    ChainOfCommand::Instance().SetGopher(this);
    Application::gApp->RebuildMenuBar();
    fWindow->ShowHide(true);
    fProvider->Init();
}

void DeviceDlg::CloseByUser()
{
    AbandonPendingSave(true);
    CloseWindow();
}

void DeviceDlg::AbandonPendingSave(bool tellUser)
{
    if (fPendingSave == nullptr)
        return;
    const Operation operation(*this);
    fProvider->AbandonSaveInterfaceConfiguration(fPendingSave.get());
    // Destroyed unclosed, the stream discards what it wrote: the old file
    // stays as it was.
    fPendingSave.reset();
    fOverlay.Disable();
    if (tellUser)
        HandleError(TempolarisError(kErrorUnsuccessful), fPort);
}

void DeviceDlg::CloseWindow()
{
    if (fWindow == nullptr)
        return;
    if (fPrefs.HasName()) {
        // The content origin, the very point that opening moves the window back
        // to, so that a window reopens exactly where it was closed. Closing also
        // runs from the destructor: a platform failure here costs the position
        // only.
        try {
            fPrefs.SetWindowPos(fWindow->GetRootView()->ViewToScreen(Point{0, 0}));
        } catch (...) {
            Log("DeviceDlg: window position not saved\n");
        }
        fPrefs.SetActiveTab(static_cast<uint32_t>(fTabs.GetActive()));
        fTransport.SaveOffPrefs(&fPrefs);
    }
    // A field that loses the focus here is not being left by the user: it
    // must neither write to the device nor put a box over a closing window.
    const WidgetSilence silence;
    fTransport.RemoveFromSuperview();
    fTabs.RemoveFromSuperview();
    fMachineControl.RemoveFromSuperview();
    fOverlay.RemoveFromSuperview();
    Window* window = fWindow;
    fWindow = nullptr;
    fActive = false;
    Window::DestroyWindow(window);
}

bool DeviceDlg::StopBeingGopher() { return true; }

void DeviceDlg::BecomeGopher() { Application::gApp->RebuildMenuBar(); }

bool DeviceDlg::CanHandle(CommandSpecifier const& spec)
{
    if (!fActive || IsBusy())
        return false;
    if (spec.group == kFileGroup) {
        if (spec.command == kFileClose)
            return true;
        // One configuration transfer at a time.
        return (spec.command == kFileOpen || spec.command == kFileSave) && fPendingSave == nullptr;
    }
    if (spec.group == kConsoleGroup) {
        if (static_cast<int16_t>(spec.command) <= kLastDeviceCommand)
            return false;
        // The device's protocol never times out: a save that waits for a lost
        // reply ends only when the user refreshes, so Refresh stays.
        return spec.command == kRefreshCommand || fPendingSave == nullptr;
    }
    return false;
}

bool DeviceDlg::HandleCommand(CommandSpecifier const& spec)
{
    if (spec.group == kFileGroup) {
        switch (spec.command) {
        case kFileOpen:
            LoadConfiguration();
            return true;
        case kFileSave:
            SaveConfiguration();
            return true;
        case kFileClose:
            ShowWindow(false);
            return true;
        default:
            return false;
        }
    }
    if (spec.group == kConsoleGroup) {
        if (spec.command == kRefreshCommand) {
            Refresh();
        } else if (spec.command == kFactoryResetCommand) {
            FactoryReset();
        }
    }
    return false;
}

void DeviceDlg::Refresh()
{
    AbandonPendingSave(true);
    fProvider->Init();
}

void DeviceDlg::LoadConfiguration()
{
    const Operation operation(*this);
    FileSpecification chosen;
    if (LoadSaveDialog::DoOpenDialog(zerv::kConsoleCreatorCode, FileSpecification(), {ConfigurationFilter()}, chosen,
                                     fWindow) == nullptr)
        return;

    const Operation loading(*this, "Loading configuration");
    try {
        CFileStream stream(chosen, 0);
        fProvider->LoadInterfaceConfiguration(&stream);
        stream.Close();
    } catch (const TempolarisError& error) {
        HandleError(error, fPort);
    } catch (...) {
        ReportOtherException(ErrorReporter::kDeviceWindowConfigurationFile, fPort);
    }
}

void DeviceDlg::SaveConfiguration()
{
    const Operation operation(*this);
    FileSpecification chosen;
    if (LoadSaveDialog::DoSaveAsDialog(zerv::kConsoleCreatorCode, FileSpecification(), ConfigurationFilter(), chosen,
                                       fWindow) == nullptr)
        return;

    // The file is replaced only when the whole configuration has been written
    // to it, and then carries the file type and the console's creator; until
    // then, and after any failure, the old file stays as it was. The stream
    // opens only when the device has been read, where the dialog chose.
    fOverlay.Enable(LookupString("Saving configuration"));
    try {
        auto stream = std::make_unique<CFileStream>(chosen, CFileStream::kReplaceOnClose);
        stream->SetTypeAndCreator(zerv::kConfigurationFileType, zerv::kConsoleCreatorCode);
        fPendingSave = std::move(stream);
        fProvider->SaveInterfaceConfiguration(fPendingSave.get());
    } catch (const TempolarisError& error) {
        fPendingSave.reset();
        fOverlay.Disable();
        HandleError(error, fPort);
    } catch (...) {
        fPendingSave.reset();
        fOverlay.Disable();
        ReportOtherException(ErrorReporter::kDeviceWindowConfigurationFile, fPort);
    }
}

void DeviceDlg::FactoryReset()
{
    const Operation operation(*this);
    if (MessageBox(LookupString("factoryresetmsg"), LookupString("Warning"), kYesNoCaution, fWindow) != kAnswerYes)
        return;
    const Operation resetting(*this, "Restoring factory defaults");
    Application::gApp->RunApplicationLoop(kResetSettleMs);
    fProvider->RestoreFactoryDefaults();
    Application::gApp->RunApplicationLoop(kResetWaitMs);
    fProvider->Init();
}

void DeviceDlg::SaveComplete(CStream* stream)
{
    if (stream == nullptr || stream != fPendingSave.get())
        return;
    fOverlay.Disable();
    fPendingSave.reset();
}

void DeviceDlg::WindowClosedNotification(Window* window)
{
    if (window == fWindow)
        ShowWindow(false);
}

// A space that no view took works the transport; other keys do nothing.
void DeviceDlg::DoTextInput(const UString& text, uint32_t, unsigned char)
{
    if (fSetUp && text == UString(" ", UString::kASCII))
        fTransport.DoSpaceKey();
}

void DeviceDlg::WindowActivationChanged(Window*, bool active)
{
    fActive = active;
    if (active)
        ChainOfCommand::Instance().SetGopher(this);
    Application::gApp->RebuildMenuBar();
}

void DeviceDlg::ListenToMessage(const void* sender, unsigned long strips)
{
    if (sender != &fMachineControl)
        return;
    fMachineControl.ShowHide(strips != 0);
    fMachineControlHeight = std::max(fMachineControl.GetDimensions().height, 0.0F);
    const Size transport = fTransport.GetDimensions();
    const float tabsTop = transport.height + fMachineControlHeight;
    const float height = tabsTop + fTabs.GetDimensions().height;
    if (fWindow != nullptr)
        fWindow->Resize(static_cast<uint32_t>(transport.width), static_cast<uint32_t>(height));
    fTabs.MoveTo(0, tabsTop);
    fTabs.Inval();
    fOverlay.SetDimensions(transport.width, height);
}

void DeviceDlg::MidiInterfaceMsg(uint32_t) {}

void DeviceDlg::MemoryRemainingChanged(uint16_t) {}

void DeviceDlg::PanicHit(bool) {}

void DeviceDlg::BaseSetupNameChanged(uint8_t) {}

void DeviceDlg::BaseSetupChanged(uint8_t setup)
{
    if (setup == fActiveSetup)
        return;
    fActiveSetup = setup;
    if (fWindow != nullptr && fWindow->IsVisible())
        fProvider->Init();
}

void DeviceDlg::PresetTriggersChanged() {}

} // namespace Velmo
