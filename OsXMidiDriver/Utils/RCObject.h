#pragma once

// Intrusive, atomically counted objects shared between the driver thread and the
// pipes' real-time threads. The count starts at 0; each RCPtr holds one reference,
// and the holder that drops the last one deletes the object.
//
// Thread: any; one RCPtr itself is used by one thread at a time.

#include <atomic>
#include <cstdint>
#include <utility>

class RCObject {
public:
    RCObject() = default;
    virtual ~RCObject() = default;
    RCObject(const RCObject&) = delete;
    RCObject& operator=(const RCObject&) = delete;

    void AddReference() { fReferences.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object when this was the last reference.
    void DropReference()
    {
        // fetch_sub answers the count before the decrement.
        if (fReferences.fetch_sub(1, std::memory_order_acq_rel) <= 1)
            delete this;
    }
    int32_t ReferenceCount() const { return fReferences.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> fReferences{0};
};

template <typename T>
class RCPtr {
public:
    RCPtr() = default;
    RCPtr(T* object) : fObject(object)
    {
        if (fObject != nullptr)
            fObject->AddReference();
    }
    RCPtr(const RCPtr& other) : RCPtr(other.fObject) {}
    template <typename U>
    RCPtr(const RCPtr<U>& other) : RCPtr(other.get())
    {
    }
    RCPtr(RCPtr&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
    ~RCPtr() { reset(); }
    RCPtr& operator=(RCPtr other) noexcept
    {
        std::swap(fObject, other.fObject);
        return *this;
    }

    void reset()
    {
        if (T* object = std::exchange(fObject, nullptr); object != nullptr)
            object->DropReference();
    }
    T* get() const { return fObject; }
    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    explicit operator bool() const { return fObject != nullptr; }

private:
    T* fObject = nullptr;
};
