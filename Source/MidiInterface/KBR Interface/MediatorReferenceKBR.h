#pragma once

// The link every sync-box provider keeps to its mediator (a
// DependencyReference): a dependency, so that it hears the mediator's
// listener calls, and one reference, so that the mediator outlives it.
// Declared as the provider's first member and released last.

#include "ReferenceHolders.h"

class MIDIMediatorKBR;

using MediatorReferenceKBR = DependencyReference<MIDIMediatorKBR>;
