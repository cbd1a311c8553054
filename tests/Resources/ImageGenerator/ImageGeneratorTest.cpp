// The image generator as the build runs it: the same bytes on every run (and
// the same as the build's own resources), one file per catalog entry, and a
// failing exit status when it cannot do its work.

#include "ImageCatalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True when the generator ran with these arguments and exited with 0.
bool RunGenerator(const std::string& arguments)
{
    const std::string command = std::string("'") + IMAGE_GENERATOR_PATH + "' " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

fs::path FreshFolder(const char* name)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(ImageGeneratorTest, EveryRunWritesTheSameBytesAsTheBuild)
{
    const fs::path first = FreshFolder("first");
    const fs::path second = FreshFolder("second");
    ASSERT_TRUE(RunGenerator("'" + first.string() + "'"));
    ASSERT_TRUE(RunGenerator("'" + second.string() + "'"));

    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(first)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(resources::kImageCatalog.size(), files) << "one file per image, nothing else";
    for (const resources::ImageSpec& spec : resources::kImageCatalog) {
        const std::string file = std::string(spec.name) + ".png";
        const std::string bytes = Bytes(first / file);
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(bytes, Bytes(second / file)) << file << " differs between runs";
        EXPECT_EQ(bytes, Bytes(fs::path(BUILT_RESOURCES_DIR) / file)) << file << " differs from the build's";
    }
}

TEST(ImageGeneratorTest, FailsWithoutAUsableFolder)
{
    const fs::path missing = fs::path(std::getenv("HOME")) / "no" / "such" / "folder";
    const struct {
        const char* what;
        std::string arguments;
    } cases[] = {
        {"no folder given", ""},
        {"two folders given", "a b"},
        {"a folder that does not exist", "'" + missing.string() + "'"},
    };
    for (const auto& test : cases) {
        EXPECT_FALSE(RunGenerator(test.arguments)) << test.what;
    }
    EXPECT_FALSE(fs::exists(missing));
}

} // namespace
