/*
 * Puts an emulated rack unit with sync boxes behind an in-process MIDI driver, finds the boxes by
 * discovery and builds one root for each through the family's registration. Tests act on a root
 * and then look at the box itself through WithBox. Replies arrive while the main loop runs, so
 * Refresh, Settle and RunUntil pump it, and a test must do so before it checks a result. roots_
 * and recorders_ share one index per box. The destructor takes things down from the roots to the
 * driver.
 */
#include "SyncBoxRig.h"

#include "MainLoopPump.h"
#include "MidiPortSearcher.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace syncbox_rig {

namespace {

// Generous: sanitizer builds are slow; a missing reply fails anyway.
constexpr auto kPatience = std::chrono::seconds(30);
// Nothing reached the box for this long: the exchange is over.
constexpr double kQuietSeconds = 0.15;

// Gives each rig its own driver name and folder, so several can be alive in one process.
int sNextIdentity = 1;

// The in-process tests never load the plug-in modules of the build.
void KeepModulesAway(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / ("no-modules-" + name);
    std::filesystem::create_directories(folder);
    // The 1 replaces the folder that an earlier rig in this process has set.
    setenv("ZERV_MIDI_DRIVER_PATH", folder.c_str(), 1);
}

} // namespace

// Refresh does not clear the codes, so a caller that waits for a new one compares with the count
// taken before.
size_t ProgressRecorder::Count(uint32_t code) const
{
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
}

// The condition is tested before the loop is run, so one that already holds costs no time. The
// steady clock keeps the limit independent of changes to the system time.
bool RunUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        main_loop_pump::RunFor(0.005);
    }
    return true;
}

void RunFor(double seconds) { main_loop_pump::RunFor(seconds); }

Bytes Concat(std::initializer_list<Bytes> parts)
{
    size_t size = 0;
    for (const Bytes& part : parts)
        size += part.size();
    Bytes all(size);
    // std::copy returns the end of what it wrote, which is where the next part starts; an empty
    // part leaves it unmoved.
    auto at = all.begin();
    for (const Bytes& part : parts)
        at = std::copy(part.begin(), part.end(), at);
    return all;
}

// A body of 4 bytes gives a message of 12: F0, three id bytes, 20, box, class, the body and F7.
Bytes GS(uint8_t box, uint8_t messageClass, const Bytes& body)
{
    return Concat({{0xF0, zerv::kZervSysExID[0], zerv::kZervSysExID[1], zerv::kZervSysExID[2], 0x20, box,
                    messageClass},
                   body,
                   {0xF7}});
}

Bytes MMC(uint8_t id, const Bytes& body) { return Concat({{0xF0, 0x7F, id, 0x06}, body, {0xF7}}); }

Bytes Records(uint8_t box, const Bytes& records) { return GS(box, 0x01, records); }

// A constructor cannot use the ASSERT macros, which return from the function, so failures are
// reported by EXPECT and construction goes on.
SyncBoxRig::SyncBoxRig(size_t boxes)
{
    identity_ = "sync-box-rig-" + std::to_string(sNextIdentity++);
    KeepModulesAway(identity_);
    std::string text = "rack 3\n";
    // One box gives the text "rack 3" and "syncbox 0 1", each on its own line; boxes are numbered
    // from 1 here and from 0 in the calls below.
    for (size_t n = 1; n <= boxes; ++n)
        text += "syncbox 0 " + std::to_string(n) + "\n";
    hardware::HardwareDescription description = hardware::ParseHardwareDescription(text);
    description.paced = false;
    attachment_ = new hardware::RackAttachment(description);
    EXPECT_EQ(noErr, MIDIServerRegisterDriver(identity_.c_str(), attachment_->Reference()));
    // The devices appear while the loop runs, and the loop below needs them to read their unique
    // IDs.
    EXPECT_TRUE(RunUntil([&] { return attachment_->syncBoxDevice(boxes - 1) != 0; }));

    // Discovery finds the declared boxes; those of other rigs alive meanwhile are not this rig's.
    std::vector<SInt32> ownIDs;
    for (size_t n = 0; n < boxes; ++n) {
        SInt32 id = 0;
        MIDIObjectGetIntegerProperty(attachment_->syncBoxDevice(n), kMIDIPropertyUniqueID, &id);
        ownIDs.push_back(id);
    }
    std::vector<KBRDevice> found;
    EXPECT_TRUE(RunUntil([&] {
        GetKBRs(found);
        // Filtered before the count is compared, otherwise another rig's box could make up the
        // number.
        std::erase_if(found, [&](const KBRDevice& box) {
            return std::find(ownIDs.begin(), ownIDs.end(), box.uniqueID) == ownIDs.end();
        });
        return found.size() == boxes;
    })) << "discovery finds the declared boxes";
    EXPECT_EQ(noErr, MIDIClientCreate(CFSTR("sync box rig"), nullptr, nullptr, &client_));
    OS_OpenParms ports;
    EXPECT_EQ(noErr, MIDIInputPortCreate(client_, CFSTR("in"), &MidiPort::MidiCallback, nullptr, &ports.inputPort));
    EXPECT_EQ(noErr, MIDIOutputPortCreate(client_, CFSTR("out"), &ports.outputPort));
    DeviceRootFactory roots;
    MidiInterfaceKBR::RegisterRoots(roots);
    for (const KBRDevice& box : found) {
        const OS_NewMidiParms parms{static_cast<uint32_t>(zerv::kDeviceTypeSyncBox), 0, box.uniqueID, box.source,
                                    box.destination};
        // Built as the application builds it: through the family's registration.
        auto* root = dynamic_cast<MidiInterfaceKBR*>(roots.MakeRoot(parms));
        EXPECT_NE(root, nullptr) << "the family serves the sync box's type";
        if (root == nullptr)
            continue;
        roots_.push_back(root);
        recorders_.push_back(std::make_unique<ProgressRecorder>());
        // Attached before the port opens, so that codes raised from then on are recorded.
        recorders_.back()->DependUpon(root);
        root->GetMidiPort()->Open(ports);
        seen_.push_back(0);
    }
}

SyncBoxRig::~SyncBoxRig()
{
    for (size_t n = 0; n < roots_.size(); ++n) {
        // A root handed out by ReleaseRoot belongs to its caller, who drops that reference.
        if (roots_[n] == nullptr)
            continue;
        recorders_[n]->CancelDepandancy(roots_[n]);
        roots_[n]->RemoveReference();
    }
    // Gives work still pending on the loop a turn while the client and the driver exist.
    main_loop_pump::RunFor(0);
    MIDIClientDispose(client_);
    MIDIServerUnregisterDriver(identity_.c_str());
    attachment_->Release();
}

MIDIMediatorKBR& SyncBoxRig::mediator(size_t n) { return *static_cast<MIDIMediatorKBR*>(roots_[n]->GetMidiPort()); }

// Afterwards root(n) and mediator(n) must not be called, as the slot is null. The recorder stays,
// without hearing the root any more.
MidiInterfaceKBR* SyncBoxRig::ReleaseRoot(size_t n)
{
    MidiInterfaceKBR* root = roots_[n];
    recorders_[n]->CancelDepandancy(root);
    roots_[n] = nullptr;
    return root;
}

void SyncBoxRig::Settle(size_t n)
{
    // No real count equals this start value, so at least one quiet period always passes. With
    // counts of 3, 5 and 5 the loop returns on the third look, after two periods.
    size_t last = static_cast<size_t>(-1);
    size_t lastCodes = static_cast<size_t>(-1);
    while (true) {
        size_t count = 0;
        // Protocol violations count as traffic too, so a message the box refuses also keeps the
        // wait going.
        WithBox([&](hardware::SyncBox& box) { count = box.received().size() + box.protocolViolations(); }, n);
        const size_t codes = recorders_[n]->codes.size();
        if (count == last && codes == lastCodes)
            return;
        last = count;
        lastCodes = codes;
        RunFor(kQuietSeconds);
    }
}

bool SyncBoxRig::Refresh(size_t n)
{
    // Codes of earlier refreshes are still recorded, so just a count above this one shows that the
    // new read-back has finished.
    const size_t before = recorders_[n]->Count(kInterfaceDataCurrent);
    root(n).Init();
    if (!RunUntil([&] { return recorders_[n]->Count(kInterfaceDataCurrent) > before; }))
        return false;
    Settle(n);
    return true;
}

void SyncBoxRig::WithBox(const std::function<void(hardware::SyncBox&)>& action, size_t n)
{
    attachment_->withSyncBox(n, action);
}

std::vector<Bytes> SyncBoxRig::Received(size_t n)
{
    std::vector<Bytes> messages;
    // Copying and clearing share one action, so each message is handed out once.
    WithBox(
        [&](hardware::SyncBox& box) {
            messages.assign(box.received().begin(), box.received().end());
            box.clearReceived();
        },
        n);
    return messages;
}

void SyncBoxRig::ForgetReceived(size_t n) { Received(n); }

// An unknown path gives empty data, the same as a property without bytes.
Bytes SyncBoxRig::BoxData(const Bytes& path, size_t n)
{
    Bytes data;
    WithBox(
        [&](hardware::SyncBox& box) {
            if (const hardware::SyncBoxProperty* property = box.memory().find(path))
                data = property->data;
        },
        n);
    return data;
}

} // namespace syncbox_rig
