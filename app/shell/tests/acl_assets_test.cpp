/*
 * Checks which commands and addresses a page may use, and how packed assets are found, unpacked
 * and given a type. The access checks are plain calls with no shared state. The asset checks come
 * in two kinds: some pack their own small table or stream with the local brotli helper, so the
 * expected bytes are known, while the others read the table built into the program and hold it
 * against its own list of script digests.
 */
#include <brotli/encode.h>

#include <gtest/gtest.h>

#include "velmora/acl.hpp"
#include "velmora/assets.hpp"
#include "pack.hpp"

namespace velmora {
namespace {

// A refusal is the message itself and nullopt means permission, so EXPECT_TRUE on the result below
// means "refused". The last argument tells whether the page is one of ours.
TEST(Acl, PermissionSet) {
    EXPECT_EQ(acl::allowed_keys().size(), 109u);
    EXPECT_EQ(acl::check("plugin:window|minimize", "main", true),
              std::optional<std::string>("Command plugin:window|minimize not allowed by ACL"));
    EXPECT_EQ(acl::check("plugin:window|set_title", "float-1-1", true), std::nullopt);
    EXPECT_EQ(acl::check("plugin:window|start_dragging", "float-1734000000000-3", true), std::nullopt);
    EXPECT_EQ(acl::check("plugin:window|set_title", "main", true), std::nullopt);
    // Other windows and pages that are not ours get nothing.
    EXPECT_TRUE(acl::check("plugin:window|set_title", "other", true));
    // The float prefix has to start the label: here it begins at the second character, which is
    // not enough.
    EXPECT_TRUE(acl::check("plugin:window|set_title", "xfloat-1", true));
    EXPECT_TRUE(acl::check("plugin:window|set_title", "main", false));
    // Asked from the main window with its own page, so the command name alone is what gets these
    // refused.
    for (const char* refused : {"plugin:window|set_size", "plugin:window|hide", "plugin:window|maximize",
                                "plugin:webview|set_webview_size", "plugin:fs|read_file", "read_file"})
        EXPECT_TRUE(acl::check(refused, "main", true)) << refused;
}

TEST(Acl, OpenerScope) {
    for (const char* ok : {"https://example.org/x", "http://a", "mailto:a@b.c", "tel:+1"})
        EXPECT_TRUE(acl::opener_allows(ok)) << ok;
    for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x", "velmora://x"})
        EXPECT_FALSE(acl::opener_allows(no)) << no;
}

// Packs a string as one brotli stream. The variable n goes in as the room available and comes back
// as the size written, so the buffer is cut to it afterwards; without the cut, trailing zero bytes
// would count as part of the stream.
std::string brotli(const std::string& s) {
    std::size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
    std::string out(n, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                          reinterpret_cast<const std::uint8_t*>(s.data()), &n,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

TEST(Assets, ServedWithFallbacksAndTypes) {
    // The lengths are spelled out because the wasm bytes begin with a zero, at which a plain
    // literal would end and give an empty string.
    const std::string wasm("\0asm\x01\0\0\0", 8), png("\x89PNG\r\n\x1a\nxyz", 11);
    const std::string packed[] = {brotli("<html>page</html>"), brotli(wasm), brotli(png), brotli("svg"),
                                  brotli("docs page"), brotli("js"), brotli("css")};
    const assets::Stored items[] = {{"/index.html", packed[0]},  {"/ostrel/raster.wasm", packed[1]},
                                    {"/icon.png", packed[2]},    {"/favicon.svg", packed[3]},
                                    {"/docs/index.html", packed[4]}, {"/assets/a-1.js", packed[5]},
                                    {"/assets/a-1.css", packed[6]}};
    const assets::Table table{items, std::size(items)};
    // Each case gives the path asked for, the key that must answer and its type. "/docs" has to
    // find its own index page before the general fallback applies, or it would get "/index.html"
    // as "/no/such" does.
    struct Case {
        const char* path;
        const char* key;
        const char* mime;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"/no/such", "/index.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},
        {"/ostrel/raster.wasm", "/ostrel/raster.wasm", "application/wasm"},
        {"/icon.png", "/icon.png", "image/png"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
        {"/assets/a-1.js", "/assets/a-1.js", "text/javascript"},
        {"/assets/a-1.css", "/assets/a-1.css", "text/css"},
    };
    for (const auto& c : cases) {
        auto s = assets::serve(table, c.path);
        ASSERT_TRUE(s) << c.path;
        EXPECT_EQ(s->key, c.key) << c.path;
        EXPECT_EQ(s->mime, c.mime) << c.path;
    }
    // The body comes back unpacked, with its zero bytes intact.
    EXPECT_EQ(assets::serve(table, "/ostrel/raster.wasm")->body, wasm);
    EXPECT_EQ(assets::serve(table, "/no/such")->body, "<html>page</html>");
}

// A stream must end exactly where its data ends: one byte short and one byte over both fail. The
// last check sets a limit of 4000 on a stream that unpacks to 5000 bytes.
TEST(Assets, DamagedStreamsAreRefused) {
    std::string good = brotli("hello");
    EXPECT_EQ(assets::decompress(good), "hello");
    EXPECT_FALSE(assets::decompress(good.substr(0, good.size() - 1)));
    EXPECT_FALSE(assets::decompress(good + "x"));
    EXPECT_FALSE(assets::decompress(brotli(std::string(5000, 'a')), 4000));
}

TEST(Assets, ProgramTableHoldsThePage) {
    auto page = assets::serve(assets::program_table(), "/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<html lang=\"en\" data-theme=\"dark\">"), std::string::npos);
    ASSERT_TRUE(assets::serve(assets::program_table(), "/app.js"));
    EXPECT_EQ(assets::serve(assets::program_table(), "/app.js")->mime, "text/javascript");
}

TEST(Assets, EveryScriptAndNothingElseHasItsDigest) {
    const assets::Table& t = assets::program_table();
    std::vector<std::string> want;
    for (std::size_t i = 0; i < t.count; ++i) {
        std::string_view key = t.items[i].key;
        // The length is tested first, since a key under three characters would make the substr
        // start wrap round and throw.
        if (key.size() < 3 || key.substr(key.size() - 3) != ".js") continue;
        auto body = assets::decompress(t.items[i].brotli);
        ASSERT_TRUE(body) << key;
        // The digest is taken over the unpacked script, not the stored stream.
        want.push_back(pack::script_digest(*body));
    }
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(want.empty());
    std::sort(want.begin(), want.end());
    std::vector<std::string> have(assets::script_digests().begin(), assets::script_digests().end());
    // Only the wanted list is sorted here, so the program's list must already be in ascending
    // order, with no entry extra, missing or repeated.
    EXPECT_EQ(have, want);
}

}  // namespace
}  // namespace velmora
