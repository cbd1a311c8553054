/*
 * Keeps one emulated sync box's memory in a text file whose name carries the rack index and port.
 * load parses the file into a SyncBoxMemory and falls back to a default one; save writes the
 * serialized text back. Call load before save, because a load that can neither parse the file nor
 * move it away turns saving off for the rest of the object's life.
 */
#include "SyncBoxStore.h"

#include "FileManager.h"
#include "MacTypes.h"

#include <fstream>
#include <sstream>

namespace hardware {

SyncBoxStore::SyncBoxStore(const std::string& folder, size_t rackIndex, int32_t port)
{
    if (!folder.empty())
        fPath = folder + "/emulated-sync-box-" + std::to_string(rackIndex) + "-" + std::to_string(port) + ".txt";
}

SyncBoxMemory SyncBoxStore::load(std::string& notice)
{
    if (fPath.empty())
        return SyncBoxMemory();
    std::ifstream file(fPath, std::ios::binary);
    if (!file)
        return SyncBoxMemory();
    std::ostringstream text;
    text << file.rdbuf();
    if (std::optional<SyncBoxMemory> memory = SyncBoxMemory::parse(text.str()))
        return *memory;
    std::string aside;
    if (FSKeepFileAside(fPath, aside) == noErr)
        notice = "the emulated sync box's memory " + fPath + " could not be read (kept as " + aside +
                 "); the box starts from factory settings";
    else {
        fWritable = false;
        notice = "the emulated sync box's memory " + fPath +
                 " could not be read nor set aside; the box starts from factory settings and keeps nothing";
    }
    return SyncBoxMemory();
}

bool SyncBoxStore::save(const SyncBoxMemory& memory, std::string& failure) const
{
    // Having nowhere to write counts as success, so the caller has no failure to report.
    if (fPath.empty() || !fWritable)
        return true;
    const OSStatus status = FSWriteFileAtomically(fPath, memory.serialize());
    if (status == noErr)
        return true;
    failure = "the emulated sync box's memory " + fPath + " was not written (status " + std::to_string(status) + ")";
    return false;
}

} // namespace hardware
