// The switch sub-page through the rack pedal page: the channel and the
// system-exclusive forms, what each control stores, and typed text that no
// record can take.

#include "RackPedalFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class PKSwitchTest : public page_fakes::RackPedalTest {
protected:
    Velmo::PKSwitch& Page() { return page_->Switch(); }
    // The range ends at the stored length, so bytes left over from a longer message are not
    // compared. The length must lie within the body array, which is why the test with a length of
    // 200 checks the field's text instead.
    Bytes Body() const { return Bytes(a_.sysEx.body, a_.sysEx.body + a_.sysEx.length); }
    std::string FieldText() { return Page().SysExField().GetText().utf8_str(); }
};

TEST_F(PKSwitchTest, ASystemExclusivePedalShowsItsWholeMessageItsCableAndItsPolarity)
{
    a_.common.dataType = 1;
    // Three body bytes on cable 5, which the menu counts from 1 and shows as 6. The body holds no
    // F0 or F7; the field adds them around it.
    a_.sysEx = {3, 5, {0x7D, 0x01, 0x02}};
    // Polarity is stored as the menu's own item number, unlike cables and channels, which are
    // stored one lower.
    a_.polarity = 2;
    ShowA(kPedalFootswitch);
    ASSERT_TRUE(Page().IsVisible());
    EXPECT_EQ("f0 7d 01 02 f7 ", FieldText());
    EXPECT_TRUE(Page().SysExField().IsVisible());
    EXPECT_EQ("System exclusive", Page().KindMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(" In 6", Page().CableMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("-", Page().PolarityMenu().GetCurrentItemText().utf8_str());
    for (Velmo::View* hidden : std::vector<Velmo::View*>{&Page().ChannelMenu(), &Page().DownField(),
                                                          &Page().UpField(), &Page().DataField()})
        EXPECT_FALSE(hidden->IsVisible());
}

TEST_F(PKSwitchTest, APedalClaimingALongerBodyThanARecordHoldsShows28Bytes)
{
    a_.common.dataType = 1;
    // The length is far beyond the array. The text has to stop after the 28 bytes a record holds
    // instead of trusting the length.
    a_.sysEx.length = 200;
    std::fill(std::begin(a_.sysEx.body), std::end(a_.sysEx.body), uint8_t{0x21});
    ShowA(kPedalFootswitch);
    std::string shown = "f0 ";
    for (int i = 0; i < 28; ++i)
        shown += "21 ";
    EXPECT_EQ(shown + "f7 ", FieldText());
}

TEST_F(PKSwitchTest, TypedTextUpToItsFirstF7IsTheMessageAndItsFrameIsDropped)
{
    a_.common.dataType = 1;
    ShowA(kPedalFootswitch);
    // The 55 after F7 is ignored, and both F0 and F7 are stripped, leaving three bytes to store.
    Enter(Page().SysExField(), "F0 7D 01 02 F7 55");
    EXPECT_EQ((Bytes{0x7D, 0x01, 0x02}), Body());
    EXPECT_EQ("write", a_.calls.back());
    EXPECT_EQ("f0 7d 01 02 f7 ", FieldText()) << "shown as stored";

    Choose(Page().CableMenu(), 3);
    EXPECT_EQ(2, a_.sysEx.cable);
    EXPECT_EQ((Bytes{0x7D, 0x01, 0x02}), Body()) << "the cable keeps the message";
}

TEST_F(PKSwitchTest, TextNoRecordCanTakeIsRefusedAndTheFieldShowsTheStoredMessage)
{
    a_.common.dataType = 1;
    a_.sysEx = {1, 0, {0x11}};
    ShowA(kPedalFootswitch);
    std::string hundred = "f0";
    // F0, 98 data bytes and F7 make 100 bytes.
    for (int i = 0; i < 98; ++i)
        hundred += " 22";
    std::string thirtyOne = "f0";
    // 29 data bytes are one more than a record holds, so this is the shortest message refused for
    // its length.
    for (int i = 0; i < 29; ++i)
        thirtyOne += " 33";
    std::string thirty = "f0";
    // 28 data bytes fill the record exactly, the longest message that is accepted.
    for (int i = 0; i < 28; ++i)
        thirty += " 44";
    // The rows share one pedal and run in order. The refused ones expect the initial 0x11 to be
    // still stored, so they must stay ahead of the first row that is accepted.
    const struct {
        const char* name;
        std::string text;
        bool stored;
        Bytes body;
    } rows[] = {
        {"100 bytes", hundred + " f7", false, {0x11}},
        {"31 bytes", thirtyOne + " f7", false, {0x11}},
        {"a status byte inside", "f0 7e 90 f7", false, {0x11}},
        {"30 bytes: 28 in the body", thirty + " f7", true, Bytes(28, 0x44)},
        {"one byte: no frame, an empty message", "f0", true, {}},
        {"no bytes", "zz", true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is cleared for each row, so a write seen below was caused by this text and not
        // by an earlier row.
        a_.calls.clear();
        Enter(Page().SysExField(), row.text);
        EXPECT_EQ(row.stored, !a_.calls.empty() && a_.calls.back() == "write");
        EXPECT_EQ(row.body, Body());
        // An empty body is still a system exclusive message; it must not turn the pedal back to
        // the channel form.
        EXPECT_EQ(1U, a_.common.dataType);
        std::string shown = "f0 ";
        for (uint8_t byte : row.body) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", byte);
            shown += hex;
        }
        // Refused or stored, the field is filled again from the record, so the typed text never
        // remains: "zz" turns into "f0 f7 ".
        EXPECT_EQ(shown + "f7 ", FieldText());
    }
}

TEST_F(PKSwitchTest, TheChannelFormStoresEachControlsOwnSetting)
{
    a_.channel = {1, 0xB3, 0x40};
    // value0 is sent for up and value1 for down, so the down field shows 127 and the up field 0.
    a_.common = {0x00, 0x7F, 0, 0, 0};
    ShowA(kPedalFootswitch);
    EXPECT_FALSE(Page().SysExField().IsVisible());
    EXPECT_EQ("Controller", Page().KindMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Controller", Page().DataLabel().fText.utf8_str());
    EXPECT_EQ(127, Page().DownField().Get());
    EXPECT_EQ(0, Page().UpField().Get());

    // A change of the down value also stores the up value shown.
    Enter(Page().DownField(), "100");
    EXPECT_EQ(100, a_.common.value1);
    EXPECT_EQ(0, a_.common.value0);
    Choose(Page().ChannelMenu(), 10);
    EXPECT_EQ(0xB9, a_.channel.status);
    Enter(Page().DataField(), "64");
    // The 64 matters to the table below: it is 5 * 12 + 4, an E, which the note kinds label "Pitch
    // E3".
    EXPECT_EQ(64, a_.channel.data1);
    Choose(Page().PolarityMenu(), 2);
    EXPECT_EQ(2, a_.polarity);
    EXPECT_EQ("write", a_.calls.back());

    // The low nibble stays 9 from channel 10 while the kind replaces the high one. Kinds 0xC and
    // 0xD have a single data byte in MIDI, so the data field is hidden and its label is not
    // checked. Controller comes last to prove that the field returns after being hidden.
    const struct {
        unsigned short item;
        uint8_t status;
        bool data;
        const char* label;
    } kinds[] = {{1, 0x99, true, "Pitch E3"}, {2, 0x89, true, "Pitch E3"}, {3, 0xC9, false, nullptr},
                 {5, 0xD9, false, nullptr},  {6, 0xA9, true, "Pitch E3"}, {4, 0xB9, true, "Controller"}};
    for (const auto& kind : kinds) {
        Choose(Page().KindMenu(), kind.item);
        EXPECT_EQ(kind.status, a_.channel.status) << int(kind.item);
        EXPECT_EQ(kind.data, Page().DataField().IsVisible()) << int(kind.item);
        if (kind.label != nullptr) {
            EXPECT_EQ(kind.label, Page().DataLabel().fText.utf8_str()) << int(kind.item);
        }
    }
}

TEST_F(PKSwitchTest, SwitchingToSystemExclusiveAndBackKeepsTheChannelControlsValues)
{
    a_.channel = {2, 0x94, 0x30};
    a_.common = {0x10, 0x70, 0, 0, 0};
    ShowA(kPedalFootswitch);
    // The pedal starts on channel 5 (low nibble 4) and cable 2. The switch carries the cable over
    // to the new record but starts it with no bytes.
    Choose(Page().KindMenu(), 7); // "System exclusive"
    EXPECT_EQ(1U, a_.common.dataType);
    EXPECT_EQ(0, a_.sysEx.length) << "a channel pedal turns to an empty message";
    EXPECT_EQ(2, a_.sysEx.cable) << "on the cable shown";
    EXPECT_EQ("f0 f7 ", FieldText());

    // Back to a channel kind: the hidden controls' channel and data, not the
    // status the nested refresh would show.
    Choose(Page().KindMenu(), 4); // "Controller"
    EXPECT_EQ(0U, a_.common.dataType);
    // 0xB0 from the chosen kind plus the 4 still held by the hidden channel menu. Reading the
    // controls after the refresh had reset them would lose channel 5 and the data value 0x30.
    EXPECT_EQ(0xB4, a_.channel.status);
    EXPECT_EQ(0x30, a_.channel.data1);
    EXPECT_EQ(2, a_.channel.cable);
    // The down and up values also survive the round trip, each in its own field: 0x70 for down and
    // 0x10 for up.
    EXPECT_EQ(0x70, a_.common.value1);
    EXPECT_EQ(0x10, a_.common.value0);
}

} // namespace
