#include "ostrel_netlist/elab/load.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "../text.hpp"
#include "files.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/kicad.hpp"
#include "ostrel_netlist/parser.hpp"
#include "util.hpp"

namespace ostrel_netlist::elab::load {

namespace fs = std::filesystem;
using ast::Stmt;
using ast::StmtKind;
using diag::DiagCode;
using diag::Diagnostic;

namespace {

constexpr unsigned MAX_INCLUDE_DEPTH = 40;
constexpr std::string_view TOO_DEEP = "Files are included too deeply (recursive include?)";
constexpr std::string_view NOT_IN_SUBCKT =
    "This directive is not allowed inside a subcircuit (LTspice: \"Expected a sequence "
    "<directive or device instantiation end of line> here.\")";

// A path written in a netlist: quotes and blanks trimmed, backslashes turned,
// a drive prefix dropped.
std::string clean_name(std::string_view name) {
    std::string s(util::unquote_path(name));
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() > 2 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) &&
        s[1] == ':' && s[2] == '/')
        s.erase(0, 2);
    return s;
}

// The identity of a file for the cache and the cycle check.
std::string file_key(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : c).generic_string();
}

}  // namespace

std::optional<fs::path> existing(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
    fs::path parent = path.parent_path();
    fs::path last = path.filename();
    if (last.empty()) return std::nullopt;
    if (parent.empty()) parent = ".";
    std::string want = text::ascii_lower(last.string());
    fs::directory_iterator it(parent, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = text::ascii_lower(text::utf8_lossy(it->path().filename().string()));
        if (name != want) continue;
        std::error_code ec2;
        if (fs::is_regular_file(it->path(), ec2)) return it->path();
    }
    return std::nullopt;
}

std::string normalize(std::string_view card_text) {
    std::string joined;
    for (auto [b, e] = text::next_word(card_text, 0); b < card_text.size();
         std::tie(b, e) = text::next_word(card_text, e)) {
        if (!joined.empty()) joined += ' ';
        joined.append(card_text.substr(b, e - b));
    }
    std::string s = ostrel_expr::lexer::fold(joined);
    auto replace_all = [&s](std::string_view from, std::string_view to) {
        std::string out;
        std::size_t pos = 0;
        for (;;) {
            auto hit = s.find(from, pos);
            if (hit == std::string::npos) break;
            out.append(s, pos, hit - pos);
            out.append(to);
            pos = hit + from.size();
        }
        out.append(s, pos);
        s = std::move(out);
    };
    replace_all(" (", "(");
    replace_all("( ", "(");
    replace_all(" )", ")");
    return s;
}

Loader::Loader(source::SourceMap sources, const ElabOptions& options)
    : sources(std::move(sources)), options_(&options) {}

fs::path Loader::dir_of(FileId file) const {
    if (file < sources.files.size()) {
        fs::path parent = fs::path(sources.files[file].path).parent_path();
        if (!parent.empty()) {
            if (file == 0 && !parent.is_absolute() && options_->base_path)
                return *options_->base_path / parent;
            return parent;
        }
    }
    return options_->base_path ? *options_->base_path : fs::path(".");
}

std::string Loader::searched_note(FileId file, bool lib) const {
    std::vector<fs::path> dirs{dir_of(file)};
    dirs.insert(dirs.end(), options_->search_dirs.begin(), options_->search_dirs.end());
    if (lib) dirs.insert(dirs.end(), options_->lib_dirs.begin(), options_->lib_dirs.end());
    std::string text = "searched ";
    for (std::size_t i = 0; i < dirs.size(); ++i) text += (i ? ", " : "") + dirs[i].string();
    return text + "; add a folder with `--include-path DIR`";
}

std::optional<fs::path> Loader::resolve(std::string_view written, FileId file, bool lib) const {
    fs::path name(clean_name(written));
    if (name.empty()) return std::nullopt;
    std::vector<fs::path> candidates;
    candidates.push_back(name.is_absolute() ? name : dir_of(file) / name);
    fs::path last = name.filename();
    auto both_ways = [&](const std::vector<fs::path>& dirs) {
        for (const auto& d : dirs) {
            candidates.push_back(d / name);
            if (!last.empty()) candidates.push_back(d / last);
        }
    };
    both_ways(options_->search_dirs);
    if (lib) {
        both_ways(options_->lib_dirs);
    } else {
        for (const auto& d : options_->lib_dirs) candidates.push_back(d / name);
    }
    for (const auto& c : candidates)
        if (auto hit = existing(c)) return hit;
    return std::nullopt;
}

std::shared_ptr<const std::vector<Stmt>> Loader::load(const fs::path& path, bool quiet, Span span) {
    std::string key = file_key(path);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    std::string bytes, err;
    if (!files::read_all(path, bytes, err)) {
        diags.push_back(Diagnostic::error(DiagCode::FileNotFound,
                                          "Could not read " + path.string() + ": " + err, span));
        return nullptr;
    }
    if (auto prot = source::detect_protected(bytes)) {
        std::string what = *prot == source::Protection::Encrypted
                               ? "a vendor-encrypted model file"
                               : "a binary (<Binary File>) model file";
        diags.push_back(Diagnostic::error(
            DiagCode::ProtectedFile,
            path.string() + " is " + what + "; it can only be simulated in LTspice", span));
        return nullptr;
    }
    auto decoded = source::decode(bytes);
    std::vector<kicad::LowerNote> lowered;
    if (options_->ngspice) {
        auto l = kicad::lower(decoded.text, false, false);
        decoded.text = std::move(l.text);
        lowered = std::move(l.notes);
    }
    FileId id =
        sources.add(source::SourceFile(path.string(), std::move(decoded.text), decoded.encoding));
    for (auto& n : lowered) {
        const auto& f = sources.files[id];
        std::optional<Span> at;
        if (n.line >= 1 && n.line <= f.line_starts.size()) {
            std::uint32_t b = f.line_starts[n.line - 1];
            const std::uint32_t e = b + static_cast<std::uint32_t>(f.line_text(static_cast<std::uint32_t>(n.line)).size());
            if (n.col && *n.col >= 1 && b + *n.col - 1 < e) b += static_cast<std::uint32_t>(*n.col - 1);
            at = Span{id, b, std::max(b, e)};
        }
        // A library's refusals warn, as its parse errors do: what the deck
        // takes from it may not be what is refused.
        auto sev = quiet && n.severity == diag::Severity::Error ? diag::Severity::Warning : n.severity;
        auto d = Diagnostic::make(sev, DiagCode::Unsupported, std::move(n.message), at);
        d.lowering_code = std::move(n.code);
        diags.push_back(std::move(d));
    }
    auto parsed = parser::parse_source(sources, id, false, nullptr, options_->ngspice);
    for (auto& d : parsed.diagnostics) {
        if (quiet && d.severity == diag::Severity::Error) d.severity = diag::Severity::Warning;
        diags.push_back(std::move(d));
    }
    auto list = std::make_shared<const std::vector<Stmt>>(std::move(parsed.stmts));
    cache_.emplace(std::move(key), list);
    return list;
}

void Loader::add_top(Scope& scope, const std::vector<Stmt>& stmts) {
    // The netlist itself counts as open, so a file that includes it is a cycle.
    bool named = !sources.files.empty() && !sources.files[0].path.empty();
    if (named) open_.push_back(file_key(sources.files[0].path));
    add(scope, stmts, false, true);
    if (named) open_.pop_back();
}

void Loader::add(Scope& scope, const std::vector<Stmt>& stmts, bool library, bool top) {
    for (const auto& s : stmts) add_one(scope, s, library, top);
}

void Loader::follow(Scope& scope, std::string_view name, std::optional<std::string> section,
                    Span span, bool is_lib, bool library, bool top) {
    auto path = resolve(name, span.file, is_lib);
    if (!path && is_lib && !section) {
        // ".lib models.lib tt" unquoted: the whole rest of the line names no
        // file, but all of it but its last word does, and that word is the section.
        const auto cut = name.find_last_of(" \t");
        if (cut != std::string_view::npos) {
            const auto file = text::trim(name.substr(0, cut));
            const auto last = name.substr(cut + 1);
            if (!file.empty() && !last.empty()) {
                if (auto p = resolve(file, span.file, true)) {
                    path = std::move(p);
                    section = ostrel_expr::lexer::fold(last);
                }
            }
        }
    }
    if (!path) {
        // Something is there that is not a file to read: say what.
        const fs::path written(clean_name(name));
        std::error_code ec;
        const auto st = written.empty() ? fs::file_status{}
                                        : fs::status(written.is_absolute() ? written : dir_of(span.file) / written, ec);
        if (!ec && fs::exists(st)) {
            diags.push_back(Diagnostic::error(
                DiagCode::FileNotFound,
                "Cannot read `" + std::string(name) + "`: " +
                    (fs::is_directory(st) ? "it is a folder, not a file"
                                          : "it is not a regular file (a device or a pipe); name a file"),
                span));
            return;
        }
        auto d = Diagnostic::error(DiagCode::FileNotFound,
                                   "File not found: `" + std::string(name) + "`", span);
        // standard.bjt, standard.dio and their kin come with LTspice, not with us.
        // Netlists written on Windows name it with backslashes.
        const auto slash = name.find_last_of("/\\");
        std::string file = ostrel_expr::lexer::fold(name.substr(slash == std::string_view::npos ? 0 : slash + 1));
        if (file.starts_with("standard."))
            d = std::move(d).note(
                "`" + std::string(name) +
                    "` is one of LTspice's standard model libraries: `--ltspice-lib DIR` points at "
                    "an LTspice library folder that holds it (DIR/cmp)",
                std::nullopt);
        else if (!fs::path(clean_name(name)).is_absolute())
            d = std::move(d).note(searched_note(span.file, is_lib), std::nullopt);
        diags.push_back(std::move(d));
        return;
    }
    // A file that is already being added would only add itself again: the
    // cycle is reported once and never followed, however many lines name it.
    std::string key = file_key(*path);
    if (std::find(open_.begin(), open_.end(), key) != open_.end()) {
        if (cycles_.insert(key).second)
            diags.push_back(Diagnostic::error(DiagCode::Other, std::string(TOO_DEEP), span));
        return;
    }
    if (depth_ > MAX_INCLUDE_DEPTH) {
        diags.push_back(Diagnostic::error(DiagCode::Other, std::string(TOO_DEEP), span));
        return;
    }
    auto list = load(*path, is_lib || library, span);
    if (!list) return;
    ++depth_;
    open_.push_back(key);
    if (!is_lib) {
        add(scope, *list, library, top);
    } else if (!section) {
        add(scope, *list, true, top);
    } else {
        const std::vector<Stmt>* body = nullptr;
        for (const auto& s : *list) {
            auto* sec = s.kind.as<StmtKind::LibSection>();
            if (sec && ostrel_expr::lexer::fold(sec->name) == *section) {
                body = &sec->body;
                break;
            }
        }
        if (body) {
            add(scope, *body, true, top);
        } else {
            diags.push_back(Diagnostic::error(
                DiagCode::FileNotFound,
                "Library section `" + *section + "` not found in " + path->string(), span));
        }
    }
    open_.pop_back();
    --depth_;
}

void Loader::add_subckt(Scope& scope, const Stmt& stmt, bool library) {
    const auto& def = *stmt.kind.as<StmtKind::Subckt>();
    for (const auto& s : def.body) {
        if (!s.kind.is<StmtKind::Options>()) continue;
        auto d = Diagnostic::make(library ? diag::Severity::Warning : diag::Severity::Error,
                                  DiagCode::Syntax,
                                  "Expected a sequence <directive or device instantiation end of "
                                  "line> here.",
                                  s.span);
        diags.push_back(std::move(d));
    }
    auto entry = std::make_shared<SubcktEntry>();
    add(entry->body, def.body, false, false);
    std::string_view raw = sources.snippet(def.span);
    entry->name = raw.empty() ? def.name : std::string(raw);
    for (const auto& [pin, span] : def.pins) {
        std::string_view p = sources.snippet(span);
        entry->pins.push_back(p.empty() ? pin : std::string(p));
    }
    for (const auto& p : def.params) entry->defaults.push_back(&p);
    entry->text = stmt.text;
    entry->span = stmt.span;
    auto [it, inserted] = scope.subckts.emplace(def.name, entry);
    if (inserted) return;
    const auto& first = *it->second;
    if (first.span == entry->span || first.text == entry->text) return;
    diags.push_back(Diagnostic::warning(DiagCode::Duplicate,
                                        "Subcircuit `" + entry->name +
                                            "` is defined more than once; using the first "
                                            "definition",
                                        stmt.span)
                        .note("first defined here", first.span));
}

void Loader::add_one(Scope& scope, const Stmt& stmt, bool library, bool top) {
    const auto& k = stmt.kind;
    auto not_allowed = [&] {
        diags.push_back(Diagnostic::error(DiagCode::Syntax, std::string(NOT_IN_SUBCKT), stmt.span));
    };
    if (auto* e = k.as<StmtKind::Element>()) {
        if (!library) scope.elements.emplace_back(e, stmt.span);
    } else if (k.is<StmtKind::Subckt>()) {
        add_subckt(scope, stmt, library);
    } else if (auto* m = k.as<StmtKind::Model>()) {
        scope.models.push_back(ModelCard{m, stmt.span, normalize(stmt.text)});
    } else if (auto* p = k.as<StmtKind::Param>()) {
        for (const auto& d : p->defs) scope.params.push_back(&d);
    } else if (auto* f = k.as<StmtKind::Func>()) {
        scope.funcs.emplace_back(f, stmt.span);
    } else if (auto* inc = k.as<StmtKind::Include>()) {
        if (util::is_loadbias(stmt)) {
            if (library) return;
            if (top)
                scope.stmts.push_back(&stmt);
            else
                not_allowed();
            return;
        }
        follow(scope, inc->path, std::nullopt, inc->span, false, library, top);
    } else if (auto* lib = k.as<StmtKind::Lib>()) {
        follow(scope, lib->path, lib->section, lib->span, true, library, top);
    } else if (k.is<StmtKind::LibSection>() || k.is<StmtKind::End>()) {
        // Sections are only reached through a .lib that names them.
    } else if (auto* g = k.as<StmtKind::Global>()) {
        for (const auto& n : g->names) scope.globals.push_back(n);
    } else if (k.is<StmtKind::Step>()) {
        if (library) {
            if (top) scope.stmts.push_back(&stmt);
        } else if (top) {
            scope.stmts.push_back(&stmt);
        } else {
            not_allowed();
        }
    } else if (k.is<StmtKind::Options>()) {
        if (!library && top) scope.stmts.push_back(&stmt);
    } else if (k.is<StmtKind::Ic>() || k.is<StmtKind::Nodeset>() || k.is<StmtKind::Machine>() ||
               k.is<StmtKind::Digital>()) {
        if (!library) scope.stmts.push_back(&stmt);
    } else {
        if (library) return;
        if (top) {
            scope.stmts.push_back(&stmt);
            return;
        }
        auto* d = k.as<StmtKind::Directive>();
        if (d && d->name == "backanno") return;
        not_allowed();
    }
}

}  // namespace ostrel_netlist::elab::load
