/*
 * Answers request paths from a table of Brotli-compressed assets. serve turns the path into a key,
 * tries it and then some fallbacks through find, unpacks the hit with decompress and has mime_type
 * label the unpacked bytes. Nothing is kept between calls, so each one decompresses again. A
 * lookup that finds nothing and an entry that fails to unpack both end in nullopt.
 */
#include "velmora/assets.hpp"

#include <brotli/decode.h>

namespace velmora::assets {

const Stored* Table::find(std::string_view key) const {
    for (std::size_t i = 0; i < count; ++i)
        if (items[i].key == key) return &items[i];
    return nullptr;
}

std::optional<std::string> decompress(std::string_view in, std::size_t limit) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    std::size_t avail_in = in.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buf[64 * 1024];
    // Input that stops early ends the loop as NEEDS_MORE_INPUT, which the check below rejects.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t avail_out = sizeof buf;
        auto* next_out = reinterpret_cast<std::uint8_t*>(buf);
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(buf, sizeof buf - avail_out);
        // Checked after the append, so out can pass limit by up to one 64 KiB buffer before it is
        // dropped.
        if (out.size() > limit) r = BROTLI_DECODER_RESULT_ERROR;
    }
    BrotliDecoderDestroyInstance(st);
    // Trailing bytes after a complete stream mean a damaged table.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string mime_type(std::string_view key, std::string_view body) {
    if (ends_with(key, ".svg")) return "image/svg+xml";
    if (body.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    // The explicit length keeps the leading zero byte; a plain literal would end there and compare
    // as empty.
    if (body.substr(0, 4) == std::string_view("\0asm", 4)) return "application/wasm";
    if (body.substr(0, 4) == "GIF8") return "image/gif";
    if (body.substr(0, 3) == "\xff\xd8\xff") return "image/jpeg";
    if (ends_with(key, ".html")) return "text/html";
    if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
    if (ends_with(key, ".css")) return "text/css";
    if (ends_with(key, ".json")) return "application/json";
    if (ends_with(key, ".webmanifest")) return "application/manifest+json";
    if (ends_with(key, ".wasm")) return "application/wasm";
    if (ends_with(key, ".png")) return "image/png";
    if (ends_with(key, ".txt")) return "text/plain";
    return "application/octet-stream";
}

std::optional<Served> serve(const Table& table, std::string_view path) {
    std::string want = path == "/" ? std::string("/index.html") : std::string(path);
    const Stored* hit = table.find(want);
    // "/docs" tries "/docs.html", "/docs/index.html" and then "/index.html", so an unknown path
    // still gets the start page when the table has one.
    for (std::string alt : {want + ".html", want + "/index.html", std::string("/index.html")}) {
        if (hit) break;
        hit = table.find(alt);
    }
    if (!hit) return std::nullopt;
    auto body = decompress(hit->brotli);
    if (!body) return std::nullopt;
    Served s{std::string(hit->key), std::move(*body), {}};
    s.mime = mime_type(s.key, s.body);
    return s;
}

}  // namespace velmora::assets
