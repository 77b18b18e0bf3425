// The voltage- and current-controlled switches as the registry sees them.
#include "ostrel_devices/registry.hpp"
#include "switch/switch.hpp"
#include "switch/switch_params.hpp"

namespace ostrel_sim::devices {

namespace {

using K = ElementKind;

constexpr K TAKES[] = {K::VSwitch, K::ISwitch};
constexpr std::string_view SW_TYPES[] = {"sw", "vswitch"}, CSW_TYPES[] = {"csw", "iswitch"};
constexpr std::string_view SW_FLAGS[] = {"noiseless", "sw", "vswitch"}, ONEWAY_FLAGS[] = {"noiseless", "oneway", "sw"};
constexpr int ONEWAY[] = {2};
// The two 's' declarations share their type names and differ by level: level 2 takes the second,
// where the oneway flag is also known.
constexpr CardDecl CARDS[] = {
    {.letter = 's', .types = SW_TYPES, .list = "sw", .bit = 0, .flags = SW_FLAGS},
    {.letter = 's', .types = SW_TYPES, .levels = ONEWAY, .list = "sw_oneway", .bit = 1, .flags = ONEWAY_FLAGS},
    {.letter = 'w', .types = CSW_TYPES, .list = "csw", .bit = 2, .flags = CSW_TYPES},
};
constexpr KindFacts FACTS[] = {{K::VSwitch, 's', 2, 100}, {K::ISwitch, 'w', 2, 40}};

}  // namespace

const FamilyDescriptor& switch_family() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const FamilyDescriptor d = [] {
        auto d = describe(Family::Switch, "switch",
                          {"switches", make_group<switches::SwitchGroup>, switches::add_to_group},
                          TAKES, FACTS);
        // No instance parameter counts as read: SwitchGroup::add takes its numbers from the model
        // card and the simulation parameters.
        d.reads_instance = [](const Element&, std::string_view) { return false; };
        d.params = switches::SWITCH_PARAMS;
        d.cards = CARDS;
        // The control inputs of a voltage-controlled switch draw no current.
        d.pin_current = [](const Element& e, std::size_t pos) {
            return e.kind != K::VSwitch || pos < 2;
        };
        d.dc_edges = first_pair_edge;
        // Its current read in an expression reads its sense branch.
        d.current_read = [](const Element& e, const ostrel_expr::Expr::Current& read,
                            const NodeNameFn&) -> std::optional<CurrentRead> {
            using ostrel_expr::Expr;
            // The suffix must stay the same as in switches::sense_branch_name, or the expression
            // names a branch that does not exist.
            Expr sensed = Expr::current(read.function, read.device + "#i");
            // The branch current runs from n1 to n2, while S switches report n2 to n1. A branch
            // current of 1 therefore reads as -1, in line with SwitchGroup::eval_outputs.
            if (e.kind != K::ISwitch) sensed = Expr::unary(ostrel_expr::UnaryOp::Neg, std::move(sensed));
            return CurrentRead{std::move(sensed), true};
        };
        return d;
    }();
    return d;
}

}  // namespace ostrel_sim::devices
