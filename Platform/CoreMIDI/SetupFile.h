#pragma once

// The MIDI setup on disk: MIDISetup.xml in the user's configuration folder, written
// atomically (temporary file, fsync, rename), read defensively.

#include "SetupModel.h"

#include <cstddef>
#include <string>

namespace MIDIServices {

inline constexpr const char* kSetupFileName = "MIDISetup.xml";
// In the configuration folder (CopyConfigurationFolderPath); empty when there is
// none: reading then finds no file and writing fails.
std::string SetupFilePath();

// Every device in the setup, with its entities, endpoints, unique IDs and properties.
// Devices not yet added and endpoint refCons are not saved.
std::string SerializeSetup(const SetupModel& model);

// Far beyond any real setup; a larger file is refused unread rather than taken
// into memory whole.
inline constexpr size_t kMaxSetupFileBytes = 16 * 1024 * 1024;

// Fills an empty model from a file's text (a text over kMaxSetupFileBytes is refused). Returns "" on success, else a sentence
// saying what is wrong (the model is then left empty).
std::string ParseSetup(const std::string& text, SetupModel& model);

// False when the file does not exist or cannot be read. Reads at most
// kMaxSetupFileBytes + 1 bytes, so that ParseSetup refuses a larger file.
bool ReadWholeFile(const std::string& path, std::string& contents);
// FSWriteFileAtomically (which creates the folder when needed). Returns "" on
// success, else the reason.
std::string WriteFileAtomically(const std::string& path, const std::string& contents);

} // namespace MIDIServices
