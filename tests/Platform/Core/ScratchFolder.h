#pragma once

// A fresh, empty folder per test under the test's own HOME, plus small file
// helpers, so file tests never share or leave state.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_helpers {

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        fFolder = std::filesystem::path(home) / "scratch" / (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder);
        fFolder = std::filesystem::canonical(fFolder);
    }

    std::string PathOf(const std::string& name) const { return (fFolder / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Makes the file impossible to open for writing: removing its write bits is
    // enough for an ordinary user; for root the file is also made immutable.
    // False when neither works here (the caller skips).
    static bool MakeUnwritable(const std::string& path)
    {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
        if (!CanOpenForWriting(path))
            return true;
        const std::string command = "chattr +i '" + path + "' 2>/dev/null";
        return std::system(command.c_str()) == 0 && !CanOpenForWriting(path);
    }

    // Fills every name a file at path could be set aside under (FSKeepFileAside).
    static void TakeEveryAsideName(const std::string& path, const std::string& bytes)
    {
        WriteFile(path + ".corrupt", bytes);
        for (int number = 2; number <= 999; ++number)
            WriteFile(path + ".corrupt-" + std::to_string(number), bytes);
    }

    static void MakeWritable(const std::string& path)
    {
        const std::string command = "chattr -i '" + path + "' 2>/dev/null";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    std::filesystem::path fFolder;

private:
    static bool CanOpenForWriting(const std::string& path)
    {
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        if (file != nullptr)
            std::fclose(file);
        return file != nullptr;
    }
};

} // namespace testing_helpers
