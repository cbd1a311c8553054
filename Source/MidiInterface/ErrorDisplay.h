#pragma once

// How a caught failure reaches the user: one modal message box titled
// "Tempolaris Error" (one OK button, caution alert) with the text of the
// error's code. A reporter that catches an exception of another type shows the
// one fixed text of the same table that belongs to its place.
//
// Thread: main. Each call returns when the user has dismissed the box; the
// event loop runs meanwhile (timers fire, and a second box asked for while one
// is up is not shown).

#include "TempolarisError.h"

namespace Velmo {

// Code 0: nothing is shown. Any other code: its text (the general text for a
// code outside the table).
void HandleError(TempolarisError const& error);

// The places that report failures to the user.
enum class ErrorReporter {
    kRackMediatorReceivedMessage,
    kSyncBoxMediatorReceivedMessage,
    kInterfaceListDeviceScan,
    kApplicationLaunch,
    kDeviceWindowSetUp,
    kDeviceWindowConfigurationFile,
};

// The code whose text a reporter shows for an exception that is not a
// TempolarisError.
int CodeForOtherException(ErrorReporter reporter);

// Shows that text, as HandleError does.
void ReportOtherException(ErrorReporter reporter);

} // namespace Velmo
