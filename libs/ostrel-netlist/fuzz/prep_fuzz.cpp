// Netlist text preparations on arbitrary text: none may crash, and every
// line they leave alone keeps its bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_netlist/elab/prepare.hpp"

// Sign fixing, default lines and the analysis scan form a chain, each working on the previous
// result; the remaining calls take the raw input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The explicit length keeps embedded NUL bytes in the text.
    std::string text(reinterpret_cast<const char*>(data), size);
    namespace elab = ostrel_netlist::elab;
    namespace prep = elab::prep;
    auto [fixed, fixes] = prep::fix_step_signs(text);
    auto with_defaults = prep::apply_default_lines(fixed, {".options gmin=1e-9 abstol=1p", ".save V(a)", ".tran 1m"});
    auto ds = prep::analysis_directives(with_defaults);
    auto lines = prep::analysis_lines(ds);
    // The position was found among with_defaults' analyses, so it goes with that text; the next
    // call passes 0 even when the input holds no analysis.
    if (auto pos = prep::find_analysis(lines, "tran")) (void)prep::keep_only_analysis(with_defaults, *pos);
    (void)prep::keep_only_analysis(text, 0);
    (void)prep::netlist_option_names(text);
    elab::TextOptions options;
    options.default_lines = {".save V(a)"};
    options.analysis = ".tran";
    (void)elab::prepare_text(text, options);
    // An empty fix list must mean unchanged text; the converse is not checked.
    if (fixes.empty() && fixed != text) __builtin_trap();
    return 0;
}
