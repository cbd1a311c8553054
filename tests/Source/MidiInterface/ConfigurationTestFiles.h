#pragma once

// Streams for configuration-file tests: an in-memory stream that can be made
// to fail its writes, and the console's replacing file stream on a path.

#include "CStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mediator_test {

class MemoryStream : public CStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int32_t Position() override { return position_; }
    int32_t Size() override { return static_cast<int32_t>(bytes_.size()); }
    void MoveTo(int32_t position) override { position_ = position; }
    void Truncate(int32_t size) override { bytes_.resize(static_cast<size_t>(size)); }
    void Put(const void* buffer, int32_t count) override;
    void PutThru(const void* buffer, char terminator) override;
    void Get(void* buffer, int32_t count) override;
    int32_t GetThruN(void* buffer, char terminator, int32_t max) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool failWrites = false;
    int opens = 0;
    int closes = 0;
    void Open(TCLStreamMode mode) override;
    void Close() override;

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
};

// A file stream on path that replaces the file only when closed without failure.
std::unique_ptr<CStream> ReplacingFileStream(const std::string& folder, const std::string& name);

} // namespace mediator_test
