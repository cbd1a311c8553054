#pragma once

// Velmo::MessageBox: the modal standard alert of every error message and
// confirmation of the console: a headline (caption), an explanation (message)
// and one or two buttons.
//
// The type's fields: bits 0-3 the buttons (0 one OK button, 1 OK and Cancel,
// 4 Yes and No; any other value is logged as "Unknown message box type" and
// shown like 0); bits 4-7 the alert kind (0x30 caution, anything else note);
// bits 8-11 0x100 makes the second button the default one. Labels come from
// the localised strings "MBOK", "MBCancel", "MBYes" and "MBNo".
//
// The answer is 1 for the first button, 2 for the second; 2 also when another
// message box is up (nothing is shown then: the modal run of the first one
// keeps timers firing, and one of them may report an error) and when the alert
// cannot be created or run.
//
// An alert belongs to its owner, or without one to the active window: it is
// shown transient for that window and centred on it. With neither it is
// centred on the screen.
//
// Thread: main. Returns when the alert is dismissed.

#include "UString.h"

#include <cstdint>

namespace Velmo {

class Window;

inline constexpr uint32_t kMessageBoxButtonsMask = 0x00F;
inline constexpr uint32_t kMessageBoxKindMask = 0x0F0;
inline constexpr uint32_t kMessageBoxDefaultMask = 0xF00;

inline constexpr uint32_t kMessageBoxOK = 0;
inline constexpr uint32_t kMessageBoxOKCancel = 1;
inline constexpr uint32_t kMessageBoxYesNo = 4;
inline constexpr uint32_t kMessageBoxCaution = 0x30;
inline constexpr uint32_t kMessageBoxSecondIsDefault = 0x100;

uint32_t MessageBox(UString const& message, UString const& caption, uint32_t type, Window* owner = nullptr);

} // namespace Velmo
