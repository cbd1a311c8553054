/*
 * Exercises loading a menu bar from an interface file in XML. Each test gets an empty resource
 * folder, selected through an environment variable, and writes the file it needs or none. It then
 * creates a nib reference, sets the bar from it and compares the bar's IDs, item texts and
 * commands. Without a file a standard bar appears, a good file replaces the current bar, and a
 * malformed or oversized one is refused, with the malformed cases also checking that the bar stays
 * as it was.
 */
#include "CarbonMenus.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class MenuNibTest : public MainLoopFixture {
protected:
    void SetUp() override
    {
        plat::ResetMenusForTesting();
        fResources = std::filesystem::path(std::getenv("HOME")) / "nib-resources";
        // The folder is emptied so that a file written by an earlier test cannot be loaded; the
        // test of the standard bar depends on finding none.
        std::filesystem::remove_all(fResources);
        std::filesystem::create_directories(fResources);
        // The old value is copied into a string before setenv runs, because the storage getenv
        // points to may change when the variable is set.
        fSavedResources = std::getenv("TEMPOLARIS_RESOURCES");
        setenv("TEMPOLARIS_RESOURCES", fResources.c_str(), 1);
    }

    void TearDown() override
    {
        // The environment belongs to the whole process, so later tests would otherwise look for
        // resources in this folder.
        setenv("TEMPOLARIS_RESOURCES", fSavedResources.c_str(), 1);
        plat::ResetMenusForTesting();
        MainLoopFixture::TearDown();
    }

    void WriteInterface(const std::string& text) const
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything loads it. Opening it this way also discards earlier contents, which lets
        // one test write several files in turn.
        std::ofstream(fResources / "Tempolaris.interface.xml") << text;
    }

    // Loads the bar "MenuBar" of the interface "Tempolaris": the status of the
    // first step that failed, or of the last.
    static OSStatus LoadBar()
    {
        IBNibRef nib = nullptr;
        const OSStatus created = CreateNibReference(CFSTR("Tempolaris"), &nib);
        if (created != noErr) {
            return created;
        }
        const OSStatus set = SetMenuBarFromNib(nib, CFSTR("MenuBar"));
        // The reference goes before the bar is looked at, so the loaded menus have to live without
        // it.
        DisposeNibReference(nib);
        RunCurrentEventLoop(0.02);
        return set;
    }

    static std::string Text(MenuRef menu, MenuItemIndex item)
    {
        CFStringRef text = nullptr;
        // The status is not needed: text starts as null, and a null text is reported as the marker
        // below.
        CopyMenuItemTextAsCFString(menu, item, &text);
        const CFHolder<CFStringRef> held(text);
        return held ? CFStringToUTF8(held) : std::string("<none>");
    }

    // Gives 0 for an item without a command and also when the read leaves the value alone, so
    // callers establish that the item exists before they expect 0.
    static MenuCommand Command(MenuRef menu, MenuItemIndex item)
    {
        MenuCommand command = 0;
        GetMenuItemCommandID(menu, item, &command);
        return command;
    }

    std::filesystem::path fResources;
    std::string fSavedResources;
};

TEST_F(MenuNibTest, WithoutAResourceTheStandardBarHasQuitAndEditAt128)
{
    // No interface file was written, so this load has to fall back to the standard bar.
    ASSERT_EQ(noErr, LoadBar());
    EXPECT_EQ((std::vector<MenuID>{1, 128}), plat::VisibleBar());
    MenuRef app = GetMenuHandle(1);
    ASSERT_NE(nullptr, app);
    ASSERT_EQ(1, CountMenuItems(app));
    EXPECT_EQ("Quit", Text(app, 1));
    EXPECT_EQ(kHICommandQuit, Command(app, 1));
    EXPECT_TRUE(HandleMenuCommandKey('q', cmdKey)) << "Quit answers Ctrl+Q";

    MenuRef edit = GetMenuHandle(128);
    ASSERT_NE(nullptr, edit);
    std::vector<MenuCommand> commands;
    for (MenuItemIndex item = 1; item <= CountMenuItems(edit); ++item) {
        commands.push_back(Command(edit, item));
    }
    // The 0 between Redo and Cut is an item that has no command; it still takes up a position in
    // the menu.
    EXPECT_EQ((std::vector<MenuCommand>{kHICommandUndo, kHICommandRedo, 0, kHICommandCut, kHICommandCopy,
                                        kHICommandPaste, kHICommandClear, kHICommandSelectAll}),
              commands);

    MenuRef file = nullptr;
    CreateNewMenu(2, 0, &file);
    // 128 is the ID of the Edit menu, so the new menu goes between 1 and 128. Were that ID
    // different, the insert would find no such menu and append at the end.
    InsertMenu(file, 128);
    ReleaseMenu(file);
    RunCurrentEventLoop(0.02);
    EXPECT_EQ((std::vector<MenuID>{1, 2, 128}), plat::VisibleBar()) << "an application menu lands before Edit";
}

TEST_F(MenuNibTest, AResourceBarReplacesTheBarWithItsMenusInOrder)
{
    // The bar named "Other" stands first, so picking a bar by position instead of by name would
    // show menu 9. The escaped titles check that entities are decoded once: "Quit &amp; leave"
    // becomes "Quit & leave".
    WriteInterface(R"(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <!-- the bar the console starts with -->
  <menubar name="Other"><menu id="9" title="Nine"/></menubar>
  <menubar name="MenuBar">
    <menu id="1" title="App_1">
      <item title="Quit &amp; leave" command="quit" key="Q"/>
    </menu>
    <menu id="128" title="Edit">
      <item title="Copy" command="copy" key="C"/>
      <separator/>
      <item title="%s &lt;b&gt;" />
    </menu>
  </menubar>
</interface>)");
    // A menu with an ID that the file does not use is put in the bar first, to tell replacing the
    // bar from adding to it.
    MenuRef stale = nullptr;
    CreateNewMenu(50, 0, &stale);
    InsertMenu(stale, 0);
    ReleaseMenu(stale);

    ASSERT_EQ(noErr, LoadBar());
    EXPECT_EQ((std::vector<MenuID>{1, 128}), plat::VisibleBar()) << "the earlier bar menu was taken out";
    MenuRef app = GetMenuHandle(1);
    MenuRef edit = GetMenuHandle(128);
    ASSERT_NE(nullptr, app);
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ("Quit & leave", Text(app, 1));
    // The separator counts as item 2, which puts the literal text at 3.
    ASSERT_EQ(3, CountMenuItems(edit));
    EXPECT_EQ("%s <b>", Text(edit, 3)) << "texts are taken literally";
    EXPECT_EQ(kHICommandCopy, Command(edit, 1));
    EXPECT_EQ(0U, Command(edit, 3));
    // The file gives the key as a capital C, and the lower-case character still finds it.
    EXPECT_TRUE(HandleMenuCommandKey('c', cmdKey));

    IBNibRef nib = nullptr;
    // The file itself is good, so the reference is created; the failure comes from looking up the
    // bar and has its own error code.
    ASSERT_EQ(noErr, CreateNibReference(CFSTR("Tempolaris"), &nib));
    EXPECT_EQ(kIBCarbonRuntimeCantFindObject, SetMenuBarFromNib(nib, CFSTR("Missing")));
    DisposeNibReference(nib);
    RunCurrentEventLoop(0.02);
    EXPECT_EQ((std::vector<MenuID>{1, 128}), plat::VisibleBar()) << "a missing bar changes nothing";
}

TEST_F(MenuNibTest, AMalformedResourceIsRefusedWithoutTouchingTheBar)
{
    // The cases run from broken XML to well-formed files with unusable contents. Among the IDs, 0
    // and -1 are not positive, 40000 is above 32767, the largest signed 16-bit MenuID, and "1x"
    // would pass as 1 if the number parser ignored trailing letters.
    const char* const bad[] = {
        "",
        "<interface>",
        "<other/>",
        "<interface><menubar><menu id=\"1\" title=\"A\"/></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"0\" title=\"A\"/></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"40000\" title=\"A\"/></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"-1\" title=\"A\"/></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1x\" title=\"A\"/></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\"/></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\"/><menu id=\"1\" title=\"B\"/>"
        "</menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\"><item/></menu></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\"><item title=\"x\" command=\"qu\"/>"
        "</menu></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\"><item title=\"x\" key=\"QQ\"/>"
        "</menu></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\"><item title=\"x\"><item title=\"y\"/>"
        "</item></menu></menubar></interface>",
        "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\"><button/></menu></menubar></interface>",
        "<!DOCTYPE interface [<!ENTITY big \"xxxxxxxx\">]><interface><menubar name=\"MenuBar\">"
        "<menu id=\"1\" title=\"&big;\"><unknown/></menu></menubar></interface>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        plat::ResetMenusForTesting();
        // Menu 7 is in the bar before the load, so finding exactly {7} afterwards shows that the
        // refused file changed nothing, not even in part.
        MenuRef kept = nullptr;
        CreateNewMenu(7, 0, &kept);
        InsertMenu(kept, 0);
        ReleaseMenu(kept);
        WriteInterface(text);
        EXPECT_EQ(kIBCarbonRuntimeCantFindNibFile, LoadBar());
        // LoadBar returns before its own loop run when no reference could be created, so the loop
        // has to run here for a wrongly changed bar to show.
        RunCurrentEventLoop(0.02);
        EXPECT_EQ((std::vector<MenuID>{7}), plat::VisibleBar());
    }

    IBNibRef nib = nullptr;
    // Null arguments answer paramErr, which keeps them apart from a name for which no nib is
    // found.
    EXPECT_EQ(paramErr, CreateNibReference(nullptr, &nib));
    EXPECT_EQ(paramErr, CreateNibReference(CFSTR("Tempolaris"), nullptr));
    EXPECT_EQ(kIBCarbonRuntimeCantFindNibFile, CreateNibReference(CFSTR("../Tempolaris"), &nib))
        << "a name is never a path";
    EXPECT_EQ(paramErr, SetMenuBarFromNib(nullptr, CFSTR("MenuBar")));
}

TEST_F(MenuNibTest, AnOversizedResourceIsRefusedUnread)
{
    // Everything in this text is well formed and acceptable, which leaves its size as the reason
    // for the refusal.
    std::string text = "<interface><menubar name=\"MenuBar\"><menu id=\"1\" title=\"A\">";
    // Adds 12 bytes at a time until the text exceeds 1,048,576 bytes, so the file ends up just
    // over 1 MiB.
    while (text.size() <= (1U << 20)) {
        text += "<separator/>";
    }
    text += "</menu></menubar></interface>";
    WriteInterface(text);
    EXPECT_EQ(kIBCarbonRuntimeCantFindNibFile, LoadBar());
}

} // namespace
