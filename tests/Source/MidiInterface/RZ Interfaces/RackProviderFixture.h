#pragma once

// Rack providers against a mediator. Two set-ups:
// - an unopened mediator, for what stays in the image (edits, routes, dumps
//   and the announcements they cause); nothing can be sent from it;
// - a mediator opened on one emulated unit behind the in-process MIDI
//   services, whose received messages are also recorded, for what is sent and
//   what reaches the unit's memory.

#include "MIDIMediatorRZ.h"
#include "RackAttachment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rack_provider_test {

using Bytes = std::vector<uint8_t>;

// Emulated units that also record every message sent to them.
class RecordingAttachment : public hardware::RackAttachment {
public:
    using RackAttachment::RackAttachment;

    // Thread: a server output thread.
    OSStatus Send(const MIDIPacketList* packetList, void* destRefCon1, void* destRefCon2) override;

    // Thread: any.
    size_t MessageCount();
    std::vector<Bytes> TakeMessages();

private:
    std::mutex lock_; // guards the two below
    Bytes partial_;
    std::vector<Bytes> messages_;
};

// A mediator that is never opened.
OS_NewMidiParms UnconnectedParms(uint32_t type);

// Records the progress codes of a mediator.
class ProgressRecorder : public MIDIMediatorRZ::DataIsCurrentListener {
public:
    void AsyncronousOperationMsg(uint32_t code) override { codes.push_back(code); }
    size_t Count(uint32_t code) const;
    std::vector<uint32_t> codes;
};

// One provider on an unopened mediator of DeviceType(), with a recorder
// listening to it.
template <class ProviderType, class Recorder, class TestBase = ::testing::Test>
class UnopenedProviderTest : public TestBase {
protected:
    virtual uint32_t DeviceType() { return zerv::kDeviceTypeRack5; }

    void SetUp() override
    {
        mediator = new MIDIMediatorRZ(UnconnectedParms(DeviceType()));
        provider = new ProviderType(mediator);
        recorder.DependUpon(provider);
    }
    void TearDown() override
    {
        recorder.CancelDepandancy(provider);
        provider->RemoveReference();
        mediator->RemoveReference();
    }

    MIDIMediatorRZ* mediator = nullptr;
    ProviderType* provider = nullptr;
    Recorder recorder;
};

class OnlineRackTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Attaches one unit of type, opens a mediator on it and reads it until its
    // data is current.
    void Start(hardware::RackUnitType type);
    // Refreshes again and waits for data current.
    bool Refresh();
    // Runs the loop until at least count messages were sent since the last
    // call, then a little longer, and returns all of them.
    std::vector<Bytes> Sent(size_t count);
    // Drops whatever was sent so far (the refresh's requests, for example).
    void ForgetSent();
    void WithUnit(const std::function<void(hardware::RackUnit&)>& action);

    MIDIMediatorRZ* mediator = nullptr;
    ProgressRecorder progress;

private:
    RecordingAttachment* attachment_ = nullptr;
    std::string identity_;
    MIDIClientRef client_ = 0;
};

// What a test expects of one sent message: its family and command bytes and size.
struct SentShape {
    uint8_t family;
    uint8_t command;
    size_t size;
};

::testing::AssertionResult HasShapes(const std::vector<Bytes>& sent, const std::vector<SentShape>& expected);

} // namespace rack_provider_test
