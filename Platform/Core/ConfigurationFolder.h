#pragma once

// The user's configuration folder, where the preferences and the MIDI setup live:
// $ZERV_CONFIG_DIR, else $XDG_CONFIG_HOME/zerv, else $HOME/.config/zerv
// (an empty variable counts as unset); empty when none of them is set. The folder may not exist yet; writers
// create it (FSWriteFileAtomically does).
//
// Thread: any; the environment is read at every call.

#include <string>

std::string CopyConfigurationFolderPath();
