// velmora-pack OUT.cpp ROOT: compresses every file below ROOT with Brotli and
// writes the asset table that the program serves. The folder is walked here
// rather than listed by the build, because a bundler's fingerprinted names
// are only known once it has run.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pack.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velmora-pack OUT.cpp ROOT\n";
        return 2;
    }
    std::vector<velmora::pack::File> files;
    std::string source;
    std::string err = velmora::pack::list_files(argv[2], files);
    if (err.empty()) err = velmora::pack::table_source(files, source);
    if (!err.empty()) {
        std::cerr << "velmora-pack: " << err << "\n";
        return 1;
    }
    // Rewritten only when different, so an unchanged page rebuilds nothing.
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (in && std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == source)
            return 0;
    }
    const std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary);
        o << source;
        if (!o) {
            std::cerr << "velmora-pack: cannot write " << tmp << "\n";
            return 1;
        }
    }
    std::error_code ec;
    fs::rename(tmp, argv[1], ec);
    if (ec) {
        std::cerr << "velmora-pack: cannot write " << argv[1] << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
