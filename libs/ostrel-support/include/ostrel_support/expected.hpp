// Failures are values in this code base: a function that can fail returns
// Expected<T, E>, the subset of C++23's std::expected that we use. Nothing
// throws across library boundaries; E is each library's own error type.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace ostrel {

// Marks an error on its way into an Expected, so the two outcomes stay distinct even when T and E
// are the same type: for Expected<std::string, std::string>, returning a plain string is success
// and returning unexpected("x") is a failure.
template <class E>
class Unexpected {
public:
    constexpr explicit Unexpected(const E& e) : err_(e) {}
    constexpr explicit Unexpected(E&& e) : err_(std::move(e)) {}
    constexpr const E& error() const& noexcept { return err_; }
    constexpr E& error() & noexcept { return err_; }
    constexpr E&& error() && noexcept { return std::move(err_); }

private:
    E err_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

// Decaying E makes the wrapper own its error: an lvalue is copied instead of referenced, and a
// literal is held as const char*, which the converting constructors below can then turn into a
// std::string error.
template <class E>
constexpr Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    constexpr Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // Implicit, so a function can simply return its value. The exclusions keep this template from
    // taking over copies: for a non-const Expected it would otherwise match better than the copy
    // constructor.
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>) constexpr Expected(U&& v)
        : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    requires std::is_constructible_v<E, const G&>
    constexpr Expected(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
    template <class G>
    requires std::is_constructible_v<E, G&&>
    constexpr Expected(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // The caller must test has_value() first. With NDEBUG the assert is gone, and on a failure
    // get_if gives null, so the dereference is undefined behaviour.
    constexpr T& value() & {
        assert(has_value());
        return *std::get_if<0>(&v_);
    }
    constexpr const T& value() const& {
        assert(has_value());
        return *std::get_if<0>(&v_);
    }
    // Gives a reference into the expiring object, not a new T: `auto&& x = *f();` dangles once the
    // statement ends, while `auto x = *f();` moves the value out.
    constexpr T&& value() && {
        assert(has_value());
        return std::move(*std::get_if<0>(&v_));
    }
    constexpr T& operator*() & { return value(); }
    constexpr const T& operator*() const& { return value(); }
    constexpr T&& operator*() && { return std::move(*this).value(); }
    constexpr T* operator->() { return &value(); }
    constexpr const T* operator->() const { return &value(); }

    constexpr E& error() & {
        assert(!has_value());
        return *std::get_if<1>(&v_);
    }
    constexpr const E& error() const& {
        assert(!has_value());
        return *std::get_if<1>(&v_);
    }
    constexpr E&& error() && {
        assert(!has_value());
        return std::move(*std::get_if<1>(&v_));
    }

    template <class U>
    constexpr T value_or(U&& other) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(other));
    }
    // Moves the held value out, so it also works for a T that cannot be copied.
    template <class U>
    constexpr T value_or(U&& other) && {
        return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(other));
    }

    // Maps the error of a failed result into another error type.
    template <class F>
    constexpr auto transform_error(F&& f) const& -> Expected<T, std::invoke_result_t<F, const E&>> {
        // On success f is not called and the value is copied, even from a temporary.
        if (has_value()) return value();
        return Unexpected(std::forward<F>(f)(error()));
    }

private:
    // Index 0 is the value and 1 the error; access goes by index because T and E may be the same
    // type.
    std::variant<T, E> v_;
};

// With no value to hold, success is the default state, which is why `return {};` reports it.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Expected() noexcept = default;
    template <class G>
    requires std::is_constructible_v<E, const G&>
    constexpr Expected(const Unexpected<G>& u) : err_(u.error()), ok_(false) {}
    template <class G>
    requires std::is_constructible_v<E, G&&>
    constexpr Expected(Unexpected<G>&& u) : err_(std::move(u).error()), ok_(false) {}

    constexpr bool has_value() const noexcept { return ok_; }
    constexpr explicit operator bool() const noexcept { return ok_; }
    constexpr void value() const { assert(ok_); }
    constexpr const E& error() const& {
        assert(!ok_);
        return err_;
    }
    constexpr E& error() & {
        assert(!ok_);
        return err_;
    }
    constexpr E&& error() && {
        assert(!ok_);
        return std::move(err_);
    }

private:
    E err_{};
    // This flag alone decides the outcome: an error equal to E{} is still a failure.
    bool ok_ = true;
};

}  // namespace ostrel
