#pragma once

// The framework's non-copyable base: classes whose objects own a platform
// resource or an identity derive from Noncopyable<void>, so copying them is a
// compile-time error instead of a double release.

template <class T = void>
class Noncopyable {
public:
    Noncopyable() = default;
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;

protected:
    ~Noncopyable() = default;
};
