#pragma once

// Velmo::Preference: a named group of signed 32-bit settings, kept in the
// application's preferences as one dictionary under the group's name.
//
// A Preference is a short-lived view: it reads the stored group when it is
// constructed and writes the whole group back (and synchronises the
// preferences) when it is destroyed, whether or not anything changed. Two
// Preferences of one name alive at once each write their own copy; the one
// destroyed last wins. Nothing is reported: a stored value that is no
// dictionary is replaced by an empty group, a failing write goes unnoticed.
// Thread: main thread only.

#include "UString.h"

#include <cstdint>
#include <memory>

namespace Velmo {

class Preference {
public:
    explicit Preference(const UString& name);
    virtual ~Preference();
    Preference(const Preference&) = delete;
    Preference& operator=(const Preference&) = delete;

    // When the group holds a number under key: out receives it as a signed
    // 32-bit value and the result says whether that was exact. Otherwise false,
    // and out is untouched.
    bool GetNumericProperty(const UString& key, int32_t& out) const;
    // Stores value under key, replacing any value there; written at destruction.
    void SetNumericProperty(const UString& key, int32_t value);

    struct Data;

private:
    std::unique_ptr<Data> fData;
};

} // namespace Velmo
