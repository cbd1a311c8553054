// Draws the driver's device icons into a folder: the front of each interface, its
// body in the family's colour with one socket per MIDI port. Build tool: run by the
// build with the output folder as its only argument. Vector shapes only, from fixed
// numbers, so every run writes the same bytes.
//
// Most icons are PNG files; the rack interface's is a TIFF (the name the device
// properties carry), written here as a baseline uncompressed RGBA TIFF.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 128;
constexpr double kPi = 3.14159265358979323846;

struct Icon {
    const char* file;
    double bodyWidth;  // of kSize
    double bodyHeight; // of kSize
    double red, green, blue;
    int sockets;
    bool tiff;
};

constexpr Icon kIcons[] = {
    {"QBR RZ.tiff", 0.94, 0.34, 0.20, 0.22, 0.26, 8, true},
    {"lq.png", 0.90, 0.44, 0.16, 0.36, 0.62, 8, false},
    {"pico.png", 0.62, 0.40, 0.58, 0.20, 0.20, 4, false},
    {"Skiffway.png", 0.56, 0.32, 0.12, 0.50, 0.34, 2, false},
    {"wisp.png", 0.84, 0.34, 0.62, 0.56, 0.16, 5, false},
    {"grande.png", 0.94, 0.46, 0.36, 0.18, 0.52, 8, false},
    {"Orba.png", 0.80, 0.52, 0.14, 0.14, 0.16, 1, false},
};

void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, kPi / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, x + radius, y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void Draw(cairo_t* cr, const Icon& icon)
{
    const double width = icon.bodyWidth * kSize;
    const double height = icon.bodyHeight * kSize;
    const double left = (kSize - width) / 2;
    const double top = (kSize - height) / 2;
    RoundedRectangle(cr, left, top, width, height, 6);
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, top, 0, top + height);
    cairo_pattern_add_color_stop_rgb(shade, 0, icon.red + 0.18, icon.green + 0.18, icon.blue + 0.18);
    cairo_pattern_add_color_stop_rgb(shade, 1, icon.red, icon.green, icon.blue);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // One row of sockets along the middle of the front.
    const double pitch = width / (icon.sockets + 1);
    const double radius = std::fmin(pitch * 0.32, height * 0.22);
    for (int socket = 1; socket <= icon.sockets; ++socket) {
        cairo_arc(cr, left + pitch * socket, top + height / 2, radius, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 0.85, 0.86, 0.88);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.10, 0.10, 0.11);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        cairo_arc(cr, left + pitch * socket, top + height / 2, radius * 0.45, 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Little-endian baseline TIFF: one strip of 8-bit RGBA with associated alpha, which is
// how cairo keeps its pixels (premultiplied).
bool WriteTiff(cairo_surface_t* surface, const std::string& path)
{
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint8_t> image;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint32_t argb = 0;
            std::memcpy(&argb, pixels + y * stride + x * 4, 4);
            image.push_back(static_cast<uint8_t>(argb >> 16));
            image.push_back(static_cast<uint8_t>(argb >> 8));
            image.push_back(static_cast<uint8_t>(argb));
            image.push_back(static_cast<uint8_t>(argb >> 24));
        }
    }
    constexpr uint16_t kEntries = 11;
    constexpr uint32_t kIfdOffset = 8;
    constexpr uint32_t kIfdBytes = 2 + kEntries * 12 + 4;
    constexpr uint32_t kBitsOffset = kIfdOffset + kIfdBytes;
    constexpr uint32_t kImageOffset = kBitsOffset + 8;
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    PutU32(out, kIfdOffset);
    PutU16(out, kEntries);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        PutU16(out, tag);
        PutU16(out, type);
        PutU32(out, count);
        if (type == 3 && count == 1) {
            PutU16(out, static_cast<uint16_t>(value));
            PutU16(out, 0);
        } else {
            PutU32(out, value);
        }
    };
    constexpr uint16_t kShort = 3;
    constexpr uint16_t kLong = 4;
    entry(256, kShort, 1, kSize);                          // width
    entry(257, kShort, 1, kSize);                          // height
    entry(258, kShort, 4, kBitsOffset);                    // bits per sample
    entry(259, kShort, 1, 1);                              // no compression
    entry(262, kShort, 1, 2);                              // RGB
    entry(273, kLong, 1, kImageOffset);                    // strip offset
    entry(277, kShort, 1, 4);                              // samples per pixel
    entry(278, kShort, 1, kSize);                          // rows per strip
    entry(279, kLong, 1, static_cast<uint32_t>(image.size())); // strip bytes
    entry(284, kShort, 1, 1);                              // chunky
    entry(338, kShort, 1, 1);                              // associated alpha
    PutU32(out, 0);                                        // no further IFD
    for (int sample = 0; sample < 4; ++sample)
        PutU16(out, 8);
    out.insert(out.end(), image.begin(), image.end());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const Icon& icon : kIcons) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cairo_t* cr = cairo_create(surface);
        Draw(cr, icon);
        cairo_destroy(cr);
        const std::string path = std::string(argv[1]) + "/" + icon.file;
        const bool written = icon.tiff ? WriteTiff(surface, path)
                                       : cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
