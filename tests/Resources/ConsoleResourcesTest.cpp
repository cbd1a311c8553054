// The console's built resources as the program finds them: every image the
// widgets and pages name loads through the framework at a size that fits the
// layouts and is no flat fill, the localised strings hold every identifier key
// and the English keys, and the interface resource gives the menu bar.

#include "Bitmap.h"
#include "CarbonMenus.h"
#include "ImageCatalog.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"
#include "PngImageMacCarbon.h"
#include "XMLSerializableUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Velmo::PngImage;

// The names as the widgets and pages ask for them (case matters).
const char* const kNamesInUse[] = {
    "panel", "tabwndbackground", "tabuponl", "tabuponc", "tabuponr", "tabuponlsep", "tabuponrsep", "tabupoffl",
    "tabupoffc", "tabupoffr", "tabupofflsep", "tabupoffrsep", "routingswell", "computericon", "porticon", "adaticon",
    "mmcicon", "mtcicon", "pedalicon", "btndnl", "btndnc", "btndnr", "btnupl", "btnupc", "btnupr", "StatusOn",
    "StatusOff", "sliderwelll", "sliderwellc", "sliderwellr", "sliderknob", "menuleft", "menucenter", "menuright",
    "textwelll", "textwellc", "textwellr", "checkon", "checkoff", "counternondrop", "counterdrop", "counterdig0",
    "counterdig1", "counterdig2", "counterdig3", "counterdig4", "counterdig5", "counterdig6", "counterdig7",
    "counterdig8", "counterdig9", "panel2", "clockbtnon", "recordmodeonbtn", "recordmodeoffbtn", "rewind",
    "rewinddown", "stop", "stopdown", "play", "playdown", "playon", "pause", "pausedown", "pauseon", "rec", "recdown",
    "recon", "transportbtn", "transportbtnon", "statuswell", "timebaseoffsetwell", "tbpluson", "tbminuson",
    "mmcbackground", "Adat", "Tascam", "Sony9Pin", "recordenableon", "recordenableoff", "pedal2well", "pedalupicon",
    "pedaldnicon", "videomsgwell", "monitor",
};

// The loaded image of a catalog name (the catalog's own pointer, so the
// loader's cache sees one address per image).
const PngImage& Image(const char* name)
{
    // A linear search by text: callers pass their own literals, whose addresses differ from the
    // catalog's.
    for (const resources::ImageSpec& spec : resources::kImageCatalog) {
        if (std::string(spec.name) == name) {
            return *PngImage::GetPngImage(spec.name);
        }
    }
    // ADD_FAILURE doesn't leave the function, and a reference must still be returned, so the first
    // catalog image takes the place of the unknown one. The test is already marked failed and its
    // later size checks can run on without a null image.
    ADD_FAILURE() << name << " is not in the catalog";
    return *PngImage::GetPngImage(resources::kImageCatalog.front().name);
}

float W(const char* name)
{
    return Image(name).GetWidth();
}

float H(const char* name)
{
    return Image(name).GetHeight();
}

TEST(ConsoleImagesTest, TheCatalogHoldsExactlyTheNamesInUse)
{
    std::set<std::string> inUse(std::begin(kNamesInUse), std::end(kNamesInUse));
    std::set<std::string> catalog;
    for (const resources::ImageSpec& spec : resources::kImageCatalog) {
        // insert() reports false in second when the name is already there. Without this check the
        // set would swallow a duplicate entry and the comparison below would still pass.
        EXPECT_TRUE(catalog.insert(spec.name).second) << spec.name << " twice";
    }
    // The set drops repeats, so a smaller size than the array's means that a name was listed
    // twice.
    EXPECT_EQ(inUse.size(), std::size(kNamesInUse)) << "a name in use listed twice";
    EXPECT_EQ(inUse, catalog);
}

TEST(ConsoleImagesTest, EveryImageLoadsAtItsSizeAndIsNoFlatFill)
{
    for (const resources::ImageSpec& spec : resources::kImageCatalog) {
        SCOPED_TRACE(spec.name);
        const PngImage* image = nullptr;
        ASSERT_NO_THROW(image = PngImage::GetPngImage(spec.name));
        EXPECT_EQ(spec.width, image->GetWidth());
        EXPECT_EQ(spec.height, image->GetHeight());

        // Only the platform class gives access to the decoded picture, hence the downcast. A null
        // result stops the test before the picture is drawn.
        const auto* decoded = dynamic_cast<const Velmo::PngImageMac*>(image);
        ASSERT_NE(nullptr, decoded);
        plat::Bitmap canvas(spec.width, spec.height);
        canvas.Context().DrawImage(decoded->Image(), plat::Point{0, 0});
        // Distinct colours are counted with their alpha. A single solid shape on a clear
        // background gives two entries, the shape and the clearness, and so fails the minimum of
        // three below. Shading or smoothed edges bring the third.
        std::set<std::tuple<int, int, int, int>> colours;
        int opaque = 0;
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                const plat::Pixel pixel = canvas.PixelAt(x, y);
                colours.insert({pixel.red, pixel.green, pixel.blue, pixel.alpha});
                opaque += pixel.alpha == 255 ? 1 : 0;
            }
        }
        EXPECT_GE(colours.size(), 3U) << "one flat colour (or nearly)";
        // Guards against a picture made only of translucent or clear pixels, which could still
        // show many different colours.
        EXPECT_GT(opaque, 0) << "nothing solid drawn";
    }
}

// Images drawn in the same place, or as the slices of one strip, share a size.
TEST(ConsoleImagesTest, ImagesThatStandInForEachOtherShareAFrame)
{
    // Each group is measured against its first name, so one wrong first image shows up as a
    // failure for the others in its group. Widths are compared only here; the strips further down
    // must agree in height alone, as their middle slice may have another width than the caps.
    const std::vector<std::vector<const char*>> groups = {
        {"panel", "panel2"},
        {"tabuponl", "tabuponr", "tabuponlsep", "tabuponrsep", "tabupoffl", "tabupoffr", "tabupofflsep",
         "tabupoffrsep"},
        {"tabuponc", "tabupoffc"},
        {"computericon", "porticon", "adaticon", "mmcicon", "mtcicon", "pedalicon"},
        {"btnupl", "btnupr", "btndnl", "btndnr"},
        {"btnupc", "btndnc"},
        {"StatusOn", "StatusOff"},
        {"checkon", "checkoff"},
        {"counternondrop", "counterdrop"},
        {"counterdig0", "counterdig1", "counterdig2", "counterdig3", "counterdig4", "counterdig5", "counterdig6",
         "counterdig7", "counterdig8", "counterdig9"},
        {"rewind", "rewinddown", "stop", "stopdown", "play", "playdown", "playon", "pause", "pausedown", "pauseon",
         "rec", "recdown", "recon"},
        {"transportbtn", "transportbtnon"},
        {"recordmodeonbtn", "recordmodeoffbtn"},
        {"tbpluson", "tbminuson"},
        {"Adat", "Tascam", "Sony9Pin"},
        {"recordenableon", "recordenableoff"},
        {"pedalupicon", "pedaldnicon"},
    };
    for (const auto& group : groups) {
        for (const char* name : group) {
            EXPECT_EQ(W(group.front()), W(name)) << name << " against " << group.front();
            EXPECT_EQ(H(group.front()), H(name)) << name << " against " << group.front();
        }
    }
    // The slices of each strip share one height.
    for (const char* prefix : {"btnup", "btndn", "sliderwell", "textwell"}) {
        // Builds the slice names from the prefix: "btnup" gives "btnupl", which is then compared
        // with "btnupc" and "btnupr".
        const std::string left = std::string(prefix) + "l";
        for (const char* suffix : {"c", "r"}) {
            const std::string other = std::string(prefix) + suffix;
            EXPECT_EQ(H(left.c_str()), H(other.c_str())) << other;
        }
    }
}

// The places and formulas of the widgets and pages, checked against the
// images they take their sizes from.
TEST(ConsoleImagesTest, SizesFitTheLayouts)
{
    // The conditions are worked out while the array is filled, so the images are loaded before the
    // first result is reported. The limits come from positions plus sizes: a 467x309 page at (5,
    // 40) needs 5 + 467 = 472 across and 40 + 309 = 349 down, and a tab header at y 8 may be 32
    // high before it reaches the page at 40. Two rules together bound the video well's height: at
    // least 2 + 12 * 15 = 182 and at most 309 - 48 - 31 = 230. Moving a widget means changing its
    // numbers here too.
    const struct {
        const char* rule;
        bool holds;
    } rules[] = {
        {"every block spans the window", W("panel") == W("tabwndbackground") && W("panel") == W("mmcbackground")},
        {"pages of 467x309 fit at (5, 40)", W("tabwndbackground") >= 472 && H("tabwndbackground") >= 349},
        {"tab headers at y 8 end above the pages", H("tabuponl") <= 32},
        {"tab caps leave the title room (width = text + 16)", W("tabuponl") + W("tabuponr") <= 16 &&
                                                                  W("tabuponlsep") + W("tabuponrsep") <= 16},
        {"button caps are the 5 px of the slice formula", W("btnupl") == 5 && W("btnupr") == 5 &&
                                                              W("btndnl") == 5 && W("btndnr") == 5},
        {"button middle tiles 24 high", H("btnupc") == 24 && H("btndnc") == 24},
        {"slider well caps are 5 px", W("sliderwelll") == 5 && W("sliderwellr") == 5},
        {"slider knob is narrower than any track", W("sliderknob") < 2 * W("sliderwelll") + W("sliderwellc")},
        {"menu caps are 19 px and 19 high", W("menuleft") == 19 && W("menuright") == 19 && H("menucenter") == 19},
        {"text well caps are 6 px and 20 high", W("textwelll") == 6 && W("textwellr") == 6 && H("textwellc") == 20},
        {"routing well fits at (8, 8) in the page", W("routingswell") <= 451 && H("routingswell") <= 293},
        {"sixteen routing rows have room for an icon", H("porticon") <= (H("routingswell") - 8) / 20},
        {"routing icons leave the label room", W("porticon") < 112},
        {"lamps fit their 16 px rows", H("StatusOn") <= 16},
        {"check boxes fit the 10 px pitch and 12 px rows", W("checkon") <= 10 && H("checkon") <= 12},
        {"two digits fit a 50 px field", 2 * W("counterdig0") <= 50},
        {"the frames field ends inside the counter", 156 + 2 * W("counterdig0") <= W("counternondrop")},
        {"the counter at y 15 ends above the locate buttons", 15 + H("counternondrop") <= 38},
        {"transport buttons fit their 45 px pitch", W("play") <= 45},
        {"locate buttons fit their 26 px pitch", W("transportbtn") <= 26},
        {"clock and record-mode lamps fit beside the menus", W("clockbtnon") <= 28 && W("recordmodeonbtn") <= 28},
        {"the sign button ends where the hours field starts", W("tbpluson") <= 10},
        {"the pedal list fits the right half of the page", W("pedal2well") <= 228},
        {"the monitor at (10, 25) stays left of the controls and inside the page",
         10 + W("monitor") < 275 && 25 + H("monitor") <= 309},
        {"twelve 15-point overlay cells from y 2 fit the video well", 2 + 12 * 15 <= H("videomsgwell")},
        {"the cell list at its largest offsets stays left of the controls and inside the page",
         25 + 31 + W("videomsgwell") <= 275 && 48 + 31 + H("videomsgwell") <= 309},
    };
    // EXPECT rather than ASSERT, so one run names every broken rule by its text.
    for (const auto& rule : rules) {
        EXPECT_TRUE(rule.holds) << rule.rule;
    }
}

// ---------------------------------------------------------------------------

boost::shared_ptr<Velmo::ContainerItem> Strings()
{
    return Velmo::ReadSerializedResourceFile(UString("LocalizableStrings", UString::kASCII),
                                             UString("xml", UString::kASCII));
}

// An absent key gives "<missing>", which keeps it apart from a key whose text is empty. The list
// itself must not be null, so callers assert that first.
std::string Entry(const boost::shared_ptr<Velmo::ContainerItem>& strings, const char* key)
{
    const auto item = strings->GetUStringItem(UString(key, UString::kUTF8));
    return item ? item->GetValue().utf8_str() : std::string("<missing>");
}

TEST(ConsoleStringsTest, IdentifierKeysHaveRealTexts)
{
    const auto strings = Strings();
    ASSERT_TRUE(strings);
    const char* const keys[] = {"nodevsmsg", "nodevscaption", "factoryresetmsg", "preseterrmsg", "safemodemsg",
                                "donotsendtxt", "knobmsgtobig", "knobmsginvalid", "MBOK", "MBCancel", "MBYes", "MBNo",
                                "Font1", "Font2", "Font3", "Font4", "Untitled"};
    // These keys are identifiers that a user should never read, so each needs a text of its own.
    // The text taken straight from the resource must also match what the program's lookup returns,
    // which ties the file to the path used at run time.
    for (const char* key : keys) {
        const std::string text = Entry(strings, key);
        EXPECT_NE("<missing>", text) << key;
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_EQ(std::string::npos, text.find('%')) << key << ": never a format";
        // Through the program's own lookup, too.
        EXPECT_EQ(text, Velmo::LookupString(key).utf8_str()) << key;
    }
    // A text equal to its key would mean that the identifier itself is shown to the user.
    EXPECT_NE("nodevsmsg", Entry(strings, "nodevsmsg"));
    EXPECT_EQ("Liberation Sans", Entry(strings, "Font4")) << "the font of every widget and page";
}

TEST(ConsoleStringsTest, EnglishKeysReadBackAsThemselves)
{
    const auto strings = Strings();
    ASSERT_TRUE(strings);
    // Keys of the menus, the device window, the overlay, the routing and video
    // pages, and the fragments whose blanks and brackets matter.
    const char* const keys[] = {
        "File", "Load Configuration...", "Save Configuration...", "Refresh", "Reset to factory settings", "Close",
        "Video", "Sync", "Routings", "Presets", "Mutings", "Mappings", "Pedals/Knobs", "Pedal",
        "Loading configuration", "Saving configuration", "Restoring factory defaults", "Warning", "Computer", "ADAT",
        "MTC", "MMC", "Invalid Number", "Value must be between ", " and ", ".", "Channel 16", "MIDI In 8",
        "44.1 kHz + 0.1%", "Pitch ", "Pitch", "Bytes remaining:", "Crash/Full Record", "Convert click to:",
        "Empty", "Timebase / Address", "<User text 1>", "<User text 12>", "Enable video overlay",
        "Text horizontal offset", "Block outline",
    };
    // Here the key is the English text, so the value must match it to the last blank. "Value must
    // be between ", " and " and "." are fragments to be joined around numbers, and a trimmed blank
    // would run words and numbers together. A missing key fails as well, because "<missing>"
    // equals none of them.
    for (const char* key : keys) {
        EXPECT_EQ(key, Entry(strings, key));
    }
}

TEST(ConsoleStringsTest, EveryEntryIsATextAndOnlyItsOwnKeyMayHoldAPercentSign)
{
    const auto strings = Strings();
    ASSERT_TRUE(strings);
    uint32_t count = 0;
    // The loop ends at the first index that yields no item, so count is both the index and,
    // afterwards, the number of entries.
    for (; auto item = strings->GetNthItem(count); ++count) {
        const auto text = Velmo::UStringFromItem(item);
        ASSERT_TRUE(text) << item->GetName().utf8_str() << " is no text";
        // A percent sign is accepted only where text and key are identical, as in "44.1 kHz +
        // 0.1%". In any other entry it could be taken for a format.
        if (text->GetValue().utf8_str().find('%') != std::string::npos) {
            EXPECT_EQ(item->GetName().utf8_str(), text->GetValue().utf8_str());
        }
    }
    // An empty or cut-off list would pass the loop without checking much, so a minimum size is
    // required.
    EXPECT_GT(count, 100U);
}

// ---------------------------------------------------------------------------

class ConsoleMenuBarTest : public MainLoopFixture {
protected:
    // Menu state lives outside the fixture, so it is cleared before the test and again after it;
    // neither earlier nor later tests then share menus with this one.
    void SetUp() override { plat::ResetMenusForTesting(); }
    void TearDown() override
    {
        plat::ResetMenusForTesting();
        MainLoopFixture::TearDown();
    }

    // The items of a menu as "text command key" lines.
    static std::vector<std::string> Items(MenuRef menu)
    {
        std::vector<std::string> lines;
        // Menu items are numbered from 1, so the count itself is the last valid index.
        for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
            CFStringRef text = nullptr;
            CopyMenuItemTextAsCFString(menu, item, &text);
            // The Copy call hands over a reference that the caller must release; the holder does
            // so at the end of each pass. A null text becomes an empty string.
            const CFHolder<CFStringRef> held(text);
            MenuCommand command = 0;
            GetMenuItemCommandID(menu, item, &command);
            std::string line = held ? CFStringToUTF8(held) : std::string();
            // Writes the four bytes of the command code as characters, highest byte first, with a
            // blank before the first one. Codes shorter than four letters are padded, so "Cut"
            // with the code "cut " gives "Cut cut " and its trailing blank belongs in the expected
            // line. A command of 0 adds nothing, which leaves the separator as an empty line.
            for (int shift = 24; command != 0 && shift >= 0; shift -= 8) {
                line += shift == 24 ? " " : "";
                line += static_cast<char>((command >> shift) & 0xFF);
            }
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(ConsoleMenuBarTest, TheInterfaceResourceGivesTheApplicationAndEditMenus)
{
    IBNibRef nib = nullptr;
    // Nothing below means anything without the interface resource, so this one is an ASSERT.
    ASSERT_EQ(noErr, CreateNibReference(CFSTR("Tempolaris"), &nib));
    EXPECT_EQ(noErr, SetMenuBarFromNib(nib, CFSTR("MenuBar")));
    DisposeNibReference(nib);
    // Gives the event loop a short turn before the visible bar is read.
    RunCurrentEventLoop(0.02);

    // The console puts its File menu before 128, between these two.
    EXPECT_EQ((std::vector<MenuID>{1, 128}), plat::VisibleBar());
    EXPECT_EQ((std::vector<std::string>{"Quit Tempolaris quit"}), Items(GetMenuHandle(1)));
    EXPECT_EQ((std::vector<std::string>{"Undo undo", "", "Cut cut ", "Copy copy", "Paste past", "Clear clea",
                                        "Select All sall"}),
              Items(GetMenuHandle(128)));
    // The editing commands have their keys; Ctrl+K is nobody's.
    for (const UniChar key : {'z', 'x', 'c', 'v', 'a'}) {
        EXPECT_TRUE(HandleMenuCommandKey(key, cmdKey)) << static_cast<char>(key);
    }
    // Shows that a key with no menu item is reported as not handled, so the successes above don't
    // come from a call that accepts everything.
    EXPECT_FALSE(HandleMenuCommandKey('k', cmdKey));
}

} // namespace
