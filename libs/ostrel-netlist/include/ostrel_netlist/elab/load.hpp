// The loader: sorts the statements of the top netlist, and of every file
// reached from it through .include and .lib, into scopes (the top level and
// one body scope per .subckt). Each file is read and parsed once; protected
// model files are refused unread; library files contribute only
// definitions. Scopes point into statement lists that the netlist and the
// loader's file cache own, so a Loader must outlive the scopes it filled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ostrel_netlist/ast.hpp"
#include "ostrel_netlist/diag.hpp"
#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::elab::load {

using source::FileId;
using source::Span;

struct SubcktEntry;

struct ModelCard {
    const ast::ModelStmt* stmt;
    Span span;
    std::string normalized;  // two cards with equal text are one definition
};

struct Scope {
    std::vector<const ast::ParamDef*> params;
    std::vector<std::pair<const ast::FuncDef*, Span>> funcs;
    std::vector<ModelCard> models;
    std::vector<std::pair<const ast::ElementStmt*, Span>> elements;
    // Every other directive statement, in order: at the top level .step,
    // .temp, .options, analyses, outputs, .ic, .nodeset, .machine, .digital;
    // in a body only .ic, .nodeset, .machine and .digital.
    std::vector<const ast::Stmt*> stmts;
    std::unordered_map<std::string, std::shared_ptr<SubcktEntry>> subckts;
    std::vector<std::string> globals;  // folded
};

struct SubcktEntry {
    std::string name;               // as written in the definition
    std::vector<std::string> pins;  // as written
    std::vector<const ast::ParamDef*> defaults;
    Scope body;
    std::string text;
    Span span;
};

class Loader {
public:
    Loader(source::SourceMap sources, const ElabOptions& options);

    void add(Scope& scope, const std::vector<ast::Stmt>& stmts, bool library, bool top);
    // The netlist's own statements (file 0), at the top level.
    void add_top(Scope& scope, const std::vector<ast::Stmt>& stmts);

    // The file a name written in `file` refers to, or none.
    // Where a relative name was looked for, and how to add a folder.
    std::string searched_note(FileId file, bool lib) const;
    std::optional<std::filesystem::path> resolve(std::string_view name, FileId file,
                                                 bool lib) const;
    std::filesystem::path dir_of(FileId file) const;

    source::SourceMap sources;
    std::vector<diag::Diagnostic> diags;

private:
    void add_one(Scope& scope, const ast::Stmt& stmt, bool library, bool top);
    void add_subckt(Scope& scope, const ast::Stmt& stmt, bool library);
    void follow(Scope& scope, std::string_view name, std::optional<std::string> section, Span span,
                bool is_lib, bool library, bool top);
    std::shared_ptr<const std::vector<ast::Stmt>> load(const std::filesystem::path& path,
                                                       bool quiet, Span span);

    const ElabOptions* options_;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<ast::Stmt>>> cache_;
    std::vector<std::string> open_;           // files being added, outermost first
    std::unordered_set<std::string> cycles_;  // files whose cycle was reported
    unsigned depth_ = 0;
};

// A path to an existing regular file matching `path`, where only the last
// component is compared without regard to case.
std::optional<std::filesystem::path> existing(const std::filesystem::path& path);

// Collapsed white space, folded case, and no blanks inside parentheses.
std::string normalize(std::string_view card_text);

}  // namespace ostrel_netlist::elab::load
