/*
 * Reads and writes a file through C stdio, either in place or, with kReplaceOnClose, through a
 * temporary file that takes the target's place at Close. Failures are recorded on the stream
 * rather than thrown, and Close consults that record to choose between committing and discarding
 * the replacement. fLastAccess remembers whether the last transfer was a read or a write, because
 * stdio needs a seek between the two.
 */
#include "CFileStream.h"

#include "FileManager.h"

#include <cerrno>
#include <cstring>
#include <limits>

CFileStream::CFileStream(const Velmo::FileSpecification& spec, uint32_t extraFlags)
    : fPath(spec.GetShortPath()), fExtraFlags(extraFlags)
{
}

CFileStream::~CFileStream()
{
    // A replacement still open here was never closed by the owner, so it is discarded and the
    // target stays as it was. Only an explicit Close commits. Clearing fFile makes the Close below
    // do nothing.
    if (fFile != nullptr && !fTemporaryPath.empty()) {
        FSDiscardReplacementFile(fFile, fTemporaryPath);
        fFile = nullptr;
        fTemporaryPath.clear();
    }
    Close();
}

void CFileStream::Open(TCLStreamMode mode)
{
    if (fFile != nullptr)
        return;
    ClearError();
    const std::string path = fPath.utf8_str();
    if (path.empty()) {
        RecordError(fnfErr);
        return;
    }
    TCLStreamMode opened = mode;
    if ((fExtraFlags & kReplaceOnClose) != 0) {
        const OSStatus status = FSCreateReplacementFile(path, fTemporaryPath, fFile);
        if (status != 0) {
            RecordError(status);
            return;
        }
    } else {
        // "r+b" opens for reading and writing without truncating, and fails when the file does not
        // exist.
        fFile = std::fopen(path.c_str(), "r+b");
        // A file we may only read (a read-only file or mount) still loads.
        if (fFile == nullptr && (errno == EACCES || errno == EPERM || errno == EROFS) &&
            (mode & kTCLStreamRead) != 0) {
            fFile = std::fopen(path.c_str(), "rb");
            // The mode is narrowed to reading, so that Close does not try to set type and creator
            // on this file.
            opened = kTCLStreamRead;
        }
        if (fFile == nullptr) {
            RecordLastError();
            return;
        }
    }
    fLastAccess = Access::kNone;
    // Reached only with an open file; every failure above returns before the base class is opened.
    CStream::Open(opened);
}

void CFileStream::SetTypeAndCreator(uint32_t type, uint32_t creator) { fTypeAndCreator = std::pair{type, creator}; }

void CFileStream::Close()
{
    if (fFile == nullptr)
        return;
    // Done while fFile is still open, since the commit or fclose below ends its use.
    if (fTypeAndCreator && GetError() == 0 && (GetMode() & kTCLStreamWrite) != 0)
        FSSetFileTypeAndCreator(fFile, fTypeAndCreator->first, fTypeAndCreator->second);
    if (!fTemporaryPath.empty()) {
        if (GetError() == 0)
            RecordError(FSCommitReplacementFile(fFile, fTemporaryPath, fPath.utf8_str()));
        else
            FSDiscardReplacementFile(fFile, fTemporaryPath);
        fTemporaryPath.clear();
    } else {
        if (std::fflush(fFile) != 0)
            RecordLastError();
        // fclose can still fail on a delayed write, so its result is recorded too.
        if (std::fclose(fFile) != 0)
            RecordLastError();
    }
    fFile = nullptr;
    CStream::Close();
}

int32_t CFileStream::Position()
{
    if (fFile == nullptr)
        return -1;
    const long position = std::ftell(fFile);
    if (position < 0 || position > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(position);
}

int32_t CFileStream::Size()
{
    if (fFile == nullptr)
        return -1;
    // Finds the size by seeking to the end, then returns to the saved position so the caller's
    // next transfer is unaffected.
    const long position = std::ftell(fFile);
    if (position < 0 || std::fseek(fFile, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(fFile);
    std::fseek(fFile, position, SEEK_SET);
    // The seek also satisfies the stdio rule for switching between reading and writing, so no
    // further one is needed.
    fLastAccess = Access::kNone;
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(size);
}

void CFileStream::MoveTo(int32_t position)
{
    if (fFile == nullptr) {
        RecordError(fnOpnErr);
        return;
    }
    if (position < 0) {
        RecordError(posErr);
        return;
    }
    if (std::fseek(fFile, position, SEEK_SET) != 0)
        RecordLastError();
    fLastAccess = Access::kNone;
}

void CFileStream::Truncate(int32_t)
{
}

void CFileStream::Put(const void* buffer, int32_t count)
{
    if (fFile == nullptr) {
        RecordError(fnOpnErr);
        return;
    }
    if (buffer == nullptr || count <= 0)
        return;
    PrepareFor(Access::kWrite);
    const auto size = static_cast<size_t>(count);
    if (std::fwrite(buffer, 1, size, fFile) != size) {
        RecordLastError();
        std::clearerr(fFile);
    }
}

void CFileStream::PutThru(const void* buffer, char terminator)
{
    if (buffer == nullptr)
        return;
    const auto* bytes = static_cast<const char*>(buffer);
    // Counts up to and including the terminator: "ab" followed by a zero terminator writes 3
    // bytes. The buffer must contain the terminator, as nothing else ends the scan.
    int32_t count = 1;
    while (bytes[count - 1] != terminator)
        ++count;
    Put(buffer, count);
}

void CFileStream::Get(void* buffer, int32_t count)
{
    if (buffer == nullptr || count <= 0)
        return;
    const auto size = static_cast<size_t>(count);
    if (fFile == nullptr) {
        std::memset(buffer, 0, size);
        RecordError(fnOpnErr);
        return;
    }
    PrepareFor(Access::kRead);
    const size_t read = std::fread(buffer, 1, size, fFile);
    if (read == size)
        return;
    // The unread tail is zeroed, so a short read never leaves old bytes in the buffer: 3 bytes
    // read of 8 leaves 5 zeros.
    std::memset(static_cast<unsigned char*>(buffer) + read, 0, size - read);
    if (std::ferror(fFile) != 0)
        RecordLastError();
    else
        RecordError(eofErr);
    // A read past the end must not poison the reads and seeks that follow.
    std::clearerr(fFile);
}

// Returns the number of bytes read including the terminator, 0 when the stream ends first, or max
// + 1 when max bytes held no terminator. With "abc;" and terminator ';', a max of 8 returns 4 and
// a max of 2 returns 3.
int32_t CFileStream::GetThruN(void* buffer, char terminator, int32_t max)
{
    if (max <= 0)
        return 1;
    auto* bytes = static_cast<char*>(buffer);
    for (int32_t i = 0; i < max; ++i) {
        if (AtEnd())
            return 0;
        Get(bytes + i, 1);
        if (bytes[i] == terminator)
            return i + 1;
    }
    return max + 1;
}

void CFileStream::PrepareFor(Access access)
{
    // A seek by zero keeps the position but lets stdio change direction.
    if (fLastAccess != Access::kNone && fLastAccess != access)
        std::fseek(fFile, 0, SEEK_CUR);
    fLastAccess = access;
}

void CFileStream::RecordLastError()
{
    // Copied at once, before another call can change errno. A failure that left errno at 0 is
    // still recorded, as ioErr.
    const int error = errno;
    RecordError(error != 0 ? FSStatusFromErrno(error) : ioErr);
}
