// The session's own text work before a run on arbitrary text: the step-sign
// warnings, the options echo and the placing of library lines. None may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_netlist/elab/prepare.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/listing.hpp"
#include "ostrel_session/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto fixes = ostrel_netlist::elab::prep::fix_step_signs(text).second;
    for (const auto& f : fixes) (void)ostrel_session::prep::step_fix_diagnostic("f.cir", f, text);
    (void)ostrel_session::pipeline::options_echo(text);
    (void)ostrel_session::pipeline::insert_before_end(text, ".lib \"a\"\n");
    return 0;
}
