// The type-2 pedal page with a stand-in pedal: the single mixed list against
// the device's aligned down and up lists, both ways; the type menu by firmware
// version, whichever comes first; the controls each type shows; and the list
// left alone while the editor holds the click message.

#include "Pedal2View.h"

#include "AccessoryFakes.h"
#include "ByteCompare.h"
#include "PageInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lists = std::vector<Bytes>;
using page_fakes::FakeType2Pedal;

// The major version is in bits 8 to 15. Version 2 offers click conversion, version 3 does not.
constexpr uint32_t kFirmware2 = 0x0200;
constexpr uint32_t kFirmware3 = 0x0300;

// The digits pair a down message with its up message. kFE is the filler that keeps both device
// lists equally long where a row has no partner; kD3 has only two bytes, which matters for the
// byte counts below.
const Bytes kD1{0x90, 0x3C, 0x40};
const Bytes kD2{0x91, 0x3E, 0x40};
const Bytes kD3{0xC0, 0x05};
const Bytes kU1{0x80, 0x3C, 0x00};
const Bytes kU2{0x81, 0x3E, 0x00};
const Bytes kFE{0xFE};

struct Row {
    Bytes bytes;
    int up;
    friend bool operator==(const Row&, const Row&) = default;
};

// Lets a failed comparison print rows readably, such as "down 90 3c 40". The int cast keeps bytes
// from being printed as characters.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    out << (row.up != 0 ? "up" : "down");
    for (uint8_t byte : row.bytes)
        out << ' ' << std::hex << int(byte);
    return out;
}

class Pedal2ViewTest : public page_fakes::PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        // The providers are put into the device before Init hands it to the page.
        device_.pedals = &pedals_;
        device_.transport = &transport_;
        page_ = std::make_unique<Velmo::Pedal2View>();
        Place(*page_, kTabPage);
        page_->Init(&device_);
    }
    void TearDown() override
    {
        // The page goes before the base class destroys the window it was placed in.
        page_.reset();
        PageInputTest::TearDown();
    }

    // The pedal with these lists, found, then the firmware version.
    void Find(const Lists& down, const Lists& up, uint32_t version = kFirmware2)
    {
        // The lists are filled before Found, so the page meets them complete when it hears of the
        // pedal.
        pedal_.downList = down;
        pedal_.upList = up;
        pedals_.Found(&pedal_);
        transport_.AnnounceVersion(version);
    }

    // Reads what the page shows, not what the pedal holds; the two can differ when a pair does not
    // fit.
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        for (long i = 0; i < page_->MessageList().GetNumRows(); ++i) {
            Velmo::P2MsgItem item;
            page_->MessageList().GetMsgAtRow(i, item);
            const auto data = item.message.GetData();
            rows.push_back(Row{Bytes(data.begin(), data.end()), item.up});
        }
        return rows;
    }

    std::vector<unsigned long> TypeValues() { return page_->TypeMenu().GetValues(); }

    // Writes the page to the pedal as any edit does.
    void Rewrite() { Choose(page_->PolarityMenu(), 1); }

    page_fakes::FakeDevice device_;
    page_fakes::FakeTransport transport_;
    page_fakes::FakePedalList pedals_;
    // Built from pedals_, so it has to be declared after it.
    FakeType2Pedal pedal_{pedals_};
    std::unique_ptr<Velmo::Pedal2View> page_;
};

TEST_F(Pedal2ViewTest, TheMixedListAndTheAlignedDeviceListsConvertBothWays)
{
    // Entry i of the down list belongs with entry i of the up list. An up row shares the pair of a
    // down row right before it; otherwise the missing side gets kFE. So kD1, kD2, kU1 become the
    // pairs kD1/kFE and kD2/kU1. Reading goes through the pairs, down before up, and drops the
    // fillers.
    const struct {
        const char* name;
        Lists down;
        Lists up;
        std::vector<Row> rows;
    } cases[] = {
        {"two downs, then an up", {kD1, kD2}, {kFE, kU1}, {{kD1, 0}, {kD2, 0}, {kU1, 1}}},
        {"an up alone", {kFE}, {kU1}, {{kU1, 1}}},
        {"a down alone", {kD1}, {kFE}, {{kD1, 0}}},
        {"a pair, then an up alone", {kD1, kFE}, {kU1, kU2}, {{kD1, 0}, {kU1, 1}, {kU2, 1}}},
        {"nothing", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a new page, because a page stays with the first pedal it is given. The
        // framework has already run SetUp once, hence TearDown first; it also tears down after the
        // last case.
        TearDown();
        SetUp();
        Find(c.down, c.up);
        EXPECT_EQ(c.rows, Rows()) << "read";
        // The fakes outlive the rebuilt page, so earlier writes are dropped before the one under
        // test.
        pedal_.sent.clear();
        Rewrite();
        // Fatal, because back() must not be called on an empty list.
        ASSERT_FALSE(pedal_.sent.empty());
        EXPECT_EQ(c.down, pedal_.sent.back().first) << "down list written";
        EXPECT_EQ(c.up, pedal_.sent.back().second) << "up list written";
    }
}

TEST_F(Pedal2ViewTest, APairThatDoesNotFitIsSkippedWholeAndTheRemainingBytesSayWhatWasStored)
{
    Bytes big(45, 0x01);
    big.front() = 0xF0;
    big.back() = 0xF7;
    // Three pairs, of which two have a filler, make four rows: kD1, big, kU2, kD3.
    Find({kD1, big, kD3}, {kFE, kU2, kFE});
    ASSERT_EQ(4U, Rows().size());
    Rewrite();
    // 3 + 45 bytes cannot share a 47-byte list: the big message and its up
    // partner go, and the pedal's third pair stays a pair.
    EXPECT_EQ((Lists{kD1, kD3}), pedal_.downList);
    EXPECT_EQ((Lists{kFE, kFE}), pedal_.upList);
    // 47 - (3 + 2) = 42 down and 47 - (1 + 1) = 45 up: the skipped pair costs nothing on either
    // side, although kU2 alone would have fitted.
    EXPECT_EQ("Bytes remaining: 42 down, 45 up", page_->RemainingLabel().fText.utf8_str());
    EXPECT_EQ(4U, Rows().size()) << "the page keeps what the user made";
}

TEST_F(Pedal2ViewTest, AFillerRowIsSkippedWhenReadBackAndEmptyListsLeaveAllBytes)
{
    // The first pair is filler on both sides and gives no row at all; the second gives kD1 down.
    Find({kFE, kD1}, {kFE, kFE});
    EXPECT_EQ((std::vector<Row>{{kD1, 0}}), Rows());
    // No row is clicked first: reading the pedal leaves a row selected for the button to remove.
    Click(page_->RemoveButton(), Velmo::Point{5, 5});
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(pedal_.downList.empty());
    EXPECT_TRUE(pedal_.upList.empty());
    EXPECT_EQ("Bytes remaining: 47 down, 47 up", page_->RemainingLabel().fText.utf8_str());
}

TEST_F(Pedal2ViewTest, AddCopiesTheSelectedRowOrTheEditorsMessageUpToTwelveRows)
{
    Find({}, {});
    // SetData fills an existing object from hex text, so a lambda builds the message in place.
    page_->Editor().SetMsg([] {
        Velmo::MIDIMsgString message;
        message.SetData("b0 07 64");
        return message;
    }());
    ClickCentre(page_->AddButton());
    EXPECT_EQ((std::vector<Row>{{{0xB0, 0x07, 0x64}, 0}}), Rows()) << "an empty list takes the editor's message, down";

    // A selected up row is duplicated as an up row.
    Click(page_->MessageList(), Velmo::Point{20, 25}); // flips row 0 to up
    ClickCentre(page_->AddButton());
    EXPECT_EQ((std::vector<Row>{{{0xB0, 0x07, 0x64}, 1}, {{0xB0, 0x07, 0x64}, 1}}), Rows());

    // Rows but no selection: the editor's message, down.
    Click(page_->MessageList(), Velmo::Point{100, 250});
    // With a row still selected, Add would copy that up row and the next check would test the
    // wrong case.
    ASSERT_FALSE(page_->MessageList().HasSelection());
    ClickCentre(page_->AddButton());
    EXPECT_EQ((Row{{0xB0, 0x07, 0x64}, 0}), Rows().back());

    // Three rows exist by now, so nine more clicks reach the limit.
    while (Rows().size() < 12)
        ClickCentre(page_->AddButton());
    EXPECT_FALSE(page_->AddButton().IsEnabled());
    // A click on the disabled button must not add a thirteenth row.
    ClickCentre(page_->AddButton());
    EXPECT_EQ(12U, Rows().size());
    ClickCentre(page_->RemoveButton());
    EXPECT_TRUE(page_->AddButton().IsEnabled());
}

TEST_F(Pedal2ViewTest, TheFirmwareVersionDecidesWhetherClickToMidiIsOfferedWhicheverComesFirst)
{
    // The version before the pedal: the menu is built when the pedal comes.
    transport_.AnnounceVersion(kFirmware2);
    // The version alone builds no menu; the page also needs a pedal.
    EXPECT_EQ(0, page_->TypeMenu().GetNumItems());
    pedals_.Found(&pedal_);
    EXPECT_EQ((std::vector<unsigned long>{0, 1, 2}), TypeValues());
    EXPECT_EQ("Normal", page_->TypeMenu().GetCurrentItemText().utf8_str());

    // Set directly on the fake, which announces nothing; the version that follows makes the page
    // bring its menu up to date.
    pedal_.type = kType2PedalClickToMidi;
    transport_.AnnounceVersion(kFirmware3);
    // These are type values, not positions: without type 1, "Normal" keeps value 2 but moves from
    // item 3 to item 2.
    EXPECT_EQ((std::vector<unsigned long>{0, 2}), TypeValues());
    EXPECT_EQ("Off", page_->TypeMenu().GetCurrentItemText().utf8_str()) << "a type not offered shows Off";

    // A second pedal is not this page's.
    FakeType2Pedal other{pedals_};
    other.type = kType2PedalOff;
    pedals_.Found(&other);
    // Makes the page write, so the call logs tell which pedal it holds.
    Rewrite();
    EXPECT_TRUE(other.calls.empty());
    EXPECT_FALSE(pedal_.calls.empty());
}

TEST_F(Pedal2ViewTest, EachTypeShowsItsOwnControls)
{
    Find({kD1}, {kFE});
    // Names the visible views in the fixed order of the table, so one string comparison also
    // catches a control that should be hidden. With none visible it is empty.
    const auto shown = [this] {
        std::string views;
        for (const auto& [name, view] : std::vector<std::pair<const char*, Velmo::View*>>{
                 {"editor", &page_->Editor()},
                 {"list", &page_->MessageList()},
                 {"polarity", &page_->PolarityMenu()},
                 {"polarity label", &page_->PolarityLabel()},
                 {"threshold", &page_->ThresholdSlider()},
                 {"decay", &page_->DecaySlider()},
                 {"add", &page_->AddButton()},
                 {"remove", &page_->RemoveButton()}}) {
            if (view->IsVisible())
                views += std::string(views.empty() ? "" : ", ") + name;
        }
        return views;
    };
    EXPECT_EQ("editor, list, polarity, polarity label, add, remove", shown());
    EXPECT_EQ(14, page_->Editor().KindMenu().GetNumItems()) << "every kind in Normal";

    Choose(page_->TypeMenu(), 1); // "Off"
    EXPECT_EQ(kType2PedalOff, pedal_.type);
    EXPECT_EQ("", shown());
    EXPECT_TRUE(page_->TypeMenu().IsVisible());

    // Item 2 is "Click to MIDI" only because Find announced firmware 2.
    Choose(page_->TypeMenu(), 2); // "Click to MIDI"
    EXPECT_EQ("editor, threshold, decay", shown());
    EXPECT_EQ(6, page_->Editor().KindMenu().GetNumItems()) << "only the channel kinds";
    EXPECT_FALSE(page_->Editor().CableMenu().IsVisible());
    // The status byte 0x80 is a note off on the first channel.
    EXPECT_EQ("Note off", page_->Editor().KindMenu().GetCurrentItemText().utf8_str()) << "the click message, 80 3C 40";
}

TEST_F(Pedal2ViewTest, InClickToMidiTheEditorChangesTheClickMessageAndNeverTheHiddenList)
{
    Find({kD1}, {kU1});
    // The test needs a selected row: that is the row an editor change would hit if the page mixed
    // up the list and the click message.
    ASSERT_TRUE(page_->MessageList().HasSelection());
    Choose(page_->TypeMenu(), 2); // "Click to MIDI"
    Choose(page_->Editor().KindMenu(), 4); // "Controller"
    EXPECT_EQ(0xB0, pedal_.click.status);
    EXPECT_EQ((std::vector<Row>{{kD1, 0}, {kU1, 1}}), Rows()) << "the selected row is not the click message";
    // A click at the right end sets the slider to its maximum, 127. The status is checked again
    // because the threshold belongs to the same click message and must not reset it.
    Click(page_->ThresholdSlider(), Velmo::Point{page_->ThresholdSlider().GetDimensions().width - 1, 15});
    EXPECT_EQ(127, pedal_.click.threshold);
    EXPECT_EQ(0xB0, pedal_.click.status);

    // Going back to Normal must leave the pedal with the lists it started with, untouched by the
    // controller edit.
    Choose(page_->TypeMenu(), 3); // "Normal"
    EXPECT_EQ((Lists{kD1}), pedal_.downList);
    EXPECT_EQ((Lists{kU1}), pedal_.upList);

    // In Normal the editor edits the selected row, keeping its direction.
    Choose(page_->Editor().KindMenu(), 3); // "Patch change"
    // The selected row is the last one, kU1. It becomes a two-byte patch change and is still up,
    // so it remains the partner of kD1.
    EXPECT_EQ((Row{{0xC0, 0x00}, 1}), Rows().back());
    EXPECT_EQ((Lists{{0xC0, 0x00}}), pedal_.upList);
}

} // namespace
