// Where symbols and models come from: the program's own library, an
// installed LTspice library, extra folders, and the netlist dialect. Every
// function reads the environment and the file system when called.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_netlist/elab/elaborate.hpp"
#include "ostrel_netlist/kicad.hpp"
#include "ostrel_schematic/library/library.hpp"

namespace ostrel_session::config {

namespace fs = std::filesystem;

struct SessionConfig {
    std::optional<fs::path> builtin_sym;
    std::optional<fs::path> ltspice_lib;
    std::vector<fs::path> sym_paths;
    std::vector<fs::path> include_paths;
    ostrel_netlist::kicad::Dialect dialect = ostrel_netlist::kicad::Dialect::Auto;

    static SessionConfig discover();
    static SessionConfig builtin_only();

    ostrel_schematic::library::LibraryConfig library_config() const;
    ostrel_schematic::library::SymbolLibrary symbol_library() const;
    ostrel_netlist::elab::ElabOptions elab_options(const std::optional<fs::path>& base) const;
    std::optional<fs::path> builtin_sub() const;
    std::optional<fs::path> builtin_subckt_file(std::string_view name) const;
};

std::optional<fs::path> find_builtin_sym();
std::optional<fs::path> find_ltspice_lib();
// The variable's value when it is set and names a directory.
std::optional<fs::path> env_dir(const char* name);

}  // namespace ostrel_session::config
