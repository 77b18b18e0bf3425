// An optional value held on the heap: one pointer wide when empty, for
// fields that most of a large collection's members leave out. Copies copy
// the value; the interface is the part of std::optional's the fields use.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ostrel {

template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    Boxed(const std::optional<T>& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
    Boxed& operator=(const std::optional<T>& o) {
        p_ = o ? std::make_unique<T>(*o) : nullptr;
        return *this;
    }
    Boxed& operator=(T v) {
        if (p_)
            *p_ = std::move(v);
        else
            p_ = std::make_unique<T>(std::move(v));
        return *this;
    }

    // Anything the value is made from, as a string field takes a literal.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U&&, T> && !std::is_same_v<std::decay_t<U>, T>>>
    Boxed& operator=(U&& v) {
        return *this = T(std::forward<U>(v));
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    void reset() { p_.reset(); }
    template <class... A>
    T& emplace(A&&... a) {
        p_ = std::make_unique<T>(std::forward<A>(a)...);
        return *p_;
    }
    template <class U>
    T value_or(U&& u) const {
        return p_ ? *p_ : static_cast<T>(std::forward<U>(u));
    }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const Boxed& a, const T& b) { return a.has_value() && *a == b; }

private:
    std::unique_ptr<T> p_;
};

}  // namespace ostrel
