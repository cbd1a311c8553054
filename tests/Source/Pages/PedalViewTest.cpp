// The rack pedal page with stand-in pedals: which pedal is shown, the type
// menu of pedal A and of pedal B, the sub-page of each type, and the write
// that every selection makes.

#include "RackPedalFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using page_fakes::FakeRackPedal;
using page_fakes::RackPedalTest;
using PedalViewTest = RackPedalTest;

std::vector<unsigned long> Values(Velmo::ComboMenu<unsigned long>& menu) { return menu.GetValues(); }

TEST_F(PedalViewTest, WithoutAPedalTheMenusDoNothing)
{
    Choose(page_->PedalMenu(), 1);
    Choose(page_->TypeMenu(), 1);
    EXPECT_EQ(0, page_->PedalMenu().GetNumItems());
    EXPECT_FALSE(page_->Expression().IsVisible());
    // A pedal the list holds unannounced (its curve came first) shows nothing
    // and is written nowhere when it changes.
    pedals_.Add(&a_);
    pedals_.Changed(&a_);
    EXPECT_EQ(0, a_.writes);
}

TEST_F(PedalViewTest, TheFirstPedalFoundIsShownAndWrittenTheNextOnlyListed)
{
    ShowA(kPedalRoland);
    EXPECT_EQ("Pedal A", page_->PedalMenu().GetCurrentItemText().utf8_str());
    EXPECT_TRUE(page_->Expression().IsVisible());
    EXPECT_EQ(1, a_.writes);
    pedals_.Found(&b_);
    ASSERT_EQ(2, page_->PedalMenu().GetNumItems());
    EXPECT_EQ(1, page_->PedalMenu().GetCurrentItem()) << "the selection stays";
    EXPECT_EQ(0, b_.writes);

    // A pedal found while none is shown is shown: here B, after an A the list
    // never announced.
    TearDown();
    SetUp();
    pedals_.pedals.clear();
    pedals_.Add(&a_);
    pedals_.Found(&b_);
    EXPECT_EQ("Pedal B", page_->PedalMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(1, b_.writes);
}

TEST_F(PedalViewTest, PedalBIsThePedalWithBit4OfItsIDAndHasJTMWherePedalAHasClickToMIDI)
{
    const struct {
        uint8_t id;
        const char* name;
        unsigned long fourth;
    } rows[] = {{1, "Pedal A", kPedalClickToMidi}, {17, "Pedal B", kPedalJTM}, {0x10, "Pedal B", kPedalJTM},
                {0x01, "Pedal A", kPedalClickToMidi}};
    for (const auto& row : rows) {
        TearDown();
        SetUp();
        pedals_.pedals.clear();
        FakeRackPedal pedal{pedals_, row.id};
        pedals_.Found(&pedal);
        EXPECT_EQ(row.name, page_->PedalMenu().GetCurrentItemText().utf8_str()) << int(row.id);
        EXPECT_EQ((std::vector<unsigned long>{kPedalOff, kPedalRoland, kPedalKorg, row.fourth, kPedalFootswitch}),
                  Values(page_->TypeMenu()))
            << int(row.id);
        EXPECT_EQ("Roland", page_->TypeMenu().GetCurrentItemText().utf8_str());
        page_.reset();
    }
}

TEST_F(PedalViewTest, EachTypeShowsItsSubPageAndEveryChoiceWritesThePedal)
{
    pedals_.Found(&a_);
    pedals_.Found(&b_);
    const struct {
        unsigned short pedalItem;
        unsigned short typeItem;
        PEDAL_TYPE type;
        const char* shown;
    } rows[] = {
        {1, 1, kPedalOff, ""},           {1, 2, kPedalRoland, "expression"}, {1, 3, kPedalKorg, "expression"},
        {1, 4, kPedalClickToMidi, "click"}, {1, 5, kPedalFootswitch, "switch"}, {2, 4, kPedalJTM, ""},
    };
    for (const auto& row : rows) {
        Choose(page_->PedalMenu(), row.pedalItem);
        FakeRackPedal& pedal = row.pedalItem == 1 ? a_ : b_;
        pedal.calls.clear();
        Choose(page_->TypeMenu(), row.typeItem);
        EXPECT_EQ(row.type, pedal.type) << row.shown;
        std::string shown = page_->Expression().IsVisible() ? "expression" : "";
        shown += page_->ClickToMidi().IsVisible() ? "click" : "";
        shown += page_->Switch().IsVisible() ? "switch" : "";
        EXPECT_EQ(row.shown, shown) << int(row.type);
        ASSERT_FALSE(pedal.calls.empty());
        EXPECT_EQ("type " + std::to_string(row.type), pedal.calls.front());
        EXPECT_EQ("write", pedal.calls.back());
    }

    // The type the pedal has: no new type, still one write.
    Choose(page_->PedalMenu(), 1);
    a_.calls.clear();
    Choose(page_->TypeMenu(), 5);
    EXPECT_EQ((std::vector<std::string>{"write"}), a_.calls);
    // So does choosing the pedal; a pop-up closed without a choice does nothing.
    a_.calls.clear();
    Choose(page_->PedalMenu(), 1);
    Choose(page_->PedalMenu(), 0);
    Choose(page_->TypeMenu(), 0);
    EXPECT_EQ((std::vector<std::string>{"write"}), a_.calls);
}

TEST_F(PedalViewTest, TheUnitsOwnChangeShowsAndWritesTheSelectedPedalACurveChangesNothing)
{
    ShowA(kPedalRoland);
    a_.type = kPedalFootswitch;
    pedals_.Changed(&a_);
    EXPECT_TRUE(page_->Switch().IsVisible());
    EXPECT_EQ("Footswitch", page_->TypeMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ((std::vector<std::string>{"write"}), a_.calls);
    pedals_.CurveChanged(&a_);
    EXPECT_EQ((std::vector<std::string>{"write"}), a_.calls);
}

} // namespace
