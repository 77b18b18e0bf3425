// `ostrel kicad formats` and `ostrel kicad import`.
#include <iostream>

#include "app.hpp"
#include "ostrel_session/kicad/import.hpp"

namespace ostrel_cli {

namespace kicad = ostrel_session::kicad;

namespace {

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

std::string counted(std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Text longer than the column is kept whole, so a long net name shifts its line instead of being
// cut.
std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

Outcome formats(const Cli& cli) {
    auto f = kicad::formats();
    if (cli.json) {
        print_json(kicad::to_json(f));
        return 0;
    }
    std::cout << "hand-off bundles: " << join(f.handoff) << "\n"
              << "link files:       " << join(f.link) << "\n"
              << "import results:   " << join(f.import_result) << "\n"
              << "stand-ins:        " << join(f.standins) << "\n"
              << "version:          " << f.version << "\n";
    return 0;
}

// The switch has no default, so compilers can warn when a new status lacks a case; the last return
// covers values outside the enumeration.
int exit_code(kicad::ImportStatus s) {
    switch (s) {
        case kicad::ImportStatus::Ok: return 0;
        case kicad::ImportStatus::Invalid: return 1;
        case kicad::ImportStatus::Unsupported: return 3;
    }
    return 1;
}

Outcome import(const Cli& cli, const KicadImport& a) {
    if (auto f = require_file(a.bundle)) return *f;
    // Filled by position, so the order must follow the fields of ImportOptions. The second is
    // negated because the command line names what to leave out.
    kicad::ImportOptions options{a.out, !a.no_standins, a.refresh_testbench};
    auto r = kicad::import(a.bundle.string(), options, config(cli));
    // An import that could not be carried out gives 4 for file trouble and 1 otherwise. One that
    // yields a report gets its code from the report's status instead.
    if (!r) return Fail{r.error().message(), r.error().kind() == kicad::ImportError::Kind::Io ? 4 : 1};
    if (cli.json) {
        auto j = kicad::to_json(*r);
        // A report that cannot be turned into JSON is printed as null, and the exit code still
        // tells the import's status.
        print_json(j ? *j : nlohmann::ordered_json());
        return exit_code(r->status);
    }
    print_diags(r->diagnostics);
    std::size_t pins = 0;
    // Only ports with a pin are counted, while the list below shows them all: five ports, one
    // without a pin, read "4 ports" above five lines.
    for (const auto& p : r->ports) pins += p.pin ? 1 : 0;
    std::cout << path_text(r->dut) << ": " << counted(pins, "port") << ", "
              << counted(r->tunables.size(), "tunable value") << ", " << counted(r->standins.size(), "stand-in")
              << ", " << r->stubbed.size() << " left open\n";
    for (const auto& p : r->ports)
        std::cout << "  port " << padded(p.net, 12) << " " << padded(std::string(kicad::name(p.role)), 6) << " "
                  << (p.drive ? *p.drive : p.load.value_or("")) << "\n";
    for (const auto& s : r->standins) std::cout << "  stand-in " << s.ref << " -> " << s.standin << ": " << s.note << "\n";
    for (const auto& s : r->stubbed) std::cout << "  open " << s.ref << ": " << s.reason << "\n";
    std::cout << path_text(r->testbench) << ": " << (r->testbench_written ? "written" : "kept") << "\n";
    return exit_code(r->status);
}

}  // namespace

Outcome cmd_kicad(const Cli& cli, const KicadArgs& a) {
    if (std::holds_alternative<KicadFormats>(a.cmd)) return formats(cli);
    // KicadArgs holds one of two commands, so after the test above this get cannot throw for a
    // properly built value.
    return import(cli, std::get<KicadImport>(a.cmd));
}

}  // namespace ostrel_cli
