// Transient state files: `capture` takes the time, step and every group's
// state from the engine; `to_json` and `from_json` write and read them;
// `restore` checks every group's list before it changes anything, so a file
// is taken whole or not at all; `read` takes a regular file of bounded
// size only.
#include "ostrel_sim/state.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "ostrel_sim/engine.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::state {

namespace jm = ostrel::json_map;

namespace {

// JSON has no NaN or infinity, so those become null. to_chars() without a precision gives the
// shortest text that reads back as the same double, so 0.1 is written as 0.1 and the text loses no
// precision. The longest such text has 24 characters, as in -2.2250738585072014e-308, and fits
// buf.
void put_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The JSON library does the quoting and escaping. Bytes that are not valid UTF-8 are replaced
// instead of making dump() throw, and other non-ASCII characters are written as they are.
void put_string(std::string& out, const std::string& s) {
    out += jm::Json(s).dump(-1, ' ', false, jm::Json::error_handler_t::replace);
}

void put_numbers(std::string& out, const std::vector<double>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        put_number(out, v[i]);
    }
    out += ']';
}

bool all_finite(const std::vector<double>& v) {
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

// One [kind, numbers] entry of "groups".
jm::Status read_group(const jm::Json& v, std::pair<std::string, std::vector<double>>& out) {
    if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a tuple of size 2"));
    if (v.size() < 2) return ostrel::unexpected(jm::invalid_length(v.size(), "a tuple of size 2"));
    if (v.size() > 2) return ostrel::unexpected(jm::too_long(v.size(), 2));
    if (auto s = jm::read(v[0], out.first); !s) return s;
    return jm::read(v[1], out.second);
}

}  // namespace

StateFile StateFile::capture(const engine::Engine& eng, double time, double step) {
    StateFile f;
    f.format = std::string(FORMAT);
    f.version = VERSION;
    f.time = time;
    f.step = step;
    f.unknowns = eng.unknowns.names;
    f.x = eng.iterate.x;
    f.states.assign(eng.iterate.states.v.begin(), eng.iterate.states.v.end());
    f.groups.reserve(eng.groups.size());
    // Entry i of groups pairs with caps[i]. A group without state still gets an entry, with an
    // empty list, so that positions stay matched for restore().
    for (std::size_t i = 0; i < eng.groups.size(); ++i) {
        const auto* s = eng.caps[i].state;
        f.groups.emplace_back(std::string(eng.groups[i]->kind()), s ? s->save_extra() : std::vector<double>());
    }
    return f;
}

// Works in two stages: whatever can refuse the file returns first, and only then is the engine
// overwritten. time and step are not put into the engine here; a caller that needs them takes them
// from this object.
ostrel::Expected<void, std::string> StateFile::restore(engine::Engine& eng) const {
    if (format != FORMAT) return ostrel::unexpected(std::string("not a velmora state file"));
    if (version > 1) return ostrel::unexpected("state file version " + std::to_string(version) + " is too new");
    const std::string different = "the state file was saved from a different circuit";
    // Counts are compared first, since the loops below index both sides with one i; `fits` in
    // their conditions stops them at the first mismatch. Names match without regard to ASCII case,
    // so V(OUT) is the same unknown as v(out), but order matters: [a, b] does not fit [b, a].
    bool fits = unknowns.size() == eng.unknowns.names.size() && x.size() == eng.iterate.x.size() &&
                states.size() == eng.iterate.states.v.size() && groups.size() == eng.groups.size();
    for (std::size_t i = 0; fits && i < unknowns.size(); ++i) fits = ostrel::ascii::ieq(unknowns[i], eng.unknowns.names[i]);
    for (std::size_t i = 0; fits && i < states.size(); ++i) fits = states[i].size() == eng.iterate.states.v[i].size();
    if (!fits) return ostrel::unexpected(different);
    // Every group's list is checked before anything changes: a file is
    // taken whole or not at all.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].first != eng.groups[i]->kind()) return ostrel::unexpected(different);
        if (const auto* s = eng.caps[i].state)
            if (auto ok = s->check_extra(groups[i].second); !ok) return ostrel::unexpected(ok.error().text());
    }
    // Sizes were found equal above, so copying into the existing vectors stays in bounds and does
    // not reallocate them.
    std::copy(x.begin(), x.end(), eng.iterate.x.begin());
    // Every vector is written whole: none waits on entry 1 any more.
    eng.iterate.states.settle();
    for (std::size_t i = 0; i < states.size(); ++i) std::copy(states[i].begin(), states[i].end(), eng.iterate.states.v[i].begin());
    // No result is taken from load_extra(), so a bad list has to be caught by check_extra() in the
    // earlier loop.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (auto* s = eng.caps[i].state) s->load_extra(groups[i].second);
    return {};
}

// Empty lists count as finite. write() asks this first because put_number() would turn a NaN into
// null and lose it.
bool StateFile::finite() const {
    if (!std::isfinite(time) || !std::isfinite(step) || !all_finite(x)) return false;
    for (const auto& s : states)
        if (!all_finite(s)) return false;
    for (const auto& g : groups)
        if (!all_finite(g.second)) return false;
    return true;
}

std::string StateFile::to_json() const {
    std::string out;
    // Only a guess to save reallocations; the string still grows if it is too low. 10 unknowns, 10
    // entries in x and one state vector of 5 reserve 128 + 160 + 240 + 120 = 648 bytes.
    std::size_t estimate = 128 + unknowns.size() * 16 + x.size() * 24;
    for (const auto& s : states) estimate += s.size() * 24;
    out.reserve(estimate);
    out += "{\"format\":";
    put_string(out, format);
    out += ",\"version\":";
    out += std::to_string(version);
    out += ",\"time\":";
    put_number(out, time);
    out += ",\"step\":";
    put_number(out, step);
    out += ",\"unknowns\":[";
    for (std::size_t i = 0; i < unknowns.size(); ++i) {
        if (i) out += ',';
        put_string(out, unknowns[i]);
    }
    out += "],\"x\":";
    put_numbers(out, x);
    out += ",\"states\":[";
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (i) out += ',';
        put_numbers(out, states[i]);
    }
    out += "],\"groups\":[";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i) out += ',';
        out += '[';
        put_string(out, groups[i].first);
        out += ',';
        put_numbers(out, groups[i].second);
        out += ']';
    }
    out += "]}";
    return out;
}

// Judges the shape of the text only: the format name, the version and the match with a circuit are
// left to restore().
ostrel::Expected<StateFile, std::string> StateFile::from_json(std::string_view text) {
    auto bad = [](const std::string& why) { return ostrel::unexpected("bad state file: " + why); };
    auto doc = jm::parse(text);
    if (!doc) return bad(doc.error().message());
    StateFile f;
    jm::Fields fields("StateFile");
    fields.required("format", f.format)
        .required("version", f.version)
        .required("time", f.time)
        .required("step", f.step)
        .required("unknowns", f.unknowns)
        .required("x", f.x)
        .required("states", f.states)
        .add("groups", true, [&f](const jm::Json& v) -> jm::Status {
            if (!v.is_array()) return ostrel::unexpected(jm::invalid_type(v, "a sequence"));
            // Built aside and moved into f once every entry has been read, so a bad entry leaves
            // f.groups as it was.
            std::vector<std::pair<std::string, std::vector<double>>> groups;
            groups.reserve(v.size());
            for (const auto& e : v) {
                std::pair<std::string, std::vector<double>> g;
                if (auto s = read_group(e, g); !s) return s;
                groups.push_back(std::move(g));
            }
            f.groups = std::move(groups);
            return {};
        });
    if (auto s = fields.read(*doc); !s) return bad(s.error().message());
    return f;
}

ostrel::Expected<StateFile, SimError> StateFile::read(const std::filesystem::path& path) {
    // A regular file of bounded size only: a FIFO named here would wait for
    // ever, and a device such as /dev/zero would never end.
    auto bytes = ostrel::fs::read_input_file(path.string(), MAX_STATE_FILE_BYTES);
    if (!bytes) {
        // Two codes get plainer words than the system's own. The shift turns bytes into MiB:
        // 5242880 >> 20 is 5.
        std::string why = bytes.error().code() == EFBIG ? "larger than " + std::to_string(MAX_STATE_FILE_BYTES >> 20) + " MiB"
                          : bytes.error().code() == EINVAL ? "not a regular file"
                                                           : bytes.error().message();
        return ostrel::unexpected(SimError::setup("cannot read state file " + path.string() + ": " + why));
    }
    auto f = from_json(*bytes);
    if (!f) return ostrel::unexpected(SimError::setup(f.error()));
    return std::move(*f);
}

ostrel::Expected<void, SimError> StateFile::write(const std::filesystem::path& path) const {
    // Checked before the path is touched, so a refused state leaves an existing file as it was.
    if (!finite())
        return ostrel::unexpected(SimError::setup("cannot write state file " + path.string() +
                                                  ": the state holds a value that is not finite"));
    if (auto r = ostrel::fs::write_file_atomic(path.string(), to_json()); !r)
        return ostrel::unexpected(
            SimError::setup("cannot write state file " + path.string() + ": " + r.error().message()));
    return {};
}

// A given name wins over the one derived from base. With base /w/amp.cir, the name sub\op.st gives
// /w/sub/op.st, /tmp/a.st is kept as it is, and no name gives /w/amp.cir.state. A relative name
// needs a base with a folder to join; nullopt means there is no path.
std::optional<std::filesystem::path> resolve(const std::optional<std::filesystem::path>& base,
                                             const std::optional<std::string>& name) {
    if (name) {
        std::string n = *name;
        for (char& c : n)
            if (c == '\\') c = '/';
        if (!n.empty() && n.front() == '/') return std::filesystem::path(n);
        if (base && base->has_parent_path()) return base->parent_path() / n;
        return std::nullopt;
    }
    if (!base) return std::nullopt;
    auto p = *base;
    // Appends to the text itself: /= would add a separator, and replacing the extension would make
    // amp.cir and amp.net share one state file.
    p += ".state";
    return p;
}

}  // namespace ostrel_sim::state
