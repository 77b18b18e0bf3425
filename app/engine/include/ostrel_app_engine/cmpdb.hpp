// LTspice component databases: the "standard." and "user." files of a kind
// in a library's cmp folder, read only, into part lists for the component
// picker. Text kinds hold .model statements; the others are binary record
// archives. Parsed lists are cached per file and read again when the file,
// or the standard file a user file builds on, changes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_app_engine/engine.hpp"

namespace ostrel_app_engine::cmpdb {

namespace fs = std::filesystem;

struct Part {
    std::string name;
    std::string mfg;
    std::string modelType;
    std::string polarity;
    std::string category;
    std::map<std::string, double> values;  // byte order of the keys
    std::optional<std::string> model;
    bool user = false;
};

Json to_json(const Part& p);

using PartList = std::vector<std::shared_ptr<const std::vector<Part>>>;
Json to_json(const PartList& lists);

// The standard then the user file of kind in folder/cmp; a missing file is
// left out.
Result<PartList> load(const fs::path& folder, std::string_view kind);
// The LTspice folder when it has a cmp folder, else the program's own
// library, else nothing: {"source", "root", "parts"}.
Result<Json> parts(const std::optional<std::string>& folder, std::string_view kind);

// Text of library files: UTF-16LE by its mark or a zero second byte,
// otherwise Windows-1252 (a UTF-8 mark dropped).
std::string decode_text(std::string_view bytes);

// One .model statement; lookup finds the part an "ako:" model builds on.
using Lookup = std::function<const Part*(std::string_view name)>;
std::optional<Part> parse_model(std::string_view statement, const Lookup& lookup, bool user);
// The parts of a text database; base holds the standard file's parts.
std::vector<Part> parse_text(std::string_view text, bool user, const std::vector<Part>& base);
// The parts of a binary database; the error is the format's message. A
// record cut off after the first whole one ends the list quietly.
Result<std::vector<Part>> parse_binary(std::string_view bytes, bool user);

// The text up to the first ';' outside double quotes.
std::string_view strip_comment(std::string_view text);

// The program's own library folder (the one holding its sym folder).
std::optional<fs::path> starter_root();

// ---- model and subcircuit libraries -----------------------------------------

struct SubcktParam {
    std::string name, def, description;
};
struct SubcktDef {
    std::string name;
    std::vector<std::string> pins;
    std::vector<SubcktParam> params;
    std::string description;
};
struct ModelDef {
    std::string name, modelType, polarity, text;
};
struct ScanResult {
    std::vector<SubcktDef> subckts;
    std::vector<ModelDef> models;
};
// The top-level .subckt headers and .model statements of a library text,
// read line by line; nothing is elaborated.
ScanResult scan_text(std::string_view text);
// One record per requested file (and per own-library .sub file when asked).
Json scan(const ScanArgs& args);

}  // namespace ostrel_app_engine::cmpdb
