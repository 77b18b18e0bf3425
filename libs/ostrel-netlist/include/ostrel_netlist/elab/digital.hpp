// The .digital block reader: the raw lines of a .digital ... .enddigital block
// become DigitalInst and DigitalModel entries of the flat circuit, with names
// flattened in the instance that holds the block. semicolon_list is the one
// piece the statement parser needs: the explanation of a ";" that cut a data=
// list short.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::elab::build {
class Builder;
struct Inst;
}  // namespace ostrel_netlist::elab::build

namespace ostrel_netlist::elab::frame {
class Frame;
}  // namespace ostrel_netlist::elab::frame

namespace ostrel_netlist::elab::digital {

// before: a .digital line up to the end of one physical piece; after: the
// rest of that physical line behind the ";" that directly follows the piece.
// Answers a warning text when the ";" most likely cut a data= list (the list
// runs up to the end of before, and after goes on with a number).
std::optional<std::string> semicolon_list(std::string_view before, std::string_view after);

// Reads one block into the builder's digital netlist; problems are errors at
// the line's span (the block's where a line has none).
void block(build::Builder& b, const build::Inst& inst, const std::vector<std::string>& lines,
           const std::vector<source::Span>& spans, source::Span block_span);

// A parameter value: a number, a text, or none when it fails.
std::optional<std::variant<double, std::string>> value(std::string_view text, frame::Frame& f);

// d[3:0] -> d[3] d[2] d[1] d[0]; a token without "[" is its own one bit;
// none for a malformed bus or one wider than 4097 bits.
std::optional<std::vector<std::string>> expand_bus(std::string_view token);

}  // namespace ostrel_netlist::elab::digital
