#pragma once

// What every fuzz target shares: a check that stops the run with a finding when an
// invariant breaks (not only on a crash), and a scratch home so that a target that
// touches files never reaches the user's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reports the failed condition with its place and aborts, which libFuzzer records
// as a finding with the input that caused it.
#define FUZZ_CHECK(condition)                                                                                     \
    do {                                                                                                          \
        if (!(condition))                                                                                         \
            fuzz::Fail(#condition, __FILE__, __LINE__);                                                           \
    } while (false)

namespace fuzz {

[[noreturn]] void Fail(const char* condition, const char* file, int line);

// Makes a fresh home and configuration folder, points HOME, XDG_CONFIG_HOME, the
// driver plug-in and kernel extension folders and the resources at it (the UI runs headless), and removes
// it when the process exits. Call it from LLVMFuzzerInitialize, before anything
// reads those variables. Answers the home's path.
std::string UseScratchHome();

// Reads fuzz input front to back; past the end every read gives zero bytes.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }
    uint8_t Byte();
    // Up to count bytes (fewer at the end).
    std::vector<uint8_t> Bytes(size_t count);
    // Everything not yet read.
    std::vector<uint8_t> Rest();

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

} // namespace fuzz
