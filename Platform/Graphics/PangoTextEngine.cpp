/*
 * Shapes text with Pango and translates the result into the UTF-16 offsets and point measures of
 * LaidOutText. Layout converts the text to UTF-8, puts it and the settings on one long-lived
 * PangoLayout, then reads back metrics, lines, caret positions and boundaries. RenderLine draws
 * from that same PangoLayout, not from the LaidOutText passed to it, so it must follow the Layout
 * call whose line it draws. SelectFont only replaces the stored font, which takes effect at the
 * next Layout.
 */
#include "GraphicsCairo.h"
#include "TextEngine.h"
#include "Utf16Text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <map>
#include <optional>

// Text through Pango and fontconfig. All layouts share one context at 72 dpi,
// because the console's geometry is in points and a point must be a pixel. Hint
// metrics are off so that a text measures the same with and without a surface.

namespace plat {

namespace {

constexpr double kResolutionDpi = 72;
constexpr const char* kDefaultFamily = "Liberation Sans";

PangoContext* SharedContext()
{
    // Made on the first call and kept for the rest of the run; nothing here releases it.
    static PangoContext* gContext = [] {
        PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_resolution(context, kResolutionDpi);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // Pango keeps its own copy, so the options can be destroyed right after.
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        return context;
    }();
    return gContext;
}

// Sole owner of a Pango description, so that the font cache can hold it in a smart pointer.
// Copying is barred because two owners would free it twice.
struct FontDescription {
    explicit FontDescription(PangoFontDescription* owned) : description(owned) {}
    ~FontDescription() { pango_font_description_free(description); }
    FontDescription(const FontDescription&) = delete;
    FontDescription& operator=(const FontDescription&) = delete;
    PangoFontDescription* const description;
};

// Full name to font (family, weight, slant, width), looked up once per name for
// the run; null for a name fontconfig does not know.
const PangoFontDescription* FindFontByFullName(const std::string& fullName)
{
    // Entries are never erased, so a returned pointer stays good for the run. The cache owns it:
    // callers copy it and must not free it.
    static std::map<std::string, std::unique_ptr<FontDescription>> gFound;
    auto known = gFound.find(fullName);
    // A null entry is a remembered miss: an unknown name is not searched for again.
    if (known != gFound.end())
        return known->second ? known->second->description : nullptr;

    std::unique_ptr<FontDescription> found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FULLNAME, reinterpret_cast<const FcChar8*>(fullName.c_str()));
    // The listed fonts carry only the properties named here, so whatever the description is to
    // contain must be asked for.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    if (fonts && fonts->nfont > 0)
        found = std::make_unique<FontDescription>(pango_fc_font_description_from_pattern(fonts->fonts[0], FALSE));
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

    const PangoFontDescription* result = found ? found->description : nullptr;
    gFound.emplace(fullName, std::move(found));
    return result;
}

float ToPoints(int pangoUnits)
{
    // 1024 Pango units make one point: 1536 becomes 1.5.
    return float(pango_units_to_double(pangoUnits));
}

int ToPangoUnits(float points)
{
    return pango_units_from_double(points);
}

class PangoTextEngine final : public TextEngine {
public:
    PangoTextEngine()
        : layout_(pango_layout_new(SharedContext())), font_(pango_font_description_from_string(kDefaultFamily))
    {
    }
    ~PangoTextEngine() override
    {
        pango_font_description_free(font_);
        g_object_unref(layout_);
    }
    PangoTextEngine(const PangoTextEngine&) = delete;
    PangoTextEngine& operator=(const PangoTextEngine&) = delete;

    bool SelectFont(const std::string& fullName) override;
    void Layout(const std::vector<uint16_t>& text, const TextSettings& settings, LaidOutText& out) override;
    void RenderLine(Gc& gc, const LaidOutText& laid, size_t line, float x, float y, const Color& color) override;

private:
    void ApplySettings(const TextSettings& settings);
    void AddLines(LaidOutText& out) const;
    void AddBoundaries(LaidOutText& out) const;
    float UnwrappedWidth(const TextSettings& settings) const;

    PangoLayout* const layout_;
    // Owned. Holds the selected font without the size and face of the settings, which
    // ApplySettings adds to a copy so that they never pile up from one layout to the next.
    PangoFontDescription* font_;
    // The text now in layout_, kept to convert between Pango's byte indexes and UTF-16 units. Both
    // must change together.
    Utf16Text text_;
};

bool PangoTextEngine::SelectFont(const std::string& fullName)
{
    const PangoFontDescription* found = FindFontByFullName(fullName);
    if (!found)
        return false;
    pango_font_description_free(font_);
    // The found description belongs to the cache, and font_ is freed by this class, so it needs a
    // copy.
    font_ = pango_font_description_copy(found);
    return true;
}

// Sets every property on each call, also those that are off, because layout_ still holds the
// values of the previous call. Reads text_, which must already be the new text.
void PangoTextEngine::ApplySettings(const TextSettings& settings)
{
    PangoFontDescription* font = pango_font_description_copy(font_);
    // An absolute size is in device units and so does not depend on the resolution: 12 points give
    // 12 * 1024 = 12288.
    pango_font_description_set_absolute_size(font, settings.pointSize * PANGO_SCALE);
    const FontFace& face = settings.face;
    // Taking the larger weight keeps a font heavier than bold (700) as it is: 900 stays 900.
    if (face.bold)
        pango_font_description_set_weight(
            font, std::max(pango_font_description_get_weight(font), PANGO_WEIGHT_BOLD));
    if (face.italic)
        pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    // Condensed wins when both bits are set.
    if (face.condensed)
        pango_font_description_set_stretch(font, PANGO_STRETCH_CONDENSED);
    else if (face.extended)
        pango_font_description_set_stretch(font, PANGO_STRETCH_EXPANDED);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);

    // A fresh list is set even when it is empty, which removes the underline of an earlier layout.
    PangoAttrList* attributes = pango_attr_list_new();
    if (face.underline)
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);

    // A Pango width turns wrapping on, so it is set only when the text wraps or
    // truncates; alignment is done by TextLayout, line by line.
    const bool wraps = settings.wrap && settings.width > 0;
    const bool truncates = settings.truncation != Truncation::none && settings.width > 0;
    pango_layout_set_width(layout_, wraps || truncates ? ToPangoUnits(settings.width) : -1);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    if (truncates) {
        // The layout's height is left at its default, with which Pango ellipsizes each paragraph
        // to a single line; truncation therefore overrides wrapping.
        ellipsize = settings.truncation == Truncation::start    ? PANGO_ELLIPSIZE_START
                    : settings.truncation == Truncation::middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                : PANGO_ELLIPSIZE_END;
    }
    pango_layout_set_ellipsize(layout_, ellipsize);
    pango_layout_set_single_paragraph_mode(layout_, settings.singleParagraph);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
    // Never pango_layout_set_markup: every text is shown literally.
    pango_layout_set_text(layout_, text_.Utf8().data(), int(text_.Utf8().size()));
}

void PangoTextEngine::Layout(const std::vector<uint16_t>& text, const TextSettings& settings, LaidOutText& out)
{
    text_ = Utf16Text(text.data(), text.size());
    ApplySettings(settings);

    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout_, 0), nullptr, &logical);
    // Extents are relative to the baseline with y downward, so the top is negative: y -9 and
    // height 12 give ascent 9 and descent 3.
    out.ascent = ToPoints(-logical.y);
    out.descent = ToPoints(logical.height + logical.y);
    out.width = UnwrappedWidth(settings);
    // Lines are appended, so out must arrive without any.
    AddLines(out);
    AddBoundaries(out);
}

float PangoTextEngine::UnwrappedWidth(const TextSettings& settings) const
{
    PangoRectangle logical;
    // A negative width means that nothing wraps or is ellipsized, so the layout can be measured as
    // it stands.
    if (pango_layout_get_width(layout_) < 0) {
        pango_layout_get_extents(layout_, nullptr, &logical);
        return ToPoints(logical.width);
    }
    // Measured on a copy, because layout_ must keep its wrapped lines for AddLines and RenderLine.
    PangoLayout* unwrapped = pango_layout_copy(layout_);
    pango_layout_set_width(unwrapped, -1);
    pango_layout_set_ellipsize(unwrapped, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_single_paragraph_mode(unwrapped, settings.singleParagraph);
    pango_layout_get_extents(unwrapped, nullptr, &logical);
    g_object_unref(unwrapped);
    return ToPoints(logical.width);
}

void PangoTextEngine::AddLines(LaidOutText& out) const
{
    const std::vector<uint16_t>& units = text_.Units();
    const int lineCount = pango_layout_get_line_count(layout_);
    for (int i = 0; i < lineCount; ++i) {
        PangoLayoutLine* pangoLine = pango_layout_get_line_readonly(layout_, i);
        PangoRectangle logical;
        pango_layout_line_get_extents(pangoLine, nullptr, &logical);

        LaidOutLine line;
        line.start = text_.UnitOfByte(size_t(pangoLine->start_index));
        line.end = i + 1 < lineCount
                       ? text_.UnitOfByte(size_t(pango_layout_get_line_readonly(layout_, i + 1)->start_index))
                       : units.size();
        const size_t contentEnd = text_.UnitOfByte(size_t(pangoLine->start_index + pangoLine->length));
        line.width = ToPoints(logical.width);
        line.shown.assign(units.begin() + long(line.start), units.begin() + long(contentEnd));
        // The end is included, so caretX has end - start + 1 entries. Offsets from the content's
        // end on, such as those around a hard break, get the line's right edge.
        for (size_t k = line.start; k <= line.end; ++k) {
            int x = logical.x + logical.width;
            if (k < contentEnd)
                pango_layout_line_index_to_x(pangoLine, int(text_.ByteOfUnit(k)), FALSE, &x);
            line.caretX.push_back(ToPoints(x));
        }
        out.lines.push_back(std::move(line));
    }
}

void PangoTextEngine::AddBoundaries(LaidOutText& out) const
{
    int attributeCount = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout_, &attributeCount);
    // Offsets that start no character keep all flags false. A letter followed by a surrogate pair
    // has 3 units but 2 characters: its attributes go to offsets 0, 1 and 3, and offset 2 stays
    // unset.
    out.boundaries.assign(text_.Length() + 1, Boundary{});
    // One attribute per character and one for the end; characters are counted
    // by walking the UTF-8, which Utf16Text made valid.
    const std::string& utf8 = text_.Utf8();
    size_t byte = 0;
    for (int c = 0; c < attributeCount; ++c) {
        const PangoLogAttr& attribute = attributes[c];
        out.boundaries[text_.UnitOfByte(byte)] = {attribute.is_cursor_position != 0, attribute.is_word_start != 0,
                                                  attribute.is_word_end != 0};
        // The last attribute belongs to the end of the text; stepping on from there would read
        // past the string.
        if (byte >= utf8.size())
            break;
        byte = size_t(g_utf8_next_char(utf8.data() + byte) - utf8.data());
    }
}

void PangoTextEngine::RenderLine(Gc& gc, const LaidOutText&, size_t line, float x, float y, const Color& color)
{
    // Null for a recording context, which TextLayout::DrawLine handles before it gets here.
    cairo_t* cr = CairoOf(gc);
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // Pango draws the line with the left end of its baseline at the current point.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout_, int(line)));
    cairo_restore(cr);
}

} // namespace

std::unique_ptr<TextEngine> CreatePangoTextEngine()
{
    return std::make_unique<PangoTextEngine>();
}

} // namespace plat
