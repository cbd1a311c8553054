#pragma once

// The lines the product wrote to the system log during a test: the test main points
// $ZERV_SYSTEM_LOG at a file in the test's home (see SystemLog.h).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_helpers {

inline std::string SystemLogText()
{
    const char* path = std::getenv("ZERV_SYSTEM_LOG");
    if (path == nullptr)
        return std::string();
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void ClearSystemLog()
{
    if (const char* path = std::getenv("ZERV_SYSTEM_LOG"); path != nullptr)
        std::remove(path);
}

inline int CountInSystemLog(const std::string& needle)
{
    const std::string text = SystemLogText();
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace testing_helpers
