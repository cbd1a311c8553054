#pragma once

// The inside of TextLayout: what a text engine computes from a text and its
// settings, and the engine interface that Pango and the fixed-metric fake
// implement. Only this folder uses it.

#include "Gc.h"
#include "TextLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

struct TextSettings {
    float pointSize = 12;
    FontFace face;
    // Positive and finite, or 0 for none: then nothing wraps or truncates.
    float width = 10000;
    bool wrap = false;
    Truncation truncation = Truncation::none;
    bool singleParagraph = false;
};

struct LaidOutLine {
    size_t start = 0;
    size_t end = 0;
    float width = 0;
    // x of every offset from start to end inclusive, from the line's left end;
    // an offset inside a cluster has the x of the cluster's start.
    std::vector<float> caretX;
    // The units a recording context logs for the line.
    std::vector<uint16_t> shown;
};

struct Boundary {
    bool cursor = false;
    bool wordStart = false;
    bool wordEnd = false;
};

struct LaidOutText {
    float ascent = 0;
    float descent = 0;
    float width = 0;
    // At least one line, also for an empty text.
    std::vector<LaidOutLine> lines;
    // One per offset, 0 to the text's length inclusive.
    std::vector<Boundary> boundaries;
};

class TextEngine {
public:
    virtual ~TextEngine() = default;
    // fullName is ASCII. False: unknown, nothing changes.
    virtual bool SelectFont(const std::string& fullName) = 0;
    virtual void Layout(const std::vector<uint16_t>& text, const TextSettings& settings, LaidOutText& out) = 0;
    // Draws a line of the last layout into a Cairo-backed gc, baseline left end at (x, y).
    virtual void RenderLine(Gc& gc, const LaidOutText& laid, size_t line, float x, float y,
                            const Color& color) = 0;
};

std::unique_ptr<TextEngine> CreatePangoTextEngine();
std::unique_ptr<TextEngine> CreateFakeTextEngine();

} // namespace plat
