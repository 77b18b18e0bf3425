// Plot settings (.plt) of the waveform viewer: named sections with
// properties and nested panes. The reader keeps every line (with its raw
// text) and never fails; the writer gives back the bytes read while nothing
// changed, and otherwise rewrites only the lines whose content changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_schematic/common.hpp"
#include "ostrel_schematic/error.hpp"
#include "ostrel_schematic/text.hpp"

namespace ostrel_schematic {

struct PlotPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PlotPoint&) const = default;
};

// prefix holds exactly one character (as UTF-8).
struct Axis {
    std::string prefix;
    std::int64_t flag = 0;
    double lo = 0, step = 0, hi = 0;
    bool operator==(const Axis&) const = default;
};

struct UnitAxis {
    std::string prefix;
    std::int64_t a = 0, b = 0, c = 0;
    double lo = 0, step = 0, hi = 0;
    bool operator==(const UnitAxis&) const = default;
};

struct Trace {
    std::int64_t id = 0;
    std::int64_t axis = 0;
    std::string expr;  // doubled quotes of the file already undone
    bool operator==(const Trace&) const = default;
};

// The eleven value forms; floats compare numerically (0 == -0, NaN never equal).
struct PltInt {
    std::int64_t value = 0;
    bool operator==(const PltInt&) const = default;
};
struct PltInts {
    std::vector<std::int64_t> value;
    bool operator==(const PltInts&) const = default;
};
struct PltNum {
    double value = 0;
    bool operator==(const PltNum&) const = default;
};
struct PltAxis {
    Axis value;
    bool operator==(const PltAxis&) const = default;
};
struct PltUnitAxis {
    std::optional<std::string> unit;
    UnitAxis axis;
    bool operator==(const PltUnitAxis&) const = default;
};
struct PltTraces {
    std::vector<Trace> value;
    bool operator==(const PltTraces&) const = default;
};
struct PltStr {
    std::string value;
    bool operator==(const PltStr&) const = default;
};
struct PltGraphic {
    std::string style;
    std::int64_t a = 0, b = 0;
    PlotPoint p1, p2;
    bool operator==(const PltGraphic&) const = default;
};
struct PltLabel {
    std::string style;
    std::int64_t a = 0;
    PlotPoint pos;
    std::string text;
    bool operator==(const PltLabel&) const = default;
};
struct PltPoint {
    PlotPoint value;
    bool operator==(const PltPoint&) const = default;
};
struct PltRaw {
    std::string value;
    bool operator==(const PltRaw&) const = default;
};

using PltValue =
    std::variant<PltInt, PltInts, PltNum, PltAxis, PltUnitAxis, PltTraces, PltStr, PltGraphic, PltLabel, PltPoint, PltRaw>;

struct PltProp {
    std::string key;  // empty for a line without ':'
    PltValue value;
    Raw raw;
    bool operator==(const PltProp&) const = default;
};

struct Pane {
    std::vector<PltProp> props;
    Raw open_raw;
    Raw close_raw;
    bool operator==(const Pane&) const = default;
};

struct PlotSection {
    std::string name;
    std::vector<PltProp> props;
    std::vector<Pane> panes;
    Raw header_raw;
    Raw open_raw;
    Raw close_raw;
    bool operator==(const PlotSection&) const = default;
};

// A top-level line that is neither a header nor the "{" after one.
struct StrayLine {
    std::uint64_t sections = 0;  // sections read before the line
    std::string text;
    Raw raw;
    bool operator==(const StrayLine&) const = default;
};

struct PlotSettings {
    std::vector<PlotSection> sections;
    std::vector<StrayLine> stray;
    Raw trailing;
    Original source_bytes;
    SourceInfo source;
    std::vector<Diagnostic> diagnostics;

    static ostrel::Expected<PlotSettings, SchematicError> read(const std::string& path);
    static PlotSettings parse(std::string_view bytes);
    static PlotSettings parse_str(std::string_view text);

    std::string to_text() const;
    std::string to_bytes() const;
    ostrel::Expected<void, SchematicError> save(const std::string& path) const;

    // Same content: raw texts, trailing and source_bytes take no part.
    bool operator==(const PlotSettings& o) const {
        return sections == o.sections && stray == o.stray && source == o.source && diagnostics == o.diagnostics;
    }
};

std::optional<std::pair<std::string, PltValue>> parse_prop(std::string_view line);
std::optional<double> parse_num(std::string_view text);
std::string fmt_value(const PltValue& v);
std::string fmt_g(double x);

Json to_json(const PltValue& v);
Json to_json(const PlotSettings& p);
Status read(const Json& v, PltValue& out);
Status read(const Json& v, PlotSettings& out);
ostrel::Expected<PlotSettings, SchematicError> plot_settings_from_json(const Json& v);

}  // namespace ostrel_schematic
