// The machine-control panel with a stand-in transport: the strips follow the
// transport's machines and report to the window, each strip shows its kind
// and writes every action, and a list that changes while a strip's handler
// waits for the user frees no strip under it.

#include "MMCDevicesPg.h"

#include "AccessoryFakes.h"
#include "DialogTesting.h"
#include "EventLoop.h"
#include "PageInput.h"
#include "TextLayoutMac.h"
#include "WidgetSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using page_fakes::FakeMachine;
using Calls = std::vector<std::string>;

// Strips are stacked without gaps: strip i starts at i times this height, and three strips make a
// panel 252 high.
constexpr float kStripHeight = 84;

// Keeps each report with its sender, so that the tests can check how often the panel speaks up as
// well as what it says. The value is the number of strips.
class ReportLog : public Velmo::SimpleMessageListener {
public:
    void ListenToMessage(const void* sender, unsigned long value) override { reports.emplace_back(sender, value); }
    std::vector<std::pair<const void*, unsigned long>> reports;
};

// Puts the panel between a fake transport and a listener. SetMachines makes the panel build its
// strips and report their number to the log. A click or an entry in a strip goes the other way and
// ends as a line of text in the transport, where TakeCalls returns the lines gathered so far and
// clears them.
class MMCDevicesPgTest : public page_fakes::PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        // The transport is set before Init, which gives the device to the panel.
        device_.transport = &transport_;
        panel_ = std::make_unique<Velmo::MMCDevicesPg>();
        panel_->PlaceInView(&Window(), 0, 0);
        panel_->Init(&device_);
        // Registered after Init, so the log starts with the first machine list a test sets.
        log_.DependUpon(panel_.get());
    }
    void TearDown() override
    {
        // The panel goes while the transport and the log it is connected to still exist.
        panel_.reset();
        PageInputTest::TearDown();
    }

    Velmo::MMCDevicePg& Strip(size_t index) { return panel_->Strip(index); }

    page_fakes::FakeDevice device_;
    page_fakes::FakeTransport transport_;
    std::unique_ptr<Velmo::MMCDevicesPg> panel_;
    ReportLog log_;
};

TEST_F(MMCDevicesPgTest, TheStripsFollowTheMachinesAndThePanelReportsTheirNumber)
{
    EXPECT_FALSE(panel_->IsVisible()) << "hidden until the transport has machines";
    // Each entry starts with the machine's kind and the number that its name shows in brackets.
    transport_.SetMachines({{0, 1}, {0, 2}, {1, 3}});
    ASSERT_EQ(3U, panel_->GetNumStrips());
    EXPECT_TRUE(panel_->IsVisible());
    EXPECT_EQ(3 * kStripHeight, panel_->GetRect().height);
    EXPECT_EQ(477, panel_->GetRect().width);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<float>(i) * kStripHeight, Strip(i).GetRect().y) << i;
    // One report for the whole list and not one for each strip, sent with the final number.
    ASSERT_EQ(1U, log_.reports.size());
    EXPECT_EQ(panel_.get(), log_.reports[0].first);
    EXPECT_EQ(3U, log_.reports[0].second);

    transport_.SetMachines({});
    EXPECT_EQ(0U, panel_->GetNumStrips());
    EXPECT_FALSE(panel_->IsVisible());
    EXPECT_EQ(0, panel_->GetRect().height);
    // An empty list is reported as well, so that a listener learns that the strips are gone.
    ASSERT_EQ(2U, log_.reports.size());
    EXPECT_EQ(0U, log_.reports[1].second);
}

TEST_F(MMCDevicesPgTest, EachKindShowsItsNameItsTrackArmsAndForAVideoRecorderItsRecordMode)
{
    // Kind 7 is not one the panel has a name for. Its strip stays usable, with an empty name, all
    // eight track buttons and the record mode menu.
    transport_.SetMachines({{0, 3}, {1, 4}, {2, 5}, {7, 6}});
    const struct {
        const char* name;
        size_t tracks;
        bool recordMode;
    } rows[] = {{"ADAT (3)", 8, false}, {"Tascam DA-88 (4)", 8, false}, {"Sony 9-pin (5)", 2, true}, {"", 8, true}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        Velmo::MMCDevicePg& strip = Strip(i);
        EXPECT_EQ(rows[i].name, strip.NameLabel().fText.utf8_str());
        // A strip has all kTracks buttons whatever its kind. Those beyond the machine's tracks are
        // hidden, so the 9-pin recorder shows only the first two.
        for (size_t track = 0; track < Velmo::MMCDevicePg::kTracks; ++track)
            EXPECT_EQ(track < rows[i].tracks, strip.RecordEnable(track).IsVisible()) << i << " track " << track;
        EXPECT_EQ(rows[i].recordMode, strip.RecordModeMenu().IsVisible()) << i;
        EXPECT_EQ("Insert", strip.RecordModeMenu().GetCurrentItemText().utf8_str());
    }
    EXPECT_TRUE(transport_.TakeCalls().empty()) << "setting up asks, never writes";
}

TEST_F(MMCDevicesPgTest, TheLongestNamesFitTheirLabelInsideTheStrip)
{
    // Three digits make the longest number, and 127 is the highest that seven bits can hold.
    transport_.SetMachines({{0, 127}, {1, 127}, {2, 127}});
    Velmo::TextLayoutMac layout;
    for (size_t i = 0; i < 3; ++i) {
        const Velmo::Label& label = Strip(i).NameLabel();
        // Measured with the label's own font size, so the check stays true to what is drawn when
        // that size changes.
        layout.SetFont(Velmo::WidgetImages::kWidgetFont, label.fFontSize);
        layout.SetText(label.fText);
        EXPECT_LE(layout.Width(), label.GetRect().width) << label.fText.utf8_str();
        EXPECT_GE(label.GetRect().x, 0);
    }
}

TEST_F(MMCDevicesPgTest, AVideoRecordersRecordModeActsOnlyInRecordMode)
{
    transport_.SetMachines({{2, 5}});
    Velmo::MMCDevicePg& strip = Strip(0);
    Choose(strip.RecordModeMenu(), 2); // "Assemble"
    EXPECT_TRUE(transport_.TakeCalls().empty()) << "Safe";

    // Set on the transport without any announcement. That the same choice now goes through shows
    // that the strip asks for the mode at the moment of choosing.
    transport_.recordMode = kRecordModeRecord;
    Choose(strip.RecordModeMenu(), 2);
    EXPECT_EQ((Calls{"vtr mode 2"}), transport_.TakeCalls());
    // In Assemble mode both tracks show as armed and cannot be clicked. That is display only: the
    // list above holds the mode and no track call.
    for (size_t track = 0; track < 2; ++track) {
        EXPECT_TRUE(strip.RecordEnable(track).IsOn());
        EXPECT_FALSE(strip.RecordEnable(track).IsEnabled());
    }
    Choose(strip.RecordModeMenu(), 1); // "Insert" disarms both tracks
    // The mode goes out first and then each track is disarmed. After that the buttons belong to
    // the user again.
    EXPECT_EQ((Calls{"vtr mode 1", "track 0 0 off", "track 0 1 off"}), transport_.TakeCalls());
    EXPECT_FALSE(strip.RecordEnable(0).IsOn());
    EXPECT_TRUE(strip.RecordEnable(0).IsEnabled());
    Choose(strip.RecordModeMenu(), 0);
    EXPECT_TRUE(transport_.TakeCalls().empty()) << "a dismissed pop-up";
}

TEST_F(MMCDevicesPgTest, ArmingATrackInSafeModeAsksFirst)
{
    transport_.SetMachines({{0, 1}, {0, 2}});
    Velmo::ThreeStateButton& arm = Strip(1).RecordEnable(2);
    // The answer has to be queued before the click, because the box opens and closes inside the
    // click's handler.
    plat::AnswerNextAlert(2); // No
    ClickCentre(arm);
    EXPECT_TRUE(transport_.TakeCalls().empty());
    EXPECT_FALSE(arm.IsOn());
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ("Note:", plat::ShownAlerts()[0].headline);
    EXPECT_EQ(Velmo::LookupString("safemodemsg").utf8_str(), plat::ShownAlerts()[0].explanation);

    plat::AnswerNextAlert(1); // Yes
    ClickCentre(arm);
    // Yes switches the transport to Record mode before the track is armed. The numbers in "track 1
    // 2" are the strip and the track, both from 0.
    EXPECT_EQ((Calls{"record mode 2", "track 1 2 on"}), transport_.TakeCalls());
    EXPECT_TRUE(arm.IsOn());
    ClickCentre(arm);
    EXPECT_EQ((Calls{"track 1 2 off"}), transport_.TakeCalls()) << "in Record mode no question";
    // Still the two boxes answered above, so the third click asked nothing.
    EXPECT_EQ(2U, plat::ShownAlerts().size());
}

TEST_F(MMCDevicesPgTest, FlagsAndOffsetsAreWrittenForTheStripsMachineAndShownFromTheTransport)
{
    transport_.SetMachines({{0, 1, 0, Velmo::MMCDevicePg::kSecondFlag}, {0, 2}});
    Velmo::MMCDevicePg& strip = Strip(1);
    EXPECT_TRUE(Strip(0).SecondFlag().IsOn());
    EXPECT_FALSE(strip.SecondFlag().IsOn());
    ClickCentre(strip.WaitFlag());
    ClickCentre(strip.SecondFlag());
    // The number after the machine's index is the flag's mask, one bit for each button, so the two
    // flags can be set independently.
    EXPECT_EQ((Calls{"flag 1 20 on", "flag 1 40 on"}), transport_.TakeCalls());
    EXPECT_TRUE(strip.WaitFlag().IsOn());

    // Minus 1 h 2 min 3 s 4 frames: bit 6 of the frames byte.
    Velmo::OffsetFields& offset = strip.Offset();
    Enter(offset.Field(0), "1");
    Enter(offset.Field(1), "2");
    Enter(offset.Field(2), "3");
    Enter(offset.Field(3), "4");
    ClickCentre(offset.Sign());
    // Four fields and the sign make five calls, since each entry writes the whole offset at once.
    const Calls calls = transport_.TakeCalls();
    ASSERT_EQ(5U, calls.size());
    // One byte each for hours, minutes, seconds and frames: 01 02 03 04. The minus sign then sets
    // 40 in the last byte, and 04 becomes 44.
    EXPECT_EQ("offset 1 1020304", calls[3]);
    EXPECT_EQ("offset 1 1020344", calls[4]);
    // The button is on for plus and off for minus.
    EXPECT_FALSE(offset.Sign().IsOn());

    // What the transport reports back; other machines' and tracks past 8 are not this strip's.
    transport_.AnnounceOffset(1, MakeSyncCount(5, 6, 7, 8));
    EXPECT_TRUE(offset.Sign().IsOn());
    EXPECT_EQ(5, offset.Field(0).Get());
    EXPECT_EQ(8, offset.Field(3).Get());
    // 49 is the sign bit 40 and 9 frames, so this offset is negative. It belongs to machine 0 and
    // must leave the 5 hours of strip 1 alone.
    transport_.AnnounceOffset(0, MakeSyncCount(9, 9, 9, 0x49));
    EXPECT_EQ(5, offset.Field(0).Get());
    EXPECT_EQ(9, Strip(0).Offset().Field(0).Get());
    EXPECT_FALSE(Strip(0).Offset().Sign().IsOn());
    transport_.AnnounceRecordEnable(1, 7, true);
    // Buttons run from 0 to 7, so track 8 is the first without one. The strip must drop it and not
    // reach past its buttons.
    transport_.AnnounceRecordEnable(1, 8, true);
    transport_.AnnounceRecordEnable(0, 3, true);
    EXPECT_TRUE(strip.RecordEnable(7).IsOn());
    EXPECT_FALSE(strip.RecordEnable(3).IsOn());
    EXPECT_TRUE(Strip(0).RecordEnable(3).IsOn());
}

TEST_F(MMCDevicesPgTest, AListChangeWhileAStripWaitsForTheUserIsBuiltAfterTheStripHasDone)
{
    transport_.SetMachines({{0, 1}, {0, 2}});
    size_t stripsDuringTheBox = 0;
    // Runs inside the alert, and so inside the click handler of strip 1. Rebuilding here would
    // destroy the strip that the handler returns to.
    plat::SetAlertResponder([&](const plat::ShownAlert&) {
        // The device reports another list while the question is up.
        transport_.SetMachines({{0, 1}, {0, 2}, {0, 3}});
        stripsDuringTheBox = panel_->GetNumStrips();
        return 1; // Yes
    });
    ClickCentre(Strip(1).RecordEnable(0));
    // Taken off at once, as it refers to local variables of this test.
    plat::SetAlertResponder(nullptr);
    EXPECT_EQ(2U, stripsDuringTheBox) << "no strip is freed under its own handler";
    EXPECT_TRUE(panel_->IsRebuildPending());
    // The user said Yes, and still neither the record mode nor the track is written: with a new
    // list waiting, index 1 may name a different machine.
    EXPECT_TRUE(transport_.TakeCalls().empty()) << "the strip's machine may be another one now";
    // The one report is from the first list. The new number is sent only when its strips exist.
    EXPECT_EQ(1U, log_.reports.size());

    // The rebuild waits for the event loop, which runs here for a moment after the click handler
    // has returned.
    RunCurrentEventLoop(0.05);
    EXPECT_FALSE(panel_->IsRebuildPending());
    EXPECT_EQ(3U, panel_->GetNumStrips());
    ASSERT_EQ(2U, log_.reports.size());
    EXPECT_EQ(3U, log_.reports[1].second);
    EXPECT_EQ("ADAT (3)", Strip(2).NameLabel().fText.utf8_str());
}

} // namespace
