// The sync box's configuration file: the common header and the records of
// every stored plain property; loaded, it sets another box to the same
// settings; a file that is not one is refused before anything is sent.

#include "SyncBoxRig.h"

#include "ByteCompare.h"
#include "ConfigurationTestFiles.h"
#include "DiscoveryTestDialogs.h"
#include "MediatorRunLoop.h"
#include "TempolarisError.h"

#include <gtest/gtest.h>

#include <map>

using namespace syncbox_rig;
using mediator_test::MemoryStream;

namespace {

// Sixteen bytes with the closing zero. With two version bytes and four type bytes after it, the
// header comes to the 22 bytes these tests count on.
const Bytes kMagic{'Z', 'E', 'R', 'V', ' ', 'T', 'e', 'm', 'p', 'o', 'l', 'a', 'r', 'i', 's', 0};
// The MIDI standard's identity request, addressed to all devices by the third byte, 7Fh. The tests
// use it to find where an upload ends and the read-back begins.
const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// The header with a version and a device type's four bytes.
Bytes Header(uint8_t version, const Bytes& type) { return Concat({kMagic, {version, 0}, type}); }

Bytes Type7() { return {0x07, 0x00, 0x00, 0x00}; } // as a little-endian host writes it

// The records of a file body, by path, as a reader independent of the family's.
std::vector<std::pair<Bytes, Bytes>> FileRecords(const Bytes& file)
{
    std::vector<std::pair<Bytes, Bytes>> records;
    // Starts behind the header. From there 01 32 40 01 02 is read as the path 01 32 40, the length
    // 1 and the data 02. The file must be well formed, as a save produces it.
    size_t at = 22;
    while (at < file.size()) {
        Bytes path;
        // The first byte with bit 40h set ends the path and belongs to it, so 41h ends one just as
        // 40h does.
        while (at < file.size() && (file[at] & 0x40) == 0)
            path.push_back(file[at++]);
        path.push_back(file[at++]);
        const size_t length = file[at++];
        records.emplace_back(path, Bytes(file.begin() + static_cast<long>(at),
                                         file.begin() + static_cast<long>(at + length)));
        at += length;
    }
    return records;
}

// The property sets among the messages a box received, as path and data.
std::vector<std::pair<Bytes, Bytes>> PropertySets(const std::vector<Bytes>& messages)
{
    std::vector<std::pair<Bytes, Bytes>> sets;
    for (const Bytes& message : messages) {
        // The size is tested first so that bytes 4, 6 and 7 exist; other traffic, such as the
        // identity request of six bytes, is passed over.
        if (message.size() < 11 || message[4] != 0x20 || message[6] != 0x01 || message[7] != 0x01)
            continue;
        size_t at = 8;
        Bytes path;
        while ((message[at] & 0x40) == 0)
            path.push_back(message[at++]);
        path.push_back(message[at++]);
        // 33h before the closing byte marks an attribute of a property, as in 01 32 33 40, and not
        // the property's own data.
        if (path.size() >= 2 && path[path.size() - 2] == 0x33)
            continue;
        const size_t length = message[at++];
        sets.emplace_back(path, Bytes(message.begin() + static_cast<long>(at),
                                      message.begin() + static_cast<long>(at + length)));
    }
    return sets;
}

// Loads the stream into the root; the code thrown, 0 when none.
int Load(MidiInterfaceKBR& root, MemoryStream& file)
{
    // Only TempolarisError is turned into a code; another exception fails the test. A 0 does not
    // yet mean that the file was loaded, since a file for another device type is refused with a
    // message box and no throw.
    try {
        root.LoadInterfaceConfiguration(&file);
    } catch (const TempolarisError& error) {
        return error.code;
    }
    return 0;
}

} // namespace

TEST(ConfigurationFileKBRTest, ASaveHoldsTheHeaderAndTheRecordsOfEveryStoredPlainProperty)
{
    SyncBoxRig rig;
    // The save needs a completed dump of the box, so the refresh has to come first.
    ASSERT_TRUE(rig.Refresh());
    MemoryStream file;
    rig.root().SaveInterfaceConfiguration(&file);
    // Comparing the whole list also checks that the stream is handed back once and not twice.
    EXPECT_EQ(std::vector<CStream*>{&file}, rig.progress().saved);
    EXPECT_EQ(file.opens, file.closes);
    ASSERT_GE(file.bytes().size(), 22u);
    EXPECT_BYTES_EQ(Header(2, Type7()), Bytes(file.bytes().begin(), file.bytes().begin() + 22));

    std::vector<std::pair<Bytes, Bytes>> expected;
    rig.WithBox([&](hardware::SyncBox& box) {
        for (const hardware::SyncBoxProperty& property : box.memory().properties()) {
            // Only paths closed by exactly 40h are plain. The packed ones, closed by 41h, do not
            // belong in the file.
            if (property.path.back() == 0x40)
                expected.emplace_back(property.path, property.data);
        }
    });
    EXPECT_EQ(expected, FileRecords(file.bytes())) << "every plain property in the order of the list; no sync status";
}

TEST(ConfigurationFileKBRTest, ASaveBeforeTheFirstDumpIsRefusedAndStillHandsTheStreamBack)
{
    SyncBoxRig rig;
    MemoryStream file;
    int code = 0;
    try {
        rig.root().SaveInterfaceConfiguration(&file);
    } catch (const TempolarisError& error) {
        code = error.code;
    }
    EXPECT_EQ(kErrorUnsuccessful, code);
    // Zero opens means the refusal came before the stream was touched, so an existing file would
    // not be replaced by an empty one.
    EXPECT_EQ(0, file.opens) << "nothing written, no partial file reported as saved";
    EXPECT_EQ(std::vector<CStream*>{&file}, rig.progress().saved);
}

TEST(ConfigurationFileKBRTest, AFailedWriteThrowsAndStillHandsTheStreamBack)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    MemoryStream file;
    file.failWrites = true;
    int code = 0;
    try {
        rig.root().SaveInterfaceConfiguration(&file);
    } catch (const TempolarisError& error) {
        code = error.code;
    }
    // The caller gets the general file error and not the number the stream recorded, and the
    // hand-back below must happen in spite of the throw.
    EXPECT_EQ(kErrorFileIO, code);
    EXPECT_EQ(std::vector<CStream*>{&file}, rig.progress().saved);
}

TEST(ConfigurationFileKBRTest, AFileLoadedIntoASecondBoxGivesItTheSameSettings)
{
    SyncBoxRig rig(2);
    ASSERT_EQ(2u, rig.size());
    // The edits make the first box differ from its starting state; without them two boxes that
    // start alike would compare equal even if the load did nothing. They mix paths of three and
    // four bytes with data of 1, 4 and 16 bytes.
    const std::map<Bytes, Bytes> edits{{{0x01, 0x32, 0x40}, {0x0B}},
                                       {{0x01, 0x00, 0x20, 0x40}, {0x05}},
                                       {{0x02, 0x00, 0x40}, {0x01, 0x10, 0x04, 0x02}},
                                       {{0x02, 0x03, 0x03, 0x40}, Bytes(16, 'Q')}};
    rig.WithBox([&](hardware::SyncBox& box) {
        for (const auto& [path, data] : edits)
            ASSERT_EQ(hardware::SyncBoxMemory::SetResult::kStored, box.memory().set(path, data));
    });
    // The edits went straight into the box's memory, so the root has to read them back before it
    // can save them.
    ASSERT_TRUE(rig.Refresh(0));
    MemoryStream file;
    rig.root(0).SaveInterfaceConfiguration(&file);

    ASSERT_TRUE(rig.Refresh(1));
    // Drops the traffic of the refresh, so the list checked below begins with the load.
    rig.ForgetReceived(1);
    // A new stream over a copy of the bytes has its counters at zero, so the opens and closes are
    // those of the load alone.
    MemoryStream used(file.bytes());
    EXPECT_EQ(0, Load(rig.root(1), used));
    EXPECT_EQ(used.opens, used.closes);
    rig.Settle(1);
    std::vector<hardware::SyncBoxProperty> first;
    std::vector<hardware::SyncBoxProperty> second;
    rig.WithBox([&](hardware::SyncBox& box) { first = box.memory().properties(); }, 0);
    rig.WithBox([&](hardware::SyncBox& box) { second = box.memory().properties(); }, 1);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_BYTES_EQ(first[i].data, second[i].data) << ::testing::PrintToString(first[i].path);

    // One set per record in the file's order, then the read-back.
    const std::vector<Bytes> received = rig.Received(1);
    const auto firstIdentity = std::find(received.begin(), received.end(), kIdentityRequest);
    ASSERT_NE(received.end(), firstIdentity);
    // Everything before the first identity request is the upload. Comparing the full lists checks
    // count, order and data together.
    EXPECT_EQ(FileRecords(file.bytes()), PropertySets(std::vector<Bytes>(received.begin(), firstIdentity)));
}

TEST(ConfigurationFileKBRTest, AFileThatIsNotAcceptableIsRefusedAndNothingIsSent)
{
    // An acceptable file of 27 bytes with one record. The cases that append a bad tail to it show
    // that the whole file is checked before its valid first record is sent.
    const Bytes good = Concat({Header(2, Type7()), {0x01, 0x32, 0x40, 0x01, 0x02}});
    Bytes longMagic = Header(2, Type7());
    // Index 15 holds the closing zero, so with '!' there the magic no longer ends within its 16
    // bytes.
    longMagic[15] = '!';
    // Each case breaks one thing. Cutting at 18 bytes leaves the magic and version but no type;
    // the record cut short announces 4 data bytes and has 1. The length byte of 80h is followed by
    // a full 128 bytes, so it is refused for its value and not for missing data.
    const struct {
        const char* what;
        Bytes file;
        int code; // 0: no error, but the "File Incompatible" box
    } cases[] = {
        {"empty", {}, kErrorNotConfigurationFile},
        {"another magic", Concat({{'Z', 'E', 'R', 'V', 0}, Bytes(17, 0)}), kErrorNotConfigurationFile},
        {"a magic of 17 bytes", Concat({longMagic, {0x01, 0x32, 0x40, 0x01, 0x02}}), kErrorNotConfigurationFile},
        {"a header cut short", Bytes(good.begin(), good.begin() + 18), kErrorNotConfigurationFile},
        {"the magic alone", kMagic, kErrorNotConfigurationFile},
        {"version 1", Concat({Header(1, Type7()), {0x01, 0x32, 0x40, 0x01, 0x02}}), kErrorFileVersion},
        {"version 80h", Concat({Header(0x80, Type7()), {0x01, 0x32, 0x40, 0x01, 0x02}}), kErrorFileVersion},
        {"a record cut short", Concat({good, {0x02, 0x00, 0x40, 0x04, 0x01}}), kErrorNotConfigurationFile},
        {"a record without its length", Concat({good, {0x02, 0x00, 0x40}}), kErrorNotConfigurationFile},
        {"an unterminated path", Concat({good, {0x02, 0x00}}), kErrorNotConfigurationFile},
        {"a data byte of F7", Concat({good, {0x01, 0x05, 0x40, 0x01, 0xF7}}), kErrorNotConfigurationFile},
        {"a path byte of 80h", Concat({good, {0x01, 0x85, 0x40, 0x01, 0x00}}), kErrorNotConfigurationFile},
        {"a length byte of 80h", Concat({good, Bytes{0x02, 0x01, 0x40, 0x80}, Bytes(128, 0)}),
         kErrorNotConfigurationFile},
        {"a rack unit's file", Concat({Header(2, {0x03, 0x00, 0x00, 0x00}), {0x01}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, and no refresh, so that whatever the box receives can only come
        // from the load.
        SyncBoxRig rig;
        discovery_test::ForgetShownAlerts();
        MemoryStream used(c.file);
        EXPECT_EQ(c.code, Load(rig.root(), used));
        EXPECT_EQ(used.opens, used.closes) << "the stream is closed";
        if (c.code == 0)
            EXPECT_EQ(std::vector<std::string>{"File Incompatible: Can not load MIDI Brasca RZ file to Digital Brasca."},
                      discovery_test::ShownAlertTexts());
        else
            EXPECT_TRUE(discovery_test::ShownAlertTexts().empty());
        // Gives a late message time to arrive before the list is checked to be empty.
        rig.Settle();
        EXPECT_TRUE(rig.Received().empty());
    }
}

TEST(ConfigurationFileKBRTest, AFileOfTheOtherByteOrderLoads)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    rig.ForgetReceived();
    // The type 7 is written here with its most significant byte first, the reverse of Type7. The
    // two version bytes keep their order.
    MemoryStream used(Concat({Header(2, {0x00, 0x00, 0x00, 0x07}), {0x01, 0x32, 0x40, 0x01, 0x0C}}));
    EXPECT_EQ(0, Load(rig.root(), used));
    rig.Settle();
    EXPECT_BYTES_EQ(Bytes{0x0C}, rig.BoxData({0x01, 0x32, 0x40}));
}

TEST(ConfigurationFileKBRTest, RecordsThatCannotBeSentAreReadPastAndTheRestIsSent)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    rig.ForgetReceived();
    // A well-formed record that is too long to send: a path of 201 bytes, the length byte 32h and
    // 50 data bytes, 252 in all.
    const Bytes overLong = Concat({Bytes(200, 0x01), {0x40, 0x32}, Bytes(0x32, 0x00)});
    // Nothing here breaks the file format, so the load must not fail. The sendable record stands
    // last to prove that reading goes on past the others.
    const Bytes file = Concat({Header(2, Type7()),
                               {0x01, 0x11, 0x41, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, // packed
                               {0x01, 0x32, 0x33, 0x40, 0x01, 0x01},                                   // attribute
                               overLong,                                                                // 252 bytes
                               {0x01, 0x32, 0x40, 0x01, 0x0D}});
    MemoryStream used(file);
    EXPECT_EQ(0, Load(rig.root(), used));
    rig.Settle();
    const std::vector<Bytes> received = rig.Received();
    EXPECT_EQ((std::vector<std::pair<Bytes, Bytes>>{{{0x01, 0x32, 0x40}, {0x0D}}}), PropertySets(received));
    ASSERT_FALSE(received.empty());
}

TEST(ConfigurationFileKBRTest, AnEmptyBodySendsOnlyTheIdentityRequest)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    // Unanswered, the read-back the load ends with stops at its first request.
    rig.WithBox([](hardware::SyncBox& box) { box.faults().silent = true; });
    rig.ForgetReceived();
    MemoryStream used(Header(2, Type7()));
    EXPECT_EQ(0, Load(rig.root(), used));
    // The load can return before the box has taken the message in, so the test waits for the first
    // arrival and then checks that it is the only one.
    RunUntil([&] {
        bool heard = false;
        rig.WithBox([&](hardware::SyncBox& box) { heard = !box.received().empty(); });
        return heard;
    });
    const std::vector<Bytes> received = rig.Received();
    ASSERT_EQ(1u, received.size()) << "sent at the end of the load";
    EXPECT_BYTES_EQ(kIdentityRequest, received.front());
}

TEST(ConfigurationFileKBRTest, ALoadWhoseBoxGoesAwayStopsSending)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    rig.ForgetReceived();
    Bytes body;
    // One property is set twenty times, so the number of messages shows how far the upload came.
    for (uint8_t i = 0; i < 20; ++i)
        body = Concat({body, {0x01, 0x32, 0x40, 0x01, i}});
    // The device goes while the upload waits between records.
    RunLaterOnMainLoop([&] { rig.root().GetMidiPort()->Close(); });
    MemoryStream used(Concat({Header(2, Type7()), body}));
    // Losing the port midway is no error to the caller; the load just ends early.
    EXPECT_EQ(0, Load(rig.root(), used));
    rig.Settle();
    const std::vector<Bytes> received = rig.Received();
    EXPECT_LT(received.size(), 20u);
    // The read-back must not start either once the port is closed.
    EXPECT_EQ(received.end(), std::find(received.begin(), received.end(), kIdentityRequest));
}

TEST(ConfigurationFileKBRTest, ALoadWhoseRootIsLetGoMidwayRunsToItsEnd)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    // The rig gives up its reference, so the queued removal below is the last one outside the
    // load, and the load has to keep the root alive until it is done.
    MidiInterfaceKBR* root = rig.ReleaseRoot();
    Bytes body;
    for (uint8_t i = 0; i < 10; ++i)
        body = Concat({body, {0x01, 0x32, 0x40, 0x01, i}});
    // A rescan drops the last reference while the upload waits between records.
    RunLaterOnMainLoop([root] { root->RemoveReference(); });
    MemoryStream used(Concat({Header(2, Type7()), body}));
    // The root may be gone when this returns, so nothing after it uses the pointer.
    EXPECT_EQ(0, Load(*root, used));
    RunFor(0.1);
    rig.Settle();
    const auto sets = PropertySets(rig.Received());
    ASSERT_EQ(10u, sets.size()) << "every record went out";
    // The values run from 0 to 9, so 09h at the end shows that the final record arrived last.
    EXPECT_BYTES_EQ(Bytes{0x09}, sets.back().second);
}
