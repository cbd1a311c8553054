#pragma once

// CStream: an abstract byte stream with an open mode, positioned reads and
// writes, and conveniences for characters, NUL-terminated strings,
// terminator-delimited records and 32-bit numbers in host byte order.
//
// Failure state: besides its mode a stream records the first failure since it
// was last opened (GetError, 0 when none): a write that could not be completed,
// a read past the end, a close that failed. Implementations record through
// RecordError; Open clears it. Callers that must know whether their data reached
// the file (a save) check GetError after Close.
//
// Positions and sizes are signed 32-bit byte offsets from the start.
// Thread: one thread at a time.

#include <cstdint>

// 0 means closed; bit 1 reading, bit 2 writing. Every caller opens with 3.
using TCLStreamMode = int32_t;
inline constexpr TCLStreamMode kTCLStreamClosed = 0;
inline constexpr TCLStreamMode kTCLStreamRead = 1;
inline constexpr TCLStreamMode kTCLStreamWrite = 2;
inline constexpr TCLStreamMode kTCLStreamReadWrite = 3;

class CStream {
public:
    CStream() = default;
    virtual ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Records the mode and clears the failure state.
    virtual void Open(TCLStreamMode mode);
    // The mode becomes 0; the failure state stays for the caller to inspect.
    virtual void Close();
    virtual TCLStreamMode GetMode();
    // Position() == Size().
    virtual bool AtEnd();
    virtual int32_t Position() = 0;
    virtual int32_t Size() = 0;
    virtual void MoveTo(int32_t position) = 0;
    virtual void Truncate(int32_t size) = 0;
    virtual void Put(const void* buffer, int32_t count) = 0;
    // Writes the bytes of buffer up to and including the first byte equal to terminator.
    virtual void PutThru(const void* buffer, char terminator) = 0;
    // The string and its terminating NUL.
    virtual void PutStr(const char* string);
    virtual void PutChar(char character);
    // The four bytes of value in host byte order.
    virtual void PutUInt32(uint32_t value);
    // Reads count bytes. Bytes that cannot be read (end of stream, closed stream)
    // are set to 0 and the failure is recorded.
    virtual void Get(void* buffer, int32_t count) = 0;
    // GetThruN(buffer, terminator, 0x7FFFFFFF): the caller must have room for
    // everything up to the terminator. Never use it on outside input; GetThruN
    // bounds the read.
    virtual void GetThru(void* buffer, char terminator);
    // Reads byte by byte up to and including terminator, at most max bytes. Returns
    // 0 at the end of the stream (the bytes read stay in buffer), the number of bytes
    // read including the terminator when found, max + 1 when max bytes held none
    // (then max + 1 is no byte count), and 1 without reading when max <= 0. No NUL
    // is added.
    virtual int32_t GetThruN(void* buffer, char terminator, int32_t max) = 0;
    // GetThru(buffer, 0); the same warning applies.
    virtual void GetStr(char* buffer);
    // One byte; 0 (and a recorded failure) at the end of the stream.
    virtual char GetChar();
    // Four bytes in host byte order; 0 (and a recorded failure) when they cannot all be read.
    virtual uint32_t GetUInt32();

    // The first failure since the last Open, as a status (0 when none).
    int32_t GetError() const { return fError; }

protected:
    // Keeps the first failure; later ones do not replace it.
    void RecordError(int32_t status);
    void ClearError();

private:
    TCLStreamMode fMode = kTCLStreamClosed;
    int32_t fError = 0;
};
