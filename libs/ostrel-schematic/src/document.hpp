// What the three document types (Schematic, Symbol, PlotSettings) do alike
// with their bytes: reading a file, keeping the bytes read, and saving them
// back unchanged while the document still reads the same.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ostrel_schematic/common.hpp"
#include "ostrel_schematic/error.hpp"
#include "ostrel_schematic/io.hpp"
#include "ostrel_schematic/text.hpp"

namespace ostrel_schematic {

template <class Doc>
Doc parse_document(std::string_view bytes) {
    Decoded d = decode(bytes);
    Doc doc = Doc::parse_str(d.text);
    doc.source = d.info;
    doc.source_bytes = std::make_shared<const std::string>(bytes);
    return doc;
}

template <class Doc>
ostrel::Expected<Doc, SchematicError> read_document(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return ostrel::unexpected(bytes.error());
    return Doc::parse(*bytes);
}

template <class Doc>
std::string document_bytes(const Doc& doc) {
    if (doc.source_bytes && Doc::parse(*doc.source_bytes) == doc) return *doc.source_bytes;
    return encode(doc.to_text(), doc.source.encoding).bytes;
}

// The JSON object of a schematic or symbol: "version", its second header line
// ("sheet" or "symbol_type"), "items", "trailing", "source", "diagnostics".
template <class Doc, class Second>
Status read_line_document(const Json& v, Doc& out, std::string_view name, std::string_view second_key,
                          std::optional<Second> Doc::*second) {
    Doc d;
    auto st = ostrel::json_map::Fields(name)
                  .optional("version", d.version)
                  .optional(second_key, d.*second)
                  .required("items", d.items)
                  .add("trailing", false, [&d](const Json& j) { return read_trailing(j, d.trailing); })
                  .optional("source", d.source)
                  .optional("diagnostics", d.diagnostics)
                  .read(v);
    if (!st) return st;
    out = std::move(d);
    return {};
}

template <class Doc>
ostrel::Expected<Doc, SchematicError> document_from_json(const Json& v) {
    Doc doc;
    if (auto st = read(v, doc); !st) return ostrel::unexpected(SchematicError(st.error().message()));
    return doc;
}

}  // namespace ostrel_schematic
