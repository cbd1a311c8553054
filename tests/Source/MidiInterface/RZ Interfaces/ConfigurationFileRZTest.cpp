// The configuration file: saved from the image after a full read, checked
// and replayed into a unit.

#include "ConfigurationFileRZ.h"
#include "ConfigurationTestFiles.h"
#include "MIDIMediatorRZ.h"
#include "MediatorTestRig.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace mediator_test;

namespace {

// Fifteen characters and a zero, sixteen bytes in all, so the version that follows sits at index
// 16.
const Bytes kMagic = {'Z', 'E', 'R', 'V', ' ', 'T', 'e', 'm', 'p', 'o', 'l', 'a', 'r', 'i', 's', 0};

// Builds the 23 bytes before the first record: magic, version at 16, a zero at 17, four type bytes
// from 18 and a setup number at 22. The type is passed as bytes so that a test can choose their
// order.
Bytes Header(uint8_t version, const Bytes& typeBytes)
{
    Bytes header = kMagic;
    header.push_back(version);
    header.push_back(0);
    header.insert(header.end(), typeBytes.begin(), typeBytes.end());
    header.push_back(1);
    return header;
}

// Lowest byte first: type 5 gives 05 00 00 00.
Bytes LittleEndian(uint32_t type)
{
    return {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type >> 16),
            static_cast<uint8_t>(type >> 24)};
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The last byte given is the setup to activate. Saved files open with the same record carrying 1
// and close with it carrying the setup that was active.
const Bytes kActivate3 = Rack({0x07, 0x22, 0x00, 0x00, 0x03});
const Bytes kSystemMute = RackOfSize(0x02, 0x08, 9);

// Splits a saved body into its records (each through its F7).
std::vector<Bytes> Records(const Bytes& file)
{
    std::vector<Bytes> records;
    Bytes record;
    for (size_t i = kConfigurationBodyOffset; i < file.size(); ++i) {
        record.push_back(file[i]);
        // F7 can serve as the separator because bytes inside a System Exclusive message stay below
        // 0x80.
        if (file[i] == 0xF7) {
            records.push_back(record);
            record.clear();
        }
    }
    EXPECT_TRUE(record.empty()) << "the file ends with a whole record";
    return records;
}

// Stores the setup names the unit reports, as the base-setup provider does.
class NameKeeper : public MIDIMediatorRZ::BaseSetupModifierNameListener {
public:
    explicit NameKeeper(MIDIMediatorRZ& mediator) : mediator_(mediator) { DependUpon(&mediator); }
    void Update(BaseSetupOrModifierName* name) override
    {
        // SetupEntry gives null for a number without an entry, and such a name is dropped. The
        // others go into the image, from which the file is written.
        if (MidiDataRZ::BaseSetupData* setup = mediator_.SetupEntry(name->setupID))
            setup->setupName.Copy(*name);
    }

private:
    MIDIMediatorRZ& mediator_;
};

std::string ScratchFolder()
{
    // The random number keeps runs from meeting in one folder. HOME must be set in the
    // environment, since its value goes straight into the path.
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("HOME")) / ("configuration-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A file that cannot be opened yields no bytes, so a missing file shows up as a wrong size in the
// caller.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ConfigurationFileRZEndToEnd, ASaveAfterAFullReadHasTheHeaderAndTheSizeOfItsType)
{
    // The factor 8 stands for the setups and the final 1 for the closing activation. Racks 5 and 3
    // both come to 8 * 63 + 1 = 505 records although their files differ in size, and rack 6 comes
    // to 8 * 41 + 1 = 329.
    const struct {
        const char* unit;
        uint32_t type;
        size_t size;
        size_t records;
    } cases[] = {
        {"rack 5\n", 5, 10865, 8 * (6 + 4 * 8 + 3 * 8 + 1) + 1},
        {"rack 3\n", 3, 9257, 8 * (6 + 4 * 8 + 3 * 8 + 1) + 1},
        {"rack 6\n", 6, 7777, 8 * (6 + 4 * 4 + 3 * 6 + 1) + 1},
    };
    const std::string folder = ScratchFolder();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.unit);
        EmulatedRig rig(row.unit);
        MIDIMediatorRZ& mediator = rig.mediator(0);
        DumpSpreader spreader(mediator);
        // Activated before the refresh so that the image learns of it. Setup 4 differs from the 1
        // which each body starts with, so the two cannot be confused.
        rig.WithUnit(0, [](hardware::RackUnit& unit) { unit.memory().activate(4); });
        ASSERT_TRUE(rig.Refresh(0));
        const std::string name = "saved-" + std::to_string(row.type);
        std::unique_ptr<CStream> stream = ReplacingFileStream(folder, name);
        ASSERT_TRUE(rig.FullRead(0, [&] { mediator.SaveConfiguration(stream.get()); }));
        const Bytes file = ReadFile(folder + "/" + name);
        ASSERT_EQ(row.size, file.size());
        // Header ends with setup 1 while this save wrote 4, so the comparison stops after 22 bytes
        // and the setup byte is checked by itself.
        const Bytes header = Header(2, LittleEndian(row.type));
        EXPECT_BYTES_EQ(Bytes(header.begin(), header.begin() + 22), Bytes(file.begin(), file.begin() + 22));
        EXPECT_EQ(4, file[22]) << "the setup current when writing began";
        const std::vector<Bytes> records = Records(file);
        ASSERT_EQ(row.records, records.size());
        for (const Bytes& record : records)
            EXPECT_TRUE(IsConfigurationRecord(record.data(), record.size()));
        EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x01}), records.front());
        EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x04}), records.back());
        // Saving leaves the current setup of the image as it was, although the file itself walks
        // through the setups.
        EXPECT_EQ(4, mediator.currentID);
    }
}

TEST(ConfigurationFileRZEndToEnd, AFileLoadedIntoASecondUnitMakesItsSettingsEqual)
{
    EmulatedRig rig("rack 6\nrack 6\n");
    MIDIMediatorRZ& source = rig.mediator(0);
    DumpSpreader spreader(source);
    NameKeeper names(source);
    // Gives the unit a few values at scattered places and stores them as setup 6, which is why the
    // checks at the end look into element 5.
    rig.WithUnit(0, [](hardware::RackUnit& unit) {
        unit.memory().activate(3);
        unit.memory().active().smpte[10] = 0x05;
        unit.memory().active().cables[2].outputChannelMap[4] = 0x0B;
        unit.memory().active().cables[1].inputSystemMuting = 0x03;
        const uint8_t name[12] = {'L', 'o', 'a', 'd', 'e', 'd', ' ', 's', 'e', 't', 'u', 'p'};
        unit.memory().saveActive(6, name);
    });
    ASSERT_TRUE(rig.Refresh(0));
    MemoryStream file;
    ASSERT_TRUE(rig.FullRead(0, [&] { source.SaveConfiguration(&file); }));
    ASSERT_EQ(7777u, file.bytes().size());

    MIDIMediatorRZ& target = rig.mediator(1);
    ProgressListener progress(target);
    MemoryStream replay(file.bytes());
    target.UploadConfiguration(&replay);
    // The file holds 329 records. The count may be higher because this unit answers, and replies
    // tick as well.
    EXPECT_GE(progress.Count(kInterfaceMsgProgressTick), 8u * 41 + 1) << "a tick per record, and per reply";
    ASSERT_TRUE(RunLoopUntil([&] { return progress.Count(kInterfaceMsgDataCurrent) > 0; }))
        << "the load ends with a refresh";

    // Both units are copied first and compared afterwards, outside the callbacks that give access
    // to them.
    hardware::RackSetup first[8];
    hardware::RackSetup second[8];
    uint8_t savedActive = 0;
    rig.WithUnit(0, [&](hardware::RackUnit& unit) {
        for (uint8_t setup = 1; setup <= 8; ++setup)
            first[setup - 1] = unit.memory().storedSetup(setup);
        // Read from the unit and not written as a fixed number, so the check holds whichever setup
        // was active when the file was made.
        savedActive = unit.memory().activeSetupID();
    });
    rig.WithUnit(1, [&](hardware::RackUnit& unit) {
        for (uint8_t setup = 1; setup <= 8; ++setup)
            second[setup - 1] = unit.memory().storedSetup(setup);
        EXPECT_EQ(savedActive, unit.memory().activeSetupID()) << "the file leaves its saved setup active";
        EXPECT_EQ(0u, unit.protocolViolations());
    });
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_BYTES_EQ(Bytes(first[k].name.begin(), first[k].name.end()),
                        Bytes(second[k].name.begin(), second[k].name.end()));
        EXPECT_BYTES_EQ(Bytes(first[k].smpte.begin(), first[k].smpte.end()),
                        Bytes(second[k].smpte.begin(), second[k].smpte.end()));
        EXPECT_BYTES_EQ(Bytes(first[k].sync.begin(), first[k].sync.end()),
                        Bytes(second[k].sync.begin(), second[k].sync.end()));
        // A rack 6 has six cables, so the comparison ends there.
        for (size_t cable = 0; cable < 6; ++cable) {
            EXPECT_BYTES_EQ(Bytes(first[k].cables[cable].outputChannelMap.begin(),
                                  first[k].cables[cable].outputChannelMap.end()),
                            Bytes(second[k].cables[cable].outputChannelMap.begin(),
                                  second[k].cables[cable].outputChannelMap.end()));
            EXPECT_EQ(first[k].cables[cable].inputSystemMuting, second[k].cables[cable].inputSystemMuting);
        }
    }
    // Fixed values, because two units that had both lost the edits would also compare as equal.
    EXPECT_EQ(0x0B, second[5].cables[2].outputChannelMap[4]);
    EXPECT_EQ(0x03, second[5].cables[1].inputSystemMuting);
    EXPECT_EQ('L', second[5].name[0]);
}

TEST(ConfigurationFileRZ, AFileThatIsNotAcceptableIsRefusedAndNothingIsSent)
{
    const Bytes type5 = LittleEndian(5);
    const Bytes header = Header(2, type5);
    Bytes longMagic = header;
    // Replaces the zero at the end of the magic, so the text no longer ends within its sixteen
    // bytes.
    longMagic[15] = '!';
    Bytes noF7 = Joined({Header(2, type5), kActivate3});
    // Takes the F7 off a good record and adds 1100 plain data bytes, which carries the record past
    // the 1024 bytes within which an end must be found.
    noF7.pop_back();
    noF7.insert(noF7.end(), 1100, 0x01);
    const struct {
        const char* what;
        Bytes file;
        // A malformed file gives 7 and a version that is not accepted gives 8. A file for another
        // device type is well formed, so it ends in an alert and throws nothing.
        int code; // 0: no error, but an alert
    } cases[] = {
        {"empty", {}, 7},
        {"another magic", Joined({Bytes{'Z', 'E', 'R', 'V', ' ', 'O', 't', 'h', 'e', 'r', 0}, Bytes(6, 0)}), 7},
        {"a magic of 17 bytes", Joined({longMagic, kActivate3}), 7},
        {"a header cut short", Bytes(header.begin(), header.begin() + 18), 7},
        {"version 1", Joined({Header(1, type5), kActivate3}), 8},
        {"version 200", Joined({Header(200, type5), kActivate3}), 8},
        {"another device type", Joined({Header(2, LittleEndian(6)), kActivate3}), 0},
        {"a record cut short", Joined({Header(2, type5), kActivate3, Bytes(kSystemMute.begin(), kSystemMute.end() - 1)}),
         7},
        {"a record of another maker", Joined({Header(2, type5), Bytes{0xF0, 0x00, 0x11, 0x22, 0x07, 0x22, 0x00, 0xF7},
                                              kActivate3}),
         7},
        {"a record with a status byte", Joined({Header(2, type5), kActivate3, Bytes{0xF0, 0x00, 0x7F, 0x7E, 0x02, 0x08,
                                                                                     0x00, 0x90, 0xF7}}),
         7},
        {"a record the writer never writes", Joined({Header(2, type5), RackOfSize(0x02, 0x0E, 8)}), 7},
        {"a record of the wrong size", Joined({Header(2, type5), RackOfSize(0x02, 0x08, 10)}), 7},
        {"no F7 within 1024 bytes", noF7, 7},
        {"bytes between records", Joined({Header(2, type5), kActivate3, Bytes{0x01, 0x02}, kActivate3}), 7},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const ShownErrors shown;
        RecordingRig rig;
        MemoryStream stream(row.file);
        int thrown = 0;
        // The code is kept and checked after the block, so that the checks on alerts, stream and
        // sent bytes run in both the throwing and the quiet case.
        try {
            rig.mediator().UploadConfiguration(&stream);
        } catch (const TempolarisError& error) {
            thrown = error.code;
        }
        EXPECT_EQ(row.code, thrown);
        // Exactly one alert for the wrong device type and none beside an error, so the user is not
        // told twice.
        EXPECT_EQ(row.code == 0 ? 1u : 0u, ShownErrors::Alerts().size());
        if (row.code == 0) {
            ASSERT_FALSE(ShownErrors::Alerts().empty());
            EXPECT_EQ("Can not load Pico Fennik file to MIDI Fennik LQ.", ShownErrors::Alerts().front());
        }
        // Opens and closes must match on each way out, also when an error is thrown halfway
        // through the records.
        EXPECT_EQ(stream.opens, stream.closes) << "the stream is closed";
        // Several rows put a valid activation ahead of the bad record. That nothing went out shows
        // that the whole file is checked before the first record is sent.
        EXPECT_TRUE(rig.SettledSent().empty());
    }
}

TEST(ConfigurationFileRZ, AnAcceptableFileIsReplayedRecordByRecordWithItsWaitsThenRefreshed)
{
    // The type is accepted in either byte order, so 05 00 00 00 and 00 00 00 05 both mean 5.
    // Version 3 passes here, while 1 and 200 are refused in the test above.
    const struct {
        const char* what;
        Bytes typeBytes;
        uint8_t version;
    } cases[] = {
        {"little-endian type", LittleEndian(5), 2},
        {"big-endian type", {0, 0, 0, 5}, 2},
        {"a later version", LittleEndian(5), 3},
    };
    // A long record between two short ones, so that a wait depending on length can be told from a
    // fixed one.
    const Bytes pedal = RackOfSize(0x07, 0x32, 212);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        RecordingRig rig;
        ProgressListener progress(rig.mediator());
        MemoryStream stream(Joined({Header(row.version, row.typeBytes), kActivate3, pedal, kSystemMute}));
        const auto start = std::chrono::steady_clock::now();
        rig.mediator().UploadConfiguration(&stream);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The records of 10 and 9 bytes wait 16 ms each and the one of 212 bytes waits 212 ms.
        // With the closing 250 ms that makes 494 ms, checked as a lower bound because a busy
        // machine may take longer.
        EXPECT_GE(seconds, 0.016 + 0.212 + 0.016 + 0.25) << "each record's wait, then 250 ms";
        // No unit answers here, so the count is exact: one tick for each of the three records.
        EXPECT_EQ(3u, progress.Count(kInterfaceMsgProgressTick));
        EXPECT_EQ(1u, rig.mediator().refreshState);
        const std::vector<Bytes> sent = rig.SettledSent();
        ASSERT_EQ(4u, sent.size());
        EXPECT_BYTES_EQ(kActivate3, sent[0]);
        EXPECT_BYTES_EQ(pedal, sent[1]);
        EXPECT_BYTES_EQ(kSystemMute, sent[2]);
        // The MIDI identity request, sent after the last record as the start of the refresh.
        EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), sent[3]);
    }
}

TEST(ConfigurationFileRZ, ASaveThatCannotBeWrittenIsReportedAndLeavesTheOldFile)
{
    RecordingRig rig;
    MemoryStream failing;
    failing.failWrites = true;
    // The inner handler checks the error code and throws again, so that EXPECT_THROW still sees
    // the exception and its type.
    EXPECT_THROW(
        try { rig.mediator().SaveConfiguration(&failing); } catch (const TempolarisError& error) {
            EXPECT_EQ(kErrorFileIO, error.code);
            throw;
        },
        TempolarisError);

    // A folder where the file should be: the finished file cannot be renamed into place.
    const std::string folder = ScratchFolder();
    // A file inside makes the folder non-empty, so a rename cannot replace it, and its content
    // shows later whether anything was disturbed.
    std::filesystem::create_directories(folder + "/kept");
    {
        std::ofstream old(folder + "/kept/inside");
        old << "old";
    }
    std::unique_ptr<CStream> stream = ReplacingFileStream(folder, "kept");
    EXPECT_THROW(rig.mediator().SaveConfiguration(stream.get()), TempolarisError);
    EXPECT_BYTES_EQ((Bytes{'o', 'l', 'd'}), ReadFile(folder + "/kept/inside"));
    EXPECT_TRUE(rig.SettledSent().empty()) << "a save sends nothing";

    // The same mediator saves properly after two failures. The size is that of a rack 5 file
    // although no unit was read, so it does not depend on what the image holds.
    std::unique_ptr<CStream> good = ReplacingFileStream(folder, "written");
    rig.mediator().SaveConfiguration(good.get());
    EXPECT_EQ(10865u, ReadFile(folder + "/written").size());
}
