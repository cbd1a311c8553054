#pragma once

// The link every rack provider keeps to its mediator: a dependency, so that it
// hears the mediator's listener calls, and one reference, so that the mediator
// outlives it. Declared as the provider's first member and released last.
//
// Thread: main thread only.

#include "Provider.h"

class MIDIMediatorRZ;

class MediatorReference {
public:
    MediatorReference(Dependent* owner, MIDIMediatorRZ* mediator);
    ~MediatorReference();
    MediatorReference(const MediatorReference&) = delete;
    MediatorReference& operator=(const MediatorReference&) = delete;

    MIDIMediatorRZ* operator->() const { return mediator_; }
    MIDIMediatorRZ* get() const { return mediator_; }

private:
    Dependent* owner_;
    MIDIMediatorRZ* mediator_;
};

// A reference held for as long as an operation that runs the event loop is on
// the stack, so that a handler run inside the loop cannot delete the object
// whose code is still running. When it turns out to be the last reference, the
// release is posted to the main loop instead of deleting the object under its
// caller's feet.
class LoopHold {
public:
    explicit LoopHold(WithReferenceCount& object) : object_(object) { object_.AddReference(); }
    ~LoopHold();
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;

private:
    WithReferenceCount& object_;
};
