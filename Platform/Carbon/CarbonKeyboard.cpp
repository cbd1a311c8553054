/*
 * Turns a raw key-down event into a classic event record, reading modifiers and character code
 * from its parameters; one that cannot be read stays 0.
 */
#include "CarbonKeyboard.h"

#include <glib.h>

bool ConvertEventRefToEventRecord(EventRef event, EventRecord* outRecord)
{
    if (outRecord == nullptr) {
        return false;
    }
    *outRecord = EventRecord{};
    if (GetEventClass(event) != kEventClassKeyboard || GetEventKind(event) != kEventRawKeyDown) {
        return false;
    }
    UInt32 modifiers = 0;
    uint8_t charCode = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof(modifiers), nullptr, &modifiers);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof(charCode), nullptr, &charCode);
    outRecord->what = keyDown;
    outRecord->message = charCode & charCodeMask;
    // The time of this conversion; microseconds become milliseconds, and 32 bits wrap after about
    // 49.7 days.
    outRecord->when = static_cast<UInt32>(g_get_monotonic_time() / 1000);
    outRecord->modifiers = static_cast<EventModifiers>(modifiers);
    return true;
}
