// The application on the default run's path: the emulated units plugged into a
// simulated USB bus behind the simulated USB MIDI kernel service, and the driver
// module, which the MIDI server loads from its plug-in folder when the console first
// opens it. Every window refreshes, reads its unit whole, saves and loads through the
// driver's pipes, for every type.

#include "TempolarisAppFixture.h"

#include "MIDIMediatorRZ.h"
#include "UsbRackHardware.h"

#include <filesystem>

namespace {

using namespace AppTesting;

class DriverPathTest : public AppFixture {
protected:
    void AttachUnits(const hardware::HardwareDescription& description) override
    {
        namespace fs = std::filesystem;
        fHardware = std::make_unique<hardware::UsbRackHardware>(description);
        // The server has not started yet: it loads the driver when the console opens.
        const fs::path build(TEST_DRIVER_DIR);
        const fs::path plugins(std::getenv("ZERV_MIDI_DRIVER_PATH"));
        fs::copy(build / "ZervMIDIDriver.zervmididriver.so", plugins);
        fs::copy(build / "ZervMIDIDriver.zervmididriver", plugins / "ZervMIDIDriver.zervmididriver",
                 fs::copy_options::recursive);
    }
    void DetachUnits() override
    {
        // The driver lets go of the units before they are unplugged.
        MIDIServerUnregisterDriver("ZervMIDIDriver");
        fHardware.reset();
    }
    size_t UnitCount() override { return fHardware->LinkCount(); }
    void WithUnit(size_t unit, const std::function<void(hardware::RackUnit&)>& action) override
    {
        fHardware->Link(unit).WithUnit(0, action);
    }

    MIDIMediatorRZ* MediatorOf(DeviceDlg* window)
    {
        return const_cast<MIDIMediatorRZ*>(dynamic_cast<const MIDIMediatorRZ*>(window->GetPort()));
    }

    std::unique_ptr<hardware::UsbRackHardware> fHardware;
};

const uint32_t kTypes[] = {3, 5, 6};

TEST_F(DriverPathTest, EveryWindowRefreshesFromItsUnitAndAgainOnRefresh)
{
    for (uint32_t type : kTypes) {
        SCOPED_TRACE(type);
        DeviceDlg* window = WindowOfType(type);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RunUntil([&] { return MediatorOf(window)->refreshState == 0 && !window->IsBusy(); }));
        // The unit's active setup changes behind the console's back; a refresh finds it.
        WithUnit(UnitOfType(type), [](hardware::RackUnit& rack) { rack.memory().activate(4); });
        Activate(type);
        ASSERT_TRUE(Choose(FileItem("Refresh")));
        EXPECT_TRUE(RunUntil([&] { return MediatorOf(window)->currentID == 4 && !window->IsBusy(); }));
    }
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

struct TypeCase {
    uint32_t type;
    uintmax_t fileSize;
};

void PrintTo(const TypeCase& test, std::ostream* out)
{
    *out << "type " << test.type;
}

class DriverPathFileTest : public DriverPathTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DriverPathFileTest, SaveReadsTheUnitWholeAndLoadPutsTheSettingsBack)
{
    const TypeCase& test = GetParam();
    const std::string path = TempFolder() + "/unit.tdx";
    const size_t unit = UnitOfType(test.type);
    const uint8_t saved = MmcIDOfUnit(unit);
    ASSERT_TRUE(SaveTo(test.type, path));
    EXPECT_EQ(test.fileSize, FileSize(path));

    SetMmcIDOfUnit(unit, static_cast<uint8_t>(saved ^ 0x15));
    DeviceDlg* window = Activate(test.type);
    plat::AnswerNextFileDialog(path);
    RunWatchingOverlay(window, "Load Configuration...", 0.2);
    EXPECT_EQ(saved, MmcIDOfUnit(unit));
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryType, DriverPathFileTest,
                         ::testing::Values(TypeCase{3, 9257}, TypeCase{5, 10865}, TypeCase{6, 7777}),
                         [](const ::testing::TestParamInfo<TypeCase>& param) {
                             return "Type" + std::to_string(param.param.type);
                         });

} // namespace
