#pragma once

// The folders the programs find their files in.
//
// Thread: any; the environment and the process image are read at every call.

#include <string>
#include <vector>

// The user's configuration folder, where the preferences and the MIDI setup live:
// $ZERV_CONFIG_DIR, else $XDG_CONFIG_HOME/zerv, else $HOME/.config/zerv
// (an empty variable counts as unset); empty when none of them is set. The folder may not exist yet; writers
// create it (FSWriteFileAtomically does).
std::string CopyConfigurationFolderPath();

// The folder holding the running executable (from /proc/self/exe), without a
// trailing '/' ("/" for the root); empty when the executable's path cannot be read.
std::string CopyExecutableFolderPath();

// The names of the files in a folder that end in the suffix (and are longer than it),
// sorted; none when the folder cannot be read.
std::vector<std::string> CopyFileNamesWithSuffix(const std::string& folder, const std::string& suffix);
