/*
 * Turns component database files into Part lists and library files into lists of subcircuits and
 * models, then hands both out as JSON. A database is a standard file plus a user file; load_file
 * reads each, picks the .model text parser or the binary record parser by kind, and keeps the
 * result in a mutex-guarded cache that holds while the file stamps match. The standard file must
 * be loaded first, because user models may copy from it. The library side resolves names to files,
 * decodes them like the text databases and walks their statements, sharing parse_model with the
 * database side.
 */
#include "ostrel_app_engine/cmpdb.hpp"
#include "ostrel_support/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "ostrel_app_engine/library.hpp"
#include "ostrel_schematic/io.hpp"
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_units/units.hpp"
#include "util.hpp"

namespace ostrel_app_engine::cmpdb {

namespace enc = ostrel::encoding;

namespace {

constexpr std::string_view kKinds[] = {"bead", "bjt", "dio", "jft", "mos", "cap", "ind", "res"};

bool known_kind(std::string_view kind) {
    for (std::string_view k : kKinds)
        if (k == kind) return true;
    return false;
}

// Kinds listed here are stored as .model statements; the remaining known kinds go through
// parse_binary.
bool is_text_kind(std::string_view kind) { return kind == "bjt" || kind == "dio" || kind == "jft" || kind == "mos"; }

std::string unknown_kind(std::string_view kind) { return "unknown component database kind " + ostrel::debug_quote(kind); }

using ostrel::ascii::lower;
using ostrel::ascii::upper;

// UTF-16 units are two bytes, so the mask drops an odd last byte: 5 bytes are decoded as 4.
std::string utf16(std::string_view bytes) { return enc::decode_utf16(bytes.substr(0, bytes.size() & ~std::size_t{1}), true); }

// ---- .model statements ---------------------------------------------------------

struct Tok {
    // Set for a bare '=' sign, whose word stays empty. An empty quoted string also has an empty
    // word, so test this flag and not the word.
    bool eq = false;
    // Points into the tokenized text, which must outlive the token.
    std::string_view word;
};

bool separator(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == ',';
}

// Brackets and commas count as blanks, so "D(Is=1n, N=2)" gives D, Is, =, 1n, N, =, 2.
std::vector<Tok> tokenize(std::string_view s) {
    std::vector<Tok> out;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (separator(c)) {
            ++i;
        } else if (c == '=') {
            out.push_back({true, {}});
            ++i;
        } else if (c == '"') {
            // A quoted run is one word without its quotes, so blanks and '=' inside it survive.
            // Without a closing quote it runs to the end of the text; i then lands one past the
            // end, which the loop condition copes with.
            std::size_t end = s.find('"', i + 1);
            if (end == std::string_view::npos) end = s.size();
            out.push_back({false, s.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else {
            std::size_t j = i;
            while (j < s.size() && !separator(s[j]) && s[j] != '"' && s[j] != '=') ++j;
            out.push_back({false, s.substr(i, j - i)});
            i = j;
        }
    }
    return out;
}

// Infinity and NaN count as unreadable, so callers see either a finite value or nothing.
std::optional<double> num(std::string_view text) {
    auto v = ostrel_units::parse_number(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v;
}

// The shortest decimal that reads back as the stored float, as a double.
double clean(float f) {
    // NaN and infinity become 0. Other values go through text because plain widening shows float
    // noise: 0.1f widens to 0.10000000149011612, while its shortest text "0.1" reads back as 0.1.
    if (!std::isfinite(f)) return 0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    // to_chars writes no terminating zero, which strtod needs; the temporary string supplies it.
    return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

// ---- binary records ------------------------------------------------------------

struct Reader {
    // Little-endian cursor over a byte view it does not own. The fixed-size reads check left()
    // first and move pos only on success, so pos never passes the end and left() cannot wrap.
    std::string_view data;
    std::size_t pos = 0;

    std::size_t left() const { return data.size() - pos; }
    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = static_cast<std::uint8_t>(data[pos++]);
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (left() < 2) return false;
        // The casts to unsigned keep a byte of 0x80 or more from being sign-extended. Bytes 34 12
        // give 0x1234.
        v = static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[pos]) | (static_cast<std::uint8_t>(data[pos + 1]) << 8));
        pos += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(data[pos + static_cast<std::size_t>(i)]);
        pos += 4;
        return true;
    }
    bool f32(float& f) {
        std::uint32_t v;
        if (!u32(v)) return false;
        // Copies the bit pattern; a numeric conversion would change the value.
        std::memcpy(&f, &v, 4);
        return true;
    }
    // A length prefix of 1, 3 or 7 bytes; 0xFFFE in the 16-bit field marks
    // UTF-16 text whose own prefix follows.
    std::optional<std::string> cstring() {
        std::uint8_t b;
        if (!u8(b)) return std::nullopt;
        // One byte holds lengths up to 254, and 0xFF announces a 16-bit field: 05 means 5 bytes,
        // FF 2C 01 means 300. In that field 0xFFFF announces a 32-bit length in turn.
        std::uint64_t len = b;
        bool wide = false;
        if (b == 0xFF) {
            std::uint16_t w;
            if (!u16(w)) return std::nullopt;
            len = w;
            if (w == 0xFFFF) {
                std::uint32_t l;
                if (!u32(l)) return std::nullopt;
                len = l;
            } else if (w == 0xFFFE) {
                wide = true;
                // Reads the length that follows the wide mark, in the same 1, 3 or 7 byte form.
                // With again set, another 0xFFFE is reported through a marker value larger than a
                // 32-bit length can be, and the caller reads once more; on that second round
                // 0xFFFE is an ordinary length.
                auto prefix = [&](bool again) -> std::optional<std::uint64_t> {
                    std::uint8_t b2;
                    if (!u8(b2)) return std::nullopt;
                    if (b2 != 0xFF) return b2;
                    std::uint16_t w2;
                    if (!u16(w2)) return std::nullopt;
                    if (w2 == 0xFFFE && again) return std::uint64_t{0xFFFFFFFFFFFFull};
                    if (w2 == 0xFFFF) {
                        std::uint32_t l;
                        if (!u32(l)) return std::nullopt;
                        return l;
                    }
                    return w2;
                };
                auto l = prefix(true);
                if (l && *l == 0xFFFFFFFFFFFFull) l = prefix(false);
                if (!l) return std::nullopt;
                len = *l;
            }
        }
        // Wide lengths count 16-bit units. The 64-bit type keeps the doubling of a 32-bit length
        // from overflowing.
        std::uint64_t bytes = wide ? len * 2 : len;
        // Must come before substr, which would quietly shorten the text and let the following
        // fields be read from the wrong place.
        if (bytes > left()) return std::nullopt;
        std::string_view raw = data.substr(pos, static_cast<std::size_t>(bytes));
        pos += static_cast<std::size_t>(bytes);
        return wide ? utf16(raw) : enc::decode_cp1252(raw);
    }
};

// Strips whole runs of quotes at both ends and leaves inner ones alone; a string made only of
// quotes becomes empty.
std::string unquote(std::string s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == '"') ++b;
    while (e > b && s[e - 1] == '"') --e;
    return s.substr(b, e - b);
}

enum class RecClass { Capacitor, Inductor, Resistor };

// Pads to four digits, so 0x1f is shown as 0x001f.
std::string hex4(std::uint16_t v) {
    static const char* d = "0123456789abcdef";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) s += d[(v >> shift) & 0xF];
    return s;
}

// ---- the cache -----------------------------------------------------------------

using Stamp = ostrel::fs::FileStamp;

// A parsed file, usable while both stamps still match. The base stamp belongs to the test because
// "ako:" models in a user file copy values from the standard file, so a change there makes the
// user list stale too.
struct Cached {
    Stamp stamp;
    std::optional<Stamp> base;  // the standard file a user file builds on
    std::shared_ptr<const std::vector<Part>> parts;
};

// Hold the mutex for each access to files. The part lists themselves are const and shared, so they
// are read without it.
struct Cache {
    std::mutex mutex;
    std::map<std::string, Cached> files;
};

// The function-local static is built on first use, and the language makes that initialization
// thread-safe.
Cache& cache() {
    static Cache c;
    return c;
}

// Different spellings of a path share one entry: "a/../cmp/x" and "cmp/x" give the same key. The
// normalization works on the text only, so symbolic links are not followed.
std::string cache_key(const fs::path& p) {
    fs::path abs = p.is_absolute() ? p : fs::absolute(p);
    return abs.lexically_normal().string();
}

struct Loaded {
    std::shared_ptr<const std::vector<Part>> parts;  // null: no such file
    Stamp stamp;
};

// A missing file is a success with null parts, whereas other stat, read or parse errors fail. A
// failure leaves the cache entry as it was.
Result<Loaded> load_file(const fs::path& path, std::string_view kind, bool user, const std::vector<Part>& base,
                         const std::optional<Stamp>& base_stamp) {
    const std::string shown = path_text(path);
    // Taken before the read: if the file is written in between, the entry carries the older stamp
    // and the next call reads the file again.
    const std::optional<Stamp> now = ostrel::fs::file_stamp(path.string());
    if (!now) {
        // file_stamp leaves the errno of its stat.
        if (errno == ENOENT) return Loaded{};
        return fail(shown + ": " + ostrel::fs::os_error_text(errno));
    }
    const Stamp stamp = *now;
    const std::string key = cache_key(path);
    {
        // The lock covers just the lookup, not the slow read and parse below. Two threads may
        // therefore parse the same file at once; the later one replaces the entry, and lists
        // already handed out live on through their shared pointers.
        std::lock_guard lock(cache().mutex);
        auto it = cache().files.find(key);
        if (it != cache().files.end() && it->second.stamp == stamp && it->second.base == base_stamp)
            return Loaded{it->second.parts, stamp};
    }
    auto bytes = ostrel_schematic::read_file(path.string());
    if (!bytes) return fail(shown + ": " + bytes.error().message());
    std::vector<Part> list;
    if (is_text_kind(kind)) {
        list = parse_text(decode_text(*bytes), user, base);
    } else {
        auto b = parse_binary(*bytes, user);
        if (!b) return fail(shown + ": " + b.error().message());
        list = std::move(*b);
    }
    auto shared = std::make_shared<const std::vector<Part>>(std::move(list));
    std::lock_guard lock(cache().mutex);
    cache().files[key] = Cached{stamp, base_stamp, shared};
    return Loaded{shared, stamp};
}

}  // namespace

// Tests the UTF-16 mark first, then a zero second byte, which gives away unmarked UTF-16 that
// starts with an ASCII character: '*' is 2A 00.
std::string decode_text(std::string_view bytes) {
    // Too short to hold a mark, and bytes[1] below needs two bytes.
    if (bytes.size() < 2) return enc::decode_cp1252(bytes);
    if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return utf16(bytes.substr(2));
    if (bytes[1] == '\0') return utf16(bytes);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return enc::decode_cp1252(bytes);
}

// A semicolon within double quotes is kept, so in 'mfg="a;b" ; note' the cut falls at the second
// one. The result is a view into the argument, and the quote state starts afresh with each call.
std::string_view strip_comment(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ';' && !quoted) return text.substr(0, i);
    }
    return text;
}

// Expects a joined statement that starts with ".model"; those six characters are skipped
// unchecked, so callers test them first. ".model X ako:Y NPN(Vceo=40)" gives name X, base Y, type
// NPN and vceo 40. Returns nothing when the name or type is missing.
std::optional<Part> parse_model(std::string_view statement, const Lookup& lookup, bool user) {
    if (statement.size() < 6) return std::nullopt;
    std::vector<Tok> toks = tokenize(statement.substr(6));
    if (toks.empty() || toks[0].eq) return std::nullopt;
    std::string_view name = toks[0].word;
    std::optional<std::string_view> base_name;
    std::size_t type_at = 1;
    // The base may be attached or stand apart: "ako:Y" puts the type at token 2, "ako: Y" at token
    // 3.
    if (toks.size() > 1 && !toks[1].eq && toks[1].word.size() >= 4 && ostrel::ascii::ieq(toks[1].word.substr(0, 4), "ako:")) {
        if (toks[1].word.size() == 4) {
            if (toks.size() > 2 && !toks[2].eq) base_name = toks[2].word;
            type_at = 3;
        } else {
            base_name = toks[1].word.substr(4);
            type_at = 2;
        }
    }
    if (type_at >= toks.size() || toks[type_at].eq) return std::nullopt;
    std::string type;
    for (char c : toks[type_at].word) type += upper(c);

    Part p;
    // Copying comes first so that the assignments below override it. Ratings, mfg and category are
    // inherited unless the statement sets them again; an unknown base leaves the part blank.
    if (base_name && lookup)
        if (const Part* b = lookup(*base_name)) p = *b;
    p.name = std::string(name);
    p.modelType = type;
    p.model = std::string(statement);
    p.user = user;

    // Maps parameter names to the keys used in values, so "Icrating=2" is stored as ic = 2.
    // Parameters not handled here survive only in the statement text kept in p.model.
    static const std::pair<std::string_view, std::string_view> kRatings[] = {
        {"vceo", "vceo"}, {"icrating", "ic"}, {"vpk", "vbr"}, {"iave", "iave"}, {"vds", "vds"}, {"ron", "ron"}, {"qg", "qg"},
    };
    bool pchan = false;
    // Consumes either a whole name, '=', value triple or a single word taken as a flag. Each
    // branch advances i, and a stray '=' is skipped.
    for (std::size_t i = type_at + 1; i < toks.size();) {
        if (toks[i].eq) {
            ++i;
            continue;
        }
        std::string_view word = toks[i].word;
        if (i + 2 < toks.size() && toks[i + 1].eq && !toks[i + 2].eq) {
            std::string_view value = toks[i + 2].word;
            i += 3;
            if (ostrel::ascii::ieq(word, "pchan")) {
                // Only a value that reads as zero switches it off; "pchan=1" and even an
                // unreadable value switch it on.
                auto n = num(value);
                pchan = !(n && *n == 0);
            } else if (ostrel::ascii::ieq(word, "type")) {
                p.category = lower(value);
            } else if (ostrel::ascii::ieq(word, "mfg")) {
                p.mfg = std::string(value);
                for (char& c : p.mfg)
                    if (c == '_') c = ' ';
            } else {
                for (const auto& [key, stored] : kRatings)
                    if (ostrel::ascii::ieq(word, key)) {
                        // An unreadable number leaves a value copied from the base in place.
                        if (auto n = num(value)) p.values[std::string(stored)] = *n;
                        break;
                    }
            }
            continue;
        }
        ++i;
        // Bare flags; when both occur, the last one wins.
        if (ostrel::ascii::ieq(word, "pchan")) pchan = true;
        if (ostrel::ascii::ieq(word, "nchan")) pchan = false;
    }
    // Most types here carry the polarity in their name; VDMOS needs the flag gathered above. The
    // last branch clears it because a copied base may have brought one along.
    if (type == "NPN" || type == "NJF" || type == "NMOS")
        p.polarity = "N";
    else if (type == "PNP" || type == "PJF" || type == "PMOS")
        p.polarity = "P";
    else if (type == "VDMOS")
        p.polarity = pchan ? "P" : "N";
    else
        p.polarity.clear();
    return p;
}

// Works in two passes: physical lines are first joined into statements, then the .model statements
// are parsed in file order, so a model can build on those above it and on the base list.
std::vector<Part> parse_text(std::string_view text, bool user, const std::vector<Part>& base) {
    std::vector<std::string> statements;
    std::string current;
    // The explicit clear is needed because a moved-from string has no guaranteed content.
    auto finish = [&] {
        if (!current.empty()) statements.push_back(std::move(current));
        current.clear();
    };
    std::size_t at = 0;
    // After a final newline at equals the text size; find then reports no newline and the loop
    // ends after one empty line.
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t b = 0;
        while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
        line.remove_prefix(b);
        // Does nothing on purpose: a comment line leaves the current statement open, so a '+' line
        // after it still continues that statement.
        if (!line.empty() && line[0] == '*') {
        } else if (!line.empty() && line[0] == '+') {
            std::string rest = util::trim(strip_comment(line.substr(1)));
            // ".model X NPN(" followed by "+ Vceo=40)" becomes ".model X NPN( Vceo=40)". A '+'
            // line with no open statement is dropped.
            if (!current.empty() && !rest.empty()) current += " " + rest;
        } else {
            // Any other line closes the statement, blank ones included, so a '+' line after a
            // blank line has nothing to continue.
            finish();
            std::string_view s = strip_comment(line);
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
            current = std::string(s);
        }
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    finish();

    std::vector<Part> out;
    // Searches backwards so that the latest definition of a name wins, and looks in this file
    // before the base. The pointer may refer into out and would dangle once out grows; parse_model
    // copies the part before anything is pushed.
    Lookup lookup = [&](std::string_view name) -> const Part* {
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            if (ostrel::ascii::ieq(it->name, name)) return &*it;
        for (auto it = base.rbegin(); it != base.rend(); ++it)
            if (ostrel::ascii::ieq(it->name, name)) return &*it;
        return nullptr;
    };
    for (const std::string& s : statements) {
        // Demands whitespace after the keyword, so ".models" does not match; hence the minimum of
        // seven characters.
        if (s.size() < 7 || !ostrel::ascii::ieq(std::string_view(s).substr(0, 6), ".model") ||
            !std::isspace(static_cast<unsigned char>(s[6])))
            continue;
        if (auto p = parse_model(s, lookup, user)) out.push_back(std::move(*p));
    }
    return out;
}

// The layout is a count, then records made of a class tag, maker, part number, a category for
// capacitors only, and floats. An empty file is a valid empty list. Bytes after the last counted
// record are ignored.
Result<std::vector<Part>> parse_binary(std::string_view bytes, bool user) {
    std::vector<Part> out;
    if (bytes.empty()) return out;
    Reader r{bytes, 0};
    std::uint16_t c16;
    if (!r.u16(c16)) return fail("truncated count");
    std::uint64_t count = c16;
    if (c16 == 0xFFFF) {
        std::uint32_t c32;
        if (!r.u32(c32)) return fail("truncated count");
        count = c32;
    }
    // A damaged count must not reserve more than the file could hold.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size() / 8)));
    // Class numbers and record numbers come from one shared counter starting at 1. If the first
    // record introduces a class, the class is 1 and the record 2; a second record of that class
    // has tag 0x8001 and takes 3, so the next new class is 4.
    std::map<std::uint32_t, RecClass> classes;
    std::uint32_t counter = 1;
    // Damage after at least one good record returns the records read so far; the message reaches
    // the caller only when there are none.
    auto problem = [&](std::string message) -> Result<std::vector<Part>> {
        if (!out.empty()) return std::move(out);
        return fail(std::move(message));
    };
    for (std::uint64_t n = 0; n < count; ++n) {
        const std::size_t tag_at = r.pos;
        std::uint16_t tag;
        if (!r.u16(tag)) return problem("truncated record");
        auto bad_tag = [&] { return problem("bad record tag " + hex4(tag) + " at byte " + std::to_string(tag_at)); };
        RecClass cls;
        // Introduces a new class by name. It must be tested before the high-bit case below, since
        // 0xFFFF has that bit set too.
        if (tag == 0xFFFF) {
            std::uint16_t schema, len;
            if (!r.u16(schema) || !r.u16(len) || r.left() < len) return problem("truncated class header");
            std::string_view name = bytes.substr(r.pos, len);
            r.pos += len;
            if (name == "CCapacitorRec")
                cls = RecClass::Capacitor;
            else if (name == "CInductorRec")
                cls = RecClass::Inductor;
            else if (name == "CResistorRec")
                cls = RecClass::Resistor;
            else
                return problem("unknown record class " + ostrel::debug_quote(enc::to_valid_utf8(name)));
            classes[counter++] = cls;
        } else {
            std::uint32_t index;
            // Long form for large class numbers: the index follows in 32 bits, with the top bit
            // required as the class mark.
            if (tag == 0x7FFF) {
                std::uint32_t big;
                if (!r.u32(big) || !(big & 0x80000000u)) return bad_tag();
                index = big & 0x7FFFFFFFu;
            } else if (tag & 0x8000u) {
                // Short form: 0x8003 refers to class 3.
                index = tag & 0x7FFFu;
            } else {
                return bad_tag();
            }
            // Numbers that went to records are absent from the map, so a tag pointing at one is
            // rejected.
            auto it = classes.find(index);
            if (it == classes.end()) return bad_tag();
            cls = it->second;
        }
        auto mfg = r.cstring();
        // The second string is read only if the first succeeded, so testing number alone covers
        // both.
        auto number = mfg ? r.cstring() : std::nullopt;
        if (!number) return problem("truncated record");
        Part p;
        p.mfg = unquote(*mfg);
        p.name = unquote(*number);
        p.user = user;
        // All floats of a record must be consumed, even those not stored (f[4] and f[6] of a
        // capacitor), or the next tag would be read from the wrong offset.
        const int floats = cls == RecClass::Capacitor ? 7 : cls == RecClass::Inductor ? 5 : 3;
        std::optional<std::string> category;
        if (cls == RecClass::Capacitor) {
            category = r.cstring();
            if (!category) return problem("truncated record");
            p.category = unquote(*category);
        }
        float f[7];
        for (int i = 0; i < floats; ++i)
            if (!r.f32(f[i])) return problem("truncated record");
        // Zero leaves the key out, so a consumer can tell an absent value from a given one. NaN
        // gets through and is stored as 0 by clean.
        auto set_nonzero = [&](const char* key, float v) {
            if (v != 0 || std::isnan(v)) p.values[key] = clean(v);
        };
        switch (cls) {
            case RecClass::Capacitor:
                p.values["c"] = clean(f[0]);
                p.values["v"] = clean(f[1]);
                set_nonzero("irms", f[2]);
                set_nonzero("rser", f[3]);
                set_nonzero("lser", f[5]);
                break;
            case RecClass::Inductor:
                p.values["l"] = clean(f[0]);
                p.values["ipk"] = clean(f[1]);
                p.values["rser"] = clean(f[2]);
                set_nonzero("rpar", f[3]);
                set_nonzero("cpar", f[4]);
                break;
            case RecClass::Resistor:
                p.values["r"] = clean(f[0]);
                p.values["power"] = clean(f[1]);
                // Turns a fraction into percent. Rounding to nine decimals removes the noise of
                // the multiplication: 0.07 * 100 is 7.000000000000001 and becomes 7.
                p.values["tol"] = std::round(clean(f[2]) * 100 * 1e9) / 1e9;
                // A resistor without a part number is named after its resistance, so it still has
                // something to show.
                if (p.name.empty()) {
                    ostrel_units::EngFormat fmt;
                    fmt.digits = 4;
                    fmt.upper_kilo = true;
                    p.name = ostrel_units::format_eng(p.values["r"], fmt);
                }
                break;
        }
        out.push_back(std::move(p));
        // Records use up a number as well; without this step, classes introduced later would get
        // the wrong index.
        ++counter;
    }
    return out;
}

// Binary parts have no statement, so their model is null, and their modelType and polarity are
// empty strings.
Json to_json(const Part& p) {
    Json values = Json::object();
    for (const auto& [k, v] : p.values) values[k] = v;
    return Json{{"name", p.name},         {"mfg", p.mfg},           {"modelType", p.modelType},
                {"polarity", p.polarity}, {"category", p.category}, {"values", std::move(values)},
                {"model", p.model ? Json(*p.model) : Json(nullptr)},
                {"user", p.user}};
}

// Flattens the lists in order, standard parts before user parts. A name found in both appears
// twice; the user flag tells them apart.
Json to_json(const PartList& lists) {
    Json out = Json::array();
    for (const auto& l : lists)
        for (const Part& p : *l) out.push_back(to_json(p));
    return out;
}

// Returns zero, one or two lists, since a missing file adds none. An error in either file fails
// the whole load.
Result<PartList> load(const fs::path& folder, std::string_view kind) {
    if (!known_kind(kind)) return fail(unknown_kind(kind));
    const fs::path cmp = folder / "cmp";
    PartList out;
    static const std::vector<Part> kNone;
    auto standard = load_file(cmp / ("standard." + std::string(kind)), kind, false, kNone, std::nullopt);
    if (!standard) return ostrel::unexpected(standard.error());
    // Stays empty without a standard file, so its appearance or removal also makes the cached user
    // list stale.
    std::optional<Stamp> base_stamp;
    if (standard->parts) {
        out.push_back(standard->parts);
        base_stamp = standard->stamp;
    }
    auto user = load_file(cmp / ("user." + std::string(kind)), kind, true, standard->parts ? *standard->parts : kNone,
                          base_stamp);
    if (!user) return ostrel::unexpected(user.error());
    if (user->parts) out.push_back(user->parts);
    return out;
}

// The folder that holds the bundled symbol folder; the code looks for cmp and sub beside it.
std::optional<fs::path> starter_root() {
    auto sym = bundled_sym_dir();
    if (!sym || !sym->has_parent_path()) return std::nullopt;
    return sym->parent_path();
}

// Uses the given folder if it has a cmp directory, then the starter folder, and else answers with
// source "none" and no parts. A given folder without cmp is passed over without an error.
Result<Json> parts(const std::optional<std::string>& folder, std::string_view kind) {
    // With the stamps of the database files as they were before the read, so
    // that the page keeps what it built from the answer only while they hold.
    auto answer = [&](const fs::path& root, const char* source) -> Result<Json> {
        Json files = Json::array();
        for (const char* which : {"standard.", "user."}) {
            const fs::path f = root / "cmp" / (which + std::string(kind));
            auto stamp = ostrel::fs::file_stamp(f.string());
            // A null stamp records that the file did not exist, so its later creation can be
            // noticed too.
            files.push_back(Json{{"path", path_text(f)}, {"stamp", stamp ? stamp_json(*stamp) : Json(nullptr)}});
        }
        auto l = load(root, kind);
        if (!l) return ostrel::unexpected(l.error());
        return Json{{"source", source}, {"root", path_text(root)}, {"parts", to_json(*l)}, {"files", std::move(files)}};
    };
    // A folder of blanks counts as not given.
    std::optional<std::string> given;
    if (folder) {
        std::string t = util::trim(*folder);
        if (!t.empty()) given = t;
    }
    if (given && util::is_dir(fs::path(*given) / "cmp")) return answer(fs::path(*given), "ltspice");
    if (auto root = starter_root(); root && util::is_dir(*root / "cmp")) return answer(*root, "starter");
    // On the other paths load rejects an unknown kind; nothing is loaded here, so the check has to
    // be made directly.
    if (!known_kind(kind)) return fail(unknown_kind(kind));
    return Json{{"source", "none"}, {"root", nullptr}, {"parts", Json::array()}};
}

// ---- model and subcircuit libraries -----------------------------------------

namespace {

std::string_view ltrim(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    return s.substr(b);
}

struct Piece {
    std::string code, comment;
};

// Splits at the first unquoted semicolon and drops repeated ones: "R=1k ;; load" gives code "R=1k"
// and comment "load".
Piece split_comment(std::string_view text) {
    std::string_view code = strip_comment(text);
    Piece p{util::trim(code), ""};
    if (code.size() < text.size()) {
        std::string_view rest = text.substr(code.size());
        while (!rest.empty() && rest[0] == ';') rest.remove_prefix(1);
        p.comment = util::trim(rest);
    }
    return p;
}

// Words of a header part; "R = 1k", "R= 1k" and "R =1k" are one word.
std::vector<std::string> header_words(std::string_view code) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < code.size()) {
        while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
        std::size_t j = i;
        while (j < code.size() && !std::isspace(static_cast<unsigned char>(code[j]))) ++j;
        if (j > i) {
            std::string w(code.substr(i, j - i));
            // "R = 1k" arrives as three words: "=" is added to "R", then "1k" to "R=". Stored
            // words are never empty, so back().back() is valid.
            if (!words.empty() && (w[0] == '=' || words.back().back() == '='))
                words.back() += w;
            else
                words.push_back(std::move(w));
        }
        i = j;
    }
    return words;
}

// Takes the header line and its '+' lines as separate parts, so each comment stays with its own
// line. ".subckt amp in out params: G=10 ; gain" gives name amp, pins in and out, and parameter G
// with default 10 and description "gain". The name must be on the first line.
std::optional<SubcktDef> read_header(const std::vector<Piece>& parts, const std::vector<std::string>& pending) {
    SubcktDef def;
    // params_mode carries over to later parts: once "params:" or a first "a=b" is seen, bare words
    // are no longer taken as pins.
    bool named = false, params_mode = false;
    for (std::size_t pi = 0; pi < parts.size(); ++pi) {
        std::vector<std::string> words = header_words(parts[pi].code);
        std::size_t at = 0;
        if (pi == 0) {
            if (words.size() < 2) return std::nullopt;
            def.name = words[1];
            named = true;
            at = 2;
        }
        std::vector<SubcktParam> found;
        for (; at < words.size(); ++at) {
            const std::string& w = words[at];
            if (ostrel::ascii::ieq(w, "params:")) {
                params_mode = true;
            } else if (std::size_t eq = w.find('='); eq != std::string::npos) {
                found.push_back({w.substr(0, eq), w.substr(eq + 1), ""});
                params_mode = true;
            } else if (!params_mode) {
                def.pins.push_back(w);
            }
        }
        // With several parameters on one line it is unclear which one the comment describes, so it
        // is used only for a single one.
        if (found.size() == 1) found[0].description = parts[pi].comment;
        for (auto& f : found) def.params.push_back(std::move(f));
    }
    if (!named) return std::nullopt;
    for (std::size_t i = 0; i < pending.size(); ++i) def.description += (i ? "\n" : "") + pending[i];
    return def;
}

// The error_code overload turns a file system error into "not found" where the plain one would
// throw.
std::optional<fs::path> regular_file(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

// Tries the schematic folder, the search paths, then sub and cmp below the library root, and takes
// the first regular file. The starter folders come last, so a file of the same name in an earlier
// folder hides the bundled one.
std::optional<fs::path> resolve_lib_file(std::string_view requested, const ScanArgs& a) {
    std::string name = util::trim(requested);
    for (char q : {'"', '\''}) {
        std::size_t b = 0, e = name.size();
        while (b < e && name[b] == q) ++b;
        while (e > b && name[e - 1] == q) --e;
        name = name.substr(b, e - b);
    }
    if (name.empty()) return std::nullopt;
    // Lets library names written with Windows separators resolve on other systems.
    for (char& c : name)
        if (c == '\\') c = '/';
    fs::path n(name);
    // An absolute path is tried as it stands, with no fallback to the folders.
    if (n.is_absolute()) return regular_file(n);
    std::vector<fs::path> folders;
    if (a.schematicDir && !a.schematicDir->empty()) folders.emplace_back(*a.schematicDir);
    for (const std::string& s : a.lib.searchPaths) folders.emplace_back(s);
    if (a.lib.libRoot) {
        std::string root = util::trim(*a.lib.libRoot);
        if (!root.empty()) {
            folders.push_back(fs::path(root) / "sub");
            folders.push_back(fs::path(root) / "cmp");
        }
    }
    if (auto own = starter_root()) {
        folders.push_back(*own / "cmp");
        folders.push_back(*own / "sub");
    }
    for (const fs::path& f : folders)
        if (auto found = regular_file(f / n)) return found;
    return std::nullopt;
}

Json to_json(const ScanResult& r) {
    Json subckts = Json::array();
    for (const SubcktDef& d : r.subckts) {
        Json params = Json::array();
        for (const SubcktParam& p : d.params)
            params.push_back(Json{{"name", p.name}, {"default", p.def}, {"description", p.description}});
        subckts.push_back(Json{{"name", d.name}, {"pins", d.pins}, {"params", std::move(params)}, {"description", d.description}});
    }
    Json models = Json::array();
    for (const ModelDef& m : r.models)
        models.push_back(Json{{"name", m.name}, {"modelType", m.modelType}, {"polarity", m.polarity}, {"text", m.text}});
    Json out;
    out["subckts"] = std::move(subckts);
    out["models"] = std::move(models);
    return out;
}

}  // namespace

// Groups lines into statements with their '+' lines, and attaches the comment lines above a
// top-level .subckt to it as its description. Returned strings are copies, so the text may go away
// afterwards.
ScanResult scan_text(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    auto starts = [&](std::size_t i, char c) {
        std::string_view l = ltrim(lines[i]);
        return !l.empty() && l[0] == c;
    };
    ScanResult out;
    std::vector<std::string> pending;
    // Number of open .subckt blocks. For .subckt A, .subckt B, .ends, .ends it runs 1, 2, 1, 0,
    // and only A is listed; models inside a block are left out.
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < lines.size()) {
        // Gathers full-line comments for the next statement; a lone '*' adds nothing.
        while (i < lines.size() && starts(i, '*')) {
            std::string rest = util::trim(ltrim(lines[i]).substr(1));
            if (!rest.empty()) pending.push_back(std::move(rest));
            ++i;
        }
        if (i >= lines.size()) break;
        std::string first = util::trim(lines[i]);
        std::vector<Piece> parts{split_comment(first)};
        ++i;
        for (;;) {
            if (i < lines.size() && starts(i, '+')) {
                parts.push_back(split_comment(ltrim(lines[i]).substr(1)));
                ++i;
            } else if (i + 1 < lines.size() && starts(i, '*') && starts(i + 1, '+')) {
                // Skips a comment line sitting between continuation lines, so it does not cut the
                // header short. It looks just one line ahead.
                ++i;
            } else {
                break;
            }
        }
        // Skips pending.clear(), so blank lines between a description and its .subckt do not lose
        // the description.
        if (first.empty()) continue;
        std::string head = lower(first);
        if (head.rfind(".subckt", 0) == 0) {
            if (depth > 0) {
                ++depth;
            } else {
                if (auto def = read_header(parts, pending)) out.subckts.push_back(std::move(*def));
                // The block counts as open even if its header could not be read; otherwise its
                // inner models would be listed as top-level ones.
                depth = 1;
            }
        } else if (head.rfind(".ends", 0) == 0) {
            // The test matters because depth is unsigned: a stray .ends would wrap it around.
            if (depth > 0) --depth;
        } else if (head.rfind(".model", 0) == 0 && depth == 0) {
            std::string joined;
            for (const Piece& p : parts) joined += (joined.empty() ? "" : " ") + p.code;
            // No lookup is passed, so an "ako:" base is not followed; the type and polarity come
            // from the statement itself.
            if (joined.size() > 6 && std::isspace(static_cast<unsigned char>(joined[6])))
                if (auto m = parse_model(joined, nullptr, false))
                    out.models.push_back({m->name, m->modelType, m->polarity, joined});
        }
        // Comments belong to the statement right after them, so whatever was not used is dropped
        // here.
        pending.clear();
    }
    return out;
}

// Yields one record per name, in order. A file that is missing or unreadable puts its message in
// its own record and the remaining files are still scanned.
Json scan(const ScanArgs& a) {
    std::vector<std::string> names = a.files;
    if (auto own = a.bundled ? starter_root() : std::nullopt) {
        std::vector<std::string> subs;
        std::error_code ec;
        // With the error codes, a missing sub folder simply adds no names instead of throwing.
        fs::directory_iterator it(*own / "sub", ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code tec;
            if (!fs::is_regular_file(it->path(), tec)) continue;
            // Adds the bare file name; resolve_lib_file turns it into a path later, like the
            // requested names.
            if (lower(it->path().extension().string()) == ".sub") subs.push_back(path_text(it->path().filename()));
        }
        // Directory order is unspecified, so sorting keeps the answer stable between runs.
        std::sort(subs.begin(), subs.end());
        names.insert(names.end(), subs.begin(), subs.end());
    }
    Json out = Json::array();
    for (const std::string& name : names) {
        // All keys are set up front, so failed and successful records have the same shape.
        Json rec{{"file", name}, {"path", nullptr}, {"error", nullptr}, {"subckts", Json::array()}, {"models", Json::array()}};
        auto found = resolve_lib_file(name, a);
        if (!found) {
            rec["error"] = name + ": not found";
        } else {
            rec["path"] = path_text(*found);
            auto bytes = ostrel_schematic::read_file(found->string());
            if (!bytes) {
                rec["error"] = path_text(*found) + ": " + bytes.error().message();
            } else {
                Json lists = to_json(scan_text(decode_text(*bytes)));
                rec["subckts"] = std::move(lists["subckts"]);
                rec["models"] = std::move(lists["models"]);
            }
        }
        out.push_back(std::move(rec));
    }
    return out;
}

}  // namespace ostrel_app_engine::cmpdb
