// Every real-world .asc, .asy and .plt file of the shared corpus must come
// back byte for byte, both from the kept bytes and from the rendered text,
// and survive a trip through JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/plt.hpp"

namespace fs = std::filesystem;
using namespace ostrel_schematic;

namespace {

std::vector<fs::path> corpus_files(const std::string& ext) {
    std::vector<fs::path> out;
    fs::path root(OSTREL_CORPUS_DIR);
    if (!fs::is_directory(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The document read, rendered without the kept bytes and encoded again.
template <class Doc>
void check(const fs::path& p) {
    const std::string bytes = slurp(p);
    Doc d = Doc::parse(bytes);
    EXPECT_EQ(d.to_bytes(), bytes) << p;
    Doc text_only = d;
    text_only.source_bytes.reset();
    EXPECT_EQ(text_only.to_bytes(), bytes) << p;
    Doc back;
    ASSERT_TRUE(read(to_json(d), back)) << p;
    EXPECT_TRUE(back == d) << p;
    EXPECT_EQ(back.to_bytes(), bytes) << p;
}

}  // namespace

TEST(Corpus, SchematicsSymbolsAndPlotSettingsRoundTrip) {
    auto asc = corpus_files(".asc"), asy = corpus_files(".asy"), plt = corpus_files(".plt");
    if (asc.empty() && asy.empty() && plt.empty()) GTEST_SKIP() << "no corpus at " << OSTREL_CORPUS_DIR;
    for (const auto& p : asc) check<Schematic>(p);
    for (const auto& p : asy) check<Symbol>(p);
    for (const auto& p : plt) check<PlotSettings>(p);
    EXPECT_GE(asc.size() + asy.size() + plt.size(), 30u);
}
