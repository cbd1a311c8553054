#pragma once

// How every widget of the console's kit tells its owner that the user did
// something: the widget is a SimpleMessageProvider, the owner a
// SimpleMessageListener linked to it with Dependent::DependUpon. A report is
// ListenToMessage (sender, value): sender is the address of the widget object
// as its owner declared it, value is the click's modifier-key bits for buttons
// (Shift = 0x200) and 0 for the other widgets. The owner compares the sender
// with its members and reads the widget's state itself; there is no payload.
//
// Thread: main.

#include "Provider.h"

namespace Velmo {

class SimpleMessageProvider : public EZProvider {};

class SimpleMessageListener : public EZDependent {
public:
    ~SimpleMessageListener() override = default;
    virtual void ListenToMessage(const void* sender, unsigned long value) = 0;
};

// Sends ListenToMessage (sender, value) synchronously to every dependent of
// provider that is a SimpleMessageListener, in link order; other dependents
// are skipped. The listener must not destroy the provider during the call.
void ReportToListeners(SimpleMessageProvider* provider, const void* sender, unsigned long value);

} // namespace Velmo
