#pragma once

// Shared by the widget tests: a resources folder with small solid PNGs of
// every image the widgets name (sizes chosen here, one colour each), a root
// view on a host that records invalidations, a listener that records reports,
// mouse input through the view system's own entry points, and a summary of
// what a widget draws.

#include "DrawingContextMacCarbon.h"
#include "Gc.h"
#include "SimpleMessageListener.h"
#include "ViewMacCarbon.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace WidgetTesting {

// Images only the tests use, for the image buttons.
inline constexpr char kDownImage[] = "testdown";
inline constexpr char kUpImage[] = "testup";
inline constexpr char kOnImage[] = "teston";
inline constexpr char kSmallDown[] = "testsmalldown";
inline constexpr char kSmallUp[] = "testsmallup";
inline constexpr char kSmallOn[] = "testsmallon";
inline constexpr char kMissingImage[] = "testnosuchimage";

// Writes the images (once per process) and points the bundle resources there.
void WriteTestImages();

// "image <name> at x,y", "clip x,y,w,h" and "text '<text>' at x colour r,g,b,a"
// lines for what one DoDraw of view recorded, in view coordinates.
std::vector<std::string> DrawSummary(Velmo::View& view);

UString U(const char* text);

class MessageLog : public Velmo::SimpleMessageListener {
public:
    void ListenToMessage(const void* sender, unsigned long value) override { messages.emplace_back(sender, value); }
    std::vector<std::pair<const void*, unsigned long>> messages;
};

class RecordingHost : public Velmo::ViewHost {
public:
    virtual ~RecordingHost() = default;
    void InvalidateRect(const Velmo::Rect&) override { ++invalidations; }
    void DisplayNow() override {}
    Velmo::Point ContentOrigin() const override { return Velmo::Point{100, 50}; }
    bool IsActiveWindow() const override { return true; }
    void SetCursorHidden(bool) override {}
    int invalidations = 0;
};

class WidgetTest : public ::testing::Test {
protected:
    // Before any widget of a derived fixture exists: a view's text layout takes
    // the engine chosen when the view is made.
    WidgetTest();
    void SetUp() override;
    void TearDown() override;

    // Mouse input at points of the root (the window content).
    void Down(float x, float y, uint32_t modifiers = 0, uint32_t clicks = 1);
    void Drag(float x, float y);
    void Up(uint32_t modifiers = 0);

    // The invalidations since the last call.
    int TakeInvalidations();

    RecordingHost host_;
    Velmo::View root_;
    MessageLog log_;
};

} // namespace WidgetTesting
