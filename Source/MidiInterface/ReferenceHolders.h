#pragma once

// Holders of counted references (WithReferenceCount), for the device roots,
// mediators and providers of every device family (ScopedReference, the plain
// holder, is beside the count in Provider.h).
//
// Thread: main thread only.

#include "Provider.h"

// The link a provider keeps to the object it is built on (a family's
// mediator): a dependency, so that it hears that object's listener calls, and
// one reference, so that the object outlives it. Declared as the provider's
// first member and released last. Target derives from Provider and
// WithReferenceCount; it need only be complete where the holder is made and
// destroyed.
template <class Target>
class DependencyReference {
public:
    DependencyReference(Dependent* owner, Target* target) : owner_(owner), target_(target)
    {
        owner_->DependUpon(target_);
        target_->AddReference();
    }
    ~DependencyReference()
    {
        owner_->CancelDepandancy(target_);
        target_->RemoveReference();
    }
    DependencyReference(const DependencyReference&) = delete;
    DependencyReference& operator=(const DependencyReference&) = delete;

    Target* operator->() const { return target_; }
    Target* get() const { return target_; }

private:
    Dependent* owner_;
    Target* target_;
};

// Drops the holder's reference on object, if any, and forgets it.
template <class Object>
void ReleaseReference(Object*& object)
{
    if (object != nullptr)
        object->RemoveReference();
    object = nullptr;
}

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
