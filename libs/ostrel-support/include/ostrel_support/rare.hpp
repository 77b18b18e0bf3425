// A value held on the heap that reads as its default while there is none:
// one pointer wide, for parts most members of a large collection leave at
// their default (a stepped run holds a circuit per step, and the steps
// sharing the first's netlist keep these empty). Reading through a const
// reference never allocates; any non-const use, a find or begin among them,
// makes the value. The container calls the fields use are passed through,
// so most readers need no `*`.
#pragma once

#include <utility>

#include "ostrel_support/boxed.hpp"

namespace ostrel {

template <class T>
class Rare {
public:
    Rare() = default;
    Rare(T v) : p_(std::move(v)) {}
    Rare& operator=(T v) {
        p_ = std::move(v);
        return *this;
    }

    // Whether a value was made (it may still equal the default).
    bool held() const { return p_.has_value(); }
    const T& get() const { return p_ ? *p_ : fallback(); }
    T& get() { return p_ ? *p_ : p_.emplace(); }
    const T& operator*() const { return get(); }
    T& operator*() { return get(); }
    const T* operator->() const { return &get(); }
    T* operator->() { return &get(); }
    operator const T&() const { return get(); }
    operator T&() { return get(); }

    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    auto begin() { return get().begin(); }
    auto end() { return get().end(); }
    auto size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    decltype(auto) front() const { return get().front(); }
    decltype(auto) back() const { return get().back(); }
    decltype(auto) front() { return get().front(); }
    decltype(auto) back() { return get().back(); }
    template <class K>
    decltype(auto) operator[](K&& k) const {
        return get()[std::forward<K>(k)];
    }
    template <class K>
    decltype(auto) operator[](K&& k) {
        return get()[std::forward<K>(k)];
    }
    template <class K>
    decltype(auto) at(const K& k) const {
        return get().at(k);
    }
    template <class K>
    decltype(auto) find(const K& k) const {
        return get().find(k);
    }
    template <class K>
    decltype(auto) find(const K& k) {
        return get().find(k);
    }
    template <class K>
    auto count(const K& k) const {
        return get().count(k);
    }
    template <class K>
    bool contains(const K& k) const {
        return get().contains(k);
    }
    // Not a template in its argument, so a braced list makes the element.
    template <class U = T>
    void push_back(typename U::value_type v) {
        get().push_back(std::move(v));
    }
    template <class... A>
    decltype(auto) emplace_back(A&&... a) {
        return get().emplace_back(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) emplace(A&&... a) {
        return get().emplace(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) try_emplace(A&&... a) {
        return get().try_emplace(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) insert_or_assign(A&&... a) {
        return get().insert_or_assign(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) insert(A&&... a) {
        return get().insert(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) erase(A&&... a) {
        return get().erase(std::forward<A>(a)...);
    }
    template <class N>
    void reserve(N n) {
        get().reserve(n);
    }
    // Lets the room go, where the value's own clear() may keep it.
    void clear() { p_.reset(); }

    friend bool operator==(const Rare& a, const Rare& b) { return a.get() == b.get(); }
    friend bool operator==(const Rare& a, const T& b) { return a.get() == b; }

private:
    static const T& fallback() {
        static const T none{};
        return none;
    }

    // Copies copy the value, as the box's do.
    Boxed<T> p_;
};

}  // namespace ostrel
