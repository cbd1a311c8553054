#pragma once

// Where the emulated rack units, and the sync boxes on their ports, keep their
// memory while the program is not running, as real units keep theirs when
// switched off: one file per unit, "<folder>/rack<n>-type<t>.memory" (n counts
// the units from 1, t is the unit type), and per box,
// "<folder>/syncbox<n>-rack<r>-port<p>.memory" (n counts the boxes from 1, r
// counts the units from 1), each read when attached and rewritten atomically
// (a replacement renamed over the old file) soon after each change.
//
// A file that cannot be read or does not hold a memory image of its unit is
// set aside ("<file>.corrupt") and the unit starts with its factory settings;
// the notice callback says so. A failed write is told the same way.
//
// Thread: load from one thread before the first noteImage; noteImage from any
// thread; the writing runs on a thread of the store, which the destructor
// stops after writing what is pending. notice is called on either.

#include "RackUnitMemory.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hardware {

class RackUnitMemoryStore {
public:
    using Notice = std::function<void(const std::string& text)>;

    RackUnitMemoryStore(std::string folder, Notice notice);
    ~RackUnitMemoryStore();
    RackUnitMemoryStore(const RackUnitMemoryStore&) = delete;
    RackUnitMemoryStore& operator=(const RackUnitMemoryStore&) = delete;

    // Puts unit n's file into memory; no file leaves memory as it is.
    void load(size_t unit, RackUnitMemory& memory);
    // Puts the file at path into a memory of another kind (a sync box's)
    // through restore, which answers false for bytes that are no image of it.
    // slot numbers the file for noteImage, past the units' numbers.
    void load(size_t slot, const std::string& path, const std::function<bool(const std::vector<uint8_t>&)>& restore);
    // Unit n's memory as it is now (RackUnitMemory::image): written when it
    // differs from what the file holds.
    void noteImage(size_t unit, std::vector<uint8_t> image);

    std::string pathOf(size_t unit, RackUnitType type) const;
    std::string pathOfSyncBox(size_t box, size_t unit, int32_t port) const;

    // Changes that come in a burst (a configuration replayed record by record)
    // are written once, this long after the last of them.
    static constexpr auto kWriteDelay = std::chrono::milliseconds(200);

private:
    struct UnitFile {
        std::string path;
        std::vector<uint8_t> written; // what the file holds
        std::vector<uint8_t> pending; // newer than written when dirty
        bool dirty = false;
        // A corrupt file that could not be set aside is never written over.
        bool writable = true;
        std::chrono::steady_clock::time_point due;
    };

    void writeLoop();
    // Writes every dirty file due by now (all of them when flushAll); called
    // with lock held, released around each write and notice.
    void writeDue(std::unique_lock<std::mutex>& lock, bool flushAll);

    std::string fFolder;
    Notice fNotice;
    std::mutex fLock; // guards fFiles and fStopping
    std::condition_variable fChanged;
    std::map<size_t, UnitFile> fFiles;
    bool fStopping = false;
    std::thread fWriter; // started last, joined first
};

} // namespace hardware
