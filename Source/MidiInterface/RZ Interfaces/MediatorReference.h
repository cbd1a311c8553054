#pragma once

// The link every rack provider keeps to its mediator (a DependencyReference):
// a dependency, so that it hears the mediator's listener calls, and one
// reference, so that the mediator outlives it. Declared as the provider's
// first member and released last.
//
// Thread: main thread only.

#include "ReferenceHolders.h"

class MIDIMediatorRZ;

using MediatorReference = DependencyReference<MIDIMediatorRZ>;
