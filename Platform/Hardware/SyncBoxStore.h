#pragma once

// The memory file of one emulated sync box, so that the box keeps its
// settings between runs as the real one keeps them between power cycles:
// "emulated-sync-box-<rack>-<port>.txt" in a folder (the configuration
// folder), read when the box is attached and written atomically after each
// change. A store without a folder reads and writes nothing (fresh memory).
//
// Thread: any; the caller serialises the calls on one store.

#include "SyncBoxMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hardware {

class SyncBoxStore {
public:
    SyncBoxStore(const std::string& folder, size_t rackIndex, int32_t port);

    // Empty without a folder.
    const std::string& path() const { return fPath; }

    // The stored memory; factory settings when there is none. A file that is
    // not a memory this box wrote is set aside (so that no save destroys it),
    // and notice says so; otherwise notice is left as it was. When it cannot
    // be set aside, the store writes nothing from then on.
    SyncBoxMemory load(std::string& notice);
    // Writes the memory's text; false, with the reason in failure, when it
    // could not be written (the old file then stays).
    bool save(const SyncBoxMemory& memory, std::string& failure) const;

private:
    std::string fPath;
    bool fWritable = true;
};

} // namespace hardware
