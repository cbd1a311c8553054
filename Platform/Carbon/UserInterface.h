#pragma once

// The choice of the user-interface backend, made once per process from the
// environment variable TEMPOLARIS_UI: "headless" keeps windows, menus and
// dialogs in memory and needs no display; "gtk" (the default, and any other
// value) shows them with GTK 3 on its X11 backend, which gives the global
// screen coordinates that window positions and pop-up menus need.
//
// Thread: main.

namespace plat {

enum class UIBackendKind {
    headless,
    gtk,
};

// Chooses and starts the backend on first call; later calls answer the first
// result. False when GTK cannot open a display: windows then cannot be created
// (userInterfaceUnavailableErr). Every window call starts the backend itself,
// so calling this first is needed only to learn the outcome early.
bool InitUserInterface();

// The backend chosen (starting it when not yet started).
UIBackendKind CurrentUIBackend();

} // namespace plat
