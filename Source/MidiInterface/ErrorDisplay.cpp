#include "ErrorDisplay.h"

#include "MessageBox.h"
#include "UString.h"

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

} // namespace

void HandleError(TempolarisError const& error)
{
    if (!TempolarisError::ShowsText(error.code)) {
        return;
    }
    MessageBox(UString(error.Text(), UString::kASCII), UString(kErrorCaption, UString::kASCII), kOneButtonCaution);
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

void ReportOtherException(ErrorReporter reporter)
{
    HandleError(TempolarisError(CodeForOtherException(reporter)));
}

} // namespace Velmo
