// The page and everything it loads, stored in the program as Brotli streams
// and served to the webview by path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::assets {

struct Stored {
    std::string_view key;     // "/index.html"
    std::string_view brotli;  // one complete Brotli stream
};

// A table of stored assets (the program's own, or a test's).
struct Table {
    const Stored* items;
    std::size_t count;
    const Stored* find(std::string_view key) const;
};

// The program's table, made when the program is built.
const Table& program_table();

struct Served {
    std::string key;  // the asset that answered
    std::string body;
    std::string mime;
};

// The digests of the table's scripts (.js and .mjs), "'sha256-" + the Base64
// of the SHA-256 of the uncompressed script + "'", sorted; made with the table.
std::span<const std::string_view> script_digests();

// The policy sent with every asset: our own assets only, plus WebAssembly
// compilation for the raster module; no other address may be fetched,
// framed or posted to.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; media-src 'self'; "
    "worker-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

// Decompresses one stream; nothing when it is damaged or would exceed the
// limit.
std::optional<std::string> decompress(std::string_view brotli, std::size_t limit = std::size_t{256} << 20);

// The MIME type of an asset from its key and its first bytes.
std::string mime_type(std::string_view key, std::string_view body);

// The asset for a request path: "/" is the page; a path that names no asset
// is tried with ".html", with "/index.html", and finally as the page.
// Nothing only when the table has no page either or a stream is damaged.
std::optional<Served> serve(const Table& table, std::string_view path);

}  // namespace velmora::assets
