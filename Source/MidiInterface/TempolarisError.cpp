/*
 * Turns error codes and device types into fixed text and copies text into buffers of a given size.
 * GetDeviceStringForType only picks a name; the null checks, the cut and the zero fill are left to
 * CopyTerminatedString. TextForCode hands out pointers to static strings, which a caller must not
 * free.
 */
#include "TempolarisError.h"

#include <cstring>

namespace {

// Indexed by error code, so the order matters: kErrorFileIO, 9, has to find its text in the tenth
// entry.
constexpr const char* kErrorTexts[] = {
    "",
    "The indicated device is not valid.",
    "The operation specified is not supported.",
    "The operation specified was unsuccessful.",
    "Tempolaris can not load multiple files, please select a single file.",
    "Invalid msg recieved.",
    "The Device could not be opened.",
    "The file is not a valid Tempolaris configuration file.",
    "The file version is incompatible with this version ofTempolaris.",
    "An error occured while performing file I/O.",
    "There is not enough memory available",
    "A communications error occurred",
    "An error occured while accessing the preferences.",
    "Missing resource file.",
};
constexpr const char* kUnknownErrorText = "An error was detected while performing the last operation";
constexpr int kErrorTextCount = static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]);

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

const char* TempolarisError::TextForCode(int errorCode)
{
    if (errorCode < 0 || errorCode >= kErrorTextCount)
        return kUnknownErrorText;
    return kErrorTexts[errorCode];
}

void CopyTerminatedString(const char* text, char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return;
    // Supplies the terminator for the copy below, and leaves a null text as an empty string.
    std::memset(buffer, 0, length);
    if (text == nullptr)
        return;
    size_t count = std::strlen(text);
    if (count > length - 1) {
        // For "ab" followed by C3 A9 and a length of 4, count drops from 4 to 3; text[3] is the
        // continuation byte A9, so it drops to 2 and only "ab" is copied.
        count = length - 1;
        // A cut inside a multi-byte character would leave half a character.
        while (count > 0 && IsUtf8Continuation(text[count]))
            --count;
    }
    std::memcpy(buffer, text, count);
}

void GetDeviceStringForType(ZERV_Dev_Types type, char* buffer, uint32_t length)
{
    const char* name = "";
    switch (type) {
    case zerv::kDeviceTypeRack3: name = "MIDI Brasca RZ"; break;
    case zerv::kDeviceTypeRack5: name = "MIDI Fennik LQ"; break;
    case zerv::kDeviceTypeRack6: name = "Pico Fennik"; break;
    case zerv::kDeviceTypeSyncBox: name = "Digital Brasca"; break;
    default: break;
    }
    CopyTerminatedString(name, buffer, length);
}
