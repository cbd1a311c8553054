/*
 * Runs a mediator against an emulated rack unit through CoreMIDI, with the driver registered in
 * the test's own process. Start brings up the driver, waits for its device, opens the ports and
 * refreshes once; TearDown undoes this in an order that also suits a start that failed halfway.
 * The recording attachment joins outgoing packets into whole messages before passing them on, and
 * tests fetch these with Sent and compare them by shape. Waiting is done by running the main loop.
 */
#include "RackProviderFixture.h"

#include "MainLoopPump.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace rack_provider_test {

namespace {

constexpr uint8_t kSysExEndByte = 0xF7;
// Long enough for a late asynchronous send to arrive; nothing here is timed.
constexpr double kSettleSeconds = 0.2;

// Numbers the folder and the driver identity of a Start. It is raised only after both have used
// it, so they share a number and the next Start gets new ones.
int sNextIdentity = 1;

// The in-process tests never load the plug-in modules of the build.
void KeepModulesAway()
{
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("HOME")) / ("no-modules-" + std::to_string(sNextIdentity));
    std::filesystem::create_directories(folder);
    // The last argument replaces a value that is already set. Start calls this before it creates
    // the attachment.
    setenv("ZERV_MIDI_DRIVER_PATH", folder.c_str(), 1);
    setenv("ZERV_CONFIG_DIR", folder.c_str(), 1);
}

} // namespace

OSStatus RecordingAttachment::Send(const MIDIPacketList* packetList, void* destRefCon1, void* destRefCon2)
{
    {
        // The lock ends with this block, before the base class sends. The mutex is not recursive,
        // so a call from there back into MessageCount would otherwise block.
        std::lock_guard<std::mutex> guard(lock_);
        const MIDIPacket* packet = &packetList->packet[0];
        // Packets vary in length, so the next one is found with MIDIPacketNext and not by array
        // index.
        for (UInt32 i = 0; i < packetList->numPackets; ++i, packet = MIDIPacketNext(packet)) {
            for (UInt16 b = 0; b < packet->length; ++b) {
                // partial_ outlives the call, so a message spread over several packets or calls is
                // still recorded as one.
                partial_.push_back(packet->data[b]);
                if (packet->data[b] == kSysExEndByte) {
                    messages_.push_back(std::move(partial_));
                    // A moved-from vector has no guaranteed contents, so it is emptied before the
                    // next message.
                    partial_.clear();
                }
            }
        }
    }
    return RackAttachment::Send(packetList, destRefCon1, destRefCon2);
}

size_t RecordingAttachment::MessageCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_.size();
}

std::vector<Bytes> RecordingAttachment::TakeMessages()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Bytes> taken = std::move(messages_);
    messages_.clear();
    return taken;
}

OS_NewMidiParms UnconnectedParms(uint32_t type)
{
    OS_NewMidiParms parms;
    parms.deviceType = type;
    return parms;
}

size_t ProgressRecorder::Count(uint32_t code) const
{
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
}

// The assertions leave only this function, so a caller has to check for a fatal failure before it
// uses mediator.
void OnlineRackTest::Start(hardware::RackUnitType type)
{
    KeepModulesAway();
    hardware::HardwareDescription description;
    description.paced = false;
    description.rackUnits.push_back({type, hardware::RackModelName(type), hardware::RackUnitIdentity{}});
    description.rackUnits.back().identity.identityWord = hardware::kDefaultIdentityWordBase;
    attachment_ = new RecordingAttachment(description);
    identity_ = "rack-provider-test-" + std::to_string(sNextIdentity++);
    ASSERT_EQ(MIDIServerRegisterDriver(identity_.c_str(), attachment_->Reference()), noErr);
    // The device appears only once the main loop has run, and the parameters below need it.
    ASSERT_TRUE(main_loop_pump::RunUntil([&] { return attachment_->device(0) != 0; }));

    OS_OpenParms ports;
    ASSERT_EQ(MIDIClientCreate(CFSTR("com.zerv.Tempolaris.test"), nullptr, nullptr, &client_), noErr);
    ASSERT_EQ(MIDIInputPortCreate(client_, CFSTR("test.input"), MidiPort::MidiCallback, nullptr, &ports.inputPort),
              noErr);
    ASSERT_EQ(MIDIOutputPortCreate(client_, CFSTR("test.output"), &ports.outputPort), noErr);
    OS_NewMidiParms parms;
    parms.deviceType = static_cast<uint32_t>(type);
    parms.device = attachment_->device(0);
    MIDIObjectGetIntegerProperty(parms.device, kMIDIPropertyUniqueID, &parms.uniqueID);
    mediator = new MIDIMediatorRZ(parms);
    // Registered before Open, so that no progress code is missed.
    progress.DependUpon(mediator);
    mediator->Open(ports);
    ASSERT_TRUE(Refresh());
    ForgetSent();
}

bool OnlineRackTest::Refresh()
{
    // Old codes stay in the recorder, so completion means one more than before. The count must be
    // read before RefreshData, or a refresh that finished within the call would go unnoticed.
    const size_t before = progress.Count(kInterfaceMsgDataCurrent);
    mediator->RefreshData();
    return main_loop_pump::RunUntil([&] { return progress.Count(kInterfaceMsgDataCurrent) > before; });
}

std::vector<Bytes> OnlineRackTest::Sent(size_t count)
{
    // count is only what to wait for. The result may hold fewer messages after a timeout, or more
    // if others arrive during the settling time.
    main_loop_pump::RunUntil([&] { return attachment_->MessageCount() >= count; });
    main_loop_pump::RunFor(kSettleSeconds);
    return attachment_->TakeMessages();
}

void OnlineRackTest::ForgetSent()
{
    // A count of 0 is met at once, so this just lets late messages arrive and drops them.
    Sent(0);
}

void OnlineRackTest::WithUnit(const std::function<void(hardware::RackUnit&)>& action)
{
    attachment_->withUnit(0, action);
}

void OnlineRackTest::TearDown()
{
    if (mediator != nullptr) {
        // The recorder lets go of the mediator before the reference is given up, as the mediator
        // may be gone afterwards.
        progress.CancelDepandancy(mediator);
        mediator->RemoveReference();
        mediator = nullptr;
    }
    progress.codes.clear();
    if (client_ != 0)
        MIDIClientDispose(client_);
    client_ = 0;
    if (attachment_ != nullptr) {
        // The driver is unregistered while the attachment still exists, and only then released.
        MIDIServerUnregisterDriver(identity_.c_str());
        attachment_->Release();
        attachment_ = nullptr;
    }
    main_loop_pump::RunFor(0);
}

::testing::AssertionResult HasShapes(const std::vector<Bytes>& sent, const std::vector<SentShape>& expected)
{
    if (sent.size() != expected.size())
        return ::testing::AssertionFailure() << sent.size() << " messages sent, " << expected.size() << " expected";
    for (size_t i = 0; i < sent.size(); ++i) {
        const Bytes& message = sent[i];
        const SentShape& shape = expected[i];
        // The size check comes before the indexing, so a message shorter than 7 bytes fails
        // without being read at bytes 4 and 5.
        if (message.size() != shape.size || message.size() < 7 || message[4] != shape.family ||
            message[5] != shape.command)
            return ::testing::AssertionFailure()
                   << "message " << i << ": " << message.size() << " bytes, family "
                   << int{message.size() > 4 ? message[4] : uint8_t{0}} << " command "
                   << int{message.size() > 5 ? message[5] : uint8_t{0}};
    }
    return ::testing::AssertionSuccess();
}

} // namespace rack_provider_test
