/*
 * Builds framed rack messages and sets up mediators on the in-process MIDI services for the tests.
 * A rig registers its driver, waits until the device exists, creates a client and then opens a
 * mediator on the device; its destructor undoes this in reverse. Messages to the mediator are
 * handed over directly, while its sends travel through the MIDI services to the recording driver,
 * which joins them under a mutex. Because sends and refreshes finish asynchronously, the waiting
 * helpers keep running the main loop until a condition holds or time runs out.
 */
#include "MediatorTestRig.h"

#include "CoreMIDI.h"
#include "DialogTesting.h"
#include "DumpParsing.h"
#include "HardwareDescription.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mediator_test {

namespace {

// Generous: sanitizer builds are slow; a missing reply fails anyway.
constexpr auto kPatience = std::chrono::seconds(30);

// Shared by both kinds of rig, so no two registrations in one test run use the same name:
// "recording-1" may be followed by "emulated-2". Each rig keeps its name because unregistering
// needs it again.
int sNextIdentity = 1;

std::string NextIdentity(const char* kind) { return std::string(kind) + std::to_string(sNextIdentity++); }

constexpr const char* kErrorCaption = "Tempolaris Error";
// Codes beyond the table share the general text: -1 stands for them.
constexpr int kLastTableCode = 13;
constexpr int kCodeOutsideTable = -1;

// Works back from the displayed text to the code, since the alert holds only text. If two codes
// had the same text, the lower one would be returned.
int CodeOfText(const std::string& text)
{
    for (int code = 1; code <= kLastTableCode; ++code) {
        if (text == TempolarisError::TextForCode(code))
            return code;
    }
    return kCodeOutsideTable;
}

} // namespace

// Adds five bytes to the body: F0, three id bytes and F7. Body index n therefore becomes message
// index n + 4.
Bytes Rack(const Bytes& body)
{
    Bytes bytes;
    bytes.reserve(body.size() + 5);
    bytes.push_back(0xF0);
    for (uint8_t idByte : zerv::kZervSysExID)
        bytes.push_back(idByte);
    for (uint8_t byte : body)
        bytes.push_back(byte);
    bytes.push_back(0xF7);
    return bytes;
}

// Size counts the whole frame and must be at least 7, because family and command are written
// without a check. Byte 6 exists from size 8 and byte 8 from size 10; in shorter messages those
// arguments are ignored.
Bytes RackOfSize(uint8_t family, uint8_t command, size_t size, uint8_t byte6, uint8_t byte8)
{
    Bytes body(size - 5, 0);
    body[0] = family;
    body[1] = command;
    if (size > 7)
        body[2] = byte6;
    if (size > 9)
        body[4] = byte8;
    return Rack(body);
}

// Needs at least two bytes. The F7 stays last, so the frame is still well formed and only its
// length is wrong: 18 bytes become 17.
Bytes Shortened(Bytes message)
{
    message.erase(message.end() - 2);
    return message;
}

// The current setup is looked up when the dump arrives, so a dump goes to whichever setup is
// active at that moment.
void DumpSpreader::Update(BulkDump* dump)
{
    const DumpCableRange cables = CablesCoveredByDump(*dump, mediator_.GetDeviceInfo()->numDests, mediator_.networked);
    SpreadDumpOutputs(*dump, cables, *mediator_.current);
    SpreadDumpInputs(*dump, cables, *mediator_.current);
}

void RunLoopFor(double seconds) { SleepAndRunLoop(static_cast<uint32_t>(seconds * 1000)); }

// The condition is tested before the deadline and again after each 5 ms slice, so one that already
// holds returns at once without running the loop.
bool RunLoopUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepAndRunLoop(5);
    }
    return true;
}

ConsoleClient::ConsoleClient()
{
    EXPECT_EQ(MIDIClientCreate(CFSTR("com.zerv.Tempolaris"), nullptr, nullptr, &client_), noErr);
    EXPECT_EQ(MIDIInputPortCreate(client_, CFSTR("com.zerv.Tempolaris.input"), MidiPort::MidiCallback, nullptr,
                                  &ports_.inputPort),
              noErr);
    EXPECT_EQ(MIDIOutputPortCreate(client_, CFSTR("com.zerv.Tempolaris.output"), &ports_.outputPort), noErr);
}

// Disposing of the client also disposes of its ports, so mediators opened on them have to be
// released first.
ConsoleClient::~ConsoleClient() { MIDIClientDispose(client_); }

// The returned pointer owns the creator's reference and gives it up through RemoveReference
// instead of deleting the mediator.
MediatorPtr ConsoleClient::OpenMediator(MIDIDeviceRef device, uint32_t type)
{
    OS_NewMidiParms parms;
    parms.deviceType = type;
    parms.device = device;
    MIDIObjectGetIntegerProperty(device, kMIDIPropertyUniqueID, &parms.uniqueID);
    MediatorPtr mediator(new MIDIMediatorRZ(parms));
    mediator->Open(ports_);
    return mediator;
}

OSStatus RecordingRackDriver::Start(MIDIDeviceListRef)
{
    MIDIDeviceRef created = 0;
    MIDIEntityRef control = 0;
    MIDIDeviceCreate(Reference(), CFSTR("Recording Rack"), CFSTR("Test"), CFSTR("Recording"), &created);
    MIDIDeviceAddEntity(created, CFSTR("Sync Port"), false, 1, 1, &control);
    MIDIObjectSetIntegerProperty(control, CFSTR(zerv::kPropertyPortNumber), zerv::kControlPortNumber);
    MIDISetupAddDevice(created);
    // The device is published only after it was added to the setup, so whoever WaitForDevice wakes
    // can use it right away.
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = created;
    changed_.notify_all();
    return noErr;
}

// Collects bytes across packets and calls until F7 ends the message. Bytes outside a system
// exclusive message are recorded one by one: 90 3C 40 would give three entries of one byte.
OSStatus RecordingRackDriver::Send(const MIDIPacketList* list, void*, void*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const MIDIPacket* packet = &list->packet[0];
    for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet)) {
        for (UInt16 b = 0; b < packet->length; ++b) {
            pending_.push_back(packet->data[b]);
            if (packet->data[b] == 0xF7 || pending_.front() != 0xF0) {
                sent_.push_back(std::move(pending_));
                pending_.clear();
            }
        }
    }
    changed_.notify_all();
    return noErr;
}

bool RecordingRackDriver::WaitForDevice()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks the calling thread without running the main loop, unlike RunLoopUntil.
    return changed_.wait_for(lock, kPatience, [this] { return device_ != 0; });
}

// Returns a copy made under the lock, so the caller can examine it while further sends arrive.
std::vector<Bytes> RecordingRackDriver::Sent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

void RecordingRackDriver::ClearSent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only finished messages are dropped; one that is still being collected stays in pending_ and
    // is recorded when its F7 arrives.
    sent_.clear();
}

MIDIDeviceRef RecordingRackDriver::Device()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

RecordingRig::RecordingRig(uint32_t type) : driver_(new RecordingRackDriver), identity_(NextIdentity("recording-"))
{
    EXPECT_EQ(MIDIServerRegisterDriver(identity_.c_str(), driver_->Reference()), noErr);
    EXPECT_TRUE(driver_->WaitForDevice());
    client_ = std::make_unique<ConsoleClient>();
    mediator_ = client_->OpenMediator(driver_->Device(), type);
}

// The mediator goes before the client whose ports it uses, and the driver is unregistered before
// the rig gives up its own reference. The last call lets the main loop handle work still queued.
RecordingRig::~RecordingRig()
{
    mediator_.reset();
    client_.reset();
    MIDIServerUnregisterDriver(identity_.c_str());
    driver_->Release();
    RunLoopFor(0);
}

bool RecordingRig::WaitForSent(size_t count)
{
    return RunLoopUntil([&] { return driver_->Sent().size() >= count; });
}

std::vector<Bytes> RecordingRig::SettledSent()
{
    // Sends go out asynchronously; what was sent has arrived well within this.
    RunLoopFor(0.2);
    return driver_->Sent();
}

// The mediator takes a writable buffer, so it gets a copy and the test's message stays intact for
// later comparison.
void RecordingRig::Receive(const Bytes& message)
{
    Bytes copy = message;
    mediator_->HandleSysExMsg(copy.data(), static_cast<uint32_t>(copy.size()));
}

EmulatedRig::EmulatedRig(const std::string& description, bool paced) : identity_(NextIdentity("emulated-"))
{
    hardware::HardwareDescription hardwareDescription = hardware::ParseHardwareDescription(description);
    hardwareDescription.paced = paced;
    const size_t count = hardwareDescription.rackUnits.size();
    std::vector<uint32_t> types;
    for (const hardware::RackUnitDescription& unit : hardwareDescription.rackUnits)
        types.push_back(static_cast<uint32_t>(unit.type));
    attachment_ = new hardware::RackAttachment(hardwareDescription);
    EXPECT_EQ(MIDIServerRegisterDriver(identity_.c_str(), attachment_->Reference()), noErr);
    // Waits for the last unit's device. The test for count comes first because count - 1 would
    // wrap around at zero; a description without units therefore fails here after the timeout.
    EXPECT_TRUE(RunLoopUntil([&] { return count > 0 && attachment_->device(count - 1) != 0; }));
    client_ = std::make_unique<ConsoleClient>();
    for (size_t n = 0; n < count; ++n)
        mediators_.push_back(client_->OpenMediator(attachment_->device(n), types[n]));
}

EmulatedRig::~EmulatedRig()
{
    mediators_.clear();
    client_.reset();
    MIDIServerUnregisterDriver(identity_.c_str());
    attachment_->Release();
    RunLoopFor(0);
}

void EmulatedRig::WithUnit(size_t n, const std::function<void(hardware::RackUnit&)>& action)
{
    attachment_->withUnit(n, action);
}

bool EmulatedRig::Refresh(size_t n)
{
    // Attached before the refresh starts, so the closing code cannot be missed.
    ProgressListener progress(mediator(n));
    mediator(n).RefreshData();
    return RunLoopUntil([&] { return progress.Count(kInterfaceMsgDataCurrent) > 0; });
}

bool EmulatedRig::FullRead(size_t n, const std::function<void()>& save)
{
    ProgressListener progress(mediator(n));
    // Runs save while the mediator is still broadcasting the code. An empty save is skipped, since
    // calling an empty std::function throws.
    progress.onCode = [&](uint32_t code) {
        if (code == kInterfaceMsgAllDataRead && save)
            save();
    };
    mediator(n).BeginGetAllData();
    return RunLoopUntil([&] { return progress.Count(kInterfaceMsgAllDataRead) > 0; });
}

void ProgressListener::AsyncronousOperationMsg(uint32_t code)
{
    // Stored before the hook runs, so the hook already sees the new code in the list.
    codes.push_back(code);
    if (onCode)
        onCode(code);
}

size_t ProgressListener::Count(uint32_t code) const
{
    size_t count = 0;
    for (uint32_t seen : codes)
        count += seen == code ? 1 : 0;
    return count;
}

// The alert list is shared by the whole process, so creating a second object also discards what
// the first one was watching.
ShownErrors::ShownErrors() { plat::ResetDialogsForTesting(); }

std::vector<int> ShownErrors::Codes()
{
    std::vector<int> codes;
    for (const plat::ShownAlert& alert : plat::ShownAlerts()) {
        if (alert.headline == kErrorCaption)
            codes.push_back(CodeOfText(alert.explanation));
    }
    return codes;
}

std::vector<std::string> ShownErrors::Alerts()
{
    std::vector<std::string> texts;
    for (const plat::ShownAlert& alert : plat::ShownAlerts()) {
        // The counterpart of Codes: each alert appears in exactly one of the two lists, depending
        // on its headline.
        if (alert.headline != kErrorCaption)
            texts.push_back(alert.explanation);
    }
    return texts;
}

} // namespace mediator_test
