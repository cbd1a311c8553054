#pragma once

// The sync-box family against the emulated box behind the in-process MIDI
// services: a type-3 rack unit with the box on its port 1, found by
// discovery as the user's MIDI setup declares it, and the box's root built
// from what discovery found, its port opened.

#include "MIDIMediatorKBR.h"
#include "MidiInterfaceKBR.h"
#include "RackAttachment.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace syncbox_rig {

using Bytes = std::vector<uint8_t>;

// Records the progress codes of a mediator or root.
class ProgressRecorder : public MIDIMediatorKBR::DataIsCurrentListener, public MidiInterfaceProvider::Listener {
public:
    void AsyncronousOperationMsg(uint32_t code) override { codes.push_back(code); }
    void SaveComplete(CStream* stream) override { saved.push_back(stream); }
    void MidiInterfaceMsg(uint32_t code) override { codes.push_back(code); }
    void MemoryRemainingChanged(uint16_t) override {}
    void PanicHit(bool) override {}
    size_t Count(uint32_t code) const;

    std::vector<uint32_t> codes;
    std::vector<CStream*> saved;
};

class SyncBoxRig {
public:
    // boxes: how many boxes, on ports 1, 2, ... of the unit.
    explicit SyncBoxRig(size_t boxes = 1);
    ~SyncBoxRig();
    SyncBoxRig(const SyncBoxRig&) = delete;
    SyncBoxRig& operator=(const SyncBoxRig&) = delete;

    // The root of box n (discovery order), its mediator.
    MidiInterfaceKBR& root(size_t n = 0) { return *roots_[n]; }
    MIDIMediatorKBR& mediator(size_t n = 0);
    // Hands the rig's reference on root n over to the caller.
    MidiInterfaceKBR* ReleaseRoot(size_t n = 0);
    size_t size() const { return roots_.size(); }
    hardware::RackAttachment& attachment() { return *attachment_; }
    // Progress codes of root n (its MidiInterfaceMsg).
    ProgressRecorder& progress(size_t n = 0) { return *recorders_[n]; }

    // Starts a read-back of box n and runs the loop until it has settled:
    // its data current and nothing more coming. False after 30 s.
    bool Refresh(size_t n = 0);
    // Runs the loop until nothing has reached box n or its mediator for a while.
    void Settle(size_t n = 0);
    void WithBox(const std::function<void(hardware::SyncBox&)>& action, size_t n = 0);
    // The messages box n received since the last call (or ForgetReceived).
    std::vector<Bytes> Received(size_t n = 0);
    void ForgetReceived(size_t n = 0);
    // The data the box holds for path.
    Bytes BoxData(const Bytes& path, size_t n = 0);

private:
    hardware::RackAttachment* attachment_ = nullptr;
    std::string identity_;
    MIDIClientRef client_ = 0;
    std::vector<MidiInterfaceKBR*> roots_;
    std::vector<std::unique_ptr<ProgressRecorder>> recorders_;
    std::vector<size_t> seen_;
};

// Runs the main loop until done; false after 30 s.
bool RunUntil(const std::function<bool()>& done);
void RunFor(double seconds);

// F0, the maker's id, 20, box, class, body, F7.
Bytes GS(uint8_t box, uint8_t messageClass, const Bytes& body);
// A class-01 message of records from box.
Bytes Records(uint8_t box, const Bytes& records);
// F0 7F id 06 body F7.
Bytes MMC(uint8_t id, const Bytes& body);
// The parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);

} // namespace syncbox_rig
