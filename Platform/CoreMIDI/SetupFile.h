#pragma once

// The MIDI setup on disk: MIDISetup.xml in the user's configuration folder, written
// atomically (temporary file, fsync, rename), read defensively.

#include "SetupModel.h"

#include <string>

namespace MIDIServices {

// $ZERV_CONFIG_DIR, else $XDG_CONFIG_HOME/zerv, else $HOME/.config/zerv.
std::string ConfigurationFolder();
inline constexpr const char* kSetupFileName = "MIDISetup.xml";
std::string SetupFilePath();

// Every device in the setup, with its entities, endpoints, unique IDs and properties.
// Devices not yet added and endpoint refCons are not saved.
std::string SerializeSetup(const SetupModel& model);

// Fills an empty model from a file's text. Returns "" on success, else a sentence
// saying what is wrong (the model is then left empty).
std::string ParseSetup(const std::string& text, SetupModel& model);

// False when the file does not exist or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& contents);
// Creates the folder when needed. Returns "" on success, else the reason.
std::string WriteFileAtomically(const std::string& path, const std::string& contents);
// Renames a corrupt file to a name beside it that is not taken ("<path>.corrupt",
// "<path>.corrupt-2", ...) and returns that name, or "" when the rename failed.
std::string KeepFileAside(const std::string& path);

} // namespace MIDIServices
