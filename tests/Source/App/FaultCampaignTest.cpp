// The fault campaign: every fault switch of the emulated rack units crossed with
// the console's operations on a unit (refresh, full read, save, load), through
// the real application on the headless backend. For every row: nothing crashes;
// an operation that does not end by itself ends when the user chooses Refresh,
// or else Close; a save never reports success without a complete file and never
// damages the file it replaces; a load on a unit that goes away reports the
// device as lost, not as a file error.

#include "TempolarisAppFixture.h"

#include "MIDIMediatorRZ.h"
#include "MidiInterfaceList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace AppTesting {
namespace {

enum class Fault { kNone, kSilent, kTruncated, kPieces, kRealTime, kBareF7, kNetworkedPair, kUnplugEarly, kUnplugLate };
enum class Operation { kRefresh, kFullRead, kSave, kLoad };

struct FaultRow {
    Fault fault;
    const char* name;
};

const FaultRow kFaults[] = {
    {Fault::kNone, "NoFault"},
    {Fault::kSilent, "Silence"},
    {Fault::kTruncated, "TruncatedReplies"},
    {Fault::kPieces, "PiecesOf32BytesClosedByALoneF7"},
    {Fault::kRealTime, "ClockAndTimeCodeInsideSysEx"},
    {Fault::kBareF7, "BareF7"},
    {Fault::kNetworkedPair, "NetworkedPair"},
    {Fault::kUnplugEarly, "UnplugAfter40Bytes"},
    {Fault::kUnplugLate, "UnplugAfter2000Bytes"},
};

struct OperationRow {
    Operation operation;
    const char* name;
};

// Rows print as their names in test listings.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }
void PrintTo(const OperationRow& row, std::ostream* out) { *out << row.name; }

const OperationRow kOperations[] = {
    {Operation::kRefresh, "Refresh"},
    {Operation::kFullRead, "FullRead"},
    {Operation::kSave, "Save"},
    {Operation::kLoad, "Load"},
};

// The rack unit of type 5 carries the campaign; its file is this long.
constexpr uint32_t kUnitType = 5;
constexpr uintmax_t kCompleteFileBytes = 10865;
// An operation that has not ended after this long is taken as stalled.
constexpr double kStallSeconds = 4;
// Refresh or Close ends a stalled operation within this.
constexpr double kRecoverySeconds = 2;

// Counts the progress codes the unit's mediator broadcasts.
class Progress : public MIDIMediatorRZ::DataIsCurrentListener {
public:
    explicit Progress(MIDIMediatorRZ& mediator) { DependUpon(&mediator); }
    void AsyncronousOperationMsg(uint32_t code) override { codes.push_back(code); }
    bool Saw(uint32_t code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<uint32_t> codes;
};

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using CampaignRow = std::tuple<FaultRow, OperationRow>;

// Every fault with every operation.
std::vector<CampaignRow> CampaignRows()
{
    std::vector<CampaignRow> rows;
    for (const FaultRow& fault : kFaults) {
        for (const OperationRow& operation : kOperations)
            rows.emplace_back(fault, operation);
    }
    return rows;
}

class FaultCampaignTest : public AppFixture, public ::testing::WithParamInterface<CampaignRow> {
protected:
    MIDIMediatorRZ* Mediator()
    {
        MidiInterfaceList* list = fApp->GetInterfaceList();
        for (uint32_t index = 0; index < list->GetNumInterfaces(); ++index) {
            MidiInterfaceProvider* device = list->GetNthMidiInterface(index);
            if (device->GetDeviceInfo()->type == kUnitType)
                return dynamic_cast<MIDIMediatorRZ*>(device->GetMidiPort());
        }
        return nullptr;
    }

    void SwitchFault(Fault fault)
    {
        fAttachment->withUnit(UnitOfType(kUnitType), [fault](hardware::RackUnit& unit) {
            hardware::RackFaultSwitches& faults = unit.faults();
            faults.silent = fault == Fault::kSilent;
            faults.truncateReplies = fault == Fault::kTruncated;
            faults.splitInto32BytePieces = fault == Fault::kPieces;
            faults.realTimeInsideSysEx = fault == Fault::kRealTime;
            faults.bareF7BeforeNextReply = fault == Fault::kBareF7;
            faults.networkedPair = fault == Fault::kNetworkedPair;
            if (fault == Fault::kUnplugEarly)
                faults.unplugAfterBytes = 40;
            else if (fault == Fault::kUnplugLate)
                faults.unplugAfterBytes = 2000;
            else
                faults.unplugAfterBytes.reset();
        });
    }

    // The unit's window, looked up afresh each time: a unit that goes away takes
    // its window with it when the windows are rebuilt.
    DeviceDlg* UnitWindow() { return WindowOfType(kUnitType); }

    bool Free()
    {
        DeviceDlg* window = UnitWindow();
        return window == nullptr || (!window->IsBusy() && !window->GetOverlay().IsStepping());
    }

    // Whether the window still waits on the unit.
    bool Pending(const Progress& progress, Operation operation)
    {
        if (!Free())
            return true;
        if (UnitWindow() == nullptr)
            return false;
        switch (operation) {
        case Operation::kRefresh: return !progress.Saw(kInterfaceMsgDataCurrent);
        case Operation::kFullRead: return !progress.Saw(kInterfaceMsgAllDataRead);
        case Operation::kSave:
        case Operation::kLoad: return false;
        }
        return false;
    }

    // Waits for the operation to end; when it stalls, does what a user can:
    // Refresh, then Close. Answers whether the window is free again.
    bool EndOperation(const Progress& progress, Operation operation)
    {
        const Clock::time_point start = Clock::now();
        while (Pending(progress, operation) &&
               std::chrono::duration<double>(Clock::now() - start).count() < kStallSeconds)
            RunCurrentEventLoop(0.01);
        if (Free())
            return true;
        fRecovered = true;
        Choose(FileItem("Refresh"));
        if (RunUntil([&] { return Free(); }, kRecoverySeconds))
            return true;
        Choose(FileItem("Close"));
        return RunUntil([&] { return Free(); }, kRecoverySeconds);
    }

    bool fRecovered = false;
};

TEST_P(FaultCampaignTest, NoCrashNoStrandedWindowNoDamagedFile)
{
    const auto& [faultRow, operationRow] = GetParam();
    const Operation operation = operationRow.operation;
    const std::string folder = TempFolder();
    // The file a load replays, saved before any fault; the file a save replaces.
    const std::string good = folder + "/good.tdx";
    ASSERT_TRUE(SaveTo(kUnitType, good));
    ASSERT_EQ(kCompleteFileBytes, FileSize(good));
    const std::string goodBytes = Contents(good);
    const std::string previous = folder + "/previous.tdx";
    const std::string previousBytes = "the previous file";
    std::ofstream(previous) << previousBytes;
    plat::ResetDialogsForTesting();

    MIDIMediatorRZ* mediator = Mediator();
    ASSERT_NE(nullptr, mediator);
    ASSERT_NE(nullptr, Activate(kUnitType));
    Progress progress(*mediator);
    SwitchFault(faultRow.fault);

    switch (operation) {
    case Operation::kRefresh: ASSERT_TRUE(Choose(FileItem("Refresh"))); break;
    case Operation::kFullRead: mediator->BeginGetAllData(); break;
    case Operation::kSave:
        plat::AnswerNextFileDialog(previous);
        ASSERT_TRUE(Choose(FileItem("Save Configuration...")));
        break;
    case Operation::kLoad:
        plat::AnswerNextFileDialog(good);
        ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
        break;
    }
    EXPECT_TRUE(EndOperation(progress, operation)) << "the window stays stranded";
    RunCurrentEventLoop(0.2);
    // A unit that went away closed its window; a save it held was abandoned.
    const bool windowGone = UnitWindow() == nullptr;

    std::vector<std::string> alerts;
    for (const plat::ShownAlert& alert : plat::ShownAlerts())
        alerts.push_back(alert.explanation);
    if (operation == Operation::kSave) {
        // Replaced whole by a complete file, or left exactly as it was.
        const bool replaced = FileSize(previous) == kCompleteFileBytes;
        EXPECT_TRUE(replaced || Contents(previous) == previousBytes) << FileSize(previous);
        if (alerts.empty() && !fRecovered && !windowGone) {
            EXPECT_TRUE(replaced) << "a save that reported nothing wrote a complete file";
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ((std::vector<std::string>{"good.tdx", "previous.tdx"}), files) << "no temporary file is left";
    }
    if (operation == Operation::kLoad) {
        EXPECT_EQ(goodBytes, Contents(good)) << "a load never writes its file";
        for (const std::string& alert : alerts)
            EXPECT_NE("An error occured while performing file I/O.", alert) << "a lost unit is no file error";
        if (faultRow.fault == Fault::kUnplugEarly) {
            EXPECT_EQ(std::vector<std::string>{"The indicated device is not valid."}, alerts);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFaultAndOperation, FaultCampaignTest, ::testing::ValuesIn(CampaignRows()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "During" +
                                    std::get<1>(row.param).name;
                         });

} // namespace
} // namespace AppTesting
