// The MIDI message editor: what it offers for each mask and cable count, how
// each kind shows its data bytes, and what every edit does to the message the
// owner reads, through the editor's own widgets.

#include "EditMidiMsg.h"

#include "ByteCompare.h"
#include "PageInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Velmo::EditMidiMsg;
using Velmo::MIDIMsgString;

// Counts the editor's reports and keeps nothing else. Init hands its address to the editor, and
// the tests compare the count with the number of user actions. A message set by the program that
// also reported itself would therefore show up as one change too many.
class RecordingClient : public Velmo::MidiMsgClient {
public:
    virtual ~RecordingClient() = default;
    void MidiMsgChanged() override { ++changes; }
    int changes = 0;
};

// Copies the message's bytes into a vector, so that they can be compared with a literal list and
// do not follow later edits.
Bytes BytesOf(const MIDIMsgString& message)
{
    const auto data = message.GetData();
    return Bytes(data.begin(), data.end());
}

MIDIMsgString Message(const Bytes& bytes)
{
    MIDIMsgString message;
    message.SetData(bytes.data(), bytes.size());
    return message;
}

class EditMidiMsgTest : public page_fakes::PageInputTest {
protected:
    // Has to run first in every test, since editor_ is null until then. Knob mode is settled here,
    // in Init, and holds for the whole test.
    void Open(bool knobMode)
    {
        editor_ = std::make_unique<EditMidiMsg>();
        editor_->Init(&Window(), Velmo::Rect{0, 0, 233, 200}, &client_, knobMode);
    }
    void TearDown() override
    {
        // The editor goes first, because it was initialised on the fixture's window. The base
        // class takes its turn once nothing of the editor is left.
        editor_.reset();
        PageInputTest::TearDown();
    }

    Bytes Current() const { return BytesOf(editor_->GetCurrentMessage()); }
    std::string Kind() const { return editor_->KindMenu().GetCurrentItemText().utf8_str(); }
    std::string LeftCaption() const { return editor_->LeftCaption().fText.utf8_str(); }

    // Declared before the editor that holds its address. Members are destroyed in reverse order,
    // so the client outlives the editor in any case.
    RecordingClient client_;
    std::unique_ptr<EditMidiMsg> editor_;
};

TEST_F(EditMidiMsgTest, AnEmptyMessageBecomesANoteOffAndShowsItsPitchAndVelocity)
{
    Open(false);
    MIDIMsgString empty;
    // The message is read and written: an empty one is replaced by the default 80 3C 64. 3C is 60,
    // named C3, and 64 is 100, the velocity expected below. Cable 2 counts from zero.
    editor_->SetupMsg(8, 2, EditMidiMsg::kAllKinds, &empty);
    EXPECT_BYTES_EQ((Bytes{0x80, 0x3C, 0x64}), BytesOf(empty)) << "filled in place";
    EXPECT_EQ("Note off", Kind());
    EXPECT_EQ("Pitch C3", LeftCaption());
    EXPECT_TRUE(editor_->RightField().IsVisible());
    EXPECT_EQ(100, editor_->RightField().Get());
    EXPECT_EQ(2, editor_->GetCable());
    EXPECT_EQ(0, client_.changes) << "handing a message in reports nothing";
}

TEST_F(EditMidiMsgTest, TheMaskChoosesTheKindsAndTheCableCountTheCables)
{
    Open(false);
    // The order matters as well as the set, because the other tests choose kinds by their place in
    // this list. With all kinds offered, item 3 is C0, item 7 is F0, item 9 is F3 and item 11 is
    // F8.
    const std::vector<unsigned long> channelKinds{0x90, 0x80, 0xC0, 0xB0, 0xD0, 0xA0};
    std::vector<unsigned long> withSysEx = channelKinds;
    withSysEx.push_back(0xF0);
    std::vector<unsigned long> all = withSysEx;
    for (unsigned long status : {0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFB, 0xFC})
        all.push_back(status);
    // The last row is a mask without a name: 0x41 has bits 0 and 6 set and gives the first and the
    // seventh kind, 90 and F0. The bits thus follow the order of the full list.
    const struct {
        unsigned long mask;
        std::vector<unsigned long> kinds;
    } rows[] = {{EditMidiMsg::kChannelKinds, channelKinds},
                {EditMidiMsg::kChannelKindsAndSysEx, withSysEx},
                {EditMidiMsg::kAllKinds, all},
                {0x41, {0x90, 0xF0}}};
    for (const auto& row : rows) {
        // A fresh message for each mask, since SetupMsg may write into the one it gets. Its status
        // 90 is offered by every row, so it is still the current message when the last check
        // compares it.
        MIDIMsgString message = Message({0x90, 0x3C, 0x40});
        editor_->SetupMsg(8, 3, row.mask, &message);
        EXPECT_EQ(row.kinds, editor_->KindMenu().GetValues()) << std::hex << row.mask;
    }

    const std::vector<unsigned long> eight{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(eight, editor_->CableMenu().GetValues());
    // Values count from 0 and texts from 1, so cable 3 reads "4".
    EXPECT_EQ("4", editor_->CableMenu().GetCurrentItemText().utf8_str());
    EXPECT_TRUE(editor_->CableMenu().IsVisible());
    // A cable count of 0 hides the menu together with its label. A null message means "keep what
    // you have", not "start with an empty one".
    editor_->SetupMsg(0, 0, EditMidiMsg::kAllKinds, nullptr);
    EXPECT_FALSE(editor_->CableMenu().IsVisible());
    EXPECT_FALSE(editor_->CableLabel().IsVisible());
    EXPECT_BYTES_EQ((Bytes{0x90, 0x3C, 0x40}), Current()) << "without a message the current one stays";
}

TEST_F(EditMidiMsgTest, EachKindKeepsItsOwnEditsWhenTheUserSwitchesBackAndForth)
{
    Open(false);
    editor_->SetMsg(Message({0x93, 0x40, 0x7F}));
    EXPECT_EQ("Note on", Kind());
    // The low half of 93 is 3 and channels are shown from 1, hence "4". 40 is note 64, E3.
    EXPECT_EQ("4", editor_->ChannelMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Pitch E3", LeftCaption());
    EXPECT_EQ(127, editor_->RightField().Get());

    Choose(editor_->KindMenu(), 3); // "Patch change"
    // The new kind starts from its own default with channel nibble 0. The 3 of the Note on is not
    // carried over.
    EXPECT_BYTES_EQ((Bytes{0xC0, 0x00}), Current());
    EXPECT_EQ("Patch", LeftCaption());
    EXPECT_FALSE(editor_->RightField().IsVisible());
    Enter(editor_->LeftField(), "9");
    EXPECT_BYTES_EQ((Bytes{0xC0, 0x09}), Current());
    Choose(editor_->KindMenu(), 1); // "Note on"
    EXPECT_BYTES_EQ((Bytes{0x93, 0x40, 0x7F}), Current());
    Choose(editor_->KindMenu(), 3);
    EXPECT_BYTES_EQ((Bytes{0xC0, 0x09}), Current());
    // Three choices of a kind and one typed number make four. SetMsg at the start is not counted.
    EXPECT_EQ(4, client_.changes);

    // A Note off of its own pitch names its own note.
    editor_->SetMsg(Message({0x80, 0x48, 0x10}));
    // 48 is 72, twelve above 60, which is C3. The Note on edited before holds 40, so a caption
    // taken from that kind's message would read "Pitch E3".
    EXPECT_EQ("Pitch C4", LeftCaption());
    // After a kind without fields, the next one shows its own.
    Choose(editor_->KindMenu(), 11); // "Beat clock"
    EXPECT_FALSE(editor_->LeftCaption().IsVisible());
    EXPECT_FALSE(editor_->LeftField().IsVisible());
    Choose(editor_->KindMenu(), 9); // "Song select"
    EXPECT_TRUE(editor_->LeftCaption().IsVisible());
    EXPECT_EQ("Song", LeftCaption());
    EXPECT_TRUE(editor_->LeftField().IsVisible());
    EXPECT_FALSE(editor_->ChannelMenu().IsVisible()) << "system kinds have no channel";

    // A pop-up closed without a choice changes nothing and tells nobody.
    const int before = client_.changes;
    // Choose counts items from 1, and 0 stands for the pop-up being dismissed.
    Choose(editor_->KindMenu(), 0);
    Choose(editor_->ChannelMenu(), 0);
    EXPECT_EQ(before, client_.changes);
    EXPECT_EQ("Song select", Kind());
}

TEST_F(EditMidiMsgTest, TheChannelMenuAndTheDataFieldsWriteTheirBytes)
{
    Open(false);
    editor_->SetMsg(Message({0xB2, 0x07, 0x64}));
    EXPECT_EQ("Controller", Kind());
    // Item 16 writes channel nibble F. Only the low half of the status byte changes, so B2 becomes
    // BF and the message stays a Controller.
    Choose(editor_->ChannelMenu(), 16);
    EXPECT_BYTES_EQ((Bytes{0xBF, 0x07, 0x64}), Current());
    EXPECT_EQ("bf 7 64 ", editor_->HexField().GetText().utf8_str()) << "the hexadecimal text follows";
    Enter(editor_->RightField(), "5");
    EXPECT_BYTES_EQ((Bytes{0xBF, 0x07, 0x05}), Current());
    Choose(editor_->CableMenu(), 6);
    // The sixth item is cable 5. The cable is not part of the message bytes, yet choosing it is
    // reported like an edit: channel, value and cable make the three changes counted next.
    EXPECT_EQ(5, editor_->GetCable());
    EXPECT_EQ(3, client_.changes);
}

TEST_F(EditMidiMsgTest, InKnobModeTheLastDataByteIsNeitherShownNorWritten)
{
    Open(true);
    editor_->SetMsg(Message({0x90, 0x3C, 0x40}));
    EXPECT_TRUE(editor_->LeftField().IsVisible());
    EXPECT_FALSE(editor_->RightField().IsVisible());
    EXPECT_FALSE(editor_->RightCaption().IsVisible());
    Enter(editor_->LeftField(), "62");
    // 62 is 3E. The hidden last byte must come through unchanged, so 40 is still there after the
    // edit.
    EXPECT_BYTES_EQ((Bytes{0x90, 0x3E, 0x40}), Current());

    // A patch change has a single data byte, which is also its last one. In knob mode that leaves
    // no field to show at all.
    editor_->SetMsg(Message({0xC0, 0x05}));
    EXPECT_FALSE(editor_->LeftField().IsVisible());
    EXPECT_FALSE(editor_->RightField().IsVisible());
}

TEST_F(EditMidiMsgTest, AFirstByteOfNoOfferedKindLeavesTheKindMenuWithoutAChoice)
{
    Open(false);
    // This mask leaves out the system kinds above F0, which makes F8 below a real status that is
    // not on offer. The null message only sets up the menus.
    editor_->SetupMsg(8, 0, EditMidiMsg::kChannelKindsAndSysEx, nullptr);
    editor_->SetMsg(Message({0x93, 0x40, 0x7F}));
    // Three ways to miss: E3 is a status the menu never lists, 05 is a data byte and no status,
    // and F8 is excluded by the mask. Item 0 means that nothing is chosen.
    for (const Bytes& bytes : {Bytes{0xE3, 0x00, 0x40}, Bytes{0x05}, Bytes{0xF8}}) {
        editor_->SetMsg(Message(bytes));
        EXPECT_EQ(0, editor_->KindMenu().GetCurrentItem()) << std::hex << int(bytes[0]);
        EXPECT_TRUE(editor_->ChannelMenu().IsVisible());
        EXPECT_FALSE(editor_->HexField().IsVisible());
        // No kind keeps it: the message being edited stays, with its channel.
        EXPECT_BYTES_EQ((Bytes{0x93, 0x40, 0x7F}), Current());
        // E3 has the same channel nibble as the kept 93 and would pass either way. The other two
        // tell the cases apart: a channel taken from 05 would read "6", and one from F8 "9".
        EXPECT_EQ("4", editor_->ChannelMenu().GetCurrentItemText().utf8_str());
    }
}

TEST_F(EditMidiMsgTest, TypedSystemExclusiveTextBecomesTheMessageAsTyped)
{
    Open(false);
    editor_->SetMsg(Message({0xF0, 0xF7}));
    EXPECT_EQ("System exclusive", Kind());
    ASSERT_TRUE(editor_->HexField().IsVisible());
    EXPECT_FALSE(editor_->LeftField().IsVisible());
    // The text is typed with "09" and "01", while the message's own text would say "9 1". The
    // check of the field below can thus tell text left alone from text written anew.
    Enter(editor_->HexField(), "f0 7e 7f 09 01 f7");
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), Current());
    EXPECT_EQ(1, client_.changes);
    EXPECT_EQ("f0 7e 7f 09 01 f7", editor_->HexField().GetText().utf8_str()) << "left as typed";

    // The text rule does not stop at an F7 in the middle.
    Enter(editor_->HexField(), "f0 01 f7 02 f7");
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x01, 0xF7, 0x02, 0xF7}), Current());
    // A blank holds no digit and parses to no bytes. The editor keeps that empty message and does
    // not put the default Note off in its place, as SetupMsg does.
    Enter(editor_->HexField(), " ");
    EXPECT_TRUE(Current().empty());
}

} // namespace
