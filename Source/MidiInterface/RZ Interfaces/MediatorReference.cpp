/*
 * Ties an owner to its mediator by a dependency and a reference, and lets a hold end without
 * destroying its object in the middle of a call.
 */
#include "MediatorReference.h"

#include "MIDIMediatorRZ.h"
#include "MediatorRunLoop.h"

MediatorReference::MediatorReference(Dependent* owner, MIDIMediatorRZ* mediator) : owner_(owner), mediator_(mediator)
{
    owner_->DependUpon(mediator_);
    mediator_->AddReference();
}

MediatorReference::~MediatorReference()
{
    owner_->CancelDepandancy(mediator_);
    mediator_->RemoveReference();
}

LoopHold::~LoopHold()
{
    if (object_.ReferenceCount() > 1) {
        object_.RemoveReference();
        return;
    }
    // This is the last reference, so its release is posted to the main loop and callers still on
    // the stack finish first.
    WithReferenceCount* const object = &object_;
    RunLaterOnMainLoop([object] { object->RemoveReference(); });
}
