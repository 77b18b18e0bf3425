// Every braced expression and .param value in the real-world corpus parses
// and evaluates without crashing, and nearly all of them parse.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel_expr/eval.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_support/encoding.hpp"

using namespace ostrel_expr;
namespace fs = std::filesystem;

namespace {

// Returns the innermost brace pairs that close on the same line. The search stops at the next
// brace or newline, so in "{ {b} }" the outer brace is given up at the inner one and only "b" is
// collected. An unclosed brace at a line end is dropped in the same way.
std::vector<std::string> braced_texts(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = text.find('{', pos)) != std::string::npos) {
        std::size_t close = text.find_first_of("{}\n", pos + 1);
        if (close == std::string::npos) break;
        // name{a,b} is a .func parameter list, not an expression.
        bool after_name = pos > 0 && std::isalnum(static_cast<unsigned char>(text[pos - 1]));
        if (text[close] == '}' && !after_name) {
            out.push_back(text.substr(pos + 1, close - pos - 1));
        }
        // Resuming on the stopping character, not after it, lets an inner '{' open the next
        // candidate. It lies beyond the old position, so the loop still advances.
        pos = close;
    }
    return out;
}

TEST(Corpus, BracedExpressionsParse) {
    const fs::path root = OSTREL_CORPUS_DIR;
    // A checkout without the corpus skips the test instead of failing it.
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::size_t total = 0;
    std::size_t parsed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The comparison is case-sensitive, so a file ending in ".ASC" is passed over.
        auto ext = entry.path().extension().string();
        if (ext != ".asc" && ext != ".net" && ext != ".cir" && ext != ".lib" && ext != ".inc" &&
            ext != ".sub" && ext != ".asy") {
            continue;
        }
        // Binary mode keeps the bytes as stored, which the encoding test below relies on.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        // A zero second byte is taken as the sign of UTF-16 with an ASCII first character. Other
        // text must be valid UTF-8 or is read as cp1252, because the lexer rejects malformed
        // UTF-8.
        if (text.size() > 1 && text[1] == '\0') {
            text = ostrel::encoding::decode_utf16(text, true);
        } else if (!ostrel::encoding::is_valid_utf8(text)) {
            text = ostrel::encoding::decode_cp1252(text);
        }
        for (const auto& expr : braced_texts(text)) {
            ++total;
            auto e = parser::parse(expr, false, ProfileKind::Param);
            if (!e) {
                // Records the failure without leaving the test, so one run lists every expression
                // that does not parse.
                ADD_FAILURE() << entry.path().filename() << ": {" << expr
                              << "}: " << e.error().message();
                continue;
            }
            ++parsed;
            eval::NoEnv none;
            (void)eval::eval_value(*e, ProfileKind::Param, none);
        }
    }
    // Without this check an empty corpus directory would pass with 0 == 0.
    EXPECT_GT(total, 0u);
    EXPECT_EQ(parsed, total);
}

}  // namespace
