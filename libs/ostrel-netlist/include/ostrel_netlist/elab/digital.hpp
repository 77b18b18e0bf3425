// The .digital block reader. For now it holds the one piece the statement
// parser needs: the explanation of a ";" that cut a data= list short.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel_netlist::elab::digital {

// before: a .digital line up to the end of one physical piece; after: the
// rest of that physical line behind the ";" that directly follows the piece.
// Answers a warning text when the ";" most likely cut a data= list (the list
// runs up to the end of before, and after goes on with a number).
std::optional<std::string> semicolon_list(std::string_view before, std::string_view after);

}  // namespace ostrel_netlist::elab::digital
