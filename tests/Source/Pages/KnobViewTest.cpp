// The knob page with stand-in knobs: the knob menu, how a channel and a
// system-exclusive knob show, what one edit writes, and the messages a knob
// cannot keep, refused with a box before anything is written.

#include "KnobView.h"

#include "AccessoryFakes.h"
#include "DialogTesting.h"
#include "PageInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using page_fakes::FakeKnob;

// Joins the page to a fake device whose knob list is empty at first. Found and Changed play the
// device's announcements, which make the page show a knob. An edit goes the other way, from the
// editor or a limit field through the page into the FakeKnob, which logs every setter in calls and
// counts its writes.
class KnobViewTest : public page_fakes::PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        // The device gets its knob list before Init passes the device to the page.
        device_.knobs = &knobs_;
        page_ = std::make_unique<Velmo::KnobView>();
        Place(*page_, kHalfTabPage);
        page_->Init(&device_);
    }
    void TearDown() override
    {
        // The page is destroyed while the device, the list and the knobs it was given are still
        // there.
        page_.reset();
        PageInputTest::TearDown();
    }

    Velmo::EditMidiMsg& Editor() { return page_->Editor(); }
    // The text without the message's name, each byte in hexadecimal without a leading zero and
    // followed by a blank.
    std::string EditorText() { return Editor().GetCurrentMessage().GetString(false); }
    // Types text into the editor's hexadecimal field (System exclusive shown).
    void TypeSysEx(const std::string& text) { Enter(Editor().HexField(), text); }

    page_fakes::FakeDevice device_;
    page_fakes::FakeKnobList knobs_;
    // Both knobs are tied to the list from the start, but the page learns of one only when a test
    // calls Found. The second argument is the ID.
    FakeKnob first_{knobs_, 3};
    FakeKnob second_{knobs_, 0xFF};
    std::unique_ptr<Velmo::KnobView> page_;
};

TEST_F(KnobViewTest, KnobsAreListedByTheirIDAndTheFirstOneIsShown)
{
    knobs_.Found(&first_);
    knobs_.Found(&second_);
    Velmo::ComboMenu<KnobProvider*>& menu = page_->KnobMenu();
    ASSERT_EQ(2, menu.GetNumItems());
    // The menu shows the ID plus one, so ID 3 is "Knob 4". The first knob found is selected
    // without any choice by the user.
    EXPECT_EQ("Knob 4", menu.GetCurrentItemText().utf8_str());
    EXPECT_EQ(&first_, page_->GetCurrentKnob());
    Choose(menu, 2);
    EXPECT_EQ("Knob 0", menu.GetCurrentItemText().utf8_str()) << "ID FF is -1 as a signed byte";
    EXPECT_EQ(&second_, page_->GetCurrentKnob());
}

TEST_F(KnobViewTest, AChannelKnobShowsItsLimitsAndItsMessageEndingInItsMaximum)
{
    // Cable, status and controller number. The record has no value byte: the page takes the
    // maximum for it when it builds the message.
    first_.channel = {2, 0xB0, 0x07};
    first_.top = 100;
    first_.bottom = 5;
    first_.step = 2;
    first_.start = 64;
    knobs_.Found(&first_);
    EXPECT_EQ("Controller", Editor().KindMenu().GetCurrentItemText().utf8_str());
    // The last byte 64 is hexadecimal for the maximum of 100. It is not the start value, which is
    // 64 in decimal and would read 40.
    EXPECT_EQ("b0 7 64 ", EditorText());
    EXPECT_FALSE(Editor().RightField().IsVisible()) << "the knob sends its own position";
    EXPECT_EQ("3", Editor().CableMenu().GetCurrentItemText().utf8_str());
    using Field = Velmo::KnobView::Field;
    EXPECT_EQ(2, page_->FieldAt(Field::kStep).Get());
    EXPECT_EQ(64, page_->FieldAt(Field::kDefault).Get());
    EXPECT_EQ(5, page_->FieldAt(Field::kMinimum).Get());
    EXPECT_EQ(100, page_->FieldAt(Field::kMaximum).Get());
    EXPECT_TRUE(page_->FieldAt(Field::kMaximum).IsVisible());
}

TEST_F(KnobViewTest, ASystemExclusiveKnobShowsItsWholeMessageAndItsCable)
{
    first_.dataType = 1;
    // Length, cable and body. The stored body has no frame, so the four bytes are shown as six,
    // with F0 in front and F7 behind. Cable 5 reads "6".
    first_.sysEx = {4, 5, {0x7E, 0x7F, 0x09, 0x01}};
    knobs_.Found(&first_);
    EXPECT_EQ("System exclusive", Editor().KindMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("f0 7e 7f 9 1 f7 ", EditorText());
    EXPECT_EQ("6", Editor().CableMenu().GetCurrentItemText().utf8_str());
    // Goes through every limit field and its label, so that a field added to the page later is
    // checked as well.
    for (size_t field = 0; field < Velmo::KnobView::kFieldCount; ++field) {
        EXPECT_FALSE(page_->FieldAt(static_cast<Velmo::KnobView::Field>(field)).IsVisible());
        EXPECT_FALSE(page_->FieldLabel(static_cast<Velmo::KnobView::Field>(field)).IsVisible());
    }

    // A device claiming a longer body than a record holds shows 28 bytes.
    second_.dataType = 1;
    second_.sysEx.length = 200;
    knobs_.Found(&second_);
    Choose(page_->KnobMenu(), 2);
    // 28 body bytes and the two frame bytes make 30. The claimed length of 200 must be cut before
    // copying, or the page would read past the end of the record's body.
    EXPECT_EQ(30U, Editor().GetCurrentMessage().GetLength());
}

TEST_F(KnobViewTest, OneEditWritesTheLimitsTheTypeAndTheMessageAndSendsTheKnobOnce)
{
    knobs_.Found(&first_);
    // Drops whatever was logged while the knob was found and shown, so that the list below holds
    // this one edit only.
    first_.calls.clear();
    // The knob announces each write: were the page to show them, the new
    // maximum would be put back before it is written.
    Enter(page_->FieldAt(Velmo::KnobView::kMaximum), "100");
    // One edited field writes the whole record: the untouched limits with their present values,
    // then the data type and the message. "write" comes last and once, since it sends what the
    // setters before it have stored. Comparing the vectors fixes this order too.
    const std::vector<std::string> expected{"bottom 0",     "top 100",          "start 64", "step 1",
                                            "data type 0", "channel 0 B0 10", "write"};
    EXPECT_EQ(expected, first_.calls);
    EXPECT_EQ(1, first_.writes);
    // 64 is the new maximum of 100, so the message text has been built again from the written
    // limits.
    EXPECT_EQ("b0 10 64 ", EditorText()) << "shown again once written";

    // The device's own change of the current knob shows; another knob's does not.
    first_.bottom = 9;
    knobs_.Changed(&first_);
    EXPECT_EQ(9, page_->FieldAt(Velmo::KnobView::kMinimum).Get());
    // A knob found later is only added to the list and does not take over the selection. Its
    // change to 90 3C must then leave the first knob's text on the page.
    knobs_.Found(&second_);
    second_.channel = {0, 0x90, 0x3C};
    knobs_.Changed(&second_);
    EXPECT_EQ("b0 10 64 ", EditorText());
}

TEST_F(KnobViewTest, ATypedSystemExclusiveOfUpTo28BytesIsStoredWithoutItsFrame)
{
    knobs_.Found(&first_);
    Choose(Editor().KindMenu(), 7); // "System exclusive"
    std::string text = "f0";
    // 26 data bytes with F0 and F7 make 28, the longest message accepted. The stored length is 26,
    // because the frame is taken off.
    for (int i = 0; i < 26; ++i)
        text += " 11";
    TypeSysEx(text + " f7");
    EXPECT_EQ(1U, first_.dataType);
    EXPECT_EQ(26, first_.sysEx.length);
    // Index 25 is the last body byte. It must be typed data and not the F7 that followed it.
    EXPECT_EQ(0x11, first_.sysEx.body[25]);

    // Without its F7 the last byte is taken as the frame.
    TypeSysEx("f0 7d 01 02");
    // Four bytes were typed. The first and the last are dropped as the frame whatever the last one
    // is, so 02 is lost and 7D 01 is stored. No box appears for this.
    ASSERT_EQ(2, first_.sysEx.length);
    EXPECT_EQ(0x7D, first_.sysEx.body[0]);
    EXPECT_EQ(0x01, first_.sysEx.body[1]);
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(KnobViewTest, MessagesAKnobCannotKeepAreRefusedWithABoxAndNothingIsWritten)
{
    knobs_.Found(&first_);
    Choose(Editor().KindMenu(), 7); // "System exclusive"
    // Puts a valid message with a body of one byte into the knob, so that a refused one has
    // something to leave untouched.
    TypeSysEx("f0 7e f7");
    const KNOB_PEDAL_SYS_EX_MSG stored = first_.sysEx;
    std::string tooLong = "f0";
    // 27 data bytes and the frame make 29, one more than is accepted.
    for (int i = 0; i < 27; ++i)
        tooLong += " 22";
    // box is the key under which the explanation is looked up. Length has a text of its own, while
    // a missing frame and a status byte in the body share one.
    const struct {
        const char* name;
        std::string text;
        const char* box;
    } rows[] = {
        {"29 bytes", tooLong + " f7", "knobmsgtobig"},
        {"F0 alone", "f0", "knobmsginvalid"},
        {"a status byte inside", "f0 7e 90 f7", "knobmsginvalid"},
        {"an F7 inside", "f0 7e f7 01 f7", "knobmsginvalid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the boxes of the row before, so that exactly one box can be expected in each row.
        plat::ResetDialogsForTesting();
        first_.calls.clear();
        TypeSysEx(row.text);
        // Not even the limits or the data type may be logged: the message is checked before the
        // first setter is called, so a refusal leaves no half-written knob.
        EXPECT_TRUE(first_.calls.empty()) << "nothing written";
        EXPECT_EQ(stored.length, first_.sysEx.length);
        ASSERT_EQ(1U, plat::ShownAlerts().size());
        EXPECT_EQ("Invalid Message", plat::ShownAlerts()[0].headline);
        EXPECT_EQ(Velmo::LookupString(row.box).utf8_str(), plat::ShownAlerts()[0].explanation);
    }
}

TEST_F(KnobViewTest, WithoutKnobsThePageWritesNothing)
{
    // The fields can still be typed into while no knob is current, so the page has to check for a
    // null knob before it writes. first_ exists here but was never announced.
    Enter(page_->FieldAt(Velmo::KnobView::kStep), "3");
    EXPECT_EQ(nullptr, page_->GetCurrentKnob());
    EXPECT_TRUE(first_.calls.empty());
}

} // namespace
