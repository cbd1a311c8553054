/*
 * Writes small PNG files into a temporary folder, decodes them with CGImageCreateWithPNGFile and
 * checks the outcome: a good picture by its size and pixels, damaged or absent ones by a null
 * return. The fixture gives each test its own folder and deletes it afterwards. WriteFixture
 * renders the good picture through plat::Bitmap, and the test for bad files reads those bytes back
 * and cuts or corrupts them to build its cases.
 */
#include "Bitmap.h"
#include "CGImage.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class CGImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = testing_helpers::MakeTemporaryFolder("cgimage-");
        // A fatal failure here skips the test body; with an empty folder the fixtures would land
        // in the working directory.
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A 40 x 19 picture: red, with a blue pixel at (39, 18).
    std::string WriteFixture(const std::string& name)
    {
        plat::Bitmap bitmap(40, 19);
        bitmap.Context().SetRGBFillColor(1, 0, 0, 1);
        bitmap.Context().FillRect({0, 0, 40, 19});
        bitmap.Context().SetRGBFillColor(0, 0, 1, 1);
        bitmap.Context().FillRect({39, 18, 1, 1});
        const std::string path = (folder_ / name).string();
        EXPECT_TRUE(bitmap.WritePng(path));
        return path;
    }

    std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder_ / name).string();
        // The unnamed stream closes at the end of the statement, so the bytes are written out
        // before a test opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder_;
};

TEST_F(CGImageTest, DecodesSizeAndPixels)
{
    CGImageRef image = CGImageCreateWithPNGFile(WriteFixture("picture.png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 40u);
    EXPECT_EQ(CGImageGetHeight(image), 19u);

    plat::Bitmap canvas(40, 19);
    canvas.Context().DrawImage(image, plat::Point{0, 0});
    EXPECT_EQ(canvas.PixelAt(0, 0), (plat::Pixel{255, 0, 0, 255}));
    // This corner lies opposite the origin, so a flipped or mirrored decode would put the blue
    // elsewhere.
    EXPECT_EQ(canvas.PixelAt(39, 18), (plat::Pixel{0, 0, 255, 255}));
    CGImageRelease(image);
}

TEST_F(CGImageTest, BadFilesGiveNoImage)
{
    const std::string png = ReadAll(WriteFixture("good.png"));
    // Makes room for the slices below: at 101 bytes the loop inverts bytes 50 to 65, well inside
    // the string.
    ASSERT_GT(png.size(), 100u);
    std::string corrupt = png;
    for (size_t i = png.size() / 2; i < png.size() / 2 + 16; ++i)
        corrupt[i] = char(~corrupt[i]);

    struct Case {
        const char* name;
        std::string path;
    };
    // Eight bytes are the whole PNG signature; twenty stop inside the IHDR chunk, just after its
    // width.
    const Case cases[] = {
        {"missing file", (folder_ / "absent.png").string()},
        {"empty file", WriteBytes("empty.png", "")},
        {"not a PNG", WriteBytes("text.png", "just some text, no picture")},
        {"signature only", WriteBytes("signature.png", png.substr(0, 8))},
        {"truncated in the header", WriteBytes("header.png", png.substr(0, 20))},
        {"truncated in the data", WriteBytes("half.png", png.substr(0, png.size() / 2))},
        {"corrupt data", WriteBytes("corrupt.png", corrupt)},
        {"a folder", folder_.string()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGImageCreateWithPNGFile(c.path.c_str()), nullptr) << c.name;
    EXPECT_EQ(CGImageCreateWithPNGFile(nullptr), nullptr);
}

TEST_F(CGImageTest, NullImageMeasuresZero)
{
    EXPECT_EQ(CGImageGetWidth(nullptr), 0u);
    EXPECT_EQ(CGImageGetHeight(nullptr), 0u);
    CGImageRelease(nullptr);
}

} // namespace
