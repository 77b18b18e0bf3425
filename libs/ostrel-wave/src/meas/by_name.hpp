// The first of each name in a list of named records (statements, results),
// found in constant time: a report of many statements looks up every one
// of them, which a search along the list would make quadratic.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>

namespace ostrel_wave::meas {

template <class T>
class ByName {
public:
    explicit ByName(std::span<const T> items) {
        index_.reserve(items.size());
        for (const T& x : items) index_.try_emplace(std::string_view(x.name), &x);
    }
    const T* find(std::string_view name) const {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const T*> index_;
};

}  // namespace ostrel_wave::meas
