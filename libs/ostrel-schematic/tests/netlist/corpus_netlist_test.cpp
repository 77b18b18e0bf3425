// Netlisting the real schematics of the corpus: those whose symbols we ship
// or the corpus holds come out without any problem reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "ostrel_schematic/netlist/netlist.hpp"
#ifdef OSTREL_HAVE_NETLIST_PARSER
#include "ostrel_netlist/elab/elaborate.hpp"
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
        // As a run does: the standard model files are named only when a
        // library beside our symbols holds them.
        netlist::NetlistOptions opts;
        opts.model_libs = fs::is_directory(fs::path(OSTREL_SYM_DIR).parent_path() / "cmp");
        auto r = netlist::netlist(*sch, sheet.file, lib, opts);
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

#ifdef OSTREL_HAVE_NETLIST_PARSER
// The netlists also elaborate. The sheets that cannot are listed with the
// one kind of error they give and why: none of these is ours to mend.
TEST(CorpusNetlists, NetlistsElaborate) {
    if (corpus_sheets().empty()) GTEST_SKIP() << "corpus not present";
    using ostrel_netlist::diag::DiagCode;
    struct Known {
        const char* file;
        DiagCode code;
        const char* why;
    };
    const Known known[] = {
        {"transfer_function_test.asc", DiagCode::UndefinedModel,
         "2N3904 is a model of LTspice's own standard.bjt"},
        {"Draft6.asc", DiagCode::UndefinedModel, "AO6408 is a model of LTspice's own standard.mos"},
        {"3-PhaseMotor.asc", DiagCode::UndefinedParam,
         "a block sheet: f is given by its instance in 3-PhaseMotorTest.asc"},
        {"74HC4046A_H.asc", DiagCode::UndefinedParam,
         "a block sheet: vcc1, tdel1 and tripdt1 are given by its symbol's instance"},
        {"hybrid.asc", DiagCode::UndefinedSubckt,
         "level.2 is the program's own ideal model, which a run adds when the netlist lacks it"},
    };
    std::size_t elaborated = 0;
    for (const auto& [file, r] : netlist_corpus()) {
        auto parsed = ostrel_netlist::parser::parse_str(r.text, file.string());
        ostrel_netlist::elab::ElabOptions options;
        options.base_path = file.parent_path();
        auto e = ostrel_netlist::elab::elaborate(parsed, options);
        const auto* k = std::find_if(std::begin(known), std::end(known), [&](const Known& x) {
            return file.filename() == x.file;
        });
        if (k == std::end(known)) {
            if (e) {
                ++elaborated;
                continue;
            }
            for (const auto& d : e.error().diagnostics)
                if (d.severity == ostrel_netlist::diag::Severity::Error)
                    ADD_FAILURE() << file << ": " << d.message;
            continue;
        }
        ASSERT_FALSE(e) << file << " elaborates now; drop it from the known failures";
        for (const auto& d : e.error().diagnostics) {
            if (d.severity == ostrel_netlist::diag::Severity::Error) {
                EXPECT_EQ(d.code, k->code) << file << " (" << k->why << "): " << d.message;
            }
        }
    }
    EXPECT_GE(elaborated, 10u);
}
#endif
