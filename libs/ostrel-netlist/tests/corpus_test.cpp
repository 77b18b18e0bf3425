#include <gtest/gtest.h>

#include <filesystem>

#include "helpers.hpp"
#include "ostrel_netlist/source.hpp"

namespace fs = std::filesystem;
using namespace test;
using namespace ostrel_netlist;

// Every netlist and library of the user corpus decodes and parses; netlists
// give statements, and every span of a statement or diagnostic lies on
// character boundaries of its file. (Users' files do hold real mistakes, so
// diagnostics themselves are expected.)
TEST(Corpus, NetlistsAndLibrariesParse) {
    fs::path root = OSTREL_CORPUS_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool netlist = ext == ".net" || ext == ".cir";
        bool library = ext == ".lib" || ext == ".inc" || ext == ".sub";
        if (!entry.is_regular_file() || (!netlist && !library)) continue;
        ++files;
        std::string bytes = read_file(entry.path().string());
        if (source::detect_protected(bytes)) continue;
        auto decoded = source::decode(bytes);
        source::SourceMap map;
        auto id =
            map.add(source::SourceFile(entry.path().string(), decoded.text, decoded.encoding));
        auto parsed = parser::parse_source(map, id, netlist);
        const std::string& text = map.files[id].text;
        auto check = [&](Span s) {
            EXPECT_TRUE(s.start == s.end || !map.snippet(s).empty())
                << entry.path() << ": span " << s.start << ".." << s.end << " of " << text.size();
        };
        for (const auto& d : parsed.diagnostics)
            if (d.span) check(*d.span);
        for (const auto& st : parsed.stmts) {
            check(st.span);
            EXPECT_EQ(map.snippet(st.span).substr(0, 1), st.text.substr(0, 1)) << entry.path();
        }
        if (netlist) {
            EXPECT_FALSE(parsed.stmts.empty()) << entry.path();
        }
    }
    EXPECT_GT(files, 0u);
}
