#include "MediatorReference.h"

#include "MIDIMediatorRZ.h"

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
