// A KiCad hand-off bundle: one JSON document that hands a scope of a KiCad
// design (and KiCad's SPICE export of it) to the simulator, and the failures
// that end an import.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"

namespace ostrel_session::kicad {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Inferred is what a BundlePart holds until a status is read into it.
enum class PartStatus : std::uint8_t { Inferred, Modeled, Unmodeled, Unsupported, Excluded };
enum class NetKind : std::uint8_t { Ground, Power, Signal };
enum class PortRole : std::uint8_t { Ground, Supply, Input, Output, Bidir };

// "inferred", ...; "Inferred", ... where a message names a status.
std::string_view name(PartStatus s);
std::string capitalized(PartStatus s);
std::string_view name(NetKind k);
std::string_view name(PortRole r);

struct BundleSource {
    std::string tool;
    std::optional<std::string> tool_version;
    std::string project;
    std::optional<std::string> schematic;
    std::optional<std::string> variant;
    std::string scope;
    std::optional<std::string> scope_label;
    std::optional<std::string> design_hash;
    std::optional<std::string> created;
    // Compares every field, created included, so two sources that differ only there are unequal,
    // as are an absent field and an empty string.
    bool operator==(const BundleSource&) const = default;
};

struct BundleSpice {
    std::string dialect;
    // Path and text are independent: the type allows either, both or neither, so test each before
    // use.
    std::optional<std::string> path;
    std::optional<std::string> text;
};

struct SimFields {
    // The optional applies to all six names, so a field left out stays distinct from one given as
    // an empty string.
    std::optional<std::string> device, type, pins, params, library, name;
};

struct BundlePin {
    std::string number;
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> net;
};

struct BundlePart {
    std::string ref;
    std::optional<std::string> uuid;
    std::optional<std::string> lib_id;
    std::optional<std::string> value;
    bool in_scope = false;
    PartStatus status = PartStatus::Inferred;
    // Three states: absent, false and true. Test has_value() first, because the optional itself
    // converts to true when it holds false.
    std::optional<bool> locked;
    // Absent means no simulation fields at all; a present SimFields may still have all its members
    // absent.
    std::optional<SimFields> sim;
    std::vector<BundlePin> pins;
    std::optional<std::string> tunable;
    std::optional<std::string> standin;
};

struct Rail {
    // A rail of 0 V holds 0.0 and differs from a rail with no voltage given, so do not fold the
    // two with a default of zero.
    std::optional<double> voltage;
    std::optional<double> max_current;
};

struct BundleNet {
    // The same net under two names, one for each side of the hand-off; code matching nets must
    // pick the right one.
    std::string kicad;
    std::string spice;
    NetKind kind = NetKind::Signal;
    std::optional<bool> cut;
    std::optional<Rail> rail;
};

struct BundlePort {
    std::string net;
    PortRole role = PortRole::Input;
    std::optional<std::string> why;
    // Drive, series_r and load stay text, unlike the numbers in Rail, so whoever uses them has to
    // interpret them.
    std::optional<std::string> drive;
    std::optional<std::string> series_r;
    std::optional<std::string> load;
};

struct Bundle {
    std::string format;
    std::string id;
    BundleSource source;
    BundleSpice spice;
    std::vector<BundlePart> parts;
    std::vector<BundleNet> nets;
    std::vector<BundlePort> ports;
    std::vector<std::string> analyses;
    std::vector<std::string> directives;
    std::vector<std::string> probes;
};

using ostrel::json_map::JsonError;
using ostrel::json_map::Status;

// The type of out picks the overload, and failure comes back through Status; a new record type
// needs its own overload here.
Status read(const Json& v, PartStatus& out);
Status read(const Json& v, NetKind& out);
Status read(const Json& v, PortRole& out);
Status read(const Json& v, BundleSource& out);
Status read(const Json& v, BundleSpice& out);
Status read(const Json& v, SimFields& out);
Status read(const Json& v, BundlePin& out);
Status read(const Json& v, BundlePart& out);
Status read(const Json& v, Rail& out);
Status read(const Json& v, BundleNet& out);
Status read(const Json& v, BundlePort& out);
Status read(const Json& v, Bundle& out);

Json to_json(const BundleSource& s);
Json to_json(PortRole r);

struct ImportOptions {
    std::optional<fs::path> out_dir;
    bool standins = true;
    bool refresh_testbench = false;
};

// One failure that ends an import.
class ImportError {
public:
    enum class Kind : std::uint8_t { Io, Bundle };
    // Fills path and error code and leaves detail empty; bundle() does the reverse, so look at
    // kind() before relying on path() or detail().
    static ImportError io(fs::path path, std::error_code ec) { return {Kind::Io, std::move(path), ec, {}}; }
    static ImportError bundle(std::string detail) { return {Kind::Bundle, {}, {}, std::move(detail)}; }

    // Gives a Bundle error with empty detail and path.
    ImportError() = default;
    Kind kind() const { return kind_; }
    const fs::path& path() const { return path_; }
    const std::string& detail() const { return detail_; }
    std::string message() const;

private:
    // Private, so outside code builds a filled error only through io() or bundle(), which keeps
    // the kind and the filled fields in step.
    ImportError(Kind k, fs::path p, std::error_code ec, std::string d)
        : kind_(k), path_(std::move(p)), ec_(ec), detail_(std::move(d)) {}
    Kind kind_ = Kind::Bundle;
    fs::path path_;
    std::error_code ec_;
    std::string detail_;
};

// The conversion of an operating-system error into an Io error naming path.
inline auto io_err(const fs::path& path) {
    // Captures path by value, so the returned callable stays valid after the caller's path is
    // gone; a reference capture would dangle when given a temporary.
    return [path](std::error_code ec) { return ImportError::io(path, ec); };
}

// The whole text of a bundle file to its records.
ostrel::Expected<Bundle, ImportError> parse_bundle(std::string_view text);

}  // namespace ostrel_session::kicad
