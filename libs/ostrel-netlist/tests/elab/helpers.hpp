// Parse-and-elaborate helpers shared by the elaboration tests.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/parser.hpp"
#include "fixture_schema.hpp"

namespace elab_test {

using ostrel_netlist::diag::Diagnostic;
using ostrel_netlist::elab::ElabOptions;

struct Run {
    bool ok = false;
    ostrel_netlist::circuit::StepPlan circuits;
    std::vector<ostrel_netlist::elab::StepDimension> steps;
    std::vector<Diagnostic> diags;

    std::size_t count(std::string_view message) const {
        return std::count_if(diags.begin(), diags.end(),
                             [&](const Diagnostic& d) { return d.message == message; });
    }
    bool has(std::string_view message) const { return count(message) > 0; }
    const ostrel_netlist::circuit::Element* element(std::string_view name,
                                                    std::size_t c = 0) const {
        // A point sharing the first's netlist has no elements of its own.
        if (const auto* k = circuits.circuit(c))
            for (const auto& e : k->elements)
                if (e.name == name) return &e;
        return nullptr;
    }
    std::uint32_t node(std::string_view name, std::size_t c = 0) const {
        const auto& n = circuits.netlist_of(c).node_names;
        return static_cast<std::uint32_t>(std::find(n.begin(), n.end(), name) - n.begin());
    }
};

// The text gets a title line in front; path names the netlist file. Options
// without a card schema get the fixture's.
inline Run elab(std::string_view body, const ElabOptions& options = {},
                std::string_view path = "test.net") {
    std::string text = "* test\n" + std::string(body);
    auto netlist = ostrel_netlist::parser::parse_str(text, path);
    ElabOptions with_cards = options;
    if (!with_cards.cards) with_cards.cards = &fixture_schema();
    auto r = ostrel_netlist::elab::elaborate(netlist, with_cards);
    Run run;
    if (r) {
        run.ok = true;
        run.circuits = std::move(r->circuits);
        run.steps = std::move(r->steps);
        run.diags = std::move(r->diagnostics);
    } else {
        run.diags = std::move(r.error().diagnostics);
    }
    return run;
}

}  // namespace elab_test
