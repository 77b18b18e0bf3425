// Netlisting the real schematics of the corpus: those whose symbols we ship
// or the corpus holds come out without any problem reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "ostrel_schematic/netlist/netlist.hpp"
#ifdef OSTREL_HAVE_NETLIST_PARSER
#include "ostrel_netlist/parser.hpp"
#endif

using namespace ostrel_schematic;
namespace fs = std::filesystem;

namespace {

struct CorpusSheet {
    fs::path file;
    fs::path repo;  // the corpus folder of the repository it came from
};

std::vector<CorpusSheet> corpus_sheets() {
    std::vector<CorpusSheet> out;
    std::error_code ec;
    const fs::path corpus = OSTREL_CORPUS_DIR;
    if (!fs::is_directory(corpus, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(corpus, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file() ||
            library::ascii_lower(it->path().extension().string()) != ".asc")
            continue;
        const fs::path rel = fs::relative(it->path(), corpus);
        out.push_back({it->path(), corpus / *rel.begin()});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    return out;
}

bool unresolved(const netlist::NetlistResult& r) {
    for (const auto& d : r.diagnostics)
        if (d.starts_with("Could not open symbol: ")) return true;
    return false;
}

}  // namespace

// Returns the netlists of the sheets that resolve completely.
std::vector<std::pair<fs::path, netlist::NetlistResult>> netlist_corpus() {
    std::vector<std::pair<fs::path, netlist::NetlistResult>> out;
    for (const auto& sheet : corpus_sheets()) {
        library::SymbolLibrary lib(
            library::LibraryConfig{{OSTREL_SYM_DIR, sheet.repo}, std::nullopt, true});
        auto sch = Schematic::read(sheet.file.string());
        if (!sch) continue;
        auto r = netlist::netlist(*sch, sheet.file, lib, netlist::NetlistOptions{});
        if (!unresolved(r)) out.emplace_back(sheet.file, std::move(r));
    }
    return out;
}

TEST(CorpusNetlists, SheetsWithKnownSymbolsNetlistCleanly) {
    if (corpus_sheets().empty()) GTEST_SKIP() << "corpus not present";
    const auto done = netlist_corpus();
    EXPECT_GE(done.size(), 10u);
    for (const auto& [file, r] : done) {
        EXPECT_TRUE(r.text.ends_with(".backanno\n.end\n")) << file;
        // A block symbol that disagrees with its sheet is the user's problem
        // and is reported as such; anything else would be ours.
        for (const auto& d : r.diagnostics)
            if (!d.starts_with("Block ")) ADD_FAILURE() << file << ": " << d;
#ifdef OSTREL_HAVE_NETLIST_PARSER
        auto parsed = ostrel_netlist::parser::parse_str(r.text, file.string());
        for (const auto& d : parsed.diagnostics)
            if (d.severity == ostrel_netlist::diag::Severity::Error)
                ADD_FAILURE() << file << ": parse: " << d.message;
        EXPECT_FALSE(parsed.stmts.empty()) << file;
#endif
        if (std::getenv("OSTREL_SHOW_NETLISTS")) std::cout << "=== " << file << "\n" << r.text;
    }
}
