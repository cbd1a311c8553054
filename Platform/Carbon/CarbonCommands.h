#pragma once

// The command events and the standard command IDs. A command chosen from a
// menu, by its command key or by a pop-up reaches the application target as a
// process-command event; before a menu opens or a command key is matched, each
// item with a command ID is offered as an update-status event, so that the
// layers above can enable or disable it. Both events carry one HICommand
// under kEventParamDirectObject with type typeHICommand.
//
// The application target's default action for a process-command event of
// kHICommandQuit that no handler took is QuitApplicationEventLoop; every other
// command event that no handler takes is answered eventNotHandledErr.
//
// Thread: main, like every event.

#include "CarbonEvents.h"
#include "CarbonTypes.h"

#include <cstdint>

// The menu model defines this type (Platform/Carbon/Menus).
struct OpaqueMenuRef;
using MenuRef = OpaqueMenuRef*;
using MenuItemIndex = uint16_t;
using MenuCommand = uint32_t;

inline constexpr OSType kEventClassCommand = MakeOSType("cmds");
inline constexpr UInt32 kEventCommandProcess = 1;
inline constexpr UInt32 kEventCommandUpdateStatus = 2;

// Command events carry their HICommand under kEventParamDirectObject.
inline constexpr OSType typeHICommand = MakeOSType("hcmd");

// HICommand::attributes: the command names a menu item (menu.menuRef and
// menu.menuItemIndex are then set; otherwise both are zero).
inline constexpr UInt32 kHICommandFromMenu = 1;

struct HICommand {
    UInt32 attributes = 0;
    MenuCommand commandID = 0;
    struct {
        MenuRef menuRef = nullptr;
        MenuItemIndex menuItemIndex = 0;
    } menu;
};

inline constexpr MenuCommand kHICommandQuit = MakeOSType("quit");
inline constexpr MenuCommand kHICommandUndo = MakeOSType("undo");
inline constexpr MenuCommand kHICommandRedo = MakeOSType("redo");
inline constexpr MenuCommand kHICommandCut = MakeOSType("cut ");
inline constexpr MenuCommand kHICommandCopy = MakeOSType("copy");
inline constexpr MenuCommand kHICommandPaste = MakeOSType("past");
inline constexpr MenuCommand kHICommandClear = MakeOSType("clea");
inline constexpr MenuCommand kHICommandSelectAll = MakeOSType("sall");
inline constexpr MenuCommand kHICommandNew = MakeOSType("new ");
inline constexpr MenuCommand kHICommandOpen = MakeOSType("open");
inline constexpr MenuCommand kHICommandClose = MakeOSType("clos");
inline constexpr MenuCommand kHICommandSave = MakeOSType("save");
inline constexpr MenuCommand kHICommandSaveAs = MakeOSType("svas");
inline constexpr MenuCommand kHICommandPrint = MakeOSType("prnt");
inline constexpr MenuCommand kHICommandAppHelp = MakeOSType("ahlp");

// Builds a command event of eventKind carrying command. The caller owns the
// event (EventHolder releases it).
EventRef CreateCommandEvent(UInt32 eventKind, const HICommand& command);

// Sends a process-command event for command to the application target and
// answers as SendEventToEventTarget does.
OSStatus ProcessHICommand(const HICommand& command);
