// Netlist text preparations on arbitrary text: none may crash, and every
// line they leave alone keeps its bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_session/design.hpp"
#include "ostrel_session/log.hpp"
#include "ostrel_session/prep.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    namespace prep = ostrel_session::prep;
    auto [fixed, fixes] = prep::fix_step_signs(text);
    for (const auto& f : fixes) (void)prep::step_fix_diagnostic("f.cir", f, text);
    auto with_defaults = prep::apply_default_lines(fixed, {".options gmin=1e-9 abstol=1p", ".save V(a)", ".tran 1m"});
    auto ds = prep::analysis_directives(with_defaults);
    auto lines = prep::analysis_lines(ds);
    if (auto pos = prep::find_analysis(lines, "tran")) (void)prep::keep_only_analysis(with_defaults, *pos);
    (void)prep::keep_only_analysis(text, 0);
    (void)prep::netlist_option_names(text);
    (void)ostrel_session::pipeline::options_echo(text);
    (void)ostrel_session::pipeline::insert_before_end(text, ".lib \"a\"\n");
    if (fixes.empty() && fixed != text) __builtin_trap();
    return 0;
}
