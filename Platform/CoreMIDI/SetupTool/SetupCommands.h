#pragma once

// The commands of zerv-midisetup, on the setup file at a given path. A running server
// notices the rewritten file (it watches it) and tells its clients.

#include <string>
#include <vector>

namespace MIDIServices {

struct CommandResult {
    int exitStatus = 0;
    std::string output; // for stdout
    std::string error;  // a clear message for stderr when exitStatus != 0
};

// `arguments` are the words after the program name.
CommandResult RunSetupCommand(const std::vector<std::string>& arguments, const std::string& setupPath);

// The usage text.
std::string SetupCommandUsage();

} // namespace MIDIServices
