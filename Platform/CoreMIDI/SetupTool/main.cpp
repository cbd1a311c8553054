// zerv-midisetup: lists and edits the MIDI setup (external devices and their cabling).

#include "SetupCommands.h"
#include "SetupFile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const MIDIServices::CommandResult result =
        MIDIServices::RunSetupCommand(arguments, MIDIServices::SetupFilePath());
    std::fputs(result.output.c_str(), stdout);
    if (result.exitStatus != 0)
        std::fprintf(stderr, "zerv-midisetup: %s\n", result.error.c_str());
    return result.exitStatus;
}
