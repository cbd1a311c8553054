#pragma once

// Shared by the console application's tests: a window client that ignores
// every event, for windows made only to hold views, and a UTF-8 literal as a
// UString.

#include "UString.h"
#include "ViewWindowMacCarbon.h"

#include <cstdint>

namespace AppTesting {

class NoEvents final : public Velmo::Window::WindowEventClient {
public:
    void WindowClosedNotification(Velmo::Window*) override {}
    void DoTextInput(const UString&, uint32_t, unsigned char) override {}
    void WindowActivationChanged(Velmo::Window*, bool) override {}
};

inline UString Text(const char* text) { return UString(text, UString::kUTF8); }

} // namespace AppTesting
