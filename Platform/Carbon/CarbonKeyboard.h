#pragma once

// Keys. A key typed into a window reaches it as a text-input event
// (kEventClassTextInput, kEventTextInputUnicodeForKeyEvent) that carries the
// text the key produced (typeUnicodeText: UTF-16 code units, possibly none) and
// the raw keyboard event behind it, whose modifiers and character code
// ConvertEventRefToEventRecord gives in the classic form below.
//
// Modifier bits as the layers above test them. The Control key is cmdKey,
// since it is the menu-shortcut key here; the Super key is controlKey.
// NumLock is never reported.
//
// Character codes: the MacRoman byte of a typed character (0 when it has none),
// and for the special keys: Enter on the keypad 3, Return 13, Tab 9, Escape 27,
// Backspace 8, Delete 127, Home 1, End 4, Page Up 11, Page Down 12, Left 28,
// Right 29, Up 30, Down 31, function keys 16. The text of a special key is its
// control character (Return "\r", Tab "\t", ...) except for the function keys
// and the page keys, which have none.
//
// Thread: main.

#include "CarbonEvents.h"
#include "CarbonTypes.h"

#include <cstdint>

inline constexpr UInt32 cmdKey = 0x0100;
inline constexpr UInt32 shiftKey = 0x0200;
inline constexpr UInt32 alphaLock = 0x0400;
inline constexpr UInt32 optionKey = 0x0800;
inline constexpr UInt32 controlKey = 0x1000;

inline constexpr uint8_t kEnterCharCode = 3;
inline constexpr uint8_t kHomeCharCode = 1;
inline constexpr uint8_t kEndCharCode = 4;
inline constexpr uint8_t kBackspaceCharCode = 8;
inline constexpr uint8_t kTabCharCode = 9;
inline constexpr uint8_t kPageUpCharCode = 11;
inline constexpr uint8_t kPageDownCharCode = 12;
inline constexpr uint8_t kReturnCharCode = 13;
inline constexpr uint8_t kFunctionKeyCharCode = 16;
inline constexpr uint8_t kEscapeCharCode = 27;
inline constexpr uint8_t kLeftArrowCharCode = 28;
inline constexpr uint8_t kRightArrowCharCode = 29;
inline constexpr uint8_t kUpArrowCharCode = 30;
inline constexpr uint8_t kDownArrowCharCode = 31;
inline constexpr uint8_t kSpaceCharCode = 32;
inline constexpr uint8_t kDeleteCharCode = 127;

inline constexpr OSType kEventClassTextInput = MakeOSType("text");
inline constexpr UInt32 kEventTextInputUnicodeForKeyEvent = 2;
// The typed text: UTF-16 code units, byte size = 2 x units.
inline constexpr OSType kEventParamTextInputSendText = MakeOSType("tstx");
inline constexpr OSType typeUnicodeText = MakeOSType("utxt");
// The keyboard event behind the text (an EventRef that lives as long as the
// text-input event is being sent).
inline constexpr OSType kEventParamTextInputSendKeyboardEvent = MakeOSType("tske");
inline constexpr OSType typeEventRef = MakeOSType("evrf");

// Input methods. While a text field is being edited it keeps a handler for
// kEventTextInputOffsetToPos on the user-focus target: the platform asks it
// where the text at an offset is, in global coordinates, to place an input
// method's windows there. Only while a handler answers do keys go through the
// platform's input method (dead keys, compose sequences, language input);
// what it composes arrives as the text of an ordinary text-input event.
inline constexpr UInt32 kEventTextInputOffsetToPos = 3;
// The offset asked about, in UTF-16 units of the field's text.
inline constexpr OSType kEventParamTextInputSendTextOffset = MakeOSType("tsto");
inline constexpr OSType typeSInt32 = MakeOSType("long");
// The handler's answer: the point in global coordinates.
inline constexpr OSType kEventParamTextInputReplyPoint = MakeOSType("trpt");
inline constexpr OSType typeHIPoint = MakeOSType("hipt");
struct HIPoint {
    float x;
    float y;
};
// The target of the text being edited; created on first use, kept for the run.
EventTargetRef GetUserFocusEventTarget();

inline constexpr OSType kEventClassKeyboard = MakeOSType("keyb");
inline constexpr UInt32 kEventRawKeyDown = 1;
inline constexpr OSType kEventParamKeyModifiers = MakeOSType("kmod");
inline constexpr OSType typeUInt32 = MakeOSType("magn");
inline constexpr OSType kEventParamKeyMacCharCodes = MakeOSType("kchr");
inline constexpr OSType typeChar = MakeOSType("TEXT");

using EventKind = uint16_t;
using EventModifiers = uint16_t;
inline constexpr EventKind nullEvent = 0;
inline constexpr EventKind keyDown = 3;
inline constexpr UInt32 charCodeMask = 0x000000FF;

struct EventRecord {
    EventKind what = nullEvent;
    // For keyDown: the character code in the low byte (charCodeMask).
    UInt32 message = 0;
    // Milliseconds of the monotonic clock.
    UInt32 when = 0;
    EventModifiers modifiers = 0;
};

// Fills outRecord from a raw keyboard event; false (and a nullEvent record)
// for any other event or a null out.
bool ConvertEventRefToEventRecord(EventRef event, EventRecord* outRecord);
