#pragma once

// What a page keeps of each provider it uses: one counted reference, so that
// the provider outlives the page, and the page's listener link to it, so that
// it hears the provider's broadcasts. Both go together, at Release or when the
// holder dies.
//
// Thread: main thread only.

#include "Provider.h"

template <class P>
class ProviderHold {
public:
    ProviderHold() = default;
    ~ProviderHold() { Release(); }
    ProviderHold(const ProviderHold&) = delete;
    ProviderHold& operator=(const ProviderHold&) = delete;

    // Releases what was held, then holds provider, linked to listener unless
    // that is null; a null provider leaves the holder empty.
    void Hold(Dependent* listener, P* provider)
    {
        Release();
        if (provider == nullptr)
            return;
        provider->AddReference();
        if (listener != nullptr)
            listener->DependUpon(provider);
        listener_ = listener;
        provider_ = provider;
    }

    // Cuts the link and drops the reference (the provider may go with it).
    void Release()
    {
        P* provider = provider_;
        if (provider == nullptr)
            return;
        provider_ = nullptr;
        if (listener_ != nullptr)
            listener_->CancelDepandancy(provider);
        provider->RemoveReference();
    }

    P* get() const { return provider_; }
    P* operator->() const { return provider_; }
    explicit operator bool() const { return provider_ != nullptr; }

private:
    Dependent* listener_ = nullptr;
    P* provider_ = nullptr;
};
