// The one error type of ostrel_schematic; message() is the text users see.
#pragma once

#include <string>

namespace ostrel_schematic {

class SchematicError {
public:
    SchematicError() = default;
    explicit SchematicError(std::string text) : text_(std::move(text)) {}
    const std::string& message() const { return text_; }
    bool operator==(const SchematicError&) const = default;

private:
    std::string text_;
};

}  // namespace ostrel_schematic
