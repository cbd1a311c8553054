#pragma once

#include "InterfaceTypes.h"

#include <cstdint>
#include <source_location>

// The console's own exception: what went wrong (a code with a fixed text) and
// where in the source it was raised. Thrown and caught by value.
struct TempolarisError {
    const char* file; // diagnostic only; never shown
    int line;         // diagnostic only; never shown
    int code;

    explicit TempolarisError(int errorCode, std::source_location where = std::source_location::current())
        : file(where.file_name()), line(static_cast<int>(where.line())), code(errorCode)
    {
    }

    // True when a reporter shows a message box for the code (every code but 0).
    static bool ShowsText(int errorCode) { return errorCode != 0; }

    // The fixed English text of a code; "" for code 0, the general text for any
    // code outside the table (negative ones included).
    static const char* TextForCode(int errorCode);

    const char* Text() const { return TextForCode(code); }
};

// Codes the device families throw or show.
inline constexpr int kErrorInvalidDevice = 1;
inline constexpr int kErrorUnsuccessful = 3;
inline constexpr int kErrorNotConfigurationFile = 7;
inline constexpr int kErrorFileVersion = 8;
inline constexpr int kErrorFileIO = 9;
inline constexpr int kErrorCommunications = 11;

// Copies the model name of a device type into buffer and zero-fills the rest of
// its length bytes; a name that does not fit is cut so the result stays
// terminated. A null buffer or a length of 0 copies nothing.
void GetDeviceStringForType(ZERV_Dev_Types type, char* buffer, uint32_t length);

// Copies text into buffer, zero-fills the rest of its length bytes and cuts the
// text to length - 1 bytes, never in the middle of a UTF-8 sequence. A null
// buffer or a length of 0 copies nothing.
void CopyTerminatedString(const char* text, char* buffer, uint32_t length);
