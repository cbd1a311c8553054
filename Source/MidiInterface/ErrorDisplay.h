#pragma once

// The console's error display: how a failure reaches the user, and the one way
// to report one. Every place that gives up what the user asked for (the device
// scan, the launch, a device window's set-up, load and save, a mediator
// handling a received message, the pages) catches at its boundary and calls
// HandleError or ReportOtherException, or ShowDeviceMessage for a message of
// its own; none opens a message box for a failure itself.
//
// Each report is one modal message box titled "Tempolaris Error" (one OK
// button, caution alert) with the text of the error's code. A reporter that
// catches an exception of another type shows the one fixed text of the same
// table that belongs to its place. A report about a device belongs to that
// device's window (transient for it and centred on it) as the application's
// lookup tells, which it installs at start-up; without a window the box
// belongs to the active window, or else is centred on the screen.
//
// Thread: main. Each call returns when the user has dismissed the box; the
// event loop runs meanwhile (timers fire, and a second box asked for while one
// is up is not shown).

#include "TempolarisError.h"
#include "UString.h"

#include <cstdint>
#include <functional>

class MidiPort;

namespace Velmo {

class Window;

// The window that the reports about a device (named by its port) belong to;
// null for none.
using DeviceWindowLookup = std::function<Window*(const MidiPort* device)>;

// Installed by the application at start-up; an empty lookup removes it.
void SetDeviceWindowLookup(DeviceWindowLookup lookup);

// Code 0: nothing is shown. Any other code: its text (the general text for a
// code outside the table). device: the device the failure concerns, if any.
void HandleError(TempolarisError const& error, const MidiPort* device = nullptr);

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
void ReportOtherException(ErrorReporter reporter, const MidiPort* device = nullptr);

// A message box of the reporter's own about the device (its message, caption
// and message-box type), where the device's error boxes go.
void ShowDeviceMessage(UString const& message, UString const& caption, uint32_t type, const MidiPort* device);

} // namespace Velmo
