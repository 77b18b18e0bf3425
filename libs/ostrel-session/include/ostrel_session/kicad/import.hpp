// The KiCad import: a hand-off bundle and KiCad's SPICE export become
// "dut.sub" (regenerated every time), "testbench.cir" (the user's once
// written) and the link file "testbench.ostrel-link.json".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_session/config.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/kicad/bundle.hpp"
#include "ostrel_session/kicad/link.hpp"
#include "ostrel_session/kicad/names.hpp"

namespace ostrel_session::kicad {

ostrel::Expected<ImportResult, ImportError> import(const std::string& bundle_path, const ImportOptions& options,
                                                   const config::SessionConfig& config);
ostrel::Expected<ImportResult, ImportError> import_bundle(const Bundle& bundle, const fs::path& bundle_path,
                                                          const fs::path& bundle_dir, const ImportOptions& options,
                                                          const config::SessionConfig& config);

// The voltage vector of a net: "V(out)", or "V(xdut:n$12)" inside the DUT.
std::string vector(std::string_view net, bool inside);

// Element lines of a port's load, and whether one of them is a resistor.
std::pair<std::vector<std::string>, bool> load_lines(std::size_t index, std::string_view net,
                                                     std::string_view load, std::vector<diag::Diagnostic>& diags);

struct TestbenchInputs {
    const Bundle& bundle;
    std::string_view title;
    const std::vector<PortOut>& ports;
    const std::vector<Tunable>& tunables;
    const std::vector<StandinUse>& standins;
    const std::vector<Stub>& stubs;
    const std::vector<std::string>& analyses;
    const std::vector<std::string>& kicad_lines;
    const std::vector<NetMap>& nets;
    const std::map<std::string, LinkPart>& link_parts;
};

std::string testbench_text(const TestbenchInputs& in, std::vector<diag::Diagnostic>& diags);

// The header, stand-in, kept-line and subcircuit blocks of "dut.sub".
struct SubcircuitInputs {
    std::string_view label;
    std::string_view id;
    std::string_view project;
    const std::vector<PortOut>& ports;
    const std::vector<StandinUse>& standins;
    const std::vector<Stub>& stubs;
    const std::vector<std::string>& outside;
    const std::vector<std::string>& models;
    const std::vector<std::string>& body;
    const std::vector<std::string>& replacement_elements;
    const std::vector<Tunable>& tunables;
};

std::string subcircuit_text(const SubcircuitInputs& in);

}  // namespace ostrel_session::kicad
