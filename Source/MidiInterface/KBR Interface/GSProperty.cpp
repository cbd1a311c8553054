/*
 * Keeps properties in a vector searched linearly by path, and builds and recognises the numbered
 * paths. Construction cuts a path at its first terminal, so only a last byte can be one, and the
 * comparison and shape tests build on that. Reading and storing both go through GetPropertyByPath,
 * so a single equality rule decides which entry is meant.
 */
#include "GSProperty.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool HasTerminalBit(uint8_t byte) { return (byte & kGSPathTerminalBit) != 0; }

constexpr uint8_t kMachinesPrefix[] = {0x03, 0x00};
constexpr uint8_t kUserTextPrefix[] = {0x02, 0x03};
constexpr size_t kNumberOffset = 2;

// prefix, then a number n that is not the attributes byte, then the extra
// bytes, then a terminal, and nothing more.
bool HasShape(const GSPath& path, const uint8_t (&prefix)[2], size_t extraZeros, uint8_t& n)
{
    // For machine settings, 03 00 05 00 40, this is 2 + 1 + 1 + 1 = 5.
    const size_t size = kNumberOffset + 1 + extraZeros + 1;
    if (path.size() != size || path[0] != prefix[0] || path[1] != prefix[1] || !path.IsTerminated())
        return false;
    // Written before the remaining checks, so n means something only when the result is true.
    n = path[kNumberOffset];
    // 03 00 33 40 names the attributes of 03 00, not machine 0x33.
    if (n == kGSPathAttributesByte)
        return false;
    for (size_t i = 0; i < extraZeros; ++i) {
        if (path[kNumberOffset + 1 + i] != 0)
            return false;
    }
    return true;
}

GSPath Built(std::initializer_list<uint8_t> bytes) { return GSPath(bytes.begin(), bytes.size()); }

} // namespace

GSPath::GSPath(const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr)
        return;
    const uint8_t* end = std::find_if(bytes, bytes + count, HasTerminalBit);
    // Keeps the terminal and drops what follows: 01 32 40 07 becomes 01 32 40.
    bytes_.assign(bytes, end == bytes + count ? end : end + 1);
}

bool GSPath::IsTerminated() const { return !bytes_.empty() && HasTerminalBit(bytes_.back()); }

bool GSPath::IsPacked() const { return IsTerminated() && (bytes_.back() & kGSPathPackedBit) != 0; }

bool GSPath::IsPlain() const { return IsTerminated() && bytes_.back() == kGSPathPlainTerminal; }

bool GSPath::IsAttributePath() const
{
    return bytes_.size() >= 2 && bytes_[bytes_.size() - 2] == kGSPathAttributesByte;
}

// The terminals' low bits are ignored, so 01 10 40 equals 01 10 41. An empty or unterminated path
// equals nothing, not even itself.
bool operator==(const GSPath& a, const GSPath& b)
{
    if (a.bytes_.size() != b.bytes_.size() || a.bytes_.empty())
        return false;
    for (size_t i = 0; i < a.bytes_.size(); ++i) {
        if (HasTerminalBit(a.bytes_[i]) && HasTerminalBit(b.bytes_[i]))
            return true;
        if (a.bytes_[i] != b.bytes_[i])
            return false;
    }
    return false;
}

GSPropertyList::iterator GetPropertyByPath(const GSPath& path, GSPropertyList& list)
{
    return std::find_if(list.begin(), list.end(), [&](const GSProperty& stored) { return stored.path == path; });
}

GSPropertyList::const_iterator GetPropertyByPath(const GSPath& path, const GSPropertyList& list)
{
    return std::find_if(list.begin(), list.end(), [&](const GSProperty& stored) { return stored.path == path; });
}

uint8_t GetPropertyDataAt(const GSPath& path, const GSPropertyList& list, size_t index)
{
    const auto found = GetPropertyByPath(path, list);
    if (found == list.end() || index >= found->data.size())
        return 0;
    return found->data[index];
}

GSProperty* StoreGSProperty(const GSProperty& received, GSPropertyList& list)
{
    auto found = GetPropertyByPath(received.path, list);
    if (found == list.end()) {
        list.push_back(received);
        return &list.back();
    }
    *found = received;
    // The path is replaced too: a packed 0x41 message can match an entry stored under 0x40, and
    // the terminal must describe the new data.
    return &*found;
}

// An n with bit 0x40 would itself end the path: 0x45 would give just 03 00 45.
GSPath MachineTypePath(uint8_t n) { return Built({0x03, 0x00, n, kGSPathPlainTerminal}); }

GSPath MachineSettingsPath(uint8_t n) { return Built({0x03, 0x00, n, 0x00, kGSPathPlainTerminal}); }

GSPath VideoUserTextPath(uint8_t n) { return Built({0x02, 0x03, n, kGSPathPlainTerminal}); }

bool IsMachineTypePath(const GSPath& path, uint8_t& n) { return HasShape(path, kMachinesPrefix, 0, n); }

bool IsMachineSettingsPath(const GSPath& path, uint8_t& n) { return HasShape(path, kMachinesPrefix, 1, n); }

bool IsVideoUserTextPath(const GSPath& path)
{
    uint8_t n = 0;
    return HasShape(path, kUserTextPrefix, 0, n);
}
