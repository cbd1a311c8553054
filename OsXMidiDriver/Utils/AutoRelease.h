#pragma once

// Scoped holders of the objects the driver creates. Core Foundation objects use the
// platform's CFHolder (CFRelease when not null); IOKit objects use AutoIOObjectRelease
// (IOObjectRelease when not 0, a failure reported).
//
// Thread: a holder is used by one thread at a time.

#include "CFBase.h"
#include "IOKitLib.h"

#include <utility>

class AutoIOObjectRelease {
public:
    AutoIOObjectRelease() = default;
    explicit AutoIOObjectRelease(io_object_t object) : fObject(object) {}
    ~AutoIOObjectRelease() { reset(); }
    AutoIOObjectRelease(AutoIOObjectRelease&& other) noexcept : fObject(std::exchange(other.fObject, 0)) {}
    AutoIOObjectRelease& operator=(AutoIOObjectRelease&& other) noexcept
    {
        if (this != &other) {
            reset();
            fObject = std::exchange(other.fObject, 0);
        }
        return *this;
    }
    AutoIOObjectRelease(const AutoIOObjectRelease&) = delete;
    AutoIOObjectRelease& operator=(const AutoIOObjectRelease&) = delete;

    io_object_t Get() const { return fObject; }
    // Releases the object held and takes `object`.
    void reset(io_object_t object = 0);

private:
    io_object_t fObject = 0;
};
