#pragma once

// System power notifications as a driver sees them: a registration gives a
// connection to the power root domain, a notification port whose run-loop source
// delivers the power messages, and a notifier to deregister with. Every message that
// asks for it is acknowledged with IOAllowPowerChange on the root connection, which is
// closed with IOServiceClose.
//
// The simulated kernel side injects the system's messages (IOKitSendSystemPower) and
// can refuse registrations (a fault switch for the driver's failure paths).
//
// Thread: any. Callbacks run on the run loop that serves the port's source.

#include "IOKitLib.h"

// The system will sleep, has powered on, will power on.
inline constexpr natural_t kIOMessageSystemWillSleep = 0xE0000280;
inline constexpr natural_t kIOMessageSystemHasPoweredOn = 0xE0000300;
inline constexpr natural_t kIOMessageSystemWillPowerOn = 0xE0000320;

using IOServiceInterestCallback = void (*)(void* refCon, io_service_t service, natural_t messageType,
                                           void* messageArgument);

// The root connection, 0 when the registration failed (then `thePortRef` and
// `notifier` are left as they were).
io_connect_t IORegisterForSystemPower(void* refCon, IONotificationPortRef* thePortRef,
                                      IOServiceInterestCallback callback, io_object_t* notifier);
// No message reaches the registration afterwards; the notifier is released.
IOReturn IODeregisterForSystemPower(io_object_t* notifier);
// Acknowledges the message whose argument this is.
IOReturn IOAllowPowerChange(io_connect_t kernelPort, intptr_t notificationID);

// The kernel's side. Sends the message to every registration; the argument of each
// delivery is a fresh notification id.
void IOKitSendSystemPower(natural_t messageType);
// The next `count` registrations fail.
void IOKitRefuseSystemPowerRegistrations(int count);
// Registrations not yet deregistered, and acknowledgements received so far.
size_t IOKitSystemPowerRegistrationCount();
size_t IOKitSystemPowerAcknowledgements();
