// velmora-pack OUT.cpp ROOT FILE...: compresses each FILE (a path below ROOT)
// with Brotli and writes the asset table that the program serves, keyed by
// "/" and the file's path below ROOT.
#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p, bool& ok) {
    std::ifstream in(p, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: velmora-pack OUT.cpp ROOT FILE...\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[2]).lexically_normal();
    std::ostringstream out;
    out << "// Made by velmora-pack when the program is built; not edited by hand.\n"
           "#include \"velmora/assets.hpp\"\n\nnamespace velmora::assets {\nnamespace {\n\n";
    std::vector<std::pair<std::string, std::size_t>> entries;
    for (int i = 3; i < argc; ++i) {
        fs::path file = fs::absolute(argv[i]).lexically_normal();
        bool ok = false;
        std::string data = read_all(file, ok);
        if (!ok) {
            std::cerr << "velmora-pack: cannot read " << file << "\n";
            return 1;
        }
        std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
        if (size == 0) size = data.size() + 1024;
        std::vector<std::uint8_t> packed(size);
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                   reinterpret_cast<const std::uint8_t*>(data.data()), &size, packed.data())) {
            std::cerr << "velmora-pack: cannot compress " << file << "\n";
            return 1;
        }
        out << "const unsigned char a" << entries.size() << "[] = {";
        for (std::size_t k = 0; k < size; ++k) out << (k ? (k % 24 ? "," : ",\n") : "\n") << unsigned{packed[k]};
        out << "};\n";
        entries.emplace_back("/" + file.lexically_relative(root).generic_string(), size);
    }
    out << "\nconst Stored ITEMS[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << "    {\"" << entries[i].first << "\", {reinterpret_cast<const char*>(a" << i << "), "
            << entries[i].second << "}},\n";
    out << "};\n\n}  // namespace\n\nconst Table& program_table() {\n    static const Table t{ITEMS, " << entries.size()
        << "};\n    return t;\n}\n\n}  // namespace velmora::assets\n";
    // Rewritten only when different, so an unchanged page rebuilds nothing.
    bool had = false;
    if (read_all(argv[1], had) == out.str() && had) return 0;
    std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary);
        o << out.str();
        if (!o) return 1;
    }
    fs::rename(tmp, argv[1]);
    return 0;
}
