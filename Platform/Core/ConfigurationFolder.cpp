#include "ConfigurationFolder.h"

#include <cstdlib>

namespace {

const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

} // namespace

std::string CopyConfigurationFolderPath()
{
    if (const char* folder = NonEmptyVariable("ZERV_CONFIG_DIR"))
        return folder;
    if (const char* config = NonEmptyVariable("XDG_CONFIG_HOME"))
        return std::string(config) + "/zerv";
    if (const char* home = NonEmptyVariable("HOME"))
        return std::string(home) + "/.config/zerv";
    return std::string();
}
