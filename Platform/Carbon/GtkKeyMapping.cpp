/*
 * Turns GDK key symbols, modifier bits and input-method text into KeyInput values with a character
 * code, UTF-16 text and Carbon modifiers. A key press is looked up in the special-key table, then
 * in the function-key range, then by the character GDK gives for the symbol, and the first match
 * wins. Committed text skips these steps and is converted character by character. Both paths share
 * the modifier mapping and the UTF-16 and MacRoman helpers, and nothing is kept between calls.
 */
#include "GtkKeyMapping.h"

#include "CarbonKeyboard.h"
#include "TextEncodingConverter.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>

namespace {

// One row of the table that MapGdkKey searches by keyval. The search compares exact symbols, which
// is why Tab needs three rows.
struct SpecialKey {
    guint keyval;
    uint8_t charCode;
    // Whether the key's text is its control character (else it has no text).
    bool hasText;
};

// Keys whose code is not their character's MacRoman byte.
constexpr std::array<SpecialKey, 23> kSpecialKeys{{
    {GDK_KEY_Return, kReturnCharCode, true},
    {GDK_KEY_KP_Enter, kEnterCharCode, true},
    {GDK_KEY_Tab, kTabCharCode, true},
    {GDK_KEY_ISO_Left_Tab, kTabCharCode, true},
    {GDK_KEY_KP_Tab, kTabCharCode, true},
    {GDK_KEY_Escape, kEscapeCharCode, true},
    {GDK_KEY_BackSpace, kBackspaceCharCode, true},
    {GDK_KEY_Delete, kDeleteCharCode, true},
    {GDK_KEY_KP_Delete, kDeleteCharCode, true},
    {GDK_KEY_Home, kHomeCharCode, true},
    {GDK_KEY_KP_Home, kHomeCharCode, true},
    {GDK_KEY_End, kEndCharCode, true},
    {GDK_KEY_KP_End, kEndCharCode, true},
    {GDK_KEY_Page_Up, kPageUpCharCode, false},
    {GDK_KEY_Page_Down, kPageDownCharCode, false},
    {GDK_KEY_Left, kLeftArrowCharCode, true},
    {GDK_KEY_KP_Left, kLeftArrowCharCode, true},
    {GDK_KEY_Right, kRightArrowCharCode, true},
    {GDK_KEY_KP_Right, kRightArrowCharCode, true},
    {GDK_KEY_Up, kUpArrowCharCode, true},
    {GDK_KEY_KP_Up, kUpArrowCharCode, true},
    {GDK_KEY_Down, kDownArrowCharCode, true},
    {GDK_KEY_KP_Down, kDownArrowCharCode, true},
}};

std::u16string Utf16Of(gunichar character)
{
    std::u16string units;
    // Above U+FFFF a surrogate pair is needed: U+1F600 leaves offset 0xF600, whose upper bits 0x3D
    // give 0xD83D and lower ten bits 0x200 give 0xDE00.
    if (character >= 0x10000) {
        const gunichar offset = character - 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(character));
    }
    return units;
}

// The MacRoman byte of a character, 0 when it has none.
uint8_t MacRomanByteOf(const std::u16string& units)
{
    // Empty text, a surrogate pair and several characters all give 0.
    if (units.size() != 1) {
        return 0;
    }
    // ASCII has the same values in MacRoman, so it needs no converter.
    if (units[0] < 0x80) {
        return static_cast<uint8_t>(units[0]);
    }
    TECObjectRef converter = nullptr;
    const TextEncoding unicode = CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant,
                                                    kTextEncodingDefaultFormat);
    const TextEncoding macRoman
        = CreateTextEncoding(kTextEncodingMacRoman, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
    if (TECCreateConverter(&converter, unicode, macRoman) != noErr) {
        return 0;
    }
    uint8_t byte = 0;
    ByteCount read = 0;
    ByteCount written = 0;
    TECConvertText(converter, reinterpret_cast<const uint8_t*>(units.data()), sizeof(char16_t), &read, &byte,
                   sizeof(byte), &written);
    TECDisposeConverter(converter);
    return written == 1 ? byte : 0;
}

} // namespace

namespace plat {

UInt32 MapGdkModifiers(uint32_t state)
{
    UInt32 modifiers = 0;
    // Control becomes Command and Alt (Mod1) becomes Option, so Ctrl+Shift gives cmdKey |
    // shiftKey. Bits not tested here are dropped.
    if ((state & GDK_CONTROL_MASK) != 0) {
        modifiers |= cmdKey;
    }
    if ((state & GDK_SHIFT_MASK) != 0) {
        modifiers |= shiftKey;
    }
    if ((state & GDK_LOCK_MASK) != 0) {
        modifiers |= alphaLock;
    }
    if ((state & GDK_MOD1_MASK) != 0) {
        modifiers |= optionKey;
    }
    if ((state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) != 0) {
        modifiers |= controlKey;
    }
    return modifiers;
}

std::optional<KeyInput> MapGdkKey(uint32_t keyval, uint32_t state)
{
    KeyInput key;
    key.modifiers = MapGdkModifiers(state);
    const auto found = std::find_if(kSpecialKeys.begin(), kSpecialKeys.end(),
                                    [keyval](const SpecialKey& entry) { return entry.keyval == keyval; });
    // Must come before the character lookup: Return or Escape would otherwise end as no key,
    // having no printable character.
    if (found != kSpecialKeys.end()) {
        key.charCode = found->charCode;
        if (found->hasText) {
            key.text = Utf16Of(found->charCode);
        }
        return key;
    }
    // Function keys share one code and carry no text, so the result does not tell F1 from F2.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) {
        key.charCode = kFunctionKeyCharCode;
        return key;
    }
    const gunichar character = gdk_keyval_to_unicode(keyval);
    if (character == 0 || g_unichar_iscntrl(character)) {
        return std::nullopt;
    }
    key.text = Utf16Of(character);
    // A character without a MacRoman byte is still a key: its code is 0 and the text carries it.
    key.charCode = MacRomanByteOf(key.text);
    return key;
}

std::optional<KeyInput> MapCommittedText(const char* utf8, uint32_t state)
{
    // Validation has to precede the loop, because GLib's UTF-8 stepping functions assume
    // well-formed input.
    if (utf8 == nullptr || *utf8 == 0 || !g_utf8_validate(utf8, -1, nullptr)) {
        return std::nullopt;
    }
    KeyInput key;
    key.modifiers = MapGdkModifiers(state);
    for (const char* at = utf8; *at != 0; at = g_utf8_next_char(at)) {
        key.text += Utf16Of(g_utf8_get_char(at));
    }
    // Only a single-unit text can get a code: "a" gives 0x61, "ab" gives 0.
    key.charCode = MacRomanByteOf(key.text);
    return key;
}

} // namespace plat
