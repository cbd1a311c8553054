#pragma once

// CFileStream: the CStream of a file named by a Velmo::FileSpecification.
// Reading and writing share one file position.
//
// Open never creates or empties a file. When the file may not be written it is
// opened for reading only (GetMode() then answers kTCLStreamRead) and writes
// fail with a recorded failure. A file that cannot be opened leaves the stream
// closed (GetMode() 0, the reason in GetError()); reads and writes on a closed
// stream transfer nothing, and Position() and Size() report -1.
//
// Replacing a file whole (saves): construct with kReplaceOnClose. Open then
// creates an empty temporary file "<target>.tmp-XXXXXX" beside the target (the
// target need not exist), every read and write goes to it, and Close flushes it
// to disk and renames it over the target, but only when no failure was recorded;
// otherwise the temporary file is removed and the target stays as it was. Check
// GetError() after Close to learn whether the file was written. Destroying an
// open replacing stream without Close discards what was written, so an
// unfinished save never replaces the old file.
//
// A stream given a file type and creator (SetTypeAndCreator) gives them to the
// file it writes when it is closed cleanly; a replacement carries them when it
// takes the target's place. They are best effort: not every file system keeps
// them, and their loss is no failure of the stream.
//
// Failures are never thrown; they are recorded (CStream::GetError) as the
// platform's file status codes.
// Thread: one thread at a time.

#include "CStream.h"
#include "FileSpecification.h"

#include "UString.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

class CFileStream : public CStream {
public:
    // Extra open flag: write a new content that replaces the file on Close.
    // Other bits of the extra flags are ignored.
    static constexpr uint32_t kReplaceOnClose = 0x1;

    // Remembers the path (GetShortPath) and the flags; the file is not opened.
    CFileStream(const Velmo::FileSpecification& spec, uint32_t extraFlags);
    ~CFileStream() override;

    // The codes to give the file on a clean Close.
    void SetTypeAndCreator(uint32_t type, uint32_t creator);

    // Nothing when already open.
    void Open(TCLStreamMode mode) override;
    void Close() override;
    int32_t Position() override;
    // Leaves the position where it was.
    int32_t Size() override;
    void MoveTo(int32_t position) override;
    // Does nothing: shorter content written over an existing file keeps its old
    // tail; write with kReplaceOnClose to replace a file.
    void Truncate(int32_t size) override;
    void Put(const void* buffer, int32_t count) override;
    void PutThru(const void* buffer, char terminator) override;
    void Get(void* buffer, int32_t count) override;
    int32_t GetThruN(void* buffer, char terminator, int32_t max) override;

private:
    enum class Access { kNone, kRead, kWrite };

    // Standard streams need a seek between reading and writing.
    void PrepareFor(Access access);
    void RecordLastError();

    UString fPath;
    uint32_t fExtraFlags;
    std::FILE* fFile = nullptr;
    Access fLastAccess = Access::kNone;
    std::string fTemporaryPath;
    std::optional<std::pair<uint32_t, uint32_t>> fTypeAndCreator;
};
