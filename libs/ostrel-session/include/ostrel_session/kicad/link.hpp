// The link file that maps the generated files back to the KiCad design, and
// the import result with the formats report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_session/diag.hpp"
#include "ostrel_session/kicad/bundle.hpp"

namespace ostrel_session::kicad {

struct PortOut {
    std::string net;
    std::string kicad;
    PortRole role = PortRole::Input;
    bool pin = false;
    std::string origin;
    std::string why;
    std::optional<std::string> drive;
    std::optional<std::string> series_r;
    std::optional<std::string> load;
    std::optional<std::string> vector;
};

struct Tunable {
    std::string param;
    std::string ref;
    std::string element;
    std::string original;
    std::string spice_value;
    double value = 0;
    std::string field;
    bool locked = false;
};

struct LinkPart {
    std::string ref;
    std::optional<std::string> uuid;
    std::optional<std::string> tunable;
    std::optional<std::string> original;
    std::optional<std::string> param;
    std::optional<std::string> standin;
};

struct LinkFile {
    std::string format;
    std::string handoff_id;
    fs::path bundle;
    fs::path dut;
    fs::path testbench;
    BundleSource source;
    std::string subckt;
    std::string instance;
    std::vector<PortOut> ports;
    std::map<std::string, LinkPart> parts;
    std::vector<Tunable> tunables;
    std::map<std::string, std::string> nets;
};

struct StandinUse {
    std::string ref;
    std::string standin;
    std::string note;
    std::vector<std::string> elements;
};

struct Stub {
    std::string ref;
    std::string reason;
};

struct NetMap {
    std::string kicad;
    std::string spice;
    std::optional<std::string> vector;
};

enum class ImportStatus : std::uint8_t { Ok, Invalid, Unsupported };
std::string_view name(ImportStatus s);
// "ok" without errors; "unsupported" when an error's code contains
// "unsupported"; else "invalid".
ImportStatus status_of(const std::vector<diag::Diagnostic>& diags);

struct ImportResult {
    std::string format;
    bool ok = false;
    ImportStatus status = ImportStatus::Ok;
    std::string handoff_id;
    fs::path dut;
    fs::path testbench;
    fs::path link;
    bool testbench_written = false;
    std::string subckt;
    std::string instance;
    std::vector<PortOut> ports;
    std::vector<StandinUse> standins;
    std::vector<Stub> stubbed;
    std::vector<Tunable> tunables;
    std::vector<NetMap> nets;
    std::vector<std::string> analyses;
    std::vector<diag::Diagnostic> diagnostics;
};

struct Formats {
    std::vector<std::string> handoff;
    std::vector<std::string> backanno;
    std::vector<std::string> link;
    std::vector<std::string> import_result;
    std::vector<std::string> standins;
    std::string version;
};

Formats formats();

// JSON forms; a path that is not valid UTF-8 makes the conversion fail.
Json to_json(const PortOut& p);
Json to_json(const Tunable& t);
Json to_json(const LinkPart& p);
Json to_json(const StandinUse& s);
Json to_json(const Stub& s);
Json to_json(const NetMap& n);
Json to_json(const Formats& f);
std::optional<Json> to_json(const LinkFile& l);
std::optional<Json> to_json(const ImportResult& r);

// Two-space pretty JSON with numbers in their shortest form (1000.0, 1e-9).
std::string pretty(const Json& j);
// The text of a link file; none when a path is not valid UTF-8.
std::optional<std::string> link_text(const LinkFile& l);
// The record a file's text holds; none for anything malformed.
std::optional<LinkFile> read_link(std::string_view text);

}  // namespace ostrel_session::kicad
