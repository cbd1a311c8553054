#pragma once

// Test rigs for the rack mediator against the in-process MIDI services:
// a recording rack (a device with a control port that records what it is sent
// and answers nothing) and the emulated rack units, each with a MIDI client
// whose ports the mediators open.

#include "MIDIMediatorRZ.h"
#include "RackAttachment.h"

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mediator_test {

using Bytes = std::vector<uint8_t>;

// F0, the maker's id, body, F7.
Bytes Rack(const Bytes& body);
// A rack-family message of exactly size bytes: family, command, byte 6, byte 8
// (when there is one) and zeros up to the F7.
Bytes RackOfSize(uint8_t family, uint8_t command, size_t size, uint8_t byte6 = 0, uint8_t byte8 = 0);
// The message without the byte before its F7.
Bytes Shortened(Bytes message);

// Releases a mediator's creator reference at the end of a scope.
struct MediatorRelease {
    void operator()(MIDIMediatorRZ* mediator) const { mediator->RemoveReference(); }
};
using MediatorPtr = std::unique_ptr<MIDIMediatorRZ, MediatorRelease>;

// One MIDI client with the console's two ports.
class ConsoleClient {
public:
    ConsoleClient();
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    // A mediator for device, its port opened.
    MediatorPtr OpenMediator(MIDIDeviceRef device, uint32_t type);

private:
    MIDIClientRef client_ = 0;
    OS_OpenParms ports_;
};

// A rack-like device whose control port records what the console sends.
class RecordingRackDriver : public InProcessMIDIDriver {
public:
    OSStatus Start(MIDIDeviceListRef devList) override;
    OSStatus Send(const MIDIPacketList* list, void* refCon1, void* refCon2) override;

    bool WaitForDevice();
    // Every whole message sent so far (packets joined at F7).
    std::vector<Bytes> Sent();
    void ClearSent();
    MIDIDeviceRef Device();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes pending_;
    std::vector<Bytes> sent_;
    MIDIDeviceRef device_ = 0;
};

// A recording rack registered with the server, and a mediator on it.
class RecordingRig {
public:
    explicit RecordingRig(uint32_t type = zerv::kDeviceTypeRack5);
    ~RecordingRig();
    RecordingRig(const RecordingRig&) = delete;
    RecordingRig& operator=(const RecordingRig&) = delete;

    MIDIMediatorRZ& mediator() { return *mediator_; }
    // Hands the creator's reference over to the caller.
    MIDIMediatorRZ* ReleaseMediator() { return mediator_.release(); }
    RecordingRackDriver& rack() { return *driver_; }
    // Runs the main loop until the rack has count messages (false after 10 s).
    bool WaitForSent(size_t count);
    // Runs the main loop a little, then answers everything sent so far.
    std::vector<Bytes> SettledSent();
    // Delivers a message as the port would.
    void Receive(const Bytes& message);

private:
    RecordingRackDriver* driver_ = nullptr;
    std::string identity_;
    std::unique_ptr<ConsoleClient> client_;
    MediatorPtr mediator_;
};

// The emulated rack units behind the server, each with a mediator.
class EmulatedRig {
public:
    // description: lines of "rack <type>"; pacing off unless paced.
    explicit EmulatedRig(const std::string& description, bool paced = false);
    ~EmulatedRig();
    EmulatedRig(const EmulatedRig&) = delete;
    EmulatedRig& operator=(const EmulatedRig&) = delete;

    size_t size() const { return mediators_.size(); }
    MIDIMediatorRZ& mediator(size_t n) { return *mediators_[n]; }
    hardware::RackAttachment& attachment() { return *attachment_; }
    void WithUnit(size_t n, const std::function<void(hardware::RackUnit&)>& action);
    // Refreshes unit n and runs the loop until code 0 arrives (false after 10 s).
    bool Refresh(size_t n);
    // Runs a full read of unit n until code 1 (false after 10 s); save, when
    // given, runs inside the code-1 broadcast, as the device root's does.
    bool FullRead(size_t n, const std::function<void()>& save = {});

private:
    hardware::RackAttachment* attachment_ = nullptr;
    std::string identity_;
    std::unique_ptr<ConsoleClient> client_;
    std::vector<MediatorPtr> mediators_;
};

// Stands in for the cable providers: spreads each dump over the current setup.
class DumpSpreader : public MIDIMediatorRZ::BulkDumpListener {
public:
    explicit DumpSpreader(MIDIMediatorRZ& mediator) : mediator_(mediator) { DependUpon(&mediator); }
    void Update(BulkDump* dump) override;

private:
    MIDIMediatorRZ& mediator_;
};

// Counts the progress codes a mediator broadcasts.
class ProgressListener : public MIDIMediatorRZ::DataIsCurrentListener {
public:
    explicit ProgressListener(MIDIMediatorRZ& mediator) { DependUpon(&mediator); }
    void AsyncronousOperationMsg(uint32_t code) override;

    std::vector<uint32_t> codes;
    std::function<void(uint32_t)> onCode;
    size_t Count(uint32_t code) const;
};

// What the error display has shown since construction, read from the
// message boxes of the headless backend: the codes of the error boxes, and
// the texts of the other boxes.
class ShownErrors {
public:
    ShownErrors();
    static std::vector<int> Codes();
    static std::vector<std::string> Alerts();
};

// Runs the main loop for seconds.
void RunLoopFor(double seconds);
// Runs the main loop until done; false after 10 s.
bool RunLoopUntil(const std::function<bool()>& done);

} // namespace mediator_test
