/*
 * Parses JSON text into an ordered tree that keeps repeated keys visible, then reads typed values
 * out of that tree. parse() drives a SAX handler that stores the second occurrence of a key under
 * a marked name, and read_object() and read_tag() look for those marks, so a repetition is
 * reported where the key means something to the reader. The read functions return at the first
 * error, with a message built from describe() that names what was found and what was expected. One
 * thread-local flag, set by BufferedScope, changes the wording of a single length error.
 */
#include "ostrel_support/json_map.hpp"

#include <charconv>
#include <deque>
#include <unordered_set>
#include <cmath>
#include <limits>

#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel::json_map {

namespace {

// No valid JSON text can put this byte into a key: nlohmann refuses strings
// that are not UTF-8, and 0xFF never occurs in UTF-8.
constexpr char DUP_MARK = '\xFF';

// Builds an ordered_json like nlohmann's own DOM parser, except that a repeated
// key is stored under its duplicate marker instead of replacing the first.
class DomBuilder {
public:
    explicit DomBuilder(Json& root) : root_(root) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool b) { return put(Json(b)); }
    bool number_integer(Json::number_integer_t n) { return put(Json(n)); }
    bool number_unsigned(Json::number_unsigned_t n) { return put(Json(n)); }
    bool number_float(Json::number_float_t x, const Json::string_t&) { return put(Json(x)); }
    bool string(Json::string_t& s) { return put(Json(std::move(s))); }
    // JSON text has no binary values; returning false would stop the parse.
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Decides how the next value is stored. For {"a":1,"a":2,"a":3} the first value goes under a,
    // the second under the marker followed by a, and the third is skipped. The level's set holds
    // both plain and marked names, so each test is one hash lookup.
    bool key(Json::string_t& k) {
        Level& level = stack_.back();
        if (level.keys.count(k)) {
            std::string marked = duplicate_marker(k);
            // A third occurrence adds nothing new: the repetition is known.
            key_ = level.keys.count(marked) ? std::string() : std::move(marked);
            // A marked name has at least the marker byte, so an empty key_ can only mean a skipped
            // value here. A genuine empty key in the text takes the other branch and is kept.
            skip_ = key_.empty();
        } else {
            key_ = std::move(k);
            skip_ = false;
        }
        if (!skip_) level.keys.insert(key_);
        return true;
    }
    // Returning false ends sax_parse(); parse() then fetches the text through error().
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag.
        if (auto p = what.find("] "); what.rfind("[json.exception", 0) == 0 && p != std::string::npos)
            what.erase(0, p + 2);
        error_ = what;
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Stores a value in the innermost open container and returns its address, which open() keeps
    // as the parent of what follows. The address stays good while the nested container is open,
    // because its parent gets no new element until close().
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back().value;
        // Arrays must be tested before skip_: skip_ and key_ may be left over from an object
        // nested in an earlier element, and they mean nothing for an array.
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        if (skip_) {
            // The value of an ignored third occurrence still has to be
            // parsed; park it so that nested values have somewhere to go.
            scratch_.push_back(std::move(v));
            return &scratch_.back();
        }
        // The key is known to be new: append without ordered_map's linear
        // search, so that an object with many keys parses in linear time.
        auto& pairs = static_cast<std::vector<std::pair<const std::string, Json>>&>(top.get_ref<Json::object_t&>());
        pairs.emplace_back(key_, std::move(v));
        return &pairs.back().second;
    }
    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& v) {
        // Counts the containers open at once, before place() adds another. nlohmann does not call
        // parse_error() when a handler returns false, so the message has to be set here.
        if (stack_.size() >= MAX_DEPTH) {
            error_ = "recursion limit exceeded";
            return false;
        }
        Json* p = place(std::move(v));
        stack_.push_back(Level{p, {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    // One open container. The value pointer is not owned: it points into the tree under root_ or
    // into scratch_. For an array the key set stays empty.
    struct Level {
        Json* value;
        std::unordered_set<std::string> keys;  // of an object
    };
    std::vector<Level> stack_;
    // A deque, since push_back leaves earlier elements where they are. A skipped object can itself
    // contain skipped values, and they are parked while stack_ still points to the outer one.
    std::deque<Json> scratch_;
    std::string key_;
    bool skip_ = false;
    std::string error_;
};

// Gives the shortest text that reads back as the same double, and keeps it recognisable as a
// float: 1.0 comes out of to_chars as 1 and gets .0 appended, while 1e+300 stays. The n in the
// search set leaves inf and nan alone.
std::string float_text(double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Unsigned is tested first because is_number_integer() is true for unsigned values too. nlohmann
// parses 3000000000 as unsigned, so for a 32-bit signed target it exceeds 2147483647 and gives an
// invalid value; -1 for an unsigned target does the same. A float such as 1.0 is an invalid type.
// On failure, out is untouched.
template <class Int>
Status read_int(const Json& v, Int& out, std::string_view name) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return ostrel::unexpected(invalid_value(v, name));
        out = static_cast<Int>(u);
        return {};
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if constexpr (std::is_signed_v<Int>) {
            if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
                return ostrel::unexpected(invalid_value(v, name));
        } else {
            if (i < 0) return ostrel::unexpected(invalid_value(v, name));
        }
        out = static_cast<Int>(i);
        return {};
    }
    return ostrel::unexpected(invalid_type(v, name));
}

}  // namespace

Expected<Json, JsonError> parse(std::string_view text) {
    Json root;
    DomBuilder builder(root);
    // The final true makes text left over after the first JSON value an error.
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok) return ostrel::unexpected(JsonError(builder.error().empty() ? "invalid JSON" : builder.error()));
    return root;
}

std::string duplicate_marker(std::string_view key) {
    std::string s(1, DUP_MARK);
    s += key;
    return s;
}

// Undoes duplicate_marker(): it returns the plain key for a marked name and nothing for an
// ordinary one. The view points into the stored key, so it must not outlive it.
std::optional<std::string_view> duplicated_key(std::string_view stored) {
    if (!stored.empty() && stored.front() == DUP_MARK) return stored.substr(1);
    return std::nullopt;
}

std::string describe(const Json& v) {
    std::string out;
    switch (v.type()) {
        case Json::value_t::string:
            out = "string ";
            append_debug_quoted(v.get_ref<const std::string&>(), out);
            return out;
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // Kept apart from the signed case, as values above 2^63 - 1 would not survive a conversion
        // to int64_t.
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "map";
        case Json::value_t::array:
            return "sequence";
        default:
            return "value";
    }
}

JsonError missing_field(std::string_view key) {
    return JsonError("missing field `" + std::string(key) + "`");
}

JsonError duplicate_field(std::string_view key) {
    return JsonError("duplicate field `" + std::string(key) + "`");
}

// With the names a and b the text ends in "expected one of `a`, `b`"; with a single name "one of "
// is left out.
JsonError unknown_variant(std::string_view got, const std::vector<std::string_view>& names) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of
    // operator+ over short literals here.
    std::string s = "unknown variant `";
    s.append(got);
    if (names.empty()) {
        s.append("`, there are no variants");
        return JsonError(std::move(s));
    }
    s.append("`, expected ");
    if (names.size() > 1) s.append("one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s.append(", ");
        s.push_back('`');
        s.append(names[i]);
        s.push_back('`');
    }
    return JsonError(std::move(s));
}

JsonError invalid_type(const Json& found, std::string_view expected) {
    return JsonError("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

JsonError invalid_value(const Json& found, std::string_view expected) {
    return JsonError("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

JsonError invalid_length(std::size_t n, std::string_view expected) {
    return JsonError("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

JsonError custom(std::string text) { return JsonError(std::move(text)); }

namespace {
// Per thread, so a scope on one thread does not change the messages of another.
thread_local bool buffered = false;
}  // namespace

// Saves the former flag instead of clearing it at the end, so that leaving an inner scope keeps
// the outer one in force.
BufferedScope::BufferedScope() : previous_(buffered) { buffered = true; }
BufferedScope::~BufferedScope() { buffered = previous_; }

// For 5 elements where 3 are taken, the text is "invalid length 5, expected fewer elements in
// array", or inside a BufferedScope "invalid length 5, expected 3 elements in sequence".
JsonError too_long(std::size_t n, std::size_t takes) {
    if (!buffered) return invalid_length(n, "fewer elements in array");
    return invalid_length(n, std::to_string(takes) + (takes == 1 ? " element in sequence" : " elements in sequence"));
}

Status read(const Json& v, std::string& out) {
    if (!v.is_string()) return ostrel::unexpected(invalid_type(v, "a string"));
    out = v.get_ref<const std::string&>();
    return {};
}

Status read(const Json& v, bool& out) {
    if (!v.is_boolean()) return ostrel::unexpected(invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

Status read(const Json& v, std::int32_t& out) { return read_int(v, out, "i32"); }
Status read(const Json& v, std::int64_t& out) { return read_int(v, out, "i64"); }
Status read(const Json& v, std::uint32_t& out) { return read_int(v, out, "u32"); }
Status read(const Json& v, std::uint64_t& out) { return read_int(v, out, "u64"); }

// Integers are accepted as well; those beyond 2^53 may be rounded.
Status read(const Json& v, double& out) {
    if (!v.is_number()) return ostrel::unexpected(invalid_type(v, "f64"));
    out = v.get<double>();
    return {};
}

Status read_char(const Json& v, std::string& out) {
    if (!v.is_string()) return ostrel::unexpected(invalid_type(v, "a character"));
    const auto& s = v.get_ref<const std::string&>();
    // Exactly one code point must fill the string: a two-byte character decodes with length 2 and
    // passes, whereas "ab" decodes with length 1 out of 2 and fails.
    if (s.empty() || encoding::utf8_decode(s, 0).len != s.size())
        return ostrel::unexpected(invalid_value(v, "a character"));
    out = s;
    return {};
}

// Accepts either "name" or {"name": null} and returns the index in names. The not_string text is
// what the error says was expected when the value is neither a string nor an object.
Expected<std::size_t, JsonError> read_unit_variant(const Json& v, const std::vector<std::string_view>& names,
                                                   std::string_view not_string) {
    auto find = [&](const std::string& name) -> Expected<std::size_t, JsonError> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return ostrel::unexpected(unknown_variant(name, names));
    };
    if (v.is_string()) return find(v.get_ref<const std::string&>());
    if (v.is_object()) {
        // A repeated key also fails here, because its marked entry makes the size 2.
        if (v.size() != 1) return ostrel::unexpected(invalid_value(v, "map with a single key"));
        auto it = v.begin();
        auto idx = find(it.key());
        if (!idx) return idx;
        if (!it.value().is_null()) return ostrel::unexpected(invalid_type(it.value(), "unit variant"));
        return idx;
    }
    return ostrel::unexpected(invalid_type(v, not_string));
}

// The order of the add() calls matters: it is the position of each field in the array form, and
// the order in which missing fields are looked for.
Fields& Fields::add(std::string_view key, bool required, std::function<Status(const Json&)> read) {
    fields_.push_back(Field{key, required, std::move(read)});
    return *this;
}

std::string Fields::length_text() const {
    return std::string(name_) + " with " + std::to_string(fields_.size()) +
           (fields_.size() == 1 ? " element" : " elements");
}

Status Fields::read(const Json& v) const {
    if (v.is_object()) return read_object(v);
    if (v.is_array()) return read_array(v);
    return ostrel::unexpected(invalid_type(v, name_));
}

// Reads fields in the order of the input and ignores unknown keys. The key named by taken is
// passed over, for a caller that has already used it, such as a tag.
Status Fields::read_object(const Json& v, std::string_view taken) const {
    std::vector<bool> seen(fields_.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        // A marked entry comes after the first occurrence, so an error in the first value is
        // reported before the repetition. Repeats of keys that no field has are ignored.
        if (auto base = duplicated_key(k)) {
            for (const Field& f : fields_)
                if (f.key == *base) return ostrel::unexpected(duplicate_field(*base));
            continue;
        }
        if (!taken.empty() && k == taken) continue;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key != k) continue;
            if (auto s = fields_[i].read(it.value()); !s) return s;
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (!seen[i] && fields_[i].required) return ostrel::unexpected(missing_field(fields_[i].key));
    return {};
}

// Matches elements to fields by position, starting at index first: with 3 elements and first 1, n
// is 2. Optional fields beyond the end are not read, and lengths in errors count from first.
Status Fields::read_array(const Json& v, std::size_t first) const {
    const std::size_t n = v.size() > first ? v.size() - first : 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i < n) {
            if (auto s = fields_[i].read(v[first + i]); !s) return s;
        } else if (fields_[i].required) {
            return ostrel::unexpected(invalid_length(n, length_text()));
        }
    }
    // Surplus elements are reported last, after errors in the fields themselves.
    if (n > fields_.size()) return ostrel::unexpected(too_long(n, fields_.size()));
    return {};
}

// Finds the tag under tag_key in an object, or as the first element of an array, and returns its
// index in tags.
Expected<std::size_t, JsonError> read_tag(const Json& v, std::string_view tag_key,
                                          const std::vector<std::string_view>& tags,
                                          std::string_view enum_text) {
    const Json* tag = nullptr;
    if (v.is_object()) {
        // Runs on after the tag is found, since a repetition may come at the very end.
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (auto base = duplicated_key(it.key()); base && *base == tag_key)
                return ostrel::unexpected(duplicate_field(tag_key));
            if (it.key() == tag_key) tag = &it.value();
        }
    } else if (v.is_array()) {
        if (!v.empty()) tag = &v[0];
    } else {
        return ostrel::unexpected(invalid_type(v, enum_text));
    }
    if (!tag) return ostrel::unexpected(missing_field(tag_key));
    if (!tag->is_string()) return ostrel::unexpected(invalid_type(*tag, "variant identifier"));
    const auto& name = tag->get_ref<const std::string&>();
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == name) return i;
    return ostrel::unexpected(unknown_variant(name, tags));
}

Json number(double x) {
    // JSON cannot express NaN or infinity, so they become null, which read() for a double then
    // refuses.
    if (!std::isfinite(x)) return Json(nullptr);
    return Json(x);
}

}  // namespace ostrel::json_map
