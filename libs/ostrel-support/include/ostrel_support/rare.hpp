// A value held on the heap that reads as its default while there is none:
// one pointer wide, for parts most members of a large collection leave at
// their default (a stepped run holds a circuit per step, and the steps
// sharing the first's netlist keep these empty). Looking never allocates,
// through a const reference or not (get, `->`, `[]`, find, begin: a loop
// changing the elements in place makes nothing where there are none). A
// writer asks by name: `make()` gives the value to change, made when there
// is none, as do the container's own writing calls passed through here
// (push_back, emplace, insert, erase). So most readers need no `*`.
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
    // The value to change, made when there is none.
    T& make() { return p_ ? *p_ : p_.emplace(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }

    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    // Over the value to change in place; an empty range while there is none.
    auto begin() { return in_place().begin(); }
    auto end() { return in_place().end(); }
    auto size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    decltype(auto) front() const { return get().front(); }
    decltype(auto) back() const { return get().back(); }
    template <class K>
    decltype(auto) operator[](K&& k) const {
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
        make().push_back(std::move(v));
    }
    template <class... A>
    decltype(auto) emplace_back(A&&... a) {
        return make().emplace_back(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) emplace(A&&... a) {
        return make().emplace(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) try_emplace(A&&... a) {
        return make().try_emplace(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) insert_or_assign(A&&... a) {
        return make().insert_or_assign(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) insert(A&&... a) {
        return make().insert(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) erase(A&&... a) {
        return make().erase(std::forward<A>(a)...);
    }
    template <class N>
    void reserve(N n) {
        make().reserve(n);
    }
    // Lets the room go, where the value's own clear() may keep it.
    void clear() { p_.reset(); }

    friend bool operator==(const Rare& a, const Rare& b) { return a.get() == b.get(); }
    friend bool operator==(const Rare& a, const T& b) { return a.get() == b; }

private:
    // The value read while there is none. One object for reading and for
    // the in-place range, so that their iterators compare (find against
    // end); nothing changes it, as a range over it has no elements.
    static T& none() {
        static T value{};
        return value;
    }
    static const T& fallback() { return none(); }
    T& in_place() { return p_ ? *p_ : none(); }

    // Copies copy the value, as the box's do.
    Boxed<T> p_;
};

}  // namespace ostrel
