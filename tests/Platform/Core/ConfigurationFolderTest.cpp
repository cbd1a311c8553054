/*
 * Checks how the configuration folder is chosen from three environment variables and that the
 * executable's folder is found. The first test changes the environment of the whole process, so it
 * saves the variables, sets all three afresh for each case and puts them back at the end.
 */
#include "ConfigurationFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

TEST(ConfigurationFolder, TheMostSpecificVariableWins)
{
    struct Case {
        const char* label;
        const char* zervConfigDir;
        const char* xdgConfigHome;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"own folder first", "/own", "/xdg", "/home/u", "/own"},
        {"then the XDG folder", nullptr, "/xdg", "/home/u", "/xdg/zerv"},
        {"empty counts as unset", "", "", "/home/u", "/home/u/.config/zerv"},
        {"then the home folder", nullptr, nullptr, "/home/u", "/home/u/.config/zerv"},
        {"nothing at all", nullptr, nullptr, nullptr, ""},
    };
    // A null value removes the variable, while an empty string sets it to nothing; the cases need
    // both to show that they lead to the same choice.
    const auto set = [](const char* name, const char* value) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // The later tests of this process still need the test's own home.
    const char* names[] = {"ZERV_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"};
    // The values are copied because later setenv calls may invalidate what getenv returned. The
    // optional keeps a variable that was unset apart from one that was empty, so each is restored
    // as it was.
    std::optional<std::string> saved[3];
    for (size_t i = 0; i < 3; ++i) {
        if (const char* value = std::getenv(names[i]))
            saved[i] = value;
    }
    for (const Case& c : cases) {
        set("ZERV_CONFIG_DIR", c.zervConfigDir);
        set("XDG_CONFIG_HOME", c.xdgConfigHome);
        set("HOME", c.home);
        EXPECT_EQ(CopyConfigurationFolderPath(), c.expected) << c.label;
    }
    for (size_t i = 0; i < 3; ++i)
        set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

TEST(ConfigurationFolder, TheExecutableFolderHoldsTheRunningProgram)
{
    const std::string folder = CopyExecutableFolderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.back(), '/');
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    // Compares the files themselves and not their path texts, so the folder may be spelled
    // differently and still pass.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(folder) / program.filename(), "/proc/self/exe"));
}

} // namespace
