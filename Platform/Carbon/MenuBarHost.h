#pragma once

// What the menu layer plugs into the window layer: a menu-bar slot at the top
// of every document window, above its content, and the command keys, which
// are tried before a key reaches the window as text.
//
// Thread: main, for every call and callback in this header.

#include "MacWindows.h"
#include "WindowSurface.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

class MenuBarHostObserver {
public:
    // A document window was created (hidden): the menu layer fills its bar.
    virtual void MenuBarHostCreated(WindowRef window) = 0;
    // The window is being disposed of; its slot and widget go after the call.
    virtual void MenuBarHostDisposing(WindowRef window) = 0;

protected:
    ~MenuBarHostObserver() = default;
};

// Registers the one observer (not owned; null removes it). Windows that exist
// already are reported to it at once, oldest first.
void SetMenuBarHostObserver(MenuBarHostObserver* observer);

// True for a window that hosts a menu bar (a document window).
bool WindowHostsMenuBar(WindowRef window);

// GTK backend: places widget (a GtkMenuBar built by the menu layer) in the
// window's slot, replacing and destroying any earlier one; null empties the
// slot. The window's toplevel owns the widget from then on. The content keeps
// its size and global position: the structure grows by the bar's height.
// Headless: ignored (the menu layer keeps its model for tests). Does nothing
// for a window that hosts no menu bar.
void SetWindowMenuBarWidget(WindowRef window, GtkWidget* widget);

// GTK backend: the window's GtkWindow, for dialogs made transient for it and
// for pop-up menus placed over it. Null headless and for a released window.
GtkWidget* GetWindowToplevelWidget(WindowRef window);

class KeyEquivalentHandler {
public:
    // A key with cmdKey was typed into window (or into the application's own
    // window): true when a menu command took it, and the key then goes no further.
    virtual bool HandleKeyEquivalent(WindowRef window, const KeyInput& key) = 0;

protected:
    ~KeyEquivalentHandler() = default;
};

// Registers the one handler (not owned; null removes it).
void SetKeyEquivalentHandler(KeyEquivalentHandler* handler);

} // namespace plat
