// The click-to-MIDI sub-page through the rack pedal page: each control
// replaces its own field of the click message, and the labels follow the
// kind.

#include "RackPedalFixture.h"

#include <gtest/gtest.h>

namespace {

using PClickToMidiTest = page_fakes::RackPedalTest;

TEST_F(PClickToMidiTest, TheKindIsStoredAsNoteOn8nOrControllerBnOnTheChosenChannel)
{
    ShowA(kPedalClickToMidi);
    Velmo::PClickToMidi& page = page_->ClickToMidi();
    ASSERT_TRUE(page.IsVisible());
    Choose(page.KindMenu(), 2);
    Choose(page.ChannelMenu(), 16);
    // Item 2 gives the high nibble 0xB and channel 16 is stored as 15, so the status is 0xB0 +
    // 0x0F = 0xBF.
    EXPECT_EQ(0xBF, a_.click.status);
    EXPECT_EQ("Controller", page.Data1Label().fText.utf8_str());
    EXPECT_EQ("Value", page.Data2Label().fText.utf8_str());
    // The kind changes only the high nibble and the channel only the low one: 0xBF becomes 0x8F,
    // then 0x80.
    Choose(page.KindMenu(), 1);
    Choose(page.ChannelMenu(), 1);
    EXPECT_EQ(0x80, a_.click.status);
    EXPECT_EQ("write", a_.calls.back());
    Enter(page.Data1Field(), "62");
    EXPECT_EQ(62, a_.click.data1);
    // 62 is 5 * 12 + 2, a D, and the octave numbering used here puts note 60 at C3.
    EXPECT_EQ("Pitch D3", page.Data1Label().fText.utf8_str());
    EXPECT_EQ("Velocity", page.Data2Label().fText.utf8_str());
    Enter(page.Data2Field(), "99");
    EXPECT_EQ(99, a_.click.data2);
    // Menu items count from 1 and stored cables from 0, so item 4 is stored as 3.
    Choose(page.CableMenu(), 4);
    EXPECT_EQ(3, a_.click.mergeCable);
}

TEST_F(PClickToMidiTest, StoredValuesTheControlsCannotShowStayUntilTheirControlIsUsed)
{
    a_.click = {10, 40, 0, 0x90, 0x3C, 0x40};
    ShowA(kPedalClickToMidi);
    Velmo::PClickToMidi& page = page_->ClickToMidi();
    EXPECT_EQ("Note on", page.KindMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(0, page.DecaySlider().fValue) << "a decay above 31 leaves the slider";
    // An edit of another field must not write back what the controls show: the slider stands at 0,
    // but the stored decay stays 40.
    Enter(page.Data2Field(), "5");
    EXPECT_EQ(0x90, a_.click.status) << "kept until the kind menu is used";
    EXPECT_EQ(40, a_.click.decay);

    // A slider writes its own field, the rest as stored.
    Click(page.ThresholdSlider(), Velmo::Point{page.ThresholdSlider().GetDimensions().width - 1, 15});
    // The click lands on the slider's last pixel column, which gives its highest value.
    EXPECT_EQ(127, a_.click.threshold);
    EXPECT_EQ(40, a_.click.decay);
    EXPECT_EQ("write", a_.calls.back());
    Choose(page.KindMenu(), 1);
    // Using the kind menu rewrites the status even though a note kind was already shown, so 0x90
    // becomes 0x80.
    EXPECT_EQ(0x80, a_.click.status);
}

} // namespace
