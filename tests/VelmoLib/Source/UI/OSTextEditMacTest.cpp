/*
 * Exercises the editable text field that owners and windows deal with: keys, start and end of
 * editing, the command chain, the scrap, drawing and the blinking caret. Activation is the pivot:
 * it tells the owner, lets keys in and, for a field with edit commands, puts the field at the head
 * of the chain, until deactivation, an ending key, loss of focus or destruction undoes it. Many
 * tests call the field directly without a window, and the later ones reach it through the view
 * input layer. The chain head and the text backend are shared state, so the fixture sets them
 * before each test and resets them after it.
 */
#include "OSTextEditMac.h"

#include "CarbonKeyboard.h"
#include "Bitmap.h"
#include "CommandRouting.h"
#include "DisplayRequirement.h"
#include "DrawingContextMacCarbon.h"
#include "Gc.h"
#include "MainLoopFixture.h"
#include "Scrap.h"
#include "TextLayout.h"
#include "ViewInput.h"
#include "ViewWindowMacCarbon.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Velmo::CommandSpecifier;
using Velmo::OSTextEdit;

namespace {

// The same tests run on the headless backend and, built with
// TEXT_FIELD_TEST_UI="gtk", on GTK under X.
#ifdef TEXT_FIELD_TEST_UI
constexpr const char* kUserInterface = TEXT_FIELD_TEST_UI;
// A suite name of its own, so that the two runs are told apart.
#define OSTextEditMacTest OSTextEditMacGtkTest
#else
constexpr const char* kUserInterface = "headless";
#endif

UString Ascii(const std::string& text)
{
    return UString(text, UString::kASCII);
}

std::vector<uint16_t> UnitsOf(const UString& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

// Records what a field tells its owner; the filter answers false for the
// character codes in fSwallowedCodes and the texts in fRefusedTexts.
class RecordingClient : public Velmo::OSTextEditViewClient {
public:
    virtual ~RecordingClient() = default;

    // The text is logged before the decision, so refused input shows up in fFiltered too. Keys are
    // refused by their character code, and a paste, which has no key of its own, by its whole
    // text.
    bool FilterTextEditDoTextInput(OSTextEdit*, UString const& text, uint32_t, unsigned char charCode) override
    {
        const std::string utf8 = text.utf8_str();
        fFiltered.push_back(utf8);
        return std::find(fSwallowedCodes.begin(), fSwallowedCodes.end(), charCode) == fSwallowedCodes.end() &&
               std::find(fRefusedTexts.begin(), fRefusedTexts.end(), utf8) == fRefusedTexts.end();
    }
    // The field is stored along with the state, so that a test can check the order of notices when
    // editing passes between two fields.
    void ActiveStateChanged(OSTextEdit* field, bool active) override { fActiveChanges.push_back({field, active}); }

    struct Change {
        OSTextEdit* field;
        bool active;
        bool operator==(const Change&) const = default;
    };
    std::vector<std::string> fFiltered;
    std::vector<Change> fActiveChanges;
    std::vector<unsigned char> fSwallowedCodes;
    std::vector<std::string> fRefusedTexts;
};

// Stands for the window that heads the command chain while no field edits.
class ChainHead : public Velmo::RequestHandler {};

// The scrap is fetched after the clearing because ClearCurrentScrap makes earlier references
// stale. Sizes are in bytes, two for each unit. A failing ASSERT leaves just this helper, not the
// test that called it.
void PutScrapUnits(const std::vector<uint16_t>& units)
{
    ClearCurrentScrap();
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
    ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, kScrapFlavorMaskNone,
                             static_cast<int32_t>(units.size() * 2), units.data()),
              noErr);
}

// Gives an empty list when the scrap holds no Unicode text. The size comes back in bytes and is
// halved to get the number of units.
std::vector<uint16_t> ScrapUnits()
{
    ScrapRef scrap = nullptr;
    GetCurrentScrap(&scrap);
    int32_t size = 0;
    if (GetScrapFlavorSize(scrap, kScrapFlavorTypeUnicode, &size) != noErr)
        return {};
    std::vector<uint16_t> units(static_cast<size_t>(size) / 2);
    GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &size, units.data());
    return units;
}

// Fields on the fixed-metric text engine at 10 points (units 5 wide, ascent
// 8, descent 2), on the headless backend, outside any window.
class OSTextEditMacTest : public MainLoopFixture {
protected:
    OSTextEditMacTest()
    {
        // Read once, when the first window or scrap call starts the backend.
        setenv("TEMPOLARIS_UI", kUserInterface, 1);
        plat::SelectTextBackend(plat::TextBackend::fake);
        // Gives the chain a known head, so that tests can check that it comes back when editing
        // ends.
        Velmo::ChainOfCommand::Instance().SetGopher(&fHead);
    }
    ~OSTextEditMacTest() override
    {
        // The chain is a singleton and would keep pointing at fHead, which is destroyed right
        // after this body.
        Velmo::ChainOfCommand::Instance().SetGopher(nullptr);
        plat::SelectTextBackend(plat::TextBackend::pango);
    }

    // The skip has to happen in SetUp, because a skip there keeps the test body from running at
    // all.
    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }

    // The field comes back inactive and reporting to fClient; a test that needs keys or a caret
    // has to activate it first. The height of 14 leaves 4 points free below the 10-point line.
    std::unique_ptr<OSTextEdit> MakeField(bool answersEditCommands = true)
    {
        std::unique_ptr<OSTextEdit> field = OSTextEdit::Create(&fClient, answersEditCommands);
        field->SetFont(Velmo::kFontRegularLocalizable, 10);
        field->SetDimensions(100, 14);
        return field;
    }

    // The calls of one DoDraw, made as the view layer makes them.
    static std::vector<plat::GcCall> Draw(OSTextEdit& field)
    {
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        Velmo::DrawingContext dc;
        dc.SetDrawEventContextInfo(&gc, 1.0f);
        field.DoDraw(dc);
        dc.SetDrawEventContextInfo(nullptr, 1.0f);
        return recorder.Calls();
    }

    // Background, highlight and caret are all filled rectangles, so the count shows the caret only
    // while nothing is selected: 1 is the background alone, 2 is background and caret.
    static size_t CountFills(const std::vector<plat::GcCall>& calls)
    {
        size_t fills = 0;
        for (const plat::GcCall& call : calls)
            fills += call.op == plat::GcOp::fillRect ? 1 : 0;
        return fills;
    }

    ChainHead fHead;
    RecordingClient fClient;
};

TEST_F(OSTextEditMacTest, TypingInsertsTextAndTheOwnerFiltersEveryKey)
{
    auto field = MakeField();
    EXPECT_FALSE(field->DoTextInput(Ascii("x"), 0, 'x')) << "an inactive field takes no key";
    field->Activate();
    ASSERT_EQ(fClient.fActiveChanges, (std::vector<RecordingClient::Change>{{field.get(), true}}));

    struct Key {
        const char* what;
        std::vector<uint16_t> text;
        uint32_t modifiers;
        unsigned char charCode;
        bool consumed;
        const char* result;
    };
    // The rows share one field, so their order matters. Left arrow puts the caret at 1, the
    // accented letter goes in there and moves it to 2, and backspace removes that letter again.
    // The expected strings are split before "b" because b is a hex digit and would be read as part
    // of the escape. Code 0 shows that a character is taken from the text when it has no
    // single-byte code.
    const Key keys[] = {
        {"a letter", {'a'}, 0, 'a', true, "a"},
        {"another", {'b'}, 0, 'b', true, "ab"},
        {"a command key goes on to the menus", {'c'}, cmdKey, 'c', false, "ab"},
        {"a control (Super) key too", {'c'}, controlKey, 'c', false, "ab"},
        {"tab goes on to the window", {'\t'}, 0, 9, false, "ab"},
        {"page down goes on", {}, 0, 12, false, "ab"},
        {"left arrow", {28}, 0, 28, true, "ab"},
        {"a character without a single-byte code", {0x00E9}, 0, 0, true, "a\xC3\xA9" "b"},
        {"the swallowed up arrow does not move", {30}, 0, 30, true, "a\xC3\xA9" "b"},
        {"backspace", {8}, 0, 8, true, "ab"},
    };
    // The owner refuses the up arrow. The field still reports the key as consumed but must not act
    // on it, so refusing differs from passing a key on.
    fClient.fSwallowedCodes = {30};
    for (const Key& key : keys) {
        const UString text(key.text.data(), static_cast<UString::size_type>(key.text.size()));
        EXPECT_EQ(field->DoTextInput(text, key.modifiers, key.charCode), key.consumed) << key.what;
        EXPECT_EQ(field->GetText().utf8_str(), key.result) << key.what;
    }
    unsigned long from = 0;
    unsigned long to = 0;
    field->GetSelection(from, to);
    // Had the up arrow moved the caret to 0, the backspace after it would have deleted nothing.
    EXPECT_EQ(from, 1u) << "the swallowed up arrow left the caret after the a";
    // One entry for each row means that the owner also hears of keys the field then passes on, and
    // that the "x" sent before activation never reached it.
    EXPECT_EQ(fClient.fFiltered.size(), std::size(keys));
}

// Return, Enter and Escape all finish editing and count as consumed. The text stays as it is, with
// Escape too.
TEST_F(OSTextEditMacTest, ReturnEnterAndEscapeEndEditingOnce)
{
    for (unsigned char key : std::vector<unsigned char>{13, 3, 27}) {
        auto field = MakeField();
        field->SetText(Ascii("value"));
        field->Activate();
        // Drops the notice of the activation, so that what remains comes from the key.
        fClient.fActiveChanges.clear();
        EXPECT_TRUE(field->DoTextInput(UString(), 0, key)) << int(key);
        EXPECT_EQ(fClient.fActiveChanges, (std::vector<RecordingClient::Change>{{field.get(), false}})) << int(key);
        EXPECT_EQ(field->GetText().utf8_str(), "value");
        field->Deactivate();
        // Destroyed inside the loop, so that a notice sent by the destructor would still be
        // counted below.
        field.reset();
        EXPECT_EQ(fClient.fActiveChanges.size(), 1u) << "no second notice from Deactivate or the destructor";
    }
}

TEST_F(OSTextEditMacTest, WhileEditingTheFieldHeadsTheChainAndAnswersOnlyEditCommands)
{
    auto field = MakeField();
    ChainHead successor;
    field->SetSuccessor(&successor);
    Velmo::ChainOfCommand& chain = Velmo::ChainOfCommand::Instance();

    field->Activate();
    EXPECT_EQ(chain.GetGopher(), field.get());
    // The field lets go of its successor while it edits, so a command it does not know goes no
    // further than the field. The successor is put back when editing ends.
    EXPECT_EQ(field->GetSuccessor(), nullptr);

    struct Case {
        CommandSpecifier spec;
        bool handled;
    };
    // Group and command must both match: {2, 3} and {5, 4} use command numbers that are answered
    // in group 1, and are still refused.
    const Case cases[] = {
        {{1, 3}, true},  {{1, 4}, true},  {{1, 5}, true},  {{1, 7}, true},
        {{1, 1}, false}, {{1, 6}, false}, {{2, 3}, false}, {{5, 4}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field->CanHandle(c.spec), c.handled) << c.spec.group << "/" << c.spec.command;
        // The chain must give the same answer as the field, since the field is its head and
        // nothing follows it.
        EXPECT_EQ(chain.CanHandle(c.spec), c.handled) << c.spec.group << "/" << c.spec.command;
    }

    field->SetText(Ascii("hello"));
    // Sent through the chain rather than to the field, which shows that dispatching reaches it;
    // the visible effect is that the text is selected.
    EXPECT_TRUE(chain.DispatchCommand(CommandSpecifier{1, 7}));
    EXPECT_TRUE(field->HasSelection());

    field->Deactivate();
    EXPECT_EQ(chain.GetGopher(), &fHead);
    EXPECT_EQ(field->GetSuccessor(), &successor);
}

TEST_F(OSTextEditMacTest, AFieldWithoutEditCommandsLeavesTheChainAlone)
{
    auto field = MakeField(false);
    field->Activate();
    EXPECT_EQ(Velmo::ChainOfCommand::Instance().GetGopher(), &fHead);
    for (uint16_t command : {3, 4, 5, 7})
        EXPECT_FALSE(field->CanHandle(CommandSpecifier{1, command})) << command;
    // The command is refused even when it is handed to the field directly, so the setting does
    // more than keep the field out of the chain.
    EXPECT_FALSE(field->HandleCommand(CommandSpecifier{1, 7}));
}

TEST_F(OSTextEditMacTest, EditingMovesFromFieldToFieldAndTheChainComesBack)
{
    Velmo::ChainOfCommand& chain = Velmo::ChainOfCommand::Instance();
    auto first = MakeField();
    auto second = MakeField();
    first->Activate();
    second->Activate();
    // The first field ends editing before the second one starts, so an owner never sees two active
    // fields at once.
    EXPECT_EQ(fClient.fActiveChanges, (std::vector<RecordingClient::Change>{
                                          {first.get(), true}, {first.get(), false}, {second.get(), true}}));
    EXPECT_EQ(chain.GetGopher(), second.get());

    second->Deactivate();
    // The second field must remember the head from before the first took over. This works only if
    // the first gives the chain back before the second looks at it.
    EXPECT_EQ(chain.GetGopher(), &fHead) << "never the field that stopped editing first";

    // A field destroyed while editing gives the chain back.
    first->Activate();
    // The destructor has to end editing, or the chain would be left pointing at a destroyed field.
    first.reset();
    EXPECT_EQ(chain.GetGopher(), &fHead);
}

TEST_F(OSTextEditMacTest, ARememberedHeadThatDiedIsNotPutBack)
{
    Velmo::ChainOfCommand& chain = Velmo::ChainOfCommand::Instance();
    auto head = std::make_unique<ChainHead>();
    chain.SetGopher(head.get());
    auto field = MakeField();
    field->Activate();
    // The field remembered this head when it was activated. With the head gone, ending editing
    // leaves the chain with none instead of restoring a dangling pointer.
    head.reset();
    field->Deactivate();
    EXPECT_EQ(chain.GetGopher(), nullptr);
}

TEST_F(OSTextEditMacTest, FocusAndClicksStartAndEndEditing)
{
    auto field = MakeField();
    field->SetText(Ascii("hello world"));
    // A click on an inactive field does two things at once: it starts editing, and it puts the
    // caret at the nearest edge, offset 2 for x 12.
    field->DoClick(Velmo::Point{12, 5}, 0, false);
    ASSERT_EQ(fClient.fActiveChanges.size(), 1u);
    EXPECT_TRUE(fClient.fActiveChanges[0].active);
    unsigned long from = 0;
    unsigned long to = 0;
    field->GetSelection(from, to);
    EXPECT_EQ(from, 2u);
    EXPECT_EQ(to, 2u);

    // The drag keeps the anchor at 2 and moves the end to the edge nearest x 37, which is 35,
    // offset 7.
    field->DoTrack(Velmo::Point{37, 5}, 0);
    field->GetSelection(from, to);
    EXPECT_EQ(from, 2u);
    EXPECT_EQ(to, 7u);

    field->DoClick(Velmo::Point{37, 5}, 0, false);
    field->DoClick(Velmo::Point{37, 5}, 0, true);
    field->GetSelection(from, to);
    EXPECT_EQ(from, 6u);
    EXPECT_EQ(to, 11u);

    // Losing the key focus ends editing as Deactivate does, and gaining it further down starts
    // editing again, which makes the third notice.
    field->DoKeyFocusStateChanged(false);
    ASSERT_EQ(fClient.fActiveChanges.size(), 2u);
    EXPECT_FALSE(fClient.fActiveChanges[1].active);
    // Drags outside editing change nothing.
    field->DoTrack(Velmo::Point{0, 5}, 0);
    field->GetSelection(from, to);
    EXPECT_EQ(from, 6u);

    field->DoKeyFocusStateChanged(true);
    EXPECT_EQ(fClient.fActiveChanges.size(), 3u);
    EXPECT_TRUE(field->SupportsFeature(Velmo::View::kFeatureKeyFocus));
    EXPECT_TRUE(field->SupportsFeature(Velmo::View::kFeatureClicks));
    EXPECT_FALSE(field->SupportsFeature(Velmo::View::kFeatureMouseTracking));
}

TEST_F(OSTextEditMacTest, CopyCutAndPasteGoThroughTheScrap)
{
    auto source = MakeField();
    source->SetText(Ascii("hello"));
    source->Activate();

    // Known contents come first, so that a copy without a selection can be seen to leave the scrap
    // alone rather than empty it.
    PutScrapUnits({'o', 'l', 'd'});
    source->Copy();
    EXPECT_EQ(ScrapUnits(), (std::vector<uint16_t>{'o', 'l', 'd'})) << "copy without a selection";

    source->SetSelection(1, 4);
    source->Copy();
    EXPECT_EQ(ScrapUnits(), (std::vector<uint16_t>{'e', 'l', 'l'}));
    EXPECT_EQ(source->GetText().utf8_str(), "hello");

    fClient.fFiltered.clear();
    source->SetSelection(0, 2);
    // A cut changes the text without typing anything, so the owner's filter is called with an
    // empty string.
    source->Cut();
    EXPECT_EQ(ScrapUnits(), (std::vector<uint16_t>{'h', 'e'}));
    EXPECT_EQ(source->GetText().utf8_str(), "llo");
    EXPECT_EQ(fClient.fFiltered, (std::vector<std::string>{""})) << "the owner hears of the cut";

    auto target = MakeField();
    target->SetText(Ascii("[]"));
    // Takes editing over from the source field; the text passes between the two through the scrap
    // alone.
    target->Activate();
    target->SetSelection(1, 1);
    fClient.fFiltered.clear();
    target->Paste();
    EXPECT_EQ(target->GetText().utf8_str(), "[he]");
    EXPECT_EQ(fClient.fFiltered, (std::vector<std::string>{"he"}));

    // The filter sees a paste as one text, so it is taken or refused as a whole.
    fClient.fRefusedTexts = {"he"};
    target->Paste();
    EXPECT_EQ(target->GetText().utf8_str(), "[he]") << "the owner refused the paste";
}

TEST_F(OSTextEditMacTest, PasteTakesPlainTextByteByByteAndKeepsSurrogatePairs)
{
    auto field = MakeField();
    field->SetText(Ascii("ab"));
    field->Activate();
    field->SetSelection(1, 1);

    // Clearing first leaves plain text as the only flavor on the scrap, so the paste cannot pick a
    // Unicode one.
    ClearCurrentScrap();
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
    const unsigned char latin1[] = {'c', 'a', 'f', 0xE9};
    ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, 4, latin1), noErr);
    field->Paste();
    // Each byte becomes one unit of the same value, so 0xE9 arrives as U+00E9 and is not read as
    // part of a UTF-8 sequence.
    EXPECT_EQ(UnitsOf(field->GetText()), (std::vector<uint16_t>{'a', 'c', 'a', 'f', 0xE9, 'b'}));

    PutScrapUnits({0xD83D, 0xDE00});
    field->SetSelection(0, 0);
    field->Paste();
    EXPECT_EQ(UnitsOf(field->GetText()), (std::vector<uint16_t>{0xD83D, 0xDE00, 'a', 'c', 'a', 'f', 0xE9, 'b'}));
    // The paste left the caret behind the pair, at 2, and one backspace has to take away both
    // halves.
    EXPECT_TRUE(field->DoTextInput(UString(), 0, 8));
    EXPECT_EQ(UnitsOf(field->GetText()), (std::vector<uint16_t>{'a', 'c', 'a', 'f', 0xE9, 'b'}));

    ClearCurrentScrap();
    field->Paste();
    EXPECT_EQ(field->GetText().length(), 6u) << "an empty scrap pastes nothing";
}

TEST_F(OSTextEditMacTest, DrawsItsBackgroundTextAndCaretAndMeasuresInWholePoints)
{
    auto field = MakeField();
    field->SetText(Ascii("abc"));
    field->SetBackgroundColor(Velmo::RGBAColor{1, 1, 0.5f, 1});
    field->SetDefaultForegroundColor(Velmo::RGBAColor{0.2f, 1, 0.2f, 1});

    std::vector<plat::GcCall> calls = Draw(*field);
    ASSERT_FALSE(calls.empty());
    size_t lines = 0;
    for (const plat::GcCall& call : calls) {
        if (call.op == plat::GcOp::drawTextLine) {
            ++lines;
            // The text takes the default foreground color when nothing else sets one.
            EXPECT_EQ(call.color, (plat::Color{0.2f, 1, 0.2f, 1}));
        }
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(CountFills(calls), 1u) << "background only while inactive";

    field->Activate();
    EXPECT_EQ(CountFills(Draw(*field)), 2u) << "background and caret";

    // This measures the text and not the field, which is 100 wide: three units of 5 make 15, and
    // ascent 8 plus descent 2 make the line height of 10.
    EXPECT_EQ(field->Width(), 15);
    EXPECT_EQ(field->LineHeight(), 10);
    EXPECT_EQ(field->Height(), 10);
    field->SetText(Ascii("abcd e"));
    EXPECT_EQ(field->Width(), 30);
}

TEST_F(OSTextEditMacTest, AFailedLayoutDrawsNothingAndMeasuresZero)
{
    auto field = MakeField();
    field->SetText(Ascii("abc"));
    // Aligned text wraps at the width of the field, so the negative width set next reaches the
    // layout and makes it fail.
    field->SetAlignment(Velmo::kTextAlignCenter);
    field->SetDimensions(-20, 14);
    // Not even the background is drawn while the layout fails.
    EXPECT_TRUE(Draw(*field).empty());
    EXPECT_EQ(field->Width(), 0);
    EXPECT_EQ(field->LineHeight(), 0);

    // A usable width is enough to recover; the text does not have to be set again.
    field->SetDimensions(100, 14);
    EXPECT_FALSE(Draw(*field).empty());
    EXPECT_EQ(field->Width(), 15);
}

TEST_F(OSTextEditMacTest, TheCaretBlinksOnTheMainLoopOnlyWithoutASelection)
{
    auto field = MakeField();
    field->SetText(Ascii("abc"));
    field->Activate();
    // Draws the field anew each time it is asked, so it reads the blink state of that moment: two
    // fills are background and caret.
    const auto caretShown = [&field] { return CountFills(Draw(*field)) == 2; };
    ASSERT_TRUE(caretShown());
    // The blink needs the main loop to run, so the test waits for a state instead of counting
    // time. Seeing the caret go and come back covers a full cycle.
    ASSERT_TRUE(MainLoopTesting::RunUntil([&] { return !caretShown(); }));
    ASSERT_TRUE(MainLoopTesting::RunUntil(caretShown));

    // Placing the caret shows it at once and starts the cycle over.
    ASSERT_TRUE(MainLoopTesting::RunUntil([&] { return !caretShown(); }));
    field->SetSelection(1, 1);
    // Asked without running the loop in between, so the caret must be back because of the new
    // selection and not because of the timer.
    EXPECT_TRUE(caretShown());

    // An inactive field shows no caret.
    field->Deactivate();
    EXPECT_FALSE(caretShown());
}

TEST_F(OSTextEditMacTest, PaintsTextSelectionAndCaretWhereTheyBelong)
{
    auto field = MakeField();
    field->SetText(Ascii("ab"));
    field->Activate();
    // Paints onto a fresh bitmap the size of the field each time, so nothing from an earlier state
    // can show through.
    const auto paint = [&field] {
        auto bitmap = std::make_unique<plat::Bitmap>(100, 14);
        Velmo::DrawingContext dc;
        dc.SetDrawEventContextInfo(&bitmap->Context(), 1.0f);
        field->DoDraw(dc);
        dc.SetDrawEventContextInfo(nullptr, 1.0f);
        return bitmap;
    };
    const plat::Pixel white{255, 255, 255, 255};
    const plat::Pixel black{0, 0, 0, 255};

    // The fixed-metric engine paints each unit as a box 5 wide from the top
    // to the baseline at 8; the caret after "ab" is the column at x 10.
    std::unique_ptr<plat::Bitmap> bitmap = paint();
    EXPECT_EQ(bitmap->PixelAt(2, 4), black) << "the a";
    EXPECT_EQ(bitmap->PixelAt(10, 5), black) << "the caret";
    EXPECT_EQ(bitmap->PixelAt(12, 4), white) << "right of the caret";
    // The line ends at 10, and y 12 lies in the space the 14-point field has left below it.
    EXPECT_EQ(bitmap->PixelAt(2, 12), white) << "below the line";

    field->SetSelection(0, 1);
    bitmap = paint();
    EXPECT_EQ(bitmap->PixelAt(2, 4), black) << "the selected a";
    // The box of the letter ends at 8 but the highlight runs down to 10, so row 9 shows the
    // highlight alone. Its color is left open; it just must not be white.
    EXPECT_NE(bitmap->PixelAt(2, 9), white) << "the highlight below its box";
    // Only the first unit, x 0 to 5, is selected, so x 7 in the second one keeps its background.
    EXPECT_EQ(bitmap->PixelAt(7, 9), white) << "the b is not highlighted";
    EXPECT_EQ(bitmap->PixelAt(10, 5), white) << "no caret with a selection";
}

// A window has to have a client, but its events do not matter to these tests, so closing and
// activation are answered with nothing.
class IgnoringWindowClient : public Velmo::Window::WindowEventClient {
public:
    virtual ~IgnoringWindowClient() = default;
    void WindowClosedNotification(Velmo::Window*) override {}
    void DoTextInput(const UString&, uint32_t, unsigned char) override { ++fKeys; }
    void WindowActivationChanged(Velmo::Window*, bool) override {}

    int fKeys = 0;
};

// A shown window holding one field at (20, 10), destroyed with the test.
class FieldWindow {
public:
    // The field is placed and shown before the window appears. The window is created with a
    // reference to fClient, which is why fClient is declared before fWindow.
    explicit FieldWindow(OSTextEdit& field)
        : fWindow(Velmo::Window::Create(fClient, UString("Field", UString::kASCII), 200, 60, 0))
    {
        field.PlaceInView(fWindow->GetRootView(), 20, 10);
        field.ShowHide(true);
        fWindow->ShowHide(true);
        fWindow->Activate();
    }
    ~FieldWindow() { Velmo::Window::DestroyWindow(fWindow); }
    // A copy would destroy the same window a second time.
    FieldWindow(const FieldWindow&) = delete;
    FieldWindow& operator=(const FieldWindow&) = delete;

    Velmo::View& Root() { return *fWindow->GetRootView(); }
    // A window can take some turns of the main loop to appear, so tests wait for it before sending
    // any input.
    bool WaitUntilShown()
    {
        return MainLoopTesting::RunUntil([this] { return fWindow->IsVisible(); });
    }

private:
    IgnoringWindowClient fClient;
    Velmo::Window* fWindow;
};

TEST_F(OSTextEditMacTest, InAWindowAClickGivesTheFieldFocusAndItsKeys)
{
    auto field = MakeField();
    FieldWindow window(*field);
    ASSERT_TRUE(window.WaitUntilShown());

    // With the field placed at (20, 10), this is (5, 5) inside it. The press alone must give it
    // the key focus and start editing, since nothing here calls Activate.
    EXPECT_TRUE(Velmo::ViewInput::MouseDown(window.Root(), Velmo::Point{25, 15}, 0, 1));
    Velmo::ViewInput::MouseUp(0);
    EXPECT_EQ(Velmo::ViewInput::FocusedView(), field.get());
    ASSERT_EQ(fClient.fActiveChanges.size(), 1u);
    EXPECT_TRUE(fClient.fActiveChanges[0].active);

    // The input layer hands the text to the view with the focus. Both letters are inserted, so the
    // text counts here and not the single character code.
    EXPECT_TRUE(Velmo::ViewInput::TextInput(Ascii("ok"), 0, 'o'));
    EXPECT_EQ(field->GetText().utf8_str(), "ok");
    // Return ends editing and gives focus up; later keys miss the field.
    EXPECT_TRUE(Velmo::ViewInput::TextInput(Ascii("\r"), 0, 13));
    EXPECT_EQ(Velmo::ViewInput::FocusedView(), nullptr);
    // With no focused view nothing takes the key, and the caller learns that from the false.
    EXPECT_FALSE(Velmo::ViewInput::TextInput(Ascii("x"), 0, 'x'));
    EXPECT_EQ(field->GetText().utf8_str(), "ok");
    // The field goes while the window that holds it still exists; as locals they would be
    // destroyed the other way round.
    field.reset();
}

TEST_F(OSTextEditMacTest, WhileEditingTheFieldTellsTheInputMethodWhereItIs)
{
    auto field = MakeField();
    FieldWindow window(*field);
    ASSERT_TRUE(window.WaitUntilShown());
    EXPECT_FALSE(plat::TextInputCaretPosition()) << "no field is being edited";

    field->Activate();
    // The field is 14 high, so (0, 14) is its bottom-left corner, converted to the screen
    // coordinates that the input method works in.
    const Velmo::Point corner = field->ViewToScreen(Velmo::Point{0, 14});
    const std::optional<plat::Point> asked = plat::TextInputCaretPosition();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->x, corner.x) << "the field's bottom-left corner, on the screen";
    EXPECT_EQ(asked->y, corner.y);

    // An answer that outlived the editing would point the input method at a field that no longer
    // takes text.
    field->Deactivate();
    EXPECT_FALSE(plat::TextInputCaretPosition()) << "the question is answered only while editing";
    field.reset();
}

TEST_F(OSTextEditMacTest, TheCaretHoldsStillWhileTheButtonIsDown)
{
    // A view tree of its own: no window, so no window activation (other
    // programs' windows on the same display) can take the focus meanwhile.
    Velmo::View root;
    root.SetDimensions(200, 60);
    root.ShowHide(true);
    auto field = MakeField();
    field->SetText(Ascii("abc"));
    field->PlaceInView(&root, 20, 10);
    field->ShowHide(true);
    const auto caretShown = [&field] { return CountFills(Draw(*field)) == 2; };

    // This is (15, 5) inside the field, right behind "abc". The click leaves a caret and no
    // selection, so two fills do mean that the caret is drawn.
    ASSERT_TRUE(Velmo::ViewInput::MouseDown(root, Velmo::Point{35, 15}, 0, 1));
    // Two blink intervals and more, looked at throughout.
    const MainLoopTesting::Clock::time_point start = MainLoopTesting::Clock::now();
    while (MainLoopTesting::SecondsSince(start) < 1.2) {
        ASSERT_TRUE(caretShown()) << "no blink while the click is tracked";
        // Running the loop gives a blink timer its chance to fire; without it the caret would
        // stand still whatever the field did.
        RunCurrentEventLoop(0.02);
    }

    // Releasing the button must let the blinking go on, so the caret has to disappear at some
    // point afterwards.
    Velmo::ViewInput::MouseUp(0);
    EXPECT_TRUE(MainLoopTesting::RunUntil([&] { return !caretShown(); }));
    field.reset();
}

} // namespace
