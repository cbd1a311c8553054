#pragma once

// Every image of the console's widgets and pages, with the size the layouts
// were made for. The generator draws exactly these; the resource tests check
// the built files against them. The widgets take their sizes from the images,
// so a size changed here moves the layouts that use it.

#include <array>

namespace resources {

struct ImageSpec {
    const char* name;
    int width;
    int height;
};

inline constexpr std::array kImageCatalog{
    // The window: transport panel and tab control background.
    ImageSpec{"panel", 477, 116},
    ImageSpec{"panel2", 477, 116},
    ImageSpec{"tabwndbackground", 477, 354},
    // Tab headers: ends, ends next to another header, and the tiled middle.
    ImageSpec{"tabuponl", 8, 26},
    ImageSpec{"tabuponc", 4, 26},
    ImageSpec{"tabuponr", 8, 26},
    ImageSpec{"tabuponlsep", 8, 26},
    ImageSpec{"tabuponrsep", 8, 26},
    ImageSpec{"tabupoffl", 8, 26},
    ImageSpec{"tabupoffc", 4, 26},
    ImageSpec{"tabupoffr", 8, 26},
    ImageSpec{"tabupofflsep", 8, 26},
    ImageSpec{"tabupoffrsep", 8, 26},
    // Routing page.
    ImageSpec{"routingswell", 451, 293},
    ImageSpec{"computericon", 20, 14},
    ImageSpec{"porticon", 20, 14},
    ImageSpec{"adaticon", 20, 14},
    ImageSpec{"mmcicon", 20, 14},
    ImageSpec{"mtcicon", 20, 14},
    ImageSpec{"pedalicon", 20, 14},
    // Push buttons, lamps and sliders.
    ImageSpec{"btnupl", 5, 24},
    ImageSpec{"btnupc", 4, 24},
    ImageSpec{"btnupr", 5, 24},
    ImageSpec{"btndnl", 5, 24},
    ImageSpec{"btndnc", 4, 24},
    ImageSpec{"btndnr", 5, 24},
    ImageSpec{"StatusOn", 14, 14},
    ImageSpec{"StatusOff", 14, 14},
    ImageSpec{"sliderwelll", 5, 6},
    ImageSpec{"sliderwellc", 4, 6},
    ImageSpec{"sliderwellr", 5, 6},
    ImageSpec{"sliderknob", 10, 14},
    // Pop-up menus, text wells and check boxes.
    ImageSpec{"menuleft", 19, 19},
    ImageSpec{"menucenter", 4, 19},
    ImageSpec{"menuright", 19, 19},
    ImageSpec{"textwelll", 6, 20},
    ImageSpec{"textwellc", 4, 20},
    ImageSpec{"textwellr", 6, 20},
    ImageSpec{"checkon", 10, 11},
    ImageSpec{"checkoff", 10, 11},
    // Time-code counter.
    ImageSpec{"counternondrop", 202, 22},
    ImageSpec{"counterdrop", 202, 22},
    ImageSpec{"counterdig0", 22, 22},
    ImageSpec{"counterdig1", 22, 22},
    ImageSpec{"counterdig2", 22, 22},
    ImageSpec{"counterdig3", 22, 22},
    ImageSpec{"counterdig4", 22, 22},
    ImageSpec{"counterdig5", 22, 22},
    ImageSpec{"counterdig6", 22, 22},
    ImageSpec{"counterdig7", 22, 22},
    ImageSpec{"counterdig8", 22, 22},
    ImageSpec{"counterdig9", 22, 22},
    // Transport.
    ImageSpec{"clockbtnon", 25, 21},
    ImageSpec{"recordmodeonbtn", 25, 21},
    ImageSpec{"recordmodeoffbtn", 25, 21},
    ImageSpec{"rewind", 40, 36},
    ImageSpec{"rewinddown", 40, 36},
    ImageSpec{"stop", 40, 36},
    ImageSpec{"stopdown", 40, 36},
    ImageSpec{"play", 40, 36},
    ImageSpec{"playdown", 40, 36},
    ImageSpec{"playon", 40, 36},
    ImageSpec{"pause", 40, 36},
    ImageSpec{"pausedown", 40, 36},
    ImageSpec{"pauseon", 40, 36},
    ImageSpec{"rec", 40, 36},
    ImageSpec{"recdown", 40, 36},
    ImageSpec{"recon", 40, 36},
    ImageSpec{"transportbtn", 24, 14},
    ImageSpec{"transportbtnon", 24, 14},
    // Sync page.
    ImageSpec{"statuswell", 200, 124},
    ImageSpec{"timebaseoffsetwell", 176, 44},
    ImageSpec{"tbpluson", 10, 20},
    ImageSpec{"tbminuson", 10, 20},
    // Machine control strip.
    ImageSpec{"mmcbackground", 477, 84},
    ImageSpec{"Adat", 64, 26},
    ImageSpec{"Tascam", 64, 26},
    ImageSpec{"Sony9Pin", 64, 26},
    ImageSpec{"recordenableon", 18, 18},
    ImageSpec{"recordenableoff", 18, 18},
    // Pedal and video pages.
    ImageSpec{"pedal2well", 228, 264},
    ImageSpec{"pedalupicon", 10, 8},
    ImageSpec{"pedaldnicon", 10, 8},
    ImageSpec{"videomsgwell", 200, 184},
    ImageSpec{"monitor", 262, 272},
};

} // namespace resources
