#pragma once

// Taking a setup file rewritten by the setup tool into the running server's setup.

#include "SetupModel.h"

namespace MIDIServices {

// External devices are the tool's: the file's replace the model's (kept when their
// structure is unchanged, with the file's properties). Of the drivers' devices only
// the connections ("connUniqueID") of their endpoints are the tool's; everything else
// the server knows better (it may not have saved its latest changes yet).
void MergeToolSetup(SetupModel& model, const SetupModel& file);

} // namespace MIDIServices
