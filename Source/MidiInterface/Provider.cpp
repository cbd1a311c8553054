/*
 * Keeps links between providers and dependents as matching entries in two lists, and sends
 * broadcasts along them. Linking is chained: DependUpon calls AddDependent, which calls back into
 * AddProvider. Unlinking is not: RemoveDependent and RemoveProvider each clear one list, so a full
 * cut needs both.
 */
#include "Provider.h"

#include "Log.h"

#include <algorithm>

Dependent::~Dependent()
{
    // The member list is emptied before the calls go out, and RemoveDependent touches just the
    // provider's side, so nothing alters the vector being walked.
    const std::vector<Provider*> providers = std::move(providers_);
    providers_.clear();
    for (Provider* provider : providers)
        provider->RemoveDependent(this);
}

void Dependent::ProviderDying(Provider*) {}

void Dependent::DependUpon(Provider* provider)
{
    provider->AddDependent(this);
}

void Dependent::CancelDepandancy(Provider* provider)
{
    provider->RemoveDependent(this);
    RemoveProvider(provider);
}

void Dependent::AddProvider(Provider* provider)
{
    if (DependsUpon(provider)) {
        Log("Provider already in list\n");
        return;
    }
    providers_.push_back(provider);
}

void Dependent::RemoveProvider(Provider* provider)
{
    if (providers_.empty()) {
        Log("Null ProviderList");
        return;
    }
    const auto found = std::find(providers_.begin(), providers_.end(), provider);
    if (found == providers_.end()) {
        Log("provider not in list\n");
        return;
    }
    providers_.erase(found);
    if (providers_.empty())
        providers_.shrink_to_fit();
}

bool Dependent::DependsUpon(const Provider* provider) const
{
    return std::find(providers_.begin(), providers_.end(), provider) != providers_.end();
}

Provider::~Provider()
{
    // Callbacks see a provider with no dependents: a RemoveDependent call from ProviderDying logs
    // and returns instead of disturbing this walk.
    const std::vector<Link> dependents = std::move(dependents_);
    dependents_.clear();
    for (const Link& link : dependents) {
        link.dependent->RemoveProvider(this);
        link.dependent->ProviderDying(this);
    }
}

void Provider::AddDependent(Dependent* dependent)
{
    // Remembered so that the rollback below removes just a link made by this call. The exception
    // goes no further, so a caller learns of a failure through HasDependent.
    const bool added = !HasDependent(dependent);
    try {
        if (added)
            dependents_.push_back({dependent, nextSerial_++});
        else
            Log("Dependent already in list\n");
        dependent->AddProvider(this);
    } catch (...) {
        // The link could not be recorded on the dependent's side: keep neither half.
        if (added && HasDependent(dependent))
            RemoveDependent(dependent);
    }
}

void Provider::RemoveDependent(Dependent* dependent)
{
    if (dependents_.empty()) {
        Log("Null DependentList\n");
        return;
    }
    const auto found = std::find_if(dependents_.begin(), dependents_.end(),
                                    [dependent](const Link& link) { return link.dependent == dependent; });
    if (found == dependents_.end()) {
        Log("Not in dependent list\n");
        return;
    }
    dependents_.erase(found);
    if (dependents_.empty())
        dependents_.shrink_to_fit();
}

bool Provider::HasDependent(const Dependent* dependent) const
{
    return std::any_of(dependents_.begin(), dependents_.end(),
                       [dependent](const Link& link) { return link.dependent == dependent; });
}

bool Provider::IsLinked(const Link& link) const
{
    return std::any_of(dependents_.begin(), dependents_.end(), [&link](const Link& current) {
        return current.dependent == link.dependent && current.serial == link.serial;
    });
}

void Provider::BroadcastChange(const ProviderMessenger& message, Dependent* excluded) const
{
    if (dependents_.empty())
        return;
    const std::vector<Link> snapshot = dependents_;
    for (const Link& link : snapshot) {
        // The serial matters when memory is reused: if link 3 is cut and a new dependent at the
        // same address gets link 4, the snapshot's 3 no longer matches and the newcomer is
        // skipped.
        if (link.dependent == excluded || !IsLinked(link))
            continue;
        message.CastAndBroadcast(link.dependent);
    }
}

void WithReferenceCount::RemoveReference()
{
    // Callers must not touch the object after giving up their reference, as it may be gone.
    if (--count_ == 0)
        delete this;
}
