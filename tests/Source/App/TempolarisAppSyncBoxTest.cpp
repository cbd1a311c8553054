// The console with the sync box end to end, headless: the application object
// against the emulated rack units with the box on a DIN port of the type-3
// unit, found through the external device the MIDI setup declares there,
// driven through the File menu, the scripted dialogs, the box's providers and
// the box's own memory.

#include "SyncBoxAppFixture.h"

#include "ByteCompare.h"
#include "MenuTesting.h"
#include "VideoView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace AppTesting;

namespace {

using Bytes = std::vector<uint8_t>;

// The path of the sync mode in the box's memory. The same three bytes open its record in a saved
// file.
const Bytes kSyncMode{0x01, 0x32, 0x40};

// Reads the raw bytes, with no newline conversion and no whitespace skipped. A file that cannot be
// opened gives an empty result, which then fails the comparison.
Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Three rack units with two boxes on the first of them. The second box is there so that a file
// saved from one can be loaded into another.
class SyncBoxAppTest : public SyncBoxFixture<AppFixture> {
protected:
    hardware::HardwareDescription Hardware() override
    {
        hardware::HardwareDescription description = hardware::ParseHardwareDescription("rack 3\nrack 5\nrack 6\n"
                                                                                      "syncbox 0 1\n"
                                                                                      "syncbox 0 2\n");
        return description;
    }

    void SetUp() override
    {
        AppFixture::SetUp();
        // Both boxes have to be read before a test starts, or its edits and its counts of messages
        // would mix with the opening read.
        ASSERT_TRUE(RunUntil([&] { return BoxDataCurrent(0) && BoxDataCurrent(1); }));
        Settle();
    }
};

} // namespace

TEST_F(SyncBoxAppTest, TheBoxIsFoundOnItsRackPortAndItsWindowReadsItWhole)
{
    // Three rack units and two boxes.
    ASSERT_EQ(5u, fApp->GetNumDeviceWindows());
    ExpectTheBoxsWindow(0, "Digital Brasca");
    ExpectTheImageOfTheBoxsMemory(0);
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

// Makes one edit through each of three providers, then checks both ends: what the box's memory
// holds and what the listeners were told.
TEST_F(SyncBoxAppTest, EachProvidersEditReachesTheBoxAndIsAnnounced)
{
    // One object listens to all three providers. Only the callbacks for the edits made below
    // record something; the others are empty.
    struct Heard : SMPTEEngineProvider::Listener, TransportProvider::Listener, VideoProvider::Listener {
        void SmpteFrameFormatChanged(uint8_t) override {}
        void SmpteFreewheelChanged(uint8_t) override {}
        void SmpteOutputVUSettingChanged(uint8_t) override {}
        void SmpteStartTimeChanged(SYNCCOUNT) override {}
        void SmpteOffsetChanged(SYNCCOUNT) override {}
        void SyncTimebaseAddressChanged(uint8_t source) override { sources.push_back(source); }
        void SyncWordClockModeChanged(uint8_t) override {}
        void SyncWordClockOutputChanged(uint8_t) override {}
        void SyncInputCableAttributeChanged(uint8_t, uint8_t) override {}
        void SyncOutputCableAttributeChanged(uint8_t, uint8_t) override {}
        void SyncAttributeChanged() override {}
        void SyncStillFrameSensitivityChanged(uint8_t) override {}
        void MMCDeviceIDChanged(uint8_t) override {}
        void UpdateMTCTime(SYNCCOUNT) override {}
        void SyncStatusChanged() override {}
        void MDMListChanged() override {}
        void RecordModeChanged(RecordMode) override {}
        void TransportStateChanged(TransportState) override {}
        void SelectedTimecodeChanged(SYNCCOUNT) override {}
        void LocatePointChanged(uint32_t point, SYNCCOUNT time) override { points.emplace_back(point, time); }
        void RequestedOffsetChanged(uint8_t, SYNCCOUNT) override {}
        void RecordEnableChanged(uint8_t, uint8_t, bool) override {}
        void GlobalFlagsChanged() override {}
        void RomVersion(uint32_t, uint32_t) override {}
        void VideoChanged() override { ++videoChanges; }

        std::vector<uint8_t> sources;
        std::vector<std::pair<uint32_t, SYNCCOUNT>> points;
        int videoChanges = 0;
    } heard;
    MidiInterfaceProvider* root = BoxRoot(0);
    // Registered before the edits, since an announcement made earlier would be missed.
    heard.DependUpon(root->GetSMPTEEngine());
    heard.DependUpon(root->GetTransport());
    heard.DependUpon(root->GetVideo());

    root->GetSMPTEEngine()->SetSyncTimebaseAddress(0x0B);
    root->GetTransport()->SetLocatePoint(3, MakeSyncCount(2, 0, 0, 0));
    root->GetVideo()->SetVideoWindowPos(16, 9);
    ASSERT_TRUE(RunUntil([&] { return !heard.sources.empty() && !heard.points.empty() && heard.videoChanges > 0; }));
    EXPECT_BYTES_EQ(Bytes{0x0B}, BoxData(kSyncMode));
    // The whole list is compared, so a second announcement of the same edit would fail here.
    EXPECT_EQ(std::vector<uint8_t>{0x0B}, heard.sources);
    std::array<uint8_t, 4> point{};
    WithSyncBox(0, [&](hardware::SyncBox& box) { point = box.locatePoint(3); });
    EXPECT_EQ((std::array<uint8_t, 4>{0x02, 0x00, 0x00, 0x00}), point);
    EXPECT_EQ(3u, heard.points.front().first);
    // The position 16, 9 lands in the second and third byte; the flags before it stay 0, as the
    // overlay was not switched on.
    EXPECT_BYTES_EQ((Bytes{0x00, 16, 9, 0x00}), BoxData({0x02, 0x00, 0x40}));
}

TEST_F(SyncBoxAppTest, TheVideoTabShowsTheBoxsOverlayAndItsEditsReachTheBox)
{
    DeviceDlg* window = ActivateBox(0);
    ASSERT_NE(nullptr, window);
    const Velmo::TabControl& tabs = window->GetTabControl();
    ClickCentreOf(window, *tabs.GetTab(0));
    auto* video = dynamic_cast<Velmo::VideoView*>(tabs.GetTab(0)->GetPage());
    ASSERT_NE(nullptr, video);
    ASSERT_TRUE(video->IsVisible());

    // As the box holds it: both automatic, the overlay off at 8, 8, cells 0-3
    // on the first four status displays and cell 4 on user text line 0.
    EXPECT_EQ("Auto", video->SourceMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Auto", video->FormatMenu().GetCurrentItemText().utf8_str());
    EXPECT_FALSE(video->OverlayBox().IsOn());
    EXPECT_EQ(8, video->HorizontalSlider().fValue);
    EXPECT_EQ(8, video->VerticalSlider().fValue);
    Velmo::VideoDisplayList& list = video->DisplayList();
    EXPECT_EQ("Word clock status", list.Cell(2).GetText().utf8_str());
    EXPECT_EQ("User text 1", list.Cell(4).GetText().utf8_str());
    EXPECT_EQ("", list.Cell(5).GetText().utf8_str());

    // Paths of the properties that the edits below change: the video setup, the overlay window and
    // its cells.
    const Bytes setup{0x02, 0x04, 0x40};
    const Bytes windowPath{0x02, 0x00, 0x40};
    const Bytes cells{0x02, 0x01, 0x40};
    // The choice is laid down before the click, because it has to be waiting when the menu pops
    // up.
    const auto choose = [&](Velmo::ComboMenuView& menu, unsigned short item) {
        plat::ChooseInNextPopup(item);
        ClickCentreOf(window, menu);
    };
    choose(video->SourceMenu(), 2);
    ASSERT_TRUE(RunUntil([&] { return BoxData(setup) == Bytes{0x02, 0x01, 0x00}; })) << "external, format still auto";
    choose(video->AttributesMenu(), 3);
    ClickCentreOf(window, video->OverlayBox());
    // Two edits meet in one property: the overlay box sets the first byte to 1 and the attributes
    // menu the last to 2, while the position 8, 8 between them must survive.
    ASSERT_TRUE(RunUntil([&] { return BoxData(windowPath) == Bytes{0x01, 0x08, 0x08, 0x02}; }));
    EXPECT_TRUE(list.IsVisible());

    // Cell 5 takes "Frame rate" from cell 3.
    Velmo::DisplayListItem& cell = list.Cell(5);
    plat::ChooseInNextPopup(5);
    // Four points from the right edge the click brings up the cell's menu; further left, as for
    // cell 4 below, it starts editing.
    ClickIn(window, cell, Velmo::Point{cell.GetDimensions().width - 4, 7});
    ASSERT_TRUE(RunUntil([&] {
        const Bytes held = BoxData(cells);
        // Cell n starts at byte 2n + 1: cell 5 holds 1 and 3 at bytes 11 and 12, and cell 3 is
        // cleared at byte 7. The size is tested first, so a short answer is not read past its end.
        return held.size() > 12 && held[11] == 0x01 && held[12] == 0x03 && held[7] == 0x00;
    }));
    ASSERT_TRUE(RunUntil([&] { return list.Cell(3).GetText().empty(); })) << "shown as the box answers";
    EXPECT_EQ("Frame rate", cell.GetText().utf8_str());

    // A user text typed into cell 4 goes to line 0, cut to the line's 16 characters.
    ClickIn(window, list.Cell(4), Velmo::Point{30, 7});
    ASSERT_TRUE(list.Cell(4).IsEditing());
    // Selected whole, so that the typing replaces "User text 1" and is not added to it.
    list.Cell(4).GetEditor()->SelectAll();
    TypeKeys("Reel 7 take 12 of 40");
    PressKey(13);
    // The 20 characters typed are cut to "Reel 7 take 12 o", which fills all 16 bytes and leaves
    // no zero at the end.
    Bytes line(16, 0);
    const std::string typed = "Reel 7 take 12 o";
    std::copy(typed.begin(), typed.end(), line.begin());
    ASSERT_TRUE(RunUntil([&] { return BoxData({0x02, 0x03, 0x00, 0x40}) == line; }));
    ASSERT_TRUE(RunUntil([&] { return list.Cell(4).GetText().utf8_str() == typed; }));
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(SyncBoxAppTest, WithItsRouteRemovedTheBoxIsCutOffLikeASilentUnitAndAnswersAgainWhenRestored)
{
    DeviceDlg* window = ActivateBox(0);
    ASSERT_NE(nullptr, window);
    // From here on messages no longer reach the box, though the test can still change its memory
    // directly.
    RouteBoxPort(false);
    // The box is set from its own front panel meanwhile: the console cannot know.
    WithSyncBox(0, [](hardware::SyncBox& box) { box.memory().set(kSyncMode, {0x0C}); });
    // Set back only now, so that the count below covers just what arrives while the route is gone.
    ForgetHeard();

    // Nothing answers, and no operation strands the user: each returns.
    ActivateBox(0);
    Refresh(window);
    // Answers the question that the reset asks, which has to be arranged before the reset is
    // started.
    plat::AnswerNextAlert(1);
    EXPECT_TRUE(RunWatchingOverlay(window, "Reset to factory settings", 1.0));
    EXPECT_EQ(0u, BoxHeard()) << "cut off";
    // The console still shows 0x01 although the box now holds 0x0C: a read without answer must not
    // disturb the image.
    EXPECT_EQ(0x01, GetPropertyDataAt(kGSPathSyncMode, BoxMediator(0).propertyList, 0)) << "the image as it was";
    EXPECT_TRUE(plat::ShownAlerts().size() == 1) << "only the reset's question";

    RouteBoxPort(true);
    ActivateBox(0);
    Refresh(window);
    // The refresh's reply may still be on its way: the window is not busy while it waits.
    EXPECT_TRUE(RunUntil([&] { return GetPropertyDataAt(kGSPathSyncMode, BoxMediator(0).propertyList, 0) == 0x0C; }))
        << "read again";
}

TEST_F(SyncBoxAppTest, ASavedFileLoadsIntoASecondBoxAndReadsBackEqual)
{
    // Both values differ from what the second box holds, or the load could not be told from doing
    // nothing.
    WithSyncBox(0, [](hardware::SyncBox& box) {
        box.memory().set(kSyncMode, {0x0D});
        box.memory().set({0x02, 0x03, 0x07, 0x40}, Bytes(16, 'Z'));
    });
    DeviceDlg* first = ActivateBox(0);
    // The values went straight into the box's memory, so the console has to read them before it
    // saves.
    Refresh(first);
    const std::string folder = TempFolder();
    const std::string path = folder + "/box.tdx";
    plat::AnswerNextFileDialog(path);
    ASSERT_TRUE(Choose(FileItem("Save Configuration...")));
    // Not being busy is not enough, as that could also be true before the save has begun; the file
    // must have content as well.
    ASSERT_TRUE(RunUntil([&] { return !first->IsBusy() && FileSize(path) > 0; }));

    // The header, then a record (path, length, data) for every plain property.
    const Bytes file = ReadFile(path);
    // The header has 22 bytes: 15 characters and 7 numbers.
    Bytes expected{'Z', 'E', 'R', 'V', ' ', 'T', 'e', 'm', 'p', 'o', 'l', 'a', 'r', 'i', 's', 0, 2, 0, 7, 0, 0, 0};
    WithSyncBox(0, [&](hardware::SyncBox& box) {
        for (const hardware::SyncBoxProperty& property : box.memory().properties()) {
            // Properties whose path does not end in 0x40 are left out of the file.
            if (property.path.back() != 0x40)
                continue;
            expected.insert(expected.end(), property.path.begin(), property.path.end());
            // The length is one byte ahead of the data. The sync mode set above becomes 01 32 40
            // 01 0D.
            expected.push_back(static_cast<uint8_t>(property.data.size()));
            expected.insert(expected.end(), property.data.begin(), property.data.end());
        }
    });
    EXPECT_BYTES_EQ(expected, file);

    DeviceDlg* second = ActivateBox(1);
    plat::AnswerNextFileDialog(path);
    ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
    ASSERT_TRUE(RunUntil([&] { return !second->IsBusy(); }));
    Settle();
    EXPECT_BYTES_EQ(Bytes{0x0D}, BoxData(kSyncMode, 1));
    EXPECT_BYTES_EQ(Bytes(16, 'Z'), BoxData({0x02, 0x03, 0x07, 0x40}, 1));
    // The box's memory is checked above; this is the console's own image, which has to follow the
    // load.
    EXPECT_EQ(0x0D, GetPropertyDataAt(kGSPathSyncMode, BoxMediator(1).propertyList, 0)) << "read back";
    std::filesystem::remove_all(folder);
}

TEST_F(SyncBoxAppTest, AForeignTruncatedOrTamperedFileIsRefusedAndNothingIsSent)
{
    const std::string folder = TempFolder();
    DeviceDlg* window = ActivateBox(0);
    const Bytes header{'Z', 'E', 'R', 'V', ' ', 'T', 'e', 'm', 'p', 'o', 'l', 'a', 'r', 'i', 's', 0, 2, 0, 7, 0, 0, 0};
    Bytes tampered = header;
    // The first record is well formed and only the second holds F7. Since nothing may be sent, the
    // file has to be checked to its end before the first record goes out.
    tampered.insert(tampered.end(), {0x01, 0x32, 0x40, 0x01, 0x02, 0x01, 0x10, 0x40, 0x01, 0xF7});
    Bytes truncated = header;
    // The record announces 3 bytes of data and brings 1.
    truncated.insert(truncated.end(), {0x01, 0x32, 0x40, 0x03, 0x02});
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"foreign", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}},
        {"a header cut short", Bytes(header.begin(), header.begin() + 19)},
        {"a record cut short", truncated},
        {"a byte of F7 inside", tampered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/bad.tdx";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is loaded. Each case overwrites the one before.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()),
                                                   static_cast<std::streamsize>(c.file.size()));
        // Clears the alert of the previous case, so that exactly one is expected every time.
        plat::ResetDialogsForTesting();
        ForgetHeard();
        plat::AnswerNextFileDialog(path);
        ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
        ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
        ASSERT_EQ(1u, plat::ShownAlerts().size());
        EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
        EXPECT_EQ("The file is not a valid Tempolaris configuration file.", plat::ShownAlerts()[0].explanation);
        // Gives a message still under way the time to arrive, or the count of 0 could be taken too
        // early.
        Settle();
        EXPECT_EQ(0u, BoxHeard());
    }
    std::filesystem::remove_all(folder);
}

TEST_F(SyncBoxAppTest, AFactoryResetRestoresTheBoxAndReadsItBack)
{
    // Any value but 0x01, which the reset is to bring back.
    WithSyncBox(0, [](hardware::SyncBox& box) { box.memory().set(kSyncMode, {0x0E}); });
    DeviceDlg* window = ActivateBox(0);
    Refresh(window);
    // The console must show 0x0E first; otherwise the 0x01 at the end could be left from the start
    // and would not prove a new read.
    ASSERT_TRUE(RunUntil([&] { return GetPropertyDataAt(kGSPathSyncMode, BoxMediator(0).propertyList, 0) == 0x0E; }));
    plat::AnswerNextAlert(1);
    EXPECT_TRUE(RunWatchingOverlay(window, "Reset to factory settings", 1.0));
    Settle();
    EXPECT_BYTES_EQ(Bytes{0x01}, BoxData(kSyncMode));
    EXPECT_EQ(0x01, GetPropertyDataAt(kGSPathSyncMode, BoxMediator(0).propertyList, 0));
}
