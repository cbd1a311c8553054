/*
 * Checks the text lookup for error codes, the error object thrown by value, and the routines that
 * copy device names and other text into caller-owned buffers. The table-driven tests stream the
 * row's code, type or length into their messages, so a failure names its row. Buffers are filled
 * with 'x' beforehand where a test must tell written bytes from untouched ones.
 */
#include "TempolarisError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TempolarisErrorTest, EveryCodeHasItsFixedText)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "The indicated device is not valid."},
        {2, "The operation specified is not supported."},
        {3, "The operation specified was unsuccessful."},
        {4, "Tempolaris can not load multiple files, please select a single file."},
        {5, "Invalid msg recieved."},
        {6, "The Device could not be opened."},
        {7, "The file is not a valid Tempolaris configuration file."},
        {8, "The file version is incompatible with this version ofTempolaris."},
        {9, "An error occured while performing file I/O."},
        {10, "There is not enough memory available"},
        {11, "A communications error occurred"},
        {12, "An error occured while accessing the preferences."},
        {13, "Missing resource file."},
        {14, "An error was detected while performing the last operation"},
        {-1, "An error was detected while performing the last operation"},
        {1000, "An error was detected while performing the last operation"},
    };
    // The rows for -1 and 1000 expect the same text as code 14, so codes outside the table fall
    // back to it. Code 0 is the one row with no text to show.
    for (const auto& row : cases) {
        EXPECT_STREQ(TempolarisError::TextForCode(row.code), row.text) << "code " << row.code;
        EXPECT_EQ(TempolarisError::ShowsText(row.code), row.code != 0) << "code " << row.code;
    }
}

TEST(TempolarisErrorTest, ThrownByValueCarriesCodeAndPlace)
{
    try {
        // Just the code is passed, yet the file and line checked below must be those of a throw
        // site in this test.
        throw TempolarisError(6);
    } catch (const TempolarisError& error) {
        EXPECT_EQ(error.code, 6);
        EXPECT_STREQ(error.Text(), "The Device could not be opened.");
        EXPECT_NE(std::strstr(error.file, "TempolarisErrorTest.cpp"), nullptr);
        EXPECT_GT(error.line, 0);
    }
}

TEST(TempolarisErrorTest, DeviceStringForEveryType)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {3, "MIDI Brasca RZ"}, {4, ""}, {5, "MIDI Fennik LQ"}, {6, "Pico Fennik"}, {7, "Digital Brasca"}, {8, ""},
        {-1, ""},
    };
    for (const auto& row : cases) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        GetDeviceStringForType(static_cast<ZERV_Dev_Types>(row.type), buffer, sizeof buffer);
        EXPECT_STREQ(buffer, row.name) << "type " << row.type;
        // Starts at the terminator and runs to the end: for the 14 characters of "MIDI Brasca RZ",
        // bytes 14 to 31 must be zero.
        for (size_t i = std::strlen(row.name); i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '\0') << "type " << row.type << " byte " << i;
    }
}

TEST(TempolarisErrorTest, ShortBuffersAreCutAndStayTerminated)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The length counts the terminator, so 5 leaves room for four characters.
    GetDeviceStringForType(zerv::kDeviceTypeRack3, buffer, 5);
    EXPECT_STREQ(buffer, "MIDI");
    EXPECT_EQ(buffer[5], 'x') << "nothing past the given length is written";

    // The 'M' checked next is left over from the call above.
    GetDeviceStringForType(zerv::kDeviceTypeRack3, buffer, 0);
    EXPECT_EQ(buffer[0], 'M') << "a length of 0 copies nothing";
    // Nothing to compare: returning without touching the null buffer is the test.
    GetDeviceStringForType(zerv::kDeviceTypeRack3, nullptr, 8);
}

TEST(TempolarisErrorTest, CutNeverSplitsAMultiByteCharacter)
{
    // The literal is split because "cd" would otherwise be read as further hex digits of the \xA9
    // escape.
    const char* text = "ab\xC3\xA9" "cd"; // "abécd": é is two bytes
    const struct {
        uint32_t length;
        const char* expected;
    } cases[] = {{3, "ab"}, {4, "ab"}, {5, "ab\xC3\xA9"}, {7, "ab\xC3\xA9" "cd"}};
    // Length 4 leaves three bytes for text, which would end in half of the é, so the expected
    // result drops back to "ab".
    for (const auto& row : cases) {
        char buffer[8];
        CopyTerminatedString(text, buffer, row.length);
        EXPECT_STREQ(buffer, row.expected) << "length " << row.length;
    }
}

} // namespace
