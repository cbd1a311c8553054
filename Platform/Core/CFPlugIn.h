#pragma once

// The plug-in factory bookkeeping: each live instance made by a factory is counted
// under the factory's UUID, so the host can tell whether a plug-in still has objects.
//
// Thread: any.

#include "CFUUID.h"

void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID);
// A factory whose count is already 0 stays at 0.
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID);
// The live instances counted under the factory.
CFIndex CFPlugInGetInstanceCountForFactory(CFUUIDRef factoryID);
