/*
 * Builds the character, string and number conveniences on the virtual primitives that a subclass
 * supplies, so the subclass decides how bytes move and when a failure is recorded. Open resets
 * mode and failure together, while Close leaves the failure readable.
 */
#include "CStream.h"

#include <cstring>

namespace {

// GetThru and GetStr have no bound of their own.
constexpr int32_t kUnboundedRecord = 0x7FFFFFFF;

} // namespace

CStream::~CStream() = default;

void CStream::Open(TCLStreamMode mode)
{
    fMode = mode;
    fError = 0;
}

void CStream::Close()
{
    fMode = kTCLStreamClosed;
}

TCLStreamMode CStream::GetMode()
{
    return fMode;
}

bool CStream::AtEnd()
{
    return Position() == Size();
}

void CStream::PutStr(const char* string)
{
    PutThru(string, 0);
}

void CStream::PutChar(char character)
{
    Put(&character, 1);
}

void CStream::PutUInt32(uint32_t value)
{
    Put(&value, sizeof value);
}

void CStream::GetThru(void* buffer, char terminator)
{
    GetThruN(buffer, terminator, kUnboundedRecord);
}

void CStream::GetStr(char* buffer)
{
    GetThru(buffer, 0);
}

char CStream::GetChar()
{
    char character = 0;
    Get(&character, 1);
    return character;
}

uint32_t CStream::GetUInt32()
{
    unsigned char bytes[sizeof(uint32_t)] = {};
    // Measured before Get, which may move the position. At position 8 of 10 bytes, 10 - 8 = 2 is
    // less than 4, so the result is 0 rather than a number made of two real bytes and padding.
    const int32_t position = Position();
    const bool complete = position >= 0 && Size() - position >= static_cast<int32_t>(sizeof bytes);
    Get(bytes, sizeof bytes);
    if (!complete)
        return 0;
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void CStream::ClearError()
{
    fError = 0;
}

void CStream::RecordError(int32_t status)
{
    if (fError == 0)
        fError = status;
}
