/*
 * Loads memory images from disk and writes changed ones back on a thread of its own. load fills a
 * slot of fFiles, noteImage marks the slot dirty with a due time and wakes writeLoop, and writeDue
 * puts due images on disk. The slots and the stopping flag are shared under fLock, which is
 * released while a file is written or a notice given. A slot must be loaded before noteImage
 * accepts anything for it.
 */
#include "RackUnitMemoryStore.h"

#include "FileManager.h"
#include "MacTypes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace hardware {

namespace {

// Far larger than any image (about 13 KB): a bigger file is no image.
constexpr std::streamoff kLargestImage = 1 << 20;

enum class ReadResult { kAbsent, kRead, kUnreadable };

// A path whose existence cannot be determined goes on to the open instead of counting as absent,
// so trouble reaching a file is reported and not taken for a first start.
ReadResult ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error)
        return ReadResult::kAbsent;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadResult::kUnreadable;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kLargestImage)
        return ReadResult::kUnreadable;
    in.seekg(0);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return in.bad() ? ReadResult::kUnreadable : ReadResult::kRead;
}

} // namespace

RackUnitMemoryStore::RackUnitMemoryStore(std::string folder, Notice notice)
    : fFolder(std::move(folder)), fNotice(std::move(notice)), fWriter([this] { writeLoop(); })
{
}

RackUnitMemoryStore::~RackUnitMemoryStore()
{
    {
        // Set under the lock: writeLoop tests the flag and starts its wait without letting go of
        // the lock in between, so the notification cannot be missed and leave join waiting.
        std::lock_guard<std::mutex> guard(fLock);
        fStopping = true;
    }
    fChanged.notify_all();
    fWriter.join();
}

std::string RackUnitMemoryStore::pathOf(size_t unit, RackUnitType type) const
{
    return fFolder + "/rack" + std::to_string(unit + 1) + "-type" + std::to_string(static_cast<int>(type)) +
           ".memory";
}

std::string RackUnitMemoryStore::pathOfSyncBox(size_t box, size_t unit, int32_t port) const
{
    return fFolder + "/syncbox" + std::to_string(box + 1) + "-rack" + std::to_string(unit + 1) + "-port" +
           std::to_string(port) + ".memory";
}

void RackUnitMemoryStore::load(size_t unit, RackUnitMemory& memory)
{
    load(unit, pathOf(unit, memory.type()), [&](const std::vector<uint8_t>& image) { return memory.restoreImage(image); });
}

void RackUnitMemoryStore::load(size_t slot, const std::string& path,
                               const std::function<bool(const std::vector<uint8_t>&)>& restore)
{
    UnitFile file;
    file.path = path;
    std::vector<uint8_t> bytes;
    const ReadResult read = ReadFile(file.path, bytes);
    if (read == ReadResult::kRead && restore(bytes)) {
        // An accepted image becomes the base for comparison, so noting the same bytes again writes
        // nothing. Otherwise written stays empty, and the first image noted creates the file
        // unless writable is cleared.
        file.written = std::move(bytes);
    } else if (read != ReadResult::kAbsent) {
        std::string aside;
        if (FSKeepFileAside(file.path, aside) != noErr) {
            file.writable = false;
            aside.clear();
        }
        if (fNotice)
            fNotice("the memory file " + file.path + " is damaged; the unit starts with its factory settings" +
                    (aside.empty() ? std::string(" and keeps them only until it stops") : ", the file is kept as " + aside));
    }
    std::lock_guard<std::mutex> guard(fLock);
    fFiles[slot] = std::move(file);
}

void RackUnitMemoryStore::noteImage(size_t unit, std::vector<uint8_t> image)
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto found = fFiles.find(unit);
        if (found == fFiles.end() || !found->second.writable)
            return;
        UnitFile& file = found->second;
        // While a write is pending, an image equal to the old file contents must still replace the
        // pending one, hence the choice of base.
        const std::vector<uint8_t>& latest = file.dirty ? file.pending : file.written;
        if (image == latest)
            return;
        file.pending = std::move(image);
        file.dirty = true;
        // Each change moves the deadline: changes at 0, 150 and 300 ms lead to one write at about
        // 500 ms.
        file.due = std::chrono::steady_clock::now() + kWriteDelay;
    }
    fChanged.notify_all();
}

void RackUnitMemoryStore::writeLoop()
{
    std::unique_lock<std::mutex> lock(fLock);
    while (!fStopping) {
        auto wake = std::chrono::steady_clock::time_point::max();
        for (const auto& [unit, file] : fFiles) {
            if (file.dirty)
                wake = std::min(wake, file.due);
        }
        // With nothing dirty there is no deadline. A spurious wake does no harm, since writeDue
        // passes over files not yet due.
        if (wake == std::chrono::steady_clock::time_point::max())
            fChanged.wait(lock);
        else
            fChanged.wait_until(lock, wake);
        writeDue(lock, false);
    }
    writeDue(lock, true);
}

void RackUnitMemoryStore::writeDue(std::unique_lock<std::mutex>& lock, bool flushAll)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto& [unit, file] : fFiles) {
        if (!file.dirty || (!flushAll && file.due > now))
            continue;
        // Taken out and marked not dirty before the lock is released, so an image noted during the
        // write sets the flag again and gets its own turn.
        std::vector<uint8_t> image = std::move(file.pending);
        file.dirty = false;
        const std::string path = file.path;
        lock.unlock();
        const OSStatus status = FSWriteFileAtomically(path, std::string(image.begin(), image.end()));
        lock.lock();
        if (status == noErr) {
            // A newer change noted meanwhile stays pending over this one.
            file.written = std::move(image);
        } else if (fNotice) {
            lock.unlock();
            fNotice("the memory file " + path + " could not be written (" + FSStatusDescription(status) + ")");
            lock.lock();
        }
    }
}

} // namespace hardware
