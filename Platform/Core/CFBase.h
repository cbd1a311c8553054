#pragma once

// The Core Foundation object model, reduced to what our layers need: counted,
// immutable-by-default objects behind opaque references, retained and released
// by CFRetain and CFRelease. Each concrete type (CFString, CFNumber, ...) derives
// from __CFType and lives in its own file.

#include <atomic>
#include <cstdint>

using CFIndex = long;
using CFTypeID = unsigned long;
using Boolean = unsigned char;
using UniChar = uint16_t;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;

struct CFRange {
    CFIndex location;
    CFIndex length;
};

inline CFRange CFRangeMake(CFIndex location, CFIndex length)
{
    return CFRange{location, length};
}

// Base of every counted object. Objects start with one reference, owned by
// whoever created them (the "Create" and "Copy" rule).
struct __CFType {
    explicit __CFType(CFTypeID typeID) : fTypeID(typeID) {}
    virtual ~__CFType() = default;
    __CFType(const __CFType&) = delete;
    __CFType& operator=(const __CFType&) = delete;

    const CFTypeID fTypeID;
    // Constant objects (CFSTR) are never freed.
    bool fIsConstant = false;
    std::atomic<long> fRetainCount{1};
};

// Opaque, as every reference type converts to it without its definition in view.
// Every object behind it is a __CFType, its primary (and only) base.
using CFTypeRef = const void*;

enum : CFTypeID {
    kCFStringTypeID = 1,
    kCFNumberTypeID = 2,
    kCFDictionaryTypeID = 3,
    kCFDataTypeID = 4,
    kCFArrayTypeID = 5,
    kCFBooleanTypeID = 6,
    kCFURLTypeID = 7,
    kCFBundleTypeID = 8,
    kCFUUIDTypeID = 9,
    kCFRunLoopTypeID = 10,
    kCFRunLoopSourceTypeID = 11,
    kCFRunLoopTimerTypeID = 12,
};

// Thread: any. A null reference is ignored by CFRelease and returned by CFRetain.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);

// Owns one reference and releases it when destroyed; the holder of every
// "Create" and "Copy" result that is not handed on.
template <typename Ref>
class CFHolder {
public:
    CFHolder() = default;
    explicit CFHolder(Ref ref) : fRef(ref) {}
    ~CFHolder() { CFRelease(fRef); }
    CFHolder(CFHolder&& other) noexcept : fRef(other.fRef) { other.fRef = nullptr; }
    CFHolder& operator=(CFHolder&& other) noexcept
    {
        if (this != &other) {
            CFRelease(fRef);
            fRef = other.fRef;
            other.fRef = nullptr;
        }
        return *this;
    }
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;

    Ref get() const { return fRef; }
    operator Ref() const { return fRef; }
    explicit operator bool() const { return fRef != nullptr; }
    Ref release()
    {
        Ref ref = fRef;
        fRef = nullptr;
        return ref;
    }

private:
    Ref fRef = nullptr;
};
