/*
 * Exercises the lookup of PNG images by name: loading from a resource folder, measuring, caching
 * and failing. The fixture points an environment variable at a folder under HOME, and the tests
 * write good or broken files there before asking for them. A loaded image stays available after
 * its file is gone, so each test uses names of its own; a failure arrives as a thrown int and
 * leaves nothing behind.
 */
#include "PngImageMacCarbon.h"

#include "Bitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PngImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(std::getenv("HOME")) / "png-resources";
        fs::create_directories(folder_);
        // The final 1 replaces a value already in the environment, so the tests do not depend on
        // the caller's setting.
        setenv("TEMPOLARIS_RESOURCES", folder_.c_str(), 1);
    }

    void WritePng(const char* name, int width, int height)
    {
        plat::Bitmap bitmap(width, height);
        bitmap.Context().SetRGBFillColor(0, 0.5f, 1, 1);
        bitmap.Context().FillRect(plat::Rect{0, 0, static_cast<float>(width), static_cast<float>(height)});
        ASSERT_TRUE(bitmap.WritePng((folder_ / (std::string(name) + ".png")).string()));
    }

    void WriteFile(const char* name, const std::string& bytes)
    {
        std::ofstream out(folder_ / (std::string(name) + ".png"), std::ios::binary);
        out << bytes;
    }

    fs::path folder_;
};

// Turns the outcome into a number: the thrown int, or 0 if the lookup returned. An exception of
// another type passes through and fails the test.
int ThrownStatus(const char* name)
{
    try {
        Velmo::PngImage::GetPngImage(name);
    } catch (int status) {
        return status;
    }
    return 0;
}

TEST_F(PngImageTest, ImageIsLoadedOnceAndMeasuredFromItsPixels)
{
    static const char kName[] = "btnupc";
    WritePng(kName, 40, 19);
    Velmo::PngImage* image = Velmo::PngImage::GetPngImage(kName);
    ASSERT_NE(image, nullptr);
    const Velmo::Rect frame = image->GetFrameRect();
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    EXPECT_EQ(frame.width, 40);
    EXPECT_EQ(frame.height, 19);
    EXPECT_EQ(image->GetWidth(), 40);
    EXPECT_EQ(image->GetHeight(), 19);
    EXPECT_NE(Velmo::GetCGImage(image), nullptr);

    // The second request does not go to the resources: the file may be gone.
    fs::remove(folder_ / "btnupc.png");
    EXPECT_EQ(Velmo::PngImage::GetPngImage(kName), image);
}

TEST_F(PngImageTest, ImagesAreKeyedByTheTextOfTheirName)
{
    // Two separate arrays with equal text have different addresses, so a cache keyed by pointer
    // would fail the comparison below.
    static const char kFirst[] = "samebytes";
    static const char kSecond[] = "samebytes";
    WritePng(kFirst, 3, 2);
    Velmo::PngImage* first = Velmo::PngImage::GetPngImage(kFirst);
    EXPECT_EQ(Velmo::PngImage::GetPngImage(kSecond), first);

    // Names composed in one reused buffer, as a counter composes its digits'
    // names, each find their own image.
    WritePng("digitone", 4, 1);
    WritePng("digittwo", 5, 1);
    // Here the address stays the same while the text changes, the reverse case: keyed by pointer,
    // the second lookup would return the 4-pixel image instead of the 5-pixel one.
    char name[16] = "digitone";
    const Velmo::PngImage* one = Velmo::PngImage::GetPngImage(name);
    std::snprintf(name, sizeof name, "digittwo");
    const Velmo::PngImage* two = Velmo::PngImage::GetPngImage(name);
    std::snprintf(name, sizeof name, "digitone");
    EXPECT_NE(one, two);
    EXPECT_EQ(Velmo::PngImage::GetPngImage(name), one);
    EXPECT_EQ(two->GetWidth(), 5);
}

TEST_F(PngImageTest, MissingOrBrokenImagesThrowMinus50EveryTimeAndAreRetried)
{
    static const char kMissing[] = "notthere";
    static const char kEmpty[] = "emptyfile";
    static const char kNotPng[] = "textfile";
    static const char kTruncated[] = "truncated";
    static const char kEscaping[] = "../escaping";
    WriteFile(kEmpty, "");
    WriteFile(kNotPng, "this is not an image");
    // The length is given because the bytes contain zeros, at which a plain C string would end. 8
    // signature bytes, 4 length bytes and 4 type bytes make 16, so the file stops before any
    // header data.
    WriteFile(kTruncated, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    for (const char* name : {kMissing, kEmpty, kNotPng, kTruncated, kEscaping})
        EXPECT_EQ(ThrownStatus(name), -50) << name;
    // Nothing was cached for a failure: once the file is there it loads.
    EXPECT_EQ(ThrownStatus(kMissing), -50);
    WritePng(kMissing, 5, 6);
    EXPECT_EQ(Velmo::PngImage::GetPngImage(kMissing)->GetHeight(), 6);
}

} // namespace
