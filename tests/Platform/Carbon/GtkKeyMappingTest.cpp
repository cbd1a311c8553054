/*
 * Checks the translation of a GDK key value and modifier state into the character code, UTF-16
 * text and modifiers that a view receives. It calls the mapping function directly, with no window,
 * display or event loop. A table covers the keys that are delivered, and two further tests cover
 * keys that yield nothing and a character outside the 16-bit range.
 */
#include "CarbonKeyboard.h"
#include "GtkKeyMapping.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(GtkKeyMappingTest, KeysBecomeTheCharacterCodesTextAndModifiersTheViewsTest)
{
    struct Case {
        const char* name;
        guint keyval;
        guint state;
        uint8_t charCode;
        std::u16string text;
        UInt32 modifiers;
    };
    // Control arrives as cmdKey, Alt as optionKey and Super as controlKey, while num lock leaves
    // no trace. Code and text are separate: page keys have a code but empty text, and a character
    // without a MacRoman byte has text but code 0.
    const Case cases[] = {
        {"return", GDK_KEY_Return, 0, kReturnCharCode, u"\r", 0},
        {"keypad enter", GDK_KEY_KP_Enter, 0, kEnterCharCode, u"\x03", 0},
        {"tab and shift-tab", GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, kTabCharCode, u"\t", shiftKey},
        {"escape", GDK_KEY_Escape, 0, kEscapeCharCode, u"\x1B", 0},
        {"backspace", GDK_KEY_BackSpace, 0, kBackspaceCharCode, u"\b", 0},
        {"forward delete", GDK_KEY_KP_Delete, 0, kDeleteCharCode, u"\x7F", 0},
        {"home", GDK_KEY_Home, 0, kHomeCharCode, u"\x01", 0},
        {"end", GDK_KEY_End, 0, kEndCharCode, u"\x04", 0},
        {"page up has no text", GDK_KEY_Page_Up, 0, kPageUpCharCode, u"", 0},
        {"page down has no text", GDK_KEY_Page_Down, 0, kPageDownCharCode, u"", 0},
        {"left with control", GDK_KEY_Left, GDK_CONTROL_MASK, kLeftArrowCharCode, u"\x1C", cmdKey},
        {"right", GDK_KEY_Right, 0, kRightArrowCharCode, u"\x1D", 0},
        {"up with alt", GDK_KEY_Up, GDK_MOD1_MASK, kUpArrowCharCode, u"\x1E", optionKey},
        {"keypad down", GDK_KEY_KP_Down, 0, kDownArrowCharCode, u"\x1F", 0},
        {"function key", GDK_KEY_F5, 0, kFunctionKeyCharCode, u"", 0},
        {"space", GDK_KEY_space, 0, kSpaceCharCode, u" ", 0},
        {"letter with caps lock and num lock", GDK_KEY_A, GDK_LOCK_MASK | GDK_MOD2_MASK, 'A', u"A", alphaLock},
        {"super is the control key", GDK_KEY_a, GDK_SUPER_MASK, 'a', u"a", controlKey},
        {"e acute is MacRoman 0x8E", GDK_KEY_eacute, 0, 0x8E, u"\u00E9", 0},
        {"G circumflex has no MacRoman byte", GDK_KEY_Gcircumflex, 0, 0, u"\u011C", 0},
        {"euro sign", GDK_KEY_EuroSign, 0, 0xDB, u"\u20AC", 0},
    };
    for (const Case& c : cases) {
        const std::optional<plat::KeyInput> key = plat::MapGdkKey(c.keyval, c.state);
        // Fatal, because the lines below read through the optional.
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(c.charCode, key->charCode) << c.name;
        EXPECT_EQ(c.text, key->text) << c.name;
        EXPECT_EQ(c.modifiers, key->modifiers) << c.name;
    }
}

TEST(GtkKeyMappingTest, ModifierKeysAloneAndKeysWithoutMeaningAreNotDelivered)
{
    // An empty answer means that no key is delivered at all, unlike a key delivered with empty
    // text.
    for (const guint keyval :
         {GDK_KEY_Shift_L, GDK_KEY_Control_R, GDK_KEY_Alt_L, GDK_KEY_Num_Lock, GDK_KEY_VoidSymbol}) {
        EXPECT_FALSE(plat::MapGdkKey(keyval, 0).has_value()) << keyval;
    }
}

TEST(GtkKeyMappingTest, ACharacterBeyondTheBasicPlaneIsOneSurrogatePair)
{
    // GDK encodes such a character as 0x01000000 plus its code point, here 0x0101F600.
    const std::optional<plat::KeyInput> key = plat::MapGdkKey(gdk_unicode_to_keyval(0x1F600), 0);
    ASSERT_TRUE(key.has_value());
    // Two units, 0xD83D and 0xDE00, in a single key input. No MacRoman byte exists for it, so the
    // code is 0.
    EXPECT_EQ(u"\U0001F600", key->text);
    EXPECT_EQ(0, key->charCode);
}

} // namespace
