#pragma once

// The translation of a GDK key press into the key the layers above see:
// character code, modifiers and text as CarbonKeyboard.h describes them.
// Pure: it looks at nothing but its arguments. Used by the GTK backend only.

#include "WindowSurface.h"

#include <cstdint>
#include <optional>

namespace plat {

// keyval and state as in GdkEventKey (GDK's key symbols and modifier bits).
// None for keys that reach no view: modifier keys alone, and keys that give
// neither a character nor one of the special codes.
std::optional<KeyInput> MapGdkKey(uint32_t keyval, uint32_t state);

// The modifiers of a GDK modifier state (also for mouse events).
UInt32 MapGdkModifiers(uint32_t state);

// The key for text an input method composed (UTF-8, as GTK commits it), with
// the modifier state of the key that completed it. None for an empty or
// malformed text.
std::optional<KeyInput> MapCommittedText(const char* utf8, uint32_t state);

} // namespace plat
