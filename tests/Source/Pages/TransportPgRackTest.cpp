// The transport panel against each emulated rack unit, through the device
// root and the real event path: the transport buttons, the counter's entry of
// a time, the locate points, the menus, and the unit's time code shown.

#include "TransportPg.h"

#include "RackPageFixture.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;
using Time = std::array<uint8_t, 4>;
namespace ViewInput = Velmo::ViewInput;

// The command bytes are compared with lastTransportCommand, the last transport command the
// emulated unit recorded.
constexpr uint8_t kMMCStop = 0x01;
constexpr uint8_t kMMCDeferredPlay = 0x03;
constexpr uint8_t kMMCRecordStrobe = 0x06;
constexpr uint8_t kMMCPause = 0x09;
// The first three offsets index the unit's active smpte block, where the start time fills bytes 10
// to 13. kSyncSource indexes a different block, sync, so it must not be passed to SmpteByte.
constexpr size_t kSmpteStripe = 7;
constexpr size_t kSmpteFormat = 8;
constexpr size_t kSmpteStart = 10;
constexpr size_t kSyncSource = 9;
constexpr uint32_t kShift = 0x200;
constexpr unsigned char kTab = 9;
constexpr unsigned char kReturn = 13;

// Input goes in through the panel, while the helpers read the emulated unit's memory through
// WithUnit, so a match shows that the panel's message reached the unit. Messages travel on the
// main loop, which is why the tests poll with RunUntil instead of reading once after a click.
class TransportPgRackTest : public RackPageTestOf<Velmo::TransportPg> {
protected:
    void SetUp() override
    {
        RackPageTestOf::SetUp();
        // The refresh's last answer (the offset) arrives after it reports.
        main_loop_pump::RunFor(0.3);
    }

    // The value is copied out to a local inside the callback. The initial 0 equals none of the
    // commands compared here, so it cannot pass for a match.
    uint8_t LastCommand()
    {
        uint8_t command = 0;
        WithUnit([&](RackUnit& unit) { command = unit.memory().machineControl().lastTransportCommand; });
        return command;
    }
    uint8_t SmpteByte(size_t at)
    {
        uint8_t byte = 0;
        WithUnit([&](RackUnit& unit) { byte = unit.memory().active().smpte[at]; });
        return byte;
    }
    // The four bytes stand in the order of the counter's fields: "01020304" typed there arrives as
    // {1, 2, 3, 4}.
    Time SelectedTime()
    {
        Time time{};
        WithUnit([&](RackUnit& unit) { time = unit.memory().machineControl().selectedTimeCode; });
        return time;
    }
    // Gathers smpte bytes 10 to 13 into the order SelectedTime uses. This is a stored setting of
    // the unit, separate from the machine control time that a locate changes.
    Time StartTime()
    {
        Time time{};
        WithUnit([&](RackUnit& unit) {
            for (size_t i = 0; i < 4; ++i)
                time[i] = unit.memory().active().smpte[kSmpteStart + i];
        });
        return time;
    }

    // Types two digits into each field of the counter, Tab between them.
    void TypeIntoCounter(const char* digits)
    {
        // TextInput names no target view, so this click decides where the digits go.
        ClickCentre(*page_->Counter().GetField(0));
        // digits must hold eight characters. Field 2 takes digits[4] and digits[5], which are "03"
        // in "01020304".
        for (int field = 0; field < 4; ++field) {
            for (int i = 0; i < 2; ++i) {
                const char c = digits[2 * field + i];
                ViewInput::TextInput(UString(std::string(1, c), UString::kASCII), 0, static_cast<unsigned char>(c));
            }
            // Tab and Return carry no text, only a key code. The last field gets Return, which
            // ends the entry instead of moving on.
            ViewInput::TextInput(UString(), 0, field < 3 ? kTab : kReturn);
        }
    }

    // The menu item that carries value.
    static unsigned short ItemOf(const Velmo::ComboMenu<unsigned long>& menu, unsigned long value)
    {
        // Menu items count from 1, so the value at index 0 is item 1. A value the menu lacks gives
        // 0, which Choose treats as closing the pop-up, so the test then fails on its wait and not
        // by choosing a wrong item.
        const auto& values = menu.GetValues();
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == value)
                return static_cast<unsigned short>(i + 1);
        }
        return 0;
    }

};

TEST_P(TransportPgRackTest, TheButtonsDriveTheUnitsTransportAndTheLampsFollow)
{
    // The small panel has no pause button and no record mode menu, and its stop and play buttons
    // stand 38 further left (55 to 17, 100 to 62), still 45 apart.
    EXPECT_EQ(page_->HasFullTransport(), IsType3());
    EXPECT_EQ(page_->PauseButton().IsVisible(), IsType3());
    EXPECT_EQ(page_->RecordModeMenu().IsVisible(), IsType3());
    EXPECT_EQ(page_->StopButton().GetRect().x, IsType3() ? 55 : 17);
    EXPECT_EQ(page_->PlayButton().GetRect().x, IsType3() ? 100 : 62);
    EXPECT_FALSE(page_->GetFirmwareText().empty()) << "the unit's firmware is shown";

    if (!IsType3()) {
        // The rack MIDI interfaces play and stop their time-code generator.
        ClickCentre(page_->PlayButton());
        // On these units the stripe byte stands in for a transport command: play sets it to 3 and
        // stop to 1. The lamp is read only after the unit's byte has changed.
        EXPECT_TRUE(RunUntil([&] { return SmpteByte(kSmpteStripe) == 3; }));
        EXPECT_TRUE(page_->PlayButton().IsOn());
        ClickCentre(page_->StopButton());
        EXPECT_TRUE(RunUntil([&] { return SmpteByte(kSmpteStripe) == 1; }));
        EXPECT_FALSE(page_->PlayButton().IsOn());
        return;
    }
    // play, pause and record are the lamps expected after the click; more than one can be lit.
    struct Case {
        const char* name;
        Velmo::View* button;
        uint8_t command;
        bool play, pause, record;
    };
    // The order of the rows matters, as each click starts from the state the row before left. The
    // pause button sends pause while playing, but deferred play when already paused. Stop comes
    // last, so the space bar check below starts from a stopped transport.
    const Case cases[] = {
        {"play", &page_->PlayButton(), kMMCDeferredPlay, true, false, false},
        {"pause", &page_->PauseButton(), kMMCPause, true, true, false},
        {"pause again resumes play", &page_->PauseButton(), kMMCDeferredPlay, true, false, false},
        {"record", &page_->RecordButton(), kMMCRecordStrobe, true, false, true},
        {"stop", &page_->StopButton(), kMMCStop, false, false, false},
    };
    for (const Case& c : cases) {
        ClickCentre(*c.button);
        // No two neighbouring rows expect the same command, so this wait cannot be met by the
        // command of the row before.
        EXPECT_TRUE(RunUntil([&] { return LastCommand() == c.command; })) << c.name;
        EXPECT_EQ(page_->PlayButton().IsOn(), c.play) << c.name;
        EXPECT_EQ(page_->PauseButton().IsOn(), c.pause) << c.name;
        EXPECT_EQ(page_->RecordButton().IsOn(), c.record) << c.name;
    }

    // Rewind locates to zero; the space bar plays from stop and stops play.
    WithUnit([](RackUnit& unit) { unit.memory().machineControl().selectedTimeCode = {1, 1, 1, 1}; });
    // The selected time was set to 1, 1, 1, 1 just before, so the wait for zero can only end once
    // the rewind has arrived.
    ClickCentre(page_->RewindButton());
    EXPECT_TRUE(RunUntil([&] { return SelectedTime() == Time{0, 0, 0, 0}; }));
    // The same call does both jobs: from stop it sends deferred play, and while playing it sends
    // stop.
    page_->DoSpaceKey();
    EXPECT_TRUE(RunUntil([&] { return LastCommand() == kMMCDeferredPlay; }));
    EXPECT_TRUE(page_->PlayButton().IsOn());
    page_->DoSpaceKey();
    EXPECT_TRUE(RunUntil([&] { return LastCommand() == kMMCStop; }));
}

TEST_P(TransportPgRackTest, ATimeTypedIntoTheCounterLocatesAndSetsTheStartTimeOnlyOnTheSmallPanel)
{
    // ItemOf turns the menu value 1 into the item's position. The source is set and confirmed
    // first, so that the time is typed while the unit runs on it.
    Choose(page_->SyncSourceMenu(), ItemOf(page_->SyncSourceMenu(), 1)); // "Internal"
    uint8_t source = 0;
    // Asserted, since the start time checks below are meant for this source only.
    ASSERT_TRUE(RunUntil([&] {
        WithUnit([&](RackUnit& unit) { source = unit.memory().active().sync[kSyncSource]; });
        return source == 1;
    }));
    TypeIntoCounter("01020304");
    EXPECT_EQ(page_->Counter().Get(), MakeSyncCount(1, 2, 3, 4));
    EXPECT_TRUE(RunUntil([&] { return SelectedTime() == Time{1, 2, 3, 4}; }));
    if (IsType3()) {
        // Here nothing should change, so there is no condition to wait for. The loop runs for a
        // while instead, giving a stray write time to reach the unit before the check.
        main_loop_pump::RunFor(0.2);
        // The parentheses around Time{...} keep the macro from splitting its arguments at the
        // commas inside the braces.
        EXPECT_EQ(StartTime(), (Time{0, 0, 0, 0})) << "the full panel leaves the start time";
    } else {
        EXPECT_TRUE(RunUntil([&] { return StartTime() == Time{1, 2, 3, 4}; }));
    }
}

TEST_P(TransportPgRackTest, ShiftClickStoresTheCountersTimeAsALocatePointAndAClickGoesThere)
{
    TypeIntoCounter("01020304");
    // Every key located the unit, and each answer shows on the counter in
    // turn: the last one must be in before the counter's time is used.
    ASSERT_TRUE(RunUntil([&] { return SelectedTime() == Time{1, 2, 3, 4}; }));
    main_loop_pump::RunFor(0.5);
    ASSERT_EQ(page_->Counter().Get(), MakeSyncCount(1, 2, 3, 4));
    // With shift held the click stores the counter's time. The page has it at once, while the
    // unit's copy, in the register with the button's own index, is waited for.
    ClickCentre(page_->LocateButton(2), kShift);
    EXPECT_EQ(page_->GetLocateTime(2), MakeSyncCount(1, 2, 3, 4));
    Time stored{};
    EXPECT_TRUE(RunUntil([&] {
        WithUnit([&](RackUnit& unit) { stored = unit.memory().machineControl().registers[2]; });
        return stored == Time{1, 2, 3, 4};
    }));
    // The tool tip is built from the stored point, so it shows the new time, with the frames after
    // the slash.
    const Velmo::Rect r = page_->LocateButton(2).GetRect();
    EXPECT_EQ(ViewInput::ToolTipAt(Window(), Velmo::Point{r.x + 2, r.y + 2}).text.utf8_str(),
              "Locate to 01 : 02 : 03 / 04, SHIFT click to set");

    // The typed entry already left the unit at 1, 2, 3, 4. Setting it back to zero makes the wait
    // below depend on the click.
    WithUnit([](RackUnit& unit) { unit.memory().machineControl().selectedTimeCode = {0, 0, 0, 0}; });
    ClickCentre(page_->LocateButton(2));
    EXPECT_TRUE(RunUntil([&] { return SelectedTime() == Time{1, 2, 3, 4}; }));
}

TEST_P(TransportPgRackTest, TheMenusWriteTheSyncSourceFrameFormatAndRecordMode)
{
    // Only the low three bits of the format byte are compared, so its other bits do not affect the
    // result.
    Choose(page_->FrameFormatMenu(), ItemOf(page_->FrameFormatMenu(), 1)); // "25 fps"
    EXPECT_TRUE(RunUntil([&] { return (SmpteByte(kSmpteFormat) & 0x07) == 1; }));
    Choose(page_->FrameFormatMenu(), ItemOf(page_->FrameFormatMenu(), 2)); // "29.97 df"
    EXPECT_TRUE(RunUntil([&] { return (SmpteByte(kSmpteFormat) & 0x07) == 2; }));
    EXPECT_TRUE(page_->Counter().fDropFrame) << "drop frame shows its own background";
    // Item 0 closes the pop-up without a choice. The format must still be 2 from the step before,
    // after the loop has had time to deliver a write.
    Choose(page_->FrameFormatMenu(), 0);
    main_loop_pump::RunFor(0.2);
    EXPECT_EQ(SmpteByte(kSmpteFormat) & 0x07, 2) << "a dismissed pop-up writes nothing";

    // The remaining checks need the record mode menu, which only the full panel shows.
    if (!IsType3())
        return;
    uint8_t mode = 0xFF;
    const auto unitMode = [&] {
        WithUnit([&](RackUnit& unit) { mode = unit.memory().machineControl().recordMode; });
        return mode;
    };
    // These are item positions, not values: item 1 writes 0x00 and item 2 writes 0x04.
    Choose(page_->RecordModeMenu(), 1); // "Safe"
    EXPECT_TRUE(RunUntil([&] { return unitMode() == 0x00; }));
    Choose(page_->RecordModeMenu(), 2); // "Rehearse"
    EXPECT_TRUE(RunUntil([&] { return unitMode() == 0x04; }));
}

TEST_P(TransportPgRackTest, TheUnitsTimeCodeShowsOnTheCounterButNotWhileTheUserTypes)
{
    // MIDI time code spreads one time over eight quarter-frame messages, so the counter is polled
    // until the whole time has come in.
    attachment_->sendFromUnit(unit_, [](RackUnit& unit) { return unit.timeCodeQuarterFrames(10, 20, 30, 12, 3); });
    ASSERT_TRUE(RunUntil([&] { return page_->Counter().Get() == MakeSyncCount(10, 20, 30, 12); }));

    // The entry is made in the second field only. The digits 4 and 5 must give 45 there, while the
    // other fields keep the 10, 30 and 12 shown before.
    ClickCentre(*page_->Counter().GetField(1));
    ViewInput::TextInput(UString("4", UString::kASCII), 0, '4');
    attachment_->sendFromUnit(unit_, [](RackUnit& unit) { return unit.timeCodeQuarterFrames(11, 21, 31, 13, 3); });
    // The loop has to run between the two digits, or the unit's time code would not arrive while
    // the entry is open and the check would prove nothing.
    main_loop_pump::RunFor(0.3);
    ViewInput::TextInput(UString("5", UString::kASCII), 0, '5');
    EXPECT_EQ(page_->Counter().Get(), MakeSyncCount(10, 45, 30, 12)) << "the entry is the user's";
    ViewInput::TextInput(UString(), 0, kReturn);
    // The entry locates the unit, which answers with its selected time.
    ASSERT_TRUE(RunUntil([&] { return SelectedTime() == Time{10, 45, 30, 12}; }));
    main_loop_pump::RunFor(0.3);
    // The same time that was held back during the entry is sent again and must now show, so ending
    // the entry lets time code through again.
    attachment_->sendFromUnit(unit_, [](RackUnit& unit) { return unit.timeCodeQuarterFrames(11, 21, 31, 13, 3); });
    EXPECT_TRUE(RunUntil([&] { return page_->Counter().Get() == MakeSyncCount(11, 21, 31, 13); }));
}

// Each of the five tests runs once per value, 15 runs in all, and IsType3 separates the
// expectations of the full panel from those of the small one.
INSTANTIATE_TEST_SUITE_P(EveryRackType, TransportPgRackTest, ::testing::Values(3u, 5u, 6u));

} // namespace
