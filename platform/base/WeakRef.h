#pragma once

#include <memory>

namespace qv {

// Lets a plain (non-QObject) class be referenced weakly: a WeakRef to it reads as null once the
// object is destroyed. Like QPointer, it is meant to be read on the thread that destroys the
// object (the main thread for delegates and engines).
class Trackable {
public:
    Trackable() = default;
    Trackable(const Trackable &) {}
    Trackable &operator=(const Trackable &) { return *this; }

    std::weak_ptr<void> lifetimeToken() const { return token_; }

private:
    std::shared_ptr<char> token_ = std::make_shared<char>();
};

template <class T> class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T *object)
        : object_(object)
        , token_(object ? object->lifetimeToken() : std::weak_ptr<void>())
    {}

    T *get() const { return token_.expired() ? nullptr : object_; }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T *object_ = nullptr;
    std::weak_ptr<void> token_;
};

} // namespace qv
