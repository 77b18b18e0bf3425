// A small card schema for the elaboration tests: a few types, levels and
// names in the shapes the device families declare, so elaboration is tested
// on its own (the families' real schema is tested where it is built).
#pragma once

#include "ostrel_netlist/elab/dialect.hpp"

namespace elab_test {

// The schema is a function-local static, built on the first call and shared by later ones, so the
// address that elab() stores in its options stays valid until the program ends.
inline const ostrel_netlist::dialect::Schema& fixture_schema() {
    static const ostrel_netlist::dialect::Schema s = [] {
        using ostrel_netlist::dialect::Card;
        using ostrel_netlist::dialect::CardList;
        using ostrel_netlist::dialect::ParamName;
        ostrel_netlist::dialect::Schema k;
        // Each row is "name synonym...".
        auto list = [&](std::string_view name, std::vector<std::string_view> rows,
                        std::vector<std::string_view> flags = {}) {
            CardList l{name, {}, std::move(flags)};
            for (auto row : rows) {
                ParamName p;
                // Splits at the first space: "cjo cj0 cj" gives the name "cjo" and the synonyms
                // "cj0 cj". A row without a space, such as "is", becomes the name whole and leaves
                // the synonyms empty.
                const auto sp = row.find(' ');
                p.name = row.substr(0, sp);
                if (sp != std::string_view::npos) p.synonyms = row.substr(sp + 1);
                l.params.push_back(p);
            }
            k.lists.push_back(std::move(l));
            return k.lists.size() - 1;
        };
        // The returned reference is for finishing the card just added. Use it before the next
        // card() call, since another push_back may move the cards.
        auto card = [&](char letter, std::vector<std::string_view> types, std::vector<int> levels,
                        std::optional<std::size_t> names) -> Card& {
            Card c;
            c.letter = letter;
            c.types = std::move(types);
            c.levels = std::move(levels);
            c.list = names;
            k.cards.push_back(std::move(c));
            return k.cards.back();
        };
        // Rows stand in ascending order of name, the order the ParamTables tests demand of the
        // real tables.
        const auto diode = list("diode", {"bv vb", "cjo cj0 cj", "is", "n", "rs", "t_rel_global", "tt", "type"}, {"d"});
        const auto bjt = list("bjt", {"bf", "br", "is", "vaf va"}, {"npn", "pnp"});
        const auto mos1 = list("mos1", {"kp", "lambda", "vto vt0"});
        const auto bsim3 = list("bsim3", {"lmax", "lmin", "vth0 vtho", "wmax", "wmin"});
        const auto soi = list("b3soi", {"tox"});
        card('d', {"d"}, {}, diode);
        card('c', {"cap", "c"}, {}, list("capacitor", {"cj", "dlr", "dw"}, {"cap"}));
        card('q', {"npn", "pnp"}, {}, bjt);
        // ModelBinding.Diagnostics expects the levels of the m cards listed in its message for
        // level=10: 1, 6, 8, 9 and 49, with level_note in brackets after 9. A level added or
        // dropped here has to be matched there.
        card('m', {"nmos", "pmos"}, {1}, mos1).refusal = "MOSFET";
        card('m', {"nmos", "pmos"}, {6}, list("mos6", {"kp", "vto"}));
        card('m', {"nmos", "pmos"}, {8, 49}, bsim3);
        Card& c = card('m', {"nmos", "pmos"}, {9}, soi);
        c.level_note = "the SOI model";
        c.max_nodes = 7;
        card('m', {"vdmos", "nvdmos", "pvdmos"}, {}, list("vdmos", {"kp", "pchan", "rd", "vto"}, {"vdmos"}));
        card('s', {"sw", "vswitch"}, {}, list("sw", {"roff", "ron", "vh", "vt"}, {"sw"}));
        card('p', {"cpl"}, {}, list("cpl", {"c", "g", "l", "length", "r"}, {"cpl"}));
        // No parameter list goes with these types, which is why the index is optional.
        card('l', {"ind", "l", "core"}, {}, std::nullopt);
        Card& mesfet = card('z', {"nmf", "pmf"}, {1}, list("mesfet", {"vto"}, {"nmf", "pmf"}));
        mesfet.refusal = "MESFET";
        mesfet.level_note = "the Statz model";
        card('z', {"nigbt", "pigbt"}, {}, list("igbt", {"vt"}, {"nigbt", "pigbt"}));
        return k;
    }();
    return s;
}

}  // namespace elab_test
