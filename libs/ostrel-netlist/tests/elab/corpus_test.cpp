#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "helpers.hpp"
#include "ostrel_netlist/source.hpp"

namespace fs = std::filesystem;
using namespace ostrel_netlist;

// Every netlist of the user corpus elaborates without crashing, with its
// includes looked up beside it; whatever circuits come out keep their node
// ids inside the node table and their element names unique.
TEST(ElabCorpus, NetlistsElaborate) {
    fs::path root = OSTREL_CORPUS_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!entry.is_regular_file() || (ext != ".net" && ext != ".cir")) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        if (source::detect_protected(bytes)) continue;
        auto netlist = parser::parse_str(source::decode(bytes).text, entry.path().string());
        elab::ElabOptions options;
        options.max_step_points = 64;
        auto r = elab::elaborate(netlist, options);
        if (!r) {
            EXPECT_FALSE(r.error().diagnostics.empty()) << entry.path();
            continue;
        }
        for (std::size_t i = 0; i < r->circuits.size(); ++i) {
            const auto& c = *r->circuits.circuit(i);
            std::set<std::string> names;
            for (const auto& e : c.elements) {
                EXPECT_TRUE(names.insert(e.name).second) << entry.path() << ": " << e.name;
                for (auto n : e.nodes) EXPECT_LT(n, c.node_names.size()) << entry.path();
            }
        }
    }
    EXPECT_GT(files, 0u);
}
