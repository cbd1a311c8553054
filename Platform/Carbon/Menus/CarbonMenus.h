#pragma once

// Menus: a process-wide model of counted menus with their items, the menu bar
// (the menus inserted at a position), the list of hierarchical (pop-up and
// sub-) menus, pop-up menus, command keys, and the interface resource that
// holds the application's menu bar. The model is ours; the GTK backend shows
// it as widgets, the headless backend keeps it in memory only.
//
// Item indexes are 1-based. Every item text is shown literally: no mnemonics,
// no markup, no format directives.
//
// Commands: choosing an item with a command ID sends kEventCommandProcess with
// an HICommand naming the menu and item to the application target, from the
// main loop after the menu has closed (the menu bar) or before PopUpMenuSelect
// returns (pop-ups). Opening a menu first sends kEventCommandUpdateStatus for
// each of its items with a command ID (a command key: for the matched item), so
// that handlers enable or disable the item with EnableMenuItem/DisableMenuItem.
//
// Thread: main, for every call in this header.

#include "CFString.h"
#include "CarbonCommands.h"
#include "CarbonKeyboard.h"
#include "CarbonTypes.h"

#include <cstdint>

struct OpaqueMenuRef;
using MenuRef = OpaqueMenuRef*;
using MenuID = int16_t;
using MenuItemIndex = uint16_t;
using MenuAttributes = uint32_t;
using MenuItemAttributes = uint32_t;
using MenuCommand = uint32_t;
// A 32-bit reference value per item.
using URefCon = uint32_t;

inline constexpr MenuAttributes kMenuAttrAutoDisable = 1U << 2;
inline constexpr MenuItemAttributes kMenuItemAttrSeparator = 1U << 6;

// InsertMenu's beforeID: 0 appends to the menu bar, this value puts the menu
// into the hierarchical-menu list instead.
inline constexpr MenuID kInsertHierarchicalMenu = -1;

inline constexpr OSStatus menuNotFoundErr = -5623;
inline constexpr OSStatus menuItemNotFoundErr = -5620;
inline constexpr OSStatus menuPropertyNotFoundErr = -5603;

// Creates an empty menu with that ID; the caller owns its one retain.
// paramErr when outMenu is null.
OSStatus CreateNewMenu(MenuID menuID, MenuAttributes attributes, MenuRef* outMenu);
// Counted: the menu is freed when its last retain is released. A menu still in
// the bar or the hierarchical list holds a retain of its own there.
// paramErr for a null menu.
OSStatus RetainMenu(MenuRef menu);
OSStatus ReleaseMenu(MenuRef menu);

// Places the menu in the menu bar before the menu of beforeID (at the end when
// beforeID is 0 or no bar menu has that ID), or into the hierarchical-menu list
// for kInsertHierarchicalMenu. A menu already placed is moved. Null is ignored.
void InsertMenu(MenuRef menu, MenuID beforeID);
// Takes the menu of that ID out of the bar or the hierarchical list; an ID that
// is not placed is ignored.
void DeleteMenu(MenuID menuID);
// The placed menu (bar or hierarchical list) of that ID, not retained; null
// when the ID is not placed.
MenuRef GetMenuHandle(MenuID menuID);

// Appends an item with the literal text (a separator with kMenuItemAttrSeparator;
// its text is then ignored). outIndex may be null. paramErr for a null menu or,
// for an ordinary item, a null text.
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text, MenuItemAttributes attributes,
                                        MenuCommand commandID, MenuItemIndex* outIndex);
// Deletes the item; an index out of range is ignored.
void DeleteMenuItem(MenuRef menu, MenuItemIndex item);
// The title shown in the menu bar. paramErr for a null menu or title.
OSStatus SetMenuTitleWithCFString(MenuRef menu, CFStringRef title);
// The item's text, owned by the caller. menuItemNotFoundErr out of range.
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* outText);
// The menu's title, owned by the caller (empty when never set).
OSStatus CopyMenuTitleAsCFString(MenuRef menu, CFStringRef* outTitle);
// 0 for a null menu.
UInt16 CountMenuItems(MenuRef menu);
MenuID GetMenuID(MenuRef menu);

// Enabled state; items start enabled. Out-of-range indexes are ignored and
// answer false.
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
void DisableMenuItem(MenuRef menu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);

// Item values; menuItemNotFoundErr out of range (nothing stored or read), paramErr
// for a null out pointer.
OSStatus GetMenuItemRefCon(MenuRef menu, MenuItemIndex item, URefCon* outRefCon);
OSStatus SetMenuItemRefCon(MenuRef menu, MenuItemIndex item, URefCon refCon);
OSStatus GetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand* outCommandID);
OSStatus SetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand commandID);

// The item's command key: with virtualKey false, key is a character matched
// case-insensitively with the menu-shortcut modifier (Ctrl); with virtualKey
// true, a key code (kept, shown by no backend, never matched). 0 removes it.
OSStatus SetMenuItemCommandKey(MenuRef menu, MenuItemIndex item, Boolean virtualKey, UInt16 key);
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked);
Boolean IsMenuItemChecked(MenuRef menu, MenuItemIndex item);

// Pops the menu up with its top-left corner at the global point and popUpItem
// under the mouse, and returns when it closes. A chosen enabled item with a
// command ID is sent as kEventCommandProcess to the application target before
// this returns. Answers (menu ID << 16) | item for a choice, 0 when the menu was
// dismissed (Escape, a click outside) or is null or empty.
int32_t PopUpMenuSelect(MenuRef menu, short top, short left, MenuItemIndex popUpItem);

// Matches a key typed in one of our windows against the character keys of the
// menus in the bar, when modifiers hold cmdKey: the first item whose key equals
// character (ignoring case) is offered as kEventCommandUpdateStatus, and then,
// if it is enabled, sent as kEventCommandProcess. Answers true when an item had
// that key (dispatched or not: the key is then a menu key and is not text).
bool HandleMenuCommandKey(UniChar character, UInt32 modifiers);

// The menu bar is shown in every document window (through the window layer's
// menu-bar slot, MenuBarHost.h); while no document window is visible, and once
// the application has its bar (SetMenuBarFromNib), a small application window
// shows it instead, so that the application can always be reached; closing that
// window is the quit command. Bar changes re-sync every window from the main
// loop, never from inside a menu's activation.

// The interface resource: <resources>/<name>.interface.xml, holding named menu
// bars. A missing file gives the built-in interface, whose one bar "MenuBar" is
// the standard bar (the application menu with Quit on Ctrl+Q as menu 1, and
// Edit as menu 128). The file format:
//   <interface>
//     <menubar name="MenuBar">
//       <menu id="1" title="Tempolaris">
//         <item title="Quit" command="quit" key="Q"/>
//         <separator/>
//       </menu>
//     </menubar>
//   </interface>
// command is a four-character code, key one character.
struct OpaqueIBNibRef;
using IBNibRef = OpaqueIBNibRef*;
inline constexpr OSStatus kIBCarbonRuntimeCantFindNibFile = -10960;
inline constexpr OSStatus kIBCarbonRuntimeCantFindObject = -10962;

// kIBCarbonRuntimeCantFindNibFile when the file exists but is not a readable,
// well-formed interface (a refused name, malformed XML, a bad menu); paramErr
// for null arguments.
OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef);
// Replaces the menu bar with the named bar of the resource: every bar menu is
// taken out, the resource's menus are created and inserted in order.
// kIBCarbonRuntimeCantFindObject when there is no such bar.
OSStatus SetMenuBarFromNib(IBNibRef nibRef, CFStringRef name);
// Null is ignored.
void DisposeNibReference(IBNibRef nibRef);
