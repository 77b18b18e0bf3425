/*
 * Implements the text helpers of the measurement code by forwarding to the shared ASCII, Unicode
 * and quoting libraries, so that those rules live in one place.
 */
#include "meas/text.hpp"

#include <cstdio>

#include "ostrel_support/debug_quote.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave::meas::text {

namespace uni = ostrel_units::unicode;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    // The length test comes first, so a shorter text fails without being compared.
    return s.size() >= prefix.size() && ostrel::ascii::ieq(s.substr(0, prefix.size()), prefix);
}

std::string_view trim_start(std::string_view s) { return uni::trim_start(s); }

std::string_view trim_end(std::string_view s) { return uni::trim_end(s); }

std::string quote(std::string_view s) { return ostrel::debug_quote(s); }

std::string quote_char(char32_t c) { return ostrel::debug_quote_char(c); }

}  // namespace ostrel_wave::meas::text
