/*
 * Keeps a stream's content in a byte vector with one position shared by reads and writes, so a
 * test can save into it, take the bytes out and load them through another stream. Writes overwrite
 * from the position and grow the vector only past its end, while reads beyond the end go through
 * the error record of the base class. A separate helper builds a real file stream for a folder and
 * a name.
 */
#include "ConfigurationTestFiles.h"

#include "CFileStream.h"
#include "FileManager.h"
#include "FileSpecification.h"

#include <algorithm>
#include <cstring>

namespace mediator_test {

namespace {

constexpr int32_t kWriteFailure = -36;

} // namespace

void MemoryStream::Open(TCLStreamMode mode)
{
    CStream::Open(mode);
    ++opens;
    // Only the position is reset: the bytes stay, so a stream constructed with content can be read
    // after opening.
    position_ = 0;
}

void MemoryStream::Close()
{
    CStream::Close();
    ++closes;
}

void MemoryStream::Put(const void* buffer, int32_t count)
{
    // Returning here leaves bytes and position as they were.
    if (failWrites) {
        RecordError(kWriteFailure);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const auto end = static_cast<size_t>(position_ + count);
    // Grows but does not shrink: 4 bytes at position 2 end at 6, so a size of 3 becomes 6 and a
    // size of 10 stays.
    if (bytes_.size() < end)
        bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, bytes, static_cast<size_t>(count));
    position_ += count;
}

void MemoryStream::PutThru(const void* buffer, char terminator)
{
    const auto* bytes = static_cast<const char*>(buffer);
    int32_t count = 0;
    // The terminator is counted and written too: "ab" with its zero gives 3. The buffer must
    // contain it, as nothing else ends the scan.
    while (bytes[count++] != terminator) {
    }
    Put(buffer, count);
}

void MemoryStream::Get(void* buffer, int32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
        if (position_ < Size()) {
            out[i] = bytes_[static_cast<size_t>(position_++)];
        } else {
            out[i] = 0;
            RecordError(kWriteFailure);
        }
    }
}

// The result tells three ends apart: the count with the terminator, 0 when the data runs out
// first, and max + 1 when max bytes held no terminator. With max 16, a terminator in the sixteenth
// byte gives 16 and none gives 17.
int32_t MemoryStream::GetThruN(void* buffer, char terminator, int32_t max)
{
    if (max <= 0)
        return 1;
    auto* out = static_cast<char*>(buffer);
    for (int32_t count = 0; count < max; ++count) {
        if (position_ >= Size())
            return 0;
        out[count] = static_cast<char>(bytes_[static_cast<size_t>(position_++)]);
        if (out[count] == terminator)
            return count + 1;
    }
    return max + 1;
}

std::unique_ptr<CStream> ReplacingFileStream(const std::string& folder, const std::string& name)
{
    // The reference can only be made for a folder that exists; the file itself need not exist, so
    // its name is added separately.
    FSRef ref;
    FSPathMakeRef(reinterpret_cast<const uint8_t*>(folder.c_str()), &ref, nullptr);
    const Velmo::FileSpecification target(Velmo::FileSpecification(ref), UString(name, UString::kUTF8));
    return std::make_unique<CFileStream>(target, CFileStream::kReplaceOnClose);
}

} // namespace mediator_test
