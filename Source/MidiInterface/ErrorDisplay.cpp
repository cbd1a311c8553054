#include "ErrorDisplay.h"

#include "MessageBox.h"

#include <utility>

namespace Velmo {

namespace {

constexpr const char* kErrorCaption = "Tempolaris Error";
constexpr uint32_t kOneButtonCaution = kMessageBoxOK | kMessageBoxCaution;

// The codes of the fixed texts: "The operation specified was unsuccessful.",
// "The Device could not be opened.", "An error occured while performing file
// I/O." and "A communications error occurred".
constexpr int kUnsuccessfulCode = 3;
constexpr int kCouldNotOpenCode = 6;
constexpr int kFileIOCode = 9;
constexpr int kCommunicationsCode = 11;

DeviceWindowLookup& TheLookup()
{
    static auto* lookup = new DeviceWindowLookup;
    return *lookup;
}

Window* WindowOf(const MidiPort* device)
{
    // A copy: the lookup may be replaced while the box it places is up.
    const DeviceWindowLookup lookup = TheLookup();
    return device != nullptr && lookup ? lookup(device) : nullptr;
}

} // namespace

void SetDeviceWindowLookup(DeviceWindowLookup lookup) { TheLookup() = std::move(lookup); }

void HandleError(TempolarisError const& error, const MidiPort* device)
{
    if (!TempolarisError::ShowsText(error.code)) {
        return;
    }
    ShowDeviceMessage(UString(error.Text(), UString::kASCII), UString(kErrorCaption, UString::kASCII),
                      kOneButtonCaution, device);
}

int CodeForOtherException(ErrorReporter reporter)
{
    switch (reporter) {
    case ErrorReporter::kRackMediatorReceivedMessage:
    case ErrorReporter::kSyncBoxMediatorReceivedMessage:
        return kCommunicationsCode;
    case ErrorReporter::kInterfaceListDeviceScan:
        return kUnsuccessfulCode;
    case ErrorReporter::kApplicationLaunch:
    case ErrorReporter::kDeviceWindowSetUp:
        return kCouldNotOpenCode;
    case ErrorReporter::kDeviceWindowConfigurationFile:
        return kFileIOCode;
    }
    return kUnsuccessfulCode;
}

void ReportOtherException(ErrorReporter reporter, const MidiPort* device)
{
    HandleError(TempolarisError(CodeForOtherException(reporter)), device);
}

void ShowDeviceMessage(UString const& message, UString const& caption, uint32_t type, const MidiPort* device)
{
    MessageBox(message, caption, type, WindowOf(device));
}

} // namespace Velmo
