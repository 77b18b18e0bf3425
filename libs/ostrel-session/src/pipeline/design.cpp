#include "ostrel_session/design.hpp"

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "ostrel_netlist/parser.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"
#include "ostrel_session/measure.hpp"
#include "ostrel_session/prep.hpp"
#include "ostrel_session/run.hpp"

namespace ostrel_session::pipeline {

namespace lib = ostrel_schematic::library;
namespace kicad = ostrel_netlist::kicad;

namespace {

std::string ascii_lower(std::string_view s) { return lib::ascii_lower(s); }

std::vector<std::string_view> split_lf(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace

ostrel::Expected<std::string, SessionError> read_netlist_text(const fs::path& path) {
    // The operating system's own reason, as it words it.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return ostrel::unexpected(SessionError::io(std::error_code(errno, std::generic_category())));
    std::string bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // A folder opens on Linux but cannot be read.
    int err = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    if (err) return ostrel::unexpected(SessionError::io(std::error_code(err, std::generic_category())));
    return ostrel_netlist::source::decode(bytes).text;
}

std::vector<diag::Diagnostic> lowering_diagnostics(const std::vector<kicad::LowerNote>& notes,
                                                   const fs::path& path,
                                                   std::string_view before) {
    auto lines = split_lf(before);
    if (!before.empty() && before.back() == '\n') lines.pop_back();
    std::vector<diag::Diagnostic> out;
    for (const auto& n : notes) {
        auto d = diag::Diagnostic::make(static_cast<diag::Severity>(n.severity), n.code, n.message);
        d.element = n.element;
        d.file = lib::path_text(path);
        d.line = static_cast<std::uint32_t>(n.line);
        if (n.line >= 1 && n.line <= lines.size()) {
            std::string_view l = lines[n.line - 1];
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            d.source = std::string(l);
        }
        out.push_back(std::move(d));
    }
    return out;
}

NetlistText netlist_from_schematic(const ostrel_schematic::Schematic& sch, const fs::path& path,
                                   lib::SymbolLibrary& library) {
    NetlistText out;
    std::string file = lib::path_text(path);
    for (const auto& d : sch.diagnostics) {
        auto sd = diag::Diagnostic::warning("schematic", d.message);
        sd.file = file;
        sd.line = static_cast<std::uint32_t>(d.line);
        out.diagnostics.push_back(std::move(sd));
    }
    ostrel_schematic::netlist::NetlistOptions opts;
    opts.model_libs = false;
    if (const auto& primary = library.config.ltspice_sym; primary && primary->has_parent_path()) {
        std::error_code ec;
        opts.model_libs = fs::is_directory(primary->parent_path() / "cmp", ec);
    }
    auto result = ostrel_schematic::netlist::netlist(sch, path, library, opts);
    out.text = std::move(result.text);
    for (auto& w : result.diagnostics) {
        auto sd = diag::Diagnostic::warning("netlist", std::move(w));
        sd.file = file;
        out.diagnostics.push_back(std::move(sd));
    }
    return out;
}

ostrel::Expected<NetlistText, SessionError> netlist_schematic_text(
    const fs::path& path, const std::optional<std::string>& text, lib::SymbolLibrary& library) {
    if (text) return netlist_from_schematic(ostrel_schematic::Schematic::parse_str(*text), path, library);
    auto sch = ostrel_schematic::Schematic::read(path.string());
    if (!sch) return ostrel::unexpected(SessionError::io(sch.error().message()));
    return netlist_from_schematic(*sch, path, library);
}

ostrel::Expected<NetlistText, SessionError> netlist_for_dialect(
    const fs::path& path, const std::optional<std::string>& text, lib::SymbolLibrary& library,
    kicad::Dialect dialect) {
    if (file_kind_of(path) == FileKind::Schematic)
        return netlist_schematic_text(path, text, library);
    std::string body;
    if (text) {
        body = *text;
    } else {
        auto read = read_netlist_text(path);
        if (!read) return ostrel::unexpected(read.error());
        body = std::move(*read);
    }
    if (!kicad::is_kicad_for(dialect, body)) return NetlistText{std::move(body), {}};
    auto lowered = kicad::lower(body, false);
    NetlistText out;
    out.diagnostics = lowering_diagnostics(lowered.notes, path, body);
    out.text = std::move(lowered.text);
    return out;
}

Elaborated elaborate_once(std::string_view text, const fs::path& path,
                          const config::SessionConfig& cfg) {
    fs::path abs = path;
    if (!path.empty()) {
        std::error_code ec;
        fs::path a = fs::absolute(path, ec);
        if (!ec) abs = a;
    }
    auto ast = ostrel_netlist::parser::parse_str(text, abs.string());
    auto options = cfg.elab_options(abs.parent_path());
    auto result = ostrel_netlist::elab::elaborate(ast, options);
    Elaborated out;
    if (!result) {
        out.diagnostics = diag::from_netlist_all(result.error().diagnostics, result.error().sources);
        return out;
    }
    out.diagnostics = diag::from_netlist_all(result->diagnostics, result->sources);
    out.result = std::move(*result);
    return out;
}

std::vector<std::string> undefined_subckts(const std::vector<diag::Diagnostic>& diags) {
    std::vector<std::string> names;
    for (const auto& d : diags) {
        if (d.code != "undefined-subckt") continue;
        auto last = d.message.rfind('`');
        if (last == std::string::npos || last == 0) continue;
        auto prev = d.message.rfind('`', last - 1);
        if (prev == std::string::npos) continue;
        std::string name = d.message.substr(prev + 1, last - prev - 1);
        if (name.empty()) continue;
        bool seen = false;
        for (const auto& n : names)
            if (ascii_lower(n) == ascii_lower(name)) seen = true;
        if (!seen) names.push_back(std::move(name));
    }
    return names;
}

std::string insert_before_end(std::string_view text, std::string_view lines) {
    // The first top-level ".end" is where reading stops: included files go
    // before it so they are read.
    auto at = prep::first_top_level_end(text);
    if (at)
        return std::string(text.substr(0, *at)) + std::string(lines) + std::string(text.substr(*at));
    if (!text.empty() && text.back() != '\n') return std::string(text) + "\n" + std::string(lines);
    return std::string(text) + std::string(lines);
}

Elaborated elaborate_text(std::string_view text, const fs::path& path,
                          const config::SessionConfig& cfg) {
    Elaborated first = elaborate_once(text, path, cfg);
    auto names = undefined_subckts(first.diagnostics);
    if (names.empty()) return first;
    std::vector<std::pair<std::string, fs::path>> found;
    for (const auto& n : names)
        if (auto f = cfg.builtin_subckt_file(n)) found.emplace_back(n, *f);
    if (found.empty()) return first;
    std::string include;
    for (const auto& [name, file] : found) include += ".lib \"" + file.string() + "\"\n";
    Elaborated second = elaborate_once(insert_before_end(text, include), path, cfg);
    for (const auto& [name, file] : found) {
        second.diagnostics.push_back(diag::Diagnostic::make(
            diag::Severity::Note, "builtin-model",
            "subcircuit \"" + name + "\" isn't defined; using velmora's ideal model " +
                file.string()));
    }
    return second;
}

ostrel::Expected<std::vector<diag::Diagnostic>, SessionError> check(
    const fs::path& path, const std::optional<std::string>& text, const config::SessionConfig& cfg,
    lib::SymbolLibrary& library) {
    auto net = netlist_for_dialect(path, text, library, cfg.dialect);
    if (!net) return ostrel::unexpected(net.error());
    Elaborated e = elaborate_text(net->text, netlist_path_for(path, std::nullopt), cfg);
    std::vector<diag::Diagnostic> out = std::move(net->diagnostics);
    out.insert(out.end(), e.diagnostics.begin(), e.diagnostics.end());
    if (e.result) {
        if (!e.result->circuits.empty()) {
            auto plan = measure::plan(e.result->circuits.front(), e.result->sources);
            out.insert(out.end(), plan.diagnostics.begin(), plan.diagnostics.end());
        }
        if (e.result->circuits.empty() || e.result->circuits.front().analyses.empty()) {
            auto w = diag::Diagnostic::warning("no-analysis",
                                               "no simulation command (.tran, .ac, .op, ...)");
            w.file = lib::path_text(path);
            out.push_back(std::move(w));
        }
    }
    return out;
}

diag::Diagnostic sim_error_diagnostic(const ostrel_sim::SimError& error,
                                      const ostrel_netlist::source::SourceMap& sources) {
    using Kind = ostrel_sim::SimError::Kind;
    const auto& inner = error.inner();
    std::string message = inner.kind() == Kind::Setup ? inner.text() : inner.message();
    auto d = diag::Diagnostic::error("simulation", message);
    const auto& origin = inner.origin();
    if (!origin) return d;
    d.element = origin->element;
    const auto& ref = origin->ref;
    if (ref.line == 0 || ref.file >= sources.files.size()) return d;
    const auto& file = sources.file(ref.file);
    d.file = file.path;
    d.line = ref.line;
    d.col = 1;
    d.source = std::string(file.line_text(ref.line));
    return d;
}

}  // namespace ostrel_session::pipeline
