#pragma once

// File Manager value types shared by the framework's string and file units.

#include <cstdint>
#include <string>

// A file-system name: `length` UTF-16 units of `unicode` are used, at most 255.
struct HFSUniStr255 {
    uint16_t length;
    uint16_t unicode[255];
};

// A reference to an existing file-system item. On this platform it is the item's
// absolute path (raw bytes, no trailing slash except for "/" itself); unlike a
// catalog reference it does not follow the item when it is moved or renamed.
// A default-constructed reference names nothing.
struct FSRef {
    std::string path;
};
