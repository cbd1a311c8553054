#pragma once

// The observer core: a Provider broadcasts one listener call to every linked
// Dependent that implements that listener interface. Links are recorded on
// both sides and own nothing.
//
// Thread: main thread only; nothing here is locked.

#include "Noncopyable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Provider;

// The receiving end of links; used only as a virtual base.
class Dependent {
public:
    Dependent() = default;
    Dependent(const Dependent&) = delete;
    Dependent& operator=(const Dependent&) = delete;
    // Unlinks from every provider; nobody is notified.
    virtual ~Dependent();

    // Called by a dying provider after it has unlinked.
    virtual void ProviderDying(Provider* provider);

    // Links both ways.
    void DependUpon(Provider* provider);
    // Unlinks both ways.
    void CancelDepandancy(Provider* provider);

    // One-sided halves of the two calls above.
    void AddProvider(Provider* provider);
    void RemoveProvider(Provider* provider);

    bool DependsUpon(const Provider* provider) const;

private:
    std::vector<Provider*> providers_;
};

class ProviderMessenger;

// The sending end of links; used only as a virtual base.
class Provider {
public:
    Provider() = default;
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    // Unlinks every dependent and tells each one through ProviderDying.
    virtual ~Provider();

    void AddDependent(Dependent* dependent);
    void RemoveDependent(Dependent* dependent);

    // Calls the message for every dependent linked now, in link order, except
    // excluded. A dependent unlinked by an earlier callback of this broadcast is
    // skipped; one linked during it hears the next broadcast. A callback must
    // not destroy this provider.
    void BroadcastChange(const ProviderMessenger& message, Dependent* excluded) const;

    bool HasDependent(const Dependent* dependent) const;
    size_t DependentCount() const { return dependents_.size(); }

private:
    struct Link {
        Dependent* dependent;
        uint64_t serial; // tells a link from a later one to an object at the same address
    };
    bool IsLinked(const Link& link) const;

    std::vector<Link> dependents_;
    uint64_t nextSerial_ = 1;
};

class EZDependent : public virtual Dependent {};

class EZProvider : public virtual Provider, private Noncopyable<void> {};

// One broadcast call, abstract and stateless.
class ProviderMessenger {
public:
    virtual ~ProviderMessenger() = default;
    virtual void CastAndBroadcast(Dependent* dependent) const = 0;
};

// Calls BroadcastChange for dependents that implement listener interface L.
template <class L>
class DependentCastMessenger : public ProviderMessenger {
public:
    void CastAndBroadcast(Dependent* dependent) const override
    {
        if (L* listener = dynamic_cast<L*>(dependent))
            BroadcastChange(listener);
    }
    virtual void BroadcastChange(L* listener) const = 0;
};

template <class L>
class Message0 : public DependentCastMessenger<L> {
public:
    using Operation = void (L::*)();
    explicit Message0(Operation operation) : operation_(operation) {}
    void BroadcastChange(L* listener) const override { (listener->*operation_)(); }

private:
    Operation operation_;
};

// The argument is converted at each call, so every dependent receives its
// value at the moment of its own call.
template <class L, class P, class A>
class Message1 : public DependentCastMessenger<L> {
public:
    using Operation = void (L::*)(P);
    Message1(Operation operation, const A& a) : operation_(operation), a_(a) {}
    void BroadcastChange(L* listener) const override { (listener->*operation_)(static_cast<P>(a_)); }

private:
    Operation operation_;
    const A& a_;
};

template <class L, class P1, class A1, class P2, class A2>
class Message2 : public DependentCastMessenger<L> {
public:
    using Operation = void (L::*)(P1, P2);
    Message2(Operation operation, const A1& a1, const A2& a2) : operation_(operation), a1_(a1), a2_(a2) {}
    void BroadcastChange(L* listener) const override
    {
        (listener->*operation_)(static_cast<P1>(a1_), static_cast<P2>(a2_));
    }

private:
    Operation operation_;
    const A1& a1_;
    const A2& a2_;
};

template <class L, class P1, class A1, class P2, class A2, class P3, class A3>
class Message3 : public DependentCastMessenger<L> {
public:
    using Operation = void (L::*)(P1, P2, P3);
    Message3(Operation operation, const A1& a1, const A2& a2, const A3& a3)
        : operation_(operation), a1_(a1), a2_(a2), a3_(a3)
    {
    }
    void BroadcastChange(L* listener) const override
    {
        (listener->*operation_)(static_cast<P1>(a1_), static_cast<P2>(a2_), static_cast<P3>(a3_));
    }

private:
    Operation operation_;
    const A1& a1_;
    const A2& a2_;
    const A3& a3_;
};

// The only way providers notify: one listener operation with its arguments to
// every dependent of provider that implements L.
template <class L>
void BroadcastMessage(Provider* provider, void (L::*operation)())
{
    provider->BroadcastChange(Message0<L>(operation), nullptr);
}

template <class L, class P, class A>
void BroadcastMessage(Provider* provider, void (L::*operation)(P), const A& a)
{
    provider->BroadcastChange(Message1<L, P, A>(operation, a), nullptr);
}

template <class L, class P1, class A1, class P2, class A2>
void BroadcastMessage(Provider* provider, void (L::*operation)(P1, P2), const A1& a1, const A2& a2)
{
    provider->BroadcastChange(Message2<L, P1, A1, P2, A2>(operation, a1, a2), nullptr);
}

template <class L, class P1, class A1, class P2, class A2, class P3, class A3>
void BroadcastMessage(Provider* provider, void (L::*operation)(P1, P2, P3), const A1& a1, const A2& a2,
                      const A3& a3)
{
    provider->BroadcastChange(Message3<L, P1, A1, P2, A2, P3, A3>(operation, a1, a2, a3), nullptr);
}

// Intrusive reference count, 1 at construction (the creator's reference).
// Thread: main thread only; the count is not atomic.
class WithReferenceCount {
public:
    WithReferenceCount() = default;
    WithReferenceCount(const WithReferenceCount&) = delete;
    WithReferenceCount& operator=(const WithReferenceCount&) = delete;
    virtual ~WithReferenceCount() = default;

    void AddReference() { ++count_; }
    // Deletes the most derived object when the last reference goes.
    void RemoveReference();

    uint32_t ReferenceCount() const { return count_; }

private:
    uint32_t count_ = 1;
};

// Holds one reference on an object for as long as it lives, and reaches the
// object through it: the object outlives its holder.
template <class T>
class ScopedReference {
public:
    explicit ScopedReference(T* object) : object_(object) { object_->AddReference(); }
    ~ScopedReference() { object_->RemoveReference(); }
    ScopedReference(const ScopedReference&) = delete;
    ScopedReference& operator=(const ScopedReference&) = delete;

    T* operator->() const { return object_; }
    T* get() const { return object_; }

private:
    T* object_;
};
