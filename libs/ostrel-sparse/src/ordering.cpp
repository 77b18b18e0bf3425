#include <algorithm>
#include <functional>
#include <limits>
#include <queue>

#include "ostrel_sparse/pattern.hpp"

namespace ostrel_sparse {

// Elimination on an explicit graph: eliminating v turns its remaining
// neighbours into a clique, and every neighbour's degree is the length of its
// updated list. Queue entries are never removed; an entry whose degree no
// longer matches is stale and skipped when it surfaces. Stamp arrays make
// each update linear in the lengths of the two lists.
std::vector<Index> min_degree_order(const Pattern& pattern) {
    const std::size_t n = pattern.n();
    constexpr Index kNone = std::numeric_limits<Index>::max();

    std::vector<std::vector<Index>> adj(n);
    const auto& col_ptr = pattern.col_ptr();
    const auto& row_idx = pattern.row_idx();
    for (std::size_t c = 0; c < n; ++c) {
        for (Index p = col_ptr[c]; p < col_ptr[c + 1]; ++p) {
            const Index r = row_idx[p];
            if (r == c)
                continue;
            adj[r].push_back(static_cast<Index>(c));
            adj[c].push_back(r);
        }
    }
    std::vector<Index> degree(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& list = adj[i];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        degree[i] = static_cast<Index>(list.size());
    }

    // (degree, index) packed so that the integer order is the pair order.
    auto key = [](Index d, Index i) { return (std::uint64_t{d} << 32) | i; };
    std::vector<std::uint64_t> heap;
    heap.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        heap.push_back(key(degree[i], static_cast<Index>(i)));
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> queue(
        std::greater<>{}, std::move(heap));

    std::vector<char> eliminated(n, 0);
    // in_nbrs[w] == v: w neighbours the node v being eliminated.
    std::vector<Index> in_nbrs(n, kNone);
    // seen[w] == stamp: w is in the list being extended; a fresh stamp per
    // list, so no clearing is needed.
    std::vector<std::uint64_t> seen(n, 0);
    std::uint64_t stamp = 0;
    std::vector<Index> order;
    order.reserve(n);
    std::vector<Index> nbrs;
    std::size_t remaining = n;

    while (!queue.empty()) {
        const std::uint64_t top = queue.top();
        queue.pop();
        const Index v = static_cast<Index>(top & 0xffffffffu);
        const Index d = static_cast<Index>(top >> 32);
        if (eliminated[v] || d != degree[v])
            continue;
        if (std::size_t{d} + 1 == remaining) {
            // Every node left is adjacent to every other: a clique, whose
            // elimination keeps all degrees equal, so the smaller index wins
            // each step. Appending the rest in index order gives the same
            // sequence without rebuilding the clique once per node.
            for (std::size_t i = 0; i < n; ++i)
                if (!eliminated[i])
                    order.push_back(static_cast<Index>(i));
            break;
        }
        --remaining;
        eliminated[v] = 1;
        order.push_back(v);

        // Lists only ever hold remaining nodes: eliminating v rebuilds the
        // list of every node that held it. So v's list is its neighbour set,
        // and each neighbour's new list is its old one without v, plus the
        // members of that set it lacks. The order inside a list never
        // matters, only its length does.
        nbrs.swap(adj[v]);
        std::vector<Index>().swap(adj[v]);
        for (Index w : nbrs)
            in_nbrs[w] = v;
        for (Index u : nbrs) {
            auto& list = adj[u];
            std::size_t shared = 0;
            std::size_t at_v = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Index w = list[i];
                if (w == v)
                    at_v = i;
                else
                    shared += in_nbrs[w] == v;
            }
            list[at_v] = list.back();
            list.pop_back();
            // Usually u already neighbours all of them (the clique grew
            // from earlier eliminations); only otherwise are the missing
            // ones looked for.
            if (shared + 1 < nbrs.size()) {
                ++stamp;
                for (Index w : list)
                    seen[w] = stamp;
                seen[u] = stamp;
                for (Index w : nbrs)
                    if (seen[w] != stamp)
                        list.push_back(w);
            }
            degree[u] = static_cast<Index>(list.size());
            queue.push(key(degree[u], u));
        }
    }
    return order;
}

}  // namespace ostrel_sparse
