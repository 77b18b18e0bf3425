// Our own symbols must place their pins where real schematics expect them:
// every pin of a shipped symbol, placed as the corpus schematics place it,
// has to land on a wire (end or interior), a label or another pin.
#include <gtest/gtest.h>

#include <filesystem>

#include "ostrel_schematic/library/library.hpp"
#include "ostrel_schematic/netlist/connectivity.hpp"

using namespace ostrel_schematic;
using namespace ostrel_schematic::library;
namespace fs = std::filesystem;

namespace {

// Gives an empty list when the corpus folder is absent, which the test below turns into a skip.
// The result is sorted because directory iteration has no fixed order and the final check compares
// messages in order.
std::vector<fs::path> corpus_schematics() {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(OSTREL_CORPUS_DIR, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(OSTREL_CORPUS_DIR, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // When stepping to the next entry fails, the walk ends and the files gathered so far are
        // kept.
        if (ec) break;
        if (it->is_regular_file() && ascii_lower(it->path().extension().string()) == ".asc")
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ShippedSymbols, CorpusPinsLandOnWiresLabelsOrPins) {
    const auto files = corpus_schematics();
    if (files.empty()) GTEST_SKIP() << "corpus not present";
    // Only the shipped symbol folder is configured here; the corpus's own symbol folders are not
    // passed in.
    SymbolLibrary lib(LibraryConfig{{OSTREL_SYM_DIR}, std::nullopt, false});
    std::size_t checked = 0;
    std::vector<std::string> stray;
    for (const auto& file : files) {
        auto sch = Schematic::read(file.string());
        ASSERT_TRUE(sch) << file;
        std::vector<std::pair<Point, Point>> wires;
        std::vector<Point> spots;  // wire ends, labels, and pins of every placed symbol
        struct Placed {
            // Points into sch->items, so it is valid only while this file's sch lives, which is
            // one turn of the outer loop.
            const SymbolInstance* inst;
            std::shared_ptr<const Symbol> sym;
        };
        std::vector<Placed> placed;
        for (const auto& item : sch->items) {
            if (const auto* w = std::get_if<Wire>(&item)) {
                wires.emplace_back(w->a, w->b);
                spots.push_back(w->a);
                spots.push_back(w->b);
            } else if (const auto* f = std::get_if<Flag>(&item)) {
                spots.push_back(f->pos);
            } else if (const auto* s = std::get_if<SymbolInstance>(&item)) {
                // An instance whose name does not resolve is passed over: its pins are neither
                // checked nor offered as landing places.
                auto rs = lib.resolve(s->name, std::nullopt);
                if (rs) placed.push_back({s, rs->symbol});
            }
        }
        // pins[i] belongs to placed[i]. Pins stay apart from spots so that lands can leave out the
        // symbol being checked.
        std::vector<std::vector<Point>> pins;
        for (const auto& p : placed) pins.push_back(connectivity::pin_points(*p.inst, *p.sym));
        // The j != i test matters: without it each pin would find itself in its own symbol's list
        // and nothing could be stray.
        auto lands = [&](std::size_t i, Point p) {
            if (std::find(spots.begin(), spots.end(), p) != spots.end()) return true;
            for (std::size_t j = 0; j < placed.size(); ++j)
                if (j != i && std::find(pins[j].begin(), pins[j].end(), p) != pins[j].end())
                    return true;
            // Wire ends were already matched through spots, so only the stretch between them is
            // left to try.
            for (const auto& [a, b] : wires)
                if (in_segment_interior(p, a, b)) return true;
            return false;
        };
        for (std::size_t i = 0; i < placed.size(); ++i) {
            // names and pins[i] are read with the same index k, so pins() and pin_points must list
            // the pins in the same order.
            const auto names = placed[i].sym->pins();
            // A gate offers its output (pin 7) and the complement (pin 6);
            // a schematic wires one of them.
            bool output_used = false;
            // This pass has to finish before the next one, since pin 6 may be listed ahead of pin
            // 7. With pin 7 wired and pin 6 open, output_used becomes true and pin 6 is not called
            // stray; with both open, both are.
            for (std::size_t k = 0; k < pins[i].size(); ++k) {
                auto order = names[k]->order();
                if ((order == 6 || order == 7) && lands(i, pins[i][k])) output_used = true;
            }
            for (std::size_t k = 0; k < pins[i].size(); ++k) {
                const Point p = pins[i][k];
                ++checked;
                auto order = names[k]->order();
                if (lands(i, p) || ((order == 6 || order == 7) && output_used)) continue;
                stray.push_back(file.filename().string() + ": " + placed[i].inst->name + " " +
                                std::string(placed[i].inst->inst_name()) + " pin " +
                                std::string(names[k]->name()) + " at (" + std::to_string(p.x) +
                                ", " + std::to_string(p.y) + ")");
            }
        }
    }
    // Keeps the test from passing with little or nothing checked, as would happen if symbols
    // stopped resolving.
    EXPECT_GT(checked, 500u);
    // Open in the schematics themselves: an unused gate input and a spare
    // jumper lying on the sheet.
    const std::vector<std::string> open_in_corpus{
        "74HC4046A_H.asc: Digital\\\\and A62 pin In2 at (160, 1328)",
        "endstufe_BJT_EMIT_MJ1101xG_ltc6090_ada4700_compare_nur_ein_hv_FERTIG_hoch2_feb2015.asc: "
        "Misc\\\\jumper X12 "
        "pin A at (1296, 1216)",
        "endstufe_BJT_EMIT_MJ1101xG_ltc6090_ada4700_compare_nur_ein_hv_FERTIG_hoch2_feb2015.asc: "
        "Misc\\\\jumper X12 "
        "pin B at (1360, 1216)",
    };
    // Compares the whole list, so a new stray pin fails, and so does a listed one that now lands.
    // The order is by file path, then by item in the sheet, then by pin.
    EXPECT_EQ(stray, open_in_corpus);
}
