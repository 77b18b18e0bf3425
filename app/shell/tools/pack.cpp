/*
 * Turns a folder into C++ source in two steps: the walk collects keys and paths in sorted order,
 * and the generator reads, compresses and prints those files in the same order. Both steps report
 * failure through the returned text, where empty means success, so the caller must check it before
 * using the result. The same input gives the same text, which lets the tool leave an unchanged
 * output file alone.
 */
#include "pack.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmora::pack {

namespace fs = std::filesystem;

namespace {

// Compares path components, not text: /a/bc seen from /a/b is ../bc and so outside, although the
// strings share a prefix. It does not look at the disk, so both paths must already have their
// links resolved.
bool inside(const fs::path& root, const fs::path& p) {
    auto rel = p.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The key as a C++ string literal: octal escapes keep any byte safe.
std::string literal(const std::string& s) {
    std::string out = "\"";
    // Unsigned, because a negative char would be printed by %o as a long octal number that does
    // not fit an escape.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            // Always three digits, the most an octal escape takes, so a digit that follows stays a
            // character of its own: a newline before "1" gives \0121, read as \012 and then 1.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

bool is_script(const std::string& key) {
    auto ends = [&](std::string_view t) {
        // The size test comes first, because compare() throws when its start lies past the end, as
        // it would for a key shorter than the suffix.
        return key.size() >= t.size() && key.compare(key.size() - t.size(), t.size(), t) == 0;
    };
    return ends(".js") || ends(".mjs");
}

}  // namespace

std::string script_digest(const std::string& bytes) {
    unsigned char sum[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    // Base64 turns 32 bytes into 44 characters, and EVP_EncodeBlock adds a zero byte, hence the +
    // 1.
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(b64, sum, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string list_files(const fs::path& root_in, std::vector<File>& out) {
    // Expects `out` to be empty on entry: files are appended, and the check for an empty folder
    // looks at the whole vector.
    const fs::path root = fs::absolute(root_in).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return root.string() + " is not a folder";
    // Link targets are compared in resolved form, so the root needs one too; if the root is itself
    // reached through a link, its own files would otherwise seem to lie outside.
    const fs::path real_root = fs::canonical(root, ec);
    if (ec) return root.string() + ": " + ec.message();
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // Links are tested first, because is_directory follows them and would let a link to an
        // outside folder pass unchecked.
        if (it->is_symlink(ec)) {
            fs::path target = fs::weakly_canonical(p, ec);
            if (ec || !inside(real_root, target))
                return p.string() + " is a link that leaves " + root.string() + "; copy the file in instead";
            if (fs::is_directory(target, ec)) continue;  // its files are packed under their own names
        } else if (it->is_directory(ec)) {
            continue;
        }
        if (!fs::is_regular_file(p, ec)) return p.string() + " is not a regular file";
        out.push_back({"/" + p.lexically_relative(root).generic_string(), p});
    }
    if (ec) return root.string() + ": " + ec.message();
    if (out.empty()) return root.string() + " holds no files: was the page built?";
    // The order of a directory walk is unspecified, so without sorting the output could differ
    // between machines. Keys compare byte by byte: "/a-b" comes before "/a/b".
    std::sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.key < b.key; });
    return {};
}

std::string table_source(const std::vector<File>& files, std::string& result) {
    std::ostringstream out;
    out << "// Made by velmora-pack when the program is built; not edited by hand.\n"
           "#include \"velmora/assets.hpp\"\n\nnamespace velmora::assets {\nnamespace {\n\n";
    // sizes[i], array a<i> and files[i] belong together; each file must add exactly one size, or
    // the table below would pair keys with the wrong data.
    std::vector<std::size_t> sizes;
    std::vector<std::string> digests;
    for (const File& f : files) {
        std::ifstream in(f.path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.is_open() || in.bad()) return "cannot read " + f.path.string() + " (did it vanish while packing?)";
        std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
        // Brotli returns 0 when the bound does not fit a size_t.
        if (size == 0) size = data.size() + 1024;
        std::vector<std::uint8_t> packed(size);
        // `size` goes in as the room available and comes out as the bytes written; only that many
        // are printed.
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                   reinterpret_cast<const std::uint8_t*>(data.data()), &size, packed.data()))
            return "cannot compress " + f.path.string();
        // The digest covers the uncompressed bytes, since that is what a browser hashes.
        if (is_script(f.key)) digests.push_back(script_digest(data));
        out << "const unsigned char a" << sizes.size() << "[] = {";
        for (std::size_t k = 0; k < size; ++k) out << (k ? (k % 24 ? "," : ",\n") : "\n") << unsigned{packed[k]};
        out << "};\n";
        sizes.push_back(size);
    }
    out << "\nconst Stored ITEMS[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << literal(files[i].key) << ", {reinterpret_cast<const char*>(a" << i << "), " << sizes[i]
            << "}},\n";
    std::sort(digests.begin(), digests.end());
    out << "};\n\nconst std::string_view DIGESTS[] = {\n";
    for (const std::string& d : digests) out << "    " << literal(d) << ",\n";
    // An empty array is not C++: a table without scripts keeps one unused slot.
    if (digests.empty()) out << "    \"\",\n";
    // The span takes its length from digests.size(), so the unused slot stays out of reach:
    // without scripts it is empty.
    out << "};\n\n}  // namespace\n\nconst Table& program_table() {\n    static const Table t{ITEMS, " << files.size()
        << "};\n    return t;\n}\n\nstd::span<const std::string_view> script_digests() {\n    return {DIGESTS, "
        << digests.size() << "};\n}\n\n}  // namespace velmora::assets\n";
    result = out.str();
    return {};
}

}  // namespace velmora::pack
